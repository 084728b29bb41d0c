/*
 * Tests program start-up: pinning the local time zone, command-line arguments, the folder layout,
 * reading the settings file and the database settings, logging, and logging on through an alias
 * registry. Most tests build a temporary program folder with ProgramFolder, write a settings file
 * into it, and run Startup on a Harness whose RecordingMessages collects every message shown.
 * Folder values are checked both as resolved paths and as folders created on disk, with {P} and
 * {T} expanded to the temporary paths. Database tests seed a fresh database through SeededDatabase
 * before Startup::run logs on with a session of its own. Several tests change environment
 * variables or the working directory and restore them before returning.
 */
#include "TestDatabases.h"
#include "db/AliasRegistry.h"
#include "base/DebugLog.h"
#include "base/Error.h"
#include "base/FolderResolver.h"
#include "base/IniFile.h"
#include "base/Locations.h"
#include "base/LocalZone.h"
#include "base/MessageService.h"
#include "context/RekContext.h"
#include "context/Startup.h"
#include "base/Version.h"
#include "db/Schema.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

#include <ctime>

using namespace rek2;

namespace {

// A program folder "prog/" inside a temporary folder, so that "..\XML" lands in the
// temporary folder too.
struct ProgramFolder {
    // The temporary folder and everything written under it is removed when the ProgramFolder goes
    // out of scope.
    QTemporaryDir tmp;
    // Both paths end with '/', which is why expected values such as "{P}/XML/" show a doubled
    // separator.
    QString root() const { return tmp.path() + u'/'; }
    QString prog() const { return root() + QStringLiteral("prog/"); }
    // The program folder is created at construction so tests can write into it at once.
    ProgramFolder() { QDir().mkpath(prog()); }

    // A failed open makes QVERIFY return from this helper and fail the running test.
    void writeRaw(const QString& name, const QByteArray& bytes) const
    {
        QFile f(prog() + name);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // Settings files are written as UTF-8 unless a test writes raw bytes itself.
    void writeIni(const QString& text) const { writeRaw(QStringLiteral("rek2.ini"), text.toUtf8()); }
    // {P} the program folder, {T} the temporary folder around it.
    QString expand(QString s) const { return s.replace("{P}", prog()).replace("{T}", root()); }
};

// A context on a session of its own, as the window holds it.
struct Harness {
    // Declaration order matters: ctx is initialized from session and messages, which must already
    // exist.
    db::Session session;
    RecordingMessages messages;
    RekContext ctx{session, messages};
};

// A database with the working and host tables, seeded through its own session.
struct SeededDatabase {
    // An empty database name means the backend could not be created; then no seed session is made.
    testdb::Database db;
    std::unique_ptr<db::Session> seed;
    explicit SeededDatabase(const QString& backend)
        : db(testdb::create(backend))
    {
        if (db.name.isEmpty())
            return;
        seed = std::make_unique<db::Session>();
        seed->setLogonData(db.name, db.user, db.password);
        seed->logon();
        // Creates the schema through the seed session before any test rows are inserted.
        db::Schema::create(*seed, true);
    }
};

// An empty text gives an empty list instead of the single empty string split would return, so "no
// messages" compares equal to an empty shown list.
QStringList lines(const QString& text)
{
    return text.isEmpty() ? QStringList{} : text.split(u'\n');
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    // The programs pin the local zone before they start; the zone, as Qt and the C library see
    // it, is the one the machine had, on a winter and a summer day.
    void pinningTheLocalZoneKeepsTheZone()
    {
        // TZ is saved and cleared so the test sees the machine's own zone; it is put back at the
        // end.
        const bool had = qEnvironmentVariableIsSet("TZ");
        const QByteArray saved = qgetenv("TZ");
        qunsetenv("TZ");
        // tzset makes the C library read the changed TZ.
        tzset();
        const QByteArray zone = QTimeZone::systemTimeZoneId();
        const QDateTime winter(QDate(2024, 1, 15), QTime(0, 0));
        const QDateTime summer(QDate(2024, 7, 15), QTime(0, 0));
        // The epoch times of a winter and a summer midnight are recorded before pinning and must
        // not change after it.
        const qint64 w = winter.toMSecsSinceEpoch();
        const qint64 s = summer.toMSecsSinceEpoch();

        rek2::pinLocalTimeZone();
        // The exact TZ value is checked only where /etc/localtime exists.
        if (QFileInfo::exists(QStringLiteral("/etc/localtime")))
            QCOMPARE(qgetenv("TZ"), QByteArray(":/etc/localtime"));
        QCOMPARE(QTimeZone::systemTimeZoneId(), zone);
        QCOMPARE(QDateTime(QDate(2024, 1, 15), QTime(0, 0)).toMSecsSinceEpoch(), w);
        QCOMPARE(QDateTime(QDate(2024, 7, 15), QTime(0, 0)).toMSecsSinceEpoch(), s);

        // Restores TZ as it was found, unset if it was unset, and lets the C library read it
        // again.
        if (had)
            qputenv("TZ", saved);
        else
            qunsetenv("TZ");
        tzset();
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("starts");
        QTest::newRow("none") << QStringList{"rek2"} << false;
        QTest::newRow("two") << QStringList{"rek2", "db", "user"} << false;
        QTest::newRow("three") << QStringList{"rek2", "db", "user", "pw"} << true;
        QTest::newRow("extra ignored") << QStringList{"rek2", "db", "user", "pw", "more"} << true;
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, starts);
        // Fewer than three values after the program name give no arguments; a fourth and later are
        // ignored.
        const auto a = Startup::arguments(args);
        QCOMPARE(a.has_value(), starts);
        if (starts) {
            QCOMPARE(a->database, QString("db"));
            QCOMPARE(a->user, QString("user"));
            QCOMPARE(a->password, QString("pw"));
        }
    }

    // The two layouts: one folder ($REK2_HOME), or the user's folders of an installed program,
    // which never writes beside the executable.
    void locations()
    {
        QTemporaryDir home;
        const QString h = home.path();
        // HOME is saved and restored at the end, since the user's folders are derived from it.
        const QByteArray realHome = qgetenv("HOME");
        qputenv("HOME", h.toUtf8());
        qputenv("XDG_CONFIG_HOME", (h + "/cfg").toUtf8());
        qputenv("XDG_STATE_HOME", (h + "/state").toUtf8());
        // REK2_SETTINGS is cleared so it cannot redirect the settings file in the first two
        // layouts.
        qunsetenv("REK2_SETTINGS");

        qputenv("REK2_HOME", "/opt/rek2");
        // With REK2_HOME set, the program, settings, log and XML folders all are that one folder.
        Locations one = Locations::current();
        QCOMPARE(one.programFolder, QString("/opt/rek2/"));
        QCOMPARE(Startup::defaultProgramFolder(), QString("/opt/rek2/"));
        QCOMPARE(one.settingsFile, QString("/opt/rek2/rek2.ini"));
        QCOMPARE(one.firmSettingsFile, QString()); // a test or demo never reads the firm's file
        QCOMPARE(one.logFolder, QString("/opt/rek2/"));
        QCOMPARE(one.xmlFolder, QString("/opt/rek2/"));

        qunsetenv("REK2_HOME");
        // Without REK2_HOME, settings live under XDG_CONFIG_HOME, the log under XDG_STATE_HOME,
        // and a firm-wide settings file is also read.
        const Locations installed = Locations::current();
        QCOMPARE(installed.programFolder, h + "/cfg/rek2/");
        QCOMPARE(installed.settingsFile, h + "/cfg/rek2/rek2.ini");
        QCOMPARE(installed.firmSettingsFile, QString("/etc/rek2/rek2.ini"));
        QCOMPARE(installed.logFolder, h + "/state/rek2/");
        // The log folder is created by Locations::current itself.
        QVERIFY(QFileInfo(installed.logFolder).isDir());
        QVERIFY(installed.xmlFolder.endsWith("/REK2/XML/"));
        QVERIFY(installed.archiveFolder.endsWith("/REK2/Arhiv/"));
        QVERIFY(!installed.programFolder.startsWith(QCoreApplication::applicationDirPath()));

        // The daily service: its state folder, the firm's settings file.
        qputenv("REK2_HOME", "/var/lib/rek2");
        // REK2_SETTINGS replaces only the settings file; the program folder still follows
        // REK2_HOME.
        qputenv("REK2_SETTINGS", "/etc/rek2/rek2.ini");
        one = Locations::current();
        QCOMPARE(one.programFolder, QString("/var/lib/rek2/"));
        QCOMPARE(one.settingsFile, QString("/etc/rek2/rek2.ini"));
        qunsetenv("REK2_SETTINGS");
        qunsetenv("REK2_HOME");
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_STATE_HOME"})
            qunsetenv(v);
        qputenv("HOME", realHome);
    }

    // The user's settings over the firm's, key by key; the log in the log folder; empty XML
    // folders are the layout's defaults; a missing file names both places looked at.
    void userSettingsOverFirmSettings()
    {
        ProgramFolder pf;
        // A one-folder layout moved piece by piece into the temporary folder, so the firm file,
        // log and XML folder are all under control.
        Locations l = Locations::oneFolder(pf.prog());
        l.firmSettingsFile = pf.root() + "firm.ini";
        l.logFolder = pf.root() + "state/";
        l.xmlFolder = pf.root() + "Dokumenti/REK2/XML/";
        QDir().mkpath(l.logFolder);
        {
            Harness h;
            Startup(h.ctx, l).readSettingsFile();
            // With neither file present, the message lists the user's file and then the firm's.
            QCOMPARE(h.messages.shown, QStringList{"Manjka .ini datoteka! (" + l.settingsFile + ", " + l.firmSettingsFile + ")"});
            // The empty XMLPath falls back to the layout's XML folder, which start-up creates.
            QCOMPARE(h.ctx.settings.xmlPath, l.xmlFolder);
            QVERIFY(QFileInfo(l.xmlFolder).isDir());
        }
        QFile firm(l.firmSettingsFile);
        QVERIFY(firm.open(QIODevice::WriteOnly));
        firm.write("[Splošno]\nSfDogDvcOdt='DO1'\nOdgovornaOseba=Firma\nDebug=1\n");
        firm.close();
        {
            // A new user without a file of his own reads the firm's, without a word.
            Harness h;
            // Only the firm file exists, and it is read without any message.
            Startup(h.ctx, l).readSettingsFile();
            QCOMPARE(h.messages.shown, QStringList{});
            QCOMPARE(h.ctx.settings.iniOdgovornaOseba, QString("Firma"));
        }
        pf.writeIni("[Splošno]\nOdgovornaOseba=Ana Kos\n");
        Harness h;
        Startup(h.ctx, l).readSettingsFile();
        QCOMPARE(h.messages.shown, QStringList{});
        // The user's value wins for OdgovornaOseba while SfDogDvcOdt, absent from the user's file,
        // still comes from the firm's.
        QCOMPARE(h.ctx.settings.iniOdgovornaOseba, QString("Ana Kos"));
        QCOMPARE(h.ctx.settings.sfDogDvcOdt, QString("'DO1'"));
        QCOMPARE(h.ctx.settings.xmlPath, l.xmlFolder);
        // Debug=1 from the firm file turns logging on, and the log goes to the log folder, not the
        // program folder.
        QVERIFY(QFileInfo::exists(l.logFolder + "Log.txt"));
        QVERIFY(!QFileInfo::exists(pf.prog() + "Log.txt"));
    }

    void version()
    {
        // The file version is four dot-separated numbers.
        QVERIFY(QRegularExpression("^\\d+\\.\\d+\\.\\d+\\.\\d+$").match(Version::fileVersion()).hasMatch());
        QVERIFY(Version::caption().startsWith(QStringLiteral("Dnevno poročanje obrazca REK-2 v")));
        QVERIFY(Version::caption().endsWith(u'v' + Version::fileVersion()));
        QCOMPARE(Version::normalized("2.1"), QString("2.1.0.0"));
        QCOMPARE(Version::normalized("3.04.x.7"), QString("3.4.0.7"));
    }

    // "XMLPath" as written -> FXMLPath, and whether start-up created the folder.
    void folderForms_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("created");
        // Backslashes become '/', and a leading one is appended to the program folder, so "\XML"
        // yields "{P}/XML/".
        QTest::newRow("windows \\XML doubles the separator") << "\\XML" << "{P}/XML/" << true;
        QTest::newRow("windows ..\\XML") << "..\\XML" << "{P}../XML/" << true;
        QTest::newRow("windows trailing separator kept single") << "\\XML\\" << "{P}/XML/" << true;
        // Network and drive-letter paths are kept as written with '/' and are not created.
        QTest::newRow("network path as written") << "\\\\server\\share" << "//server/share/" << false;
        QTest::newRow("drive path as written, not created") << "C:\\XML" << "C:/XML/" << false;
        QTest::newRow("linux absolute") << "{T}out" << "{T}out/" << true;
        QTest::newRow("linux ./") << "./xml" << "{P}./xml/" << true;
        QTest::newRow("linux ../") << "../xml" << "{P}../xml/" << true;
        QTest::newRow("bare name") << "xml" << "{P}xml/" << true;
        QTest::newRow("empty is the program folder") << "" << "{P}" << true;
        // Only the last folder level is created; with "a" missing, "a/b" cannot be made.
        QTest::newRow("two levels: only one is created") << "\\a\\b" << "{P}/a/b/" << false;
    }
    void folderForms()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QFETCH(bool, created);
        ProgramFolder pf;
        value = pf.expand(value);
        expected = pf.expand(expected);
        // The same value goes into XMLPath and XMLArhiv, so each check covers both settings.
        pf.writeIni(QStringLiteral("[Splošno]\nXMLPath=%1\nXMLArhiv=%1\n").arg(value));
        Harness h;
        Startup(h.ctx, pf.prog()).readSettingsFile();
        QCOMPARE(h.ctx.settings.xmlPath, expected);
        QCOMPARE(h.ctx.settings.xmlArhiv, expected);
        QCOMPARE(h.ctx.settings.xmlPathIni, value);
        // Whether the folder exists on disk afterwards tells whether start-up created it.
        QCOMPARE(QFileInfo(expected).isDir(), created);
        // A drive-letter value is reported (see windowsDriveValues); so is, once per setting,
        // any other folder that could not be created.
        if (value.startsWith("C:"))
            QCOMPARE(h.messages.shown.size(), 1);
        else if (!created)
            QCOMPARE(h.messages.shown.size(), 2);
        else
            QVERIFY(h.messages.shown.isEmpty());
    }

    // A settings file carried over from Windows: a drive-letter value creates nothing (not
    // even a folder "C:" in the working directory), the other setting works as usual, and
    // start-up names the setting to change.
    void windowsDriveValues_data()
    {
        QTest::addColumn<QString>("xmlPath");
        QTest::addColumn<QString>("xmlArhiv");
        QTest::addColumn<QStringList>("named");
        // Each row names the settings that hold a drive-letter value and the text each must appear
        // with in the message.
        QTest::newRow("XMLPath") << "C:\\XML\\" << "./arhiv" << QStringList{"\"XMLPath\" = \"C:\\XML\\\""};
        QTest::newRow("XMLArhiv, drive root") << "./xml" << "c:\\" << QStringList{"\"XMLArhiv\" = \"c:\\\""};
        QTest::newRow("both") << "D:" << "C:\\Arhiv" << QStringList{"\"XMLPath\" = \"D:\"", "\"XMLArhiv\" = \"C:\\Arhiv\""};
    }
    void windowsDriveValues()
    {
        QFETCH(QString, xmlPath);
        QFETCH(QString, xmlArhiv);
        QFETCH(QStringList, named);
        ProgramFolder pf;
        pf.writeIni(QStringLiteral("[Splošno]\nXMLPath=%1\nXMLArhiv=%2\n").arg(xmlPath, xmlArhiv));
        QTemporaryDir cwd;
        const QString oldCwd = QDir::currentPath();
        // The working directory is moved to an empty folder, so any folder created from a relative
        // drive path would show up there.
        QDir::setCurrent(cwd.path());
        Harness h;
        Startup(h.ctx, pf.prog()).readSettingsFile();
        const QStringList created = QDir(cwd.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        // The working directory is restored before any check that could return early.
        QDir::setCurrent(oldCwd);
        // Nothing at all may have been created in the working directory.
        QCOMPARE(created, QStringList());
        // All drive-letter settings are reported together in one message, which also names the
        // settings file.
        QCOMPARE(h.messages.shown.size(), 1);
        const QString message = h.messages.shown.first();
        for (const QString& n : named)
            QVERIFY2(message.contains(n), qPrintable(message));
        QVERIFY2(message.contains("rek2.ini"), qPrintable(message));
        // XMLArhiv appears in the message only when it holds a drive value, which is the case when
        // XMLPath starts with '.' or both are named.
        QCOMPARE(message.contains("XMLArhiv"), named.size() == 2 || xmlPath.startsWith('.'));
        // A value starting with "./" is an ordinary relative folder and must exist under the
        // program folder; mid(2) drops the "./".
        for (const QString& value : {xmlPath, xmlArhiv})
            if (value.startsWith('.'))
                QVERIFY(QFileInfo(pf.prog() + value.mid(2)).isDir());
    }

    void settingsFileValues_data()
    {
        // Each row is the file text, the values expected from it, and the expected messages one
        // per line.
        QTest::addColumn<QString>("ini"); // "-" : no file
        QTest::addColumn<int>("debug");
        QTest::addColumn<bool>("t2s");
        QTest::addColumn<QString>("odgovornaOseba");
        QTest::addColumn<QString>("sfDogDvcOdt");
        QTest::addColumn<QString>("xmlPath");
        QTest::addColumn<QString>("messages");

        QTest::newRow("file missing: program folder") << "-" << 0 << false << "" << "" << "{P}"
                                                      << "Manjka .ini datoteka! ({P}rek2.ini)";
        QTest::newRow("key missing: program folder")
            << "[Splošno]\nDebug=1\n" << 1 << false << "" << "" << "{P}" << "";
        QTest::newRow("debug 2") << "[Splošno]\nDebug=2\n" << 2 << false << "" << "" << "{P}" << "";
        // A Debug value that is not a number reads as 0.
        QTest::newRow("debug text is 0") << "[Splošno]\nDebug=ja\n" << 0 << false << "" << "" << "{P}" << "";
        QTest::newRow("values trimmed, quotes kept")
            << "[Splošno]\nOdgovornaOseba=  Ana Kos  \nSfDogDvcOdt= 'A','B' \nT2S=1\n"
            << 0 << true << "Ana Kos" << "'A','B'" << "{P}" << "";
        QTest::newRow("T2S other than 1 is off") << "[Splošno]\nT2S=D\n" << 0 << false << "" << "" << "{P}" << "";
        // The first Debug=5 is in another section and ignored; section and key names match
        // regardless of case.
        QTest::newRow("names ignore case, CR LF, comments")
            << "; settings\r\n[other]\r\nDebug=5\r\n[SPLOŠNO]\r\nxmlpath=\\XML\r\nDEBUG=1\r\n"
            << 1 << false << "" << "" << "{P}/XML/" << "";
        // The first of two equal keys in a section wins.
        QTest::newRow("first of duplicate keys wins")
            << "[Splošno]\nDebug=1\nDebug=2\n" << 1 << false << "" << "" << "{P}" << "";
        // Parent folders are not created, so this path is reported as impossible to create.
        QTest::newRow("folder that cannot be created is reported")
            << "[Splošno]\nXMLPath=missing/parent/XML\n" << 0 << false << "" << "" << "{P}missing/parent/XML/"
            << "Mape {P}missing/parent/XML/ (nastavitev \"XMLPath\") ni mogoče ustvariti. Ustvarite jo ali popravite nastavitev.";
    }
    void settingsFileValues()
    {
        QFETCH(QString, ini);
        QFETCH(int, debug);
        QFETCH(bool, t2s);
        QFETCH(QString, odgovornaOseba);
        QFETCH(QString, sfDogDvcOdt);
        QFETCH(QString, xmlPath);
        QFETCH(QString, messages);
        ProgramFolder pf;
        if (ini != "-")
            pf.writeIni(ini);
        Harness h;
        Startup(h.ctx, pf.prog()).readSettingsFile();
        const Settings& s = h.ctx.settings;
        QCOMPARE(s.debug, debug);
        QCOMPARE(s.t2s, t2s);
        QCOMPARE(s.iniOdgovornaOseba, odgovornaOseba);
        QCOMPARE(s.sfDogDvcOdt, sfDogDvcOdt);
        QCOMPARE(s.xmlPath, pf.expand(xmlPath));
        // With no file both folders fall back to the program folder; otherwise only XMLPath is
        // checked.
        if (ini == "-") // the archive folder too
            QCOMPARE(s.xmlArhiv, pf.expand(xmlPath));
        QCOMPARE(h.messages.shown, lines(pf.expand(messages)));
    }

    // How far back `rek2cli daily` looks: a whole number of days, at least 1; else 31.
    void dailyDaysBack_data()
    {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<int>("days");
        QTest::newRow("file missing") << "-" << 31;
        QTest::newRow("key missing") << "[Splošno]\nDebug=1\n" << 31;
        QTest::newRow("set") << "[Splošno]\nDnevniZagonDni=7\n" << 7;
        QTest::newRow("yesterday only") << "[Splošno]\ndnevnizagondni= 1 \n" << 1;
        QTest::newRow("0 is the default") << "[Splošno]\nDnevniZagonDni=0\n" << 31;
        QTest::newRow("negative is the default") << "[Splošno]\nDnevniZagonDni=-5\n" << 31;
        QTest::newRow("text is the default") << "[Splošno]\nDnevniZagonDni=teden\n" << 31;
    }
    // Accepted are whole numbers of at least 1, surrounding blanks allowed; 0, negatives and text
    // give 31.
    void dailyDaysBack()
    {
        QFETCH(QString, ini);
        QFETCH(int, days);
        ProgramFolder pf;
        if (ini != "-")
            pf.writeIni(ini);
        Harness h;
        // A value left from an earlier read proves every row overwrites it, including a missing
        // file.
        h.ctx.settings.dailyDaysBack = 99; // what an earlier read left
        Startup(h.ctx, pf.prog()).readSettingsFile();
        QCOMPARE(h.ctx.settings.dailyDaysBack, days);
    }

    // The start line reaches "Log.txt" only with Debug exactly 1.
    void debugLog_data()
    {
        QTest::addColumn<QString>("debug");
        QTest::addColumn<bool>("logged");
        QTest::newRow("1") << "1" << true;
        QTest::newRow("2") << "2" << false;
        QTest::newRow("text") << "x" << false;
    }
    void debugLog()
    {
        QFETCH(QString, debug);
        QFETCH(bool, logged);
        ProgramFolder pf;
        pf.writeIni("[Splošno]\nDebug=" + debug + "\n");
        Harness h;
        Startup(h.ctx, pf.prog()).readSettingsFile();
        // A second line written after start-up, to check it lands in the same log.
        h.ctx.debugMessage("druga vrstica");
        QFile log(pf.prog() + "Log.txt");
        QCOMPARE(log.exists(), logged);
        if (!logged)
            return;
        QVERIFY(log.open(QIODevice::ReadOnly));
        // Log lines end with CR LF; the split drops the empty piece after the last one.
        const QStringList got = QString::fromUtf8(log.readAll()).split("\r\n", Qt::SkipEmptyParts);
        QCOMPARE(got.size(), 2);
        // The first line is the start line with the program's file version.
        QVERIFY2(got[0].endsWith(": Start programa v" + Version::fileVersion()), qPrintable(got[0]));
        QVERIFY(got[1].endsWith(": druga vrstica"));
    }

    // A file saved on Windows in its Slovenian code page: the section name itself holds "š".
    void windows1250File()
    {
        ProgramFolder pf;
        QStringEncoder enc("windows-1250");
        QVERIFY(enc.isValid());
        const QByteArray bytes = enc(QStringLiteral("[Splošno]\r\nOdgovornaOseba=Žiga Čeh\r\nXMLPath=\\Izvoz\r\n"));
        QVERIFY(!enc.hasError());
        QVERIFY(bytes.contains('\x9a')); // 'š' in that code page, not valid UTF-8
        pf.writeRaw("rek2.ini", bytes);
        Harness h;
        Startup(h.ctx, pf.prog()).readSettingsFile();
        // The bytes are not valid UTF-8, yet both values are read correctly, so the reader falls
        // back to the code page.
        QCOMPARE(h.ctx.settings.iniOdgovornaOseba, QStringLiteral("Žiga Čeh"));
        QCOMPARE(h.ctx.settings.xmlPath, pf.prog() + "/Izvoz/");
        QVERIFY(h.messages.shown.isEmpty());

        // Saving a key keeps the other lines and the CR LF ends; the file becomes UTF-8.
        IniFile ini(pf.prog() + "rek2.ini");
        // The section given in lower case still matches the existing header, so the key is added
        // to it instead of a new section.
        ini.setValue(QStringLiteral("splošno"), "OdgovornaOsebaTel", "01 234 56 78");
        QFile f(ini.filePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The other lines come through unchanged and the file is now plain UTF-8 text.
        QCOMPARE(QString::fromUtf8(f.readAll()),
                 QStringLiteral("[Splošno]\r\nOdgovornaOseba=Žiga Čeh\r\nXMLPath=\\Izvoz\r\n"
                                "OdgovornaOsebaTel=01 234 56 78\r\n"));
    }

    void iniWriter_data()
    {
        QTest::addColumn<QString>("before"); // "-" : no file
        QTest::addColumn<QString>("after");
        // Rows cover a missing file, a replaced key, a key added to its section and a new section.
        QTest::newRow("file created") << "-" << "[Splošno]\nXMLPath=\\X2\n";
        QTest::newRow("key replaced, case ignored, rest kept")
            << "; c\n[Splošno]\nxmlpath=\\OLD\nDebug=1\n[Drugo]\nXMLPath=keep\n"
            << "; c\n[Splošno]\nXMLPath=\\X2\nDebug=1\n[Drugo]\nXMLPath=keep\n";
        // The new key goes after the last key of its section, before the blank line that ends it.
        QTest::newRow("key added at the end of its section")
            << "[Splošno]\nDebug=1\n\n[Drugo]\na=b\n" << "[Splošno]\nDebug=1\nXMLPath=\\X2\n\n[Drugo]\na=b\n";
        QTest::newRow("section added") << "[Drugo]\na=b\n" << "[Drugo]\na=b\n[Splošno]\nXMLPath=\\X2\n";
    }
    void iniWriter()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        ProgramFolder pf;
        if (before != "-")
            pf.writeIni(before);
        IniFile ini(pf.prog() + "rek2.ini");
        ini.setValue(QStringLiteral("Splošno"), "XMLPath", "\\X2");
        QFile f(ini.filePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()), after);
        // Reading back matches section and key regardless of case.
        QCOMPARE(ini.value(QStringLiteral("SPLOŠNO"), "xmlpath"), QString("\\X2"));
    }

    void iniWriterFailureIsRaised()
    {
        ProgramFolder pf;
        IniFile ini(pf.prog() + "missing-folder/rek2.ini");
        // The parent folder does not exist, so the write fails and throws Error.
        QVERIFY_THROWS_EXCEPTION(Error, ini.setValue("Splošno", "Debug", "1"));
    }

    // Settings rows of REK2_SIF, host person 2, INISET and the T2S check, on both backends.
    void databaseSettings_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("ini");
        // Each row is split on '|' into SSF, KRT and NZV.
        QTest::addColumn<QStringList>("sifRows");    // SSF|KRT|NZV
        QTest::addColumn<QStringList>("inisetRows"); // kljuc|Vrednost
        QTest::addColumn<QString>("tipBaze");
        QTest::addColumn<QString>("nazivIzp");
        QTest::addColumn<QString>("naslovIzp");
        QTest::addColumn<QString>("danZacetka");
        QTest::addColumn<QString>("odgovOsb"); // effective
        QTest::addColumn<QString>("odgovOsbTel"); // effective
        QTest::addColumn<bool>("hasBrutoDiv");
        QTest::addColumn<bool>("rek5700");
        QTest::addColumn<QString>("messages");

        // Every settings row at once; STATUS carries its code in the second field.
        const QStringList all{"TIPBAZE|DB2|", "NAZIV_IZP||Borza d.d.", "NASLOV_IZP||Trg 1", "DVS_IZP||12345678",
                              "ODGOV_OSB||Baza Oseba", "ODGOV_OSBT||Baza Tel", "VPL_PODRCN||SI56",
                              "DANZACETKA||15.03.2010", "STATUS|O|Original"};
        const QString ini = "[Splošno]\nDebug=0\n";
        for (const QString& b : testdb::backends()) {
            // Returns the address because a lambda's deduced return type would drop the reference;
            // dereferencing at the call site streams into the row itself.
            auto row = [&](const char* name) { return &QTest::newRow(qPrintable(b + ": " + name)); };
            *row("no settings rows: defaults and host person 2")
                << b << ini << QStringList{} << QStringList{} << "ORACLE" << "NovakJanez" << "Cesta 5"
                << "01.07.2008" << "" << "" << false << false << "";
            *row("all rows") << b << ini << all << QStringList{"HasBrutoDividende|D", "REK_5700_neRez|D"} << "DB2"
                             << "Borza d.d." << "Trg 1" << "15.03.2010" << "Baza Oseba" << "Baza Tel" << true << true
                             << "";
            *row("codes in lower case, db2 kept as written")
                << b << ini << QStringList{"tipbaze|db2|", "Naziv_Izp||Borza"} << QStringList{} << "db2" << "Borza"
                << "Cesta 5" << "01.07.2008" << "" << "" << false << false << "";
            *row("empty TIPBAZE, empty DANZACETKA")
                << b << ini << QStringList{"TIPBAZE||", "DANZACETKA||"} << QStringList{} << "ORACLE" << "NovakJanez"
                << "Cesta 5" << "" << "" << "" << false << false << "";
            *row("INISET lower-case d is off")
                << b << ini << QStringList{} << QStringList{"HasBrutoDividende|d", "REK_5700_neRez|DA"} << "ORACLE"
                << "NovakJanez" << "Cesta 5" << "01.07.2008" << "" << "" << false << false << "";
            *row("settings file overrides the responsible person")
                << b << "[Splošno]\nOdgovornaOseba=Ini Oseba\n" << all << QStringList{} << "DB2" << "Borza d.d."
                << "Trg 1" << "15.03.2010" << "Ini Oseba" << "Baza Tel" << false << false << "";
            *row("T2S turns gross dividends off")
                << b << "[Splošno]\nT2S=1\n" << QStringList{} << QStringList{"HasBrutoDividende|D"} << "ORACLE"
                << "NovakJanez" << "Cesta 5" << "01.07.2008" << "" << "" << false << false
                << "Podpora za bruto dividende ni kompatibilna s T2S, prosimo kontaktirajte ZVQ.";
            *row("T2S without gross dividends: silent")
                << b << "[Splošno]\nT2S=1\n" << QStringList{} << QStringList{"HasBrutoDividende|N"} << "ORACLE"
                << "NovakJanez" << "Cesta 5" << "01.07.2008" << "" << "" << false << false << "";
        }
    }
    void databaseSettings()
    {
        QFETCH(QString, backend);
        QFETCH(QString, ini);
        QFETCH(QStringList, sifRows);
        QFETCH(QStringList, inisetRows);
        if (!testdb::requireBackend(backend))
            return;
        SeededDatabase d(backend);
        // Person 2 supplies the defaults for the name and address; person 3 must be ignored.
        testdb::write(*d.seed, "INSERT INTO OSB (SFOSB, NZV, IME, NSL, DVS) VALUES (2, 'Novak', 'Janez', 'Cesta 5', '87654321')");
        testdb::write(*d.seed, "INSERT INTO OSB (SFOSB, NZV, IME, NSL, DVS) VALUES (3, 'Drugi', 'Ne', 'Ulica', '11111111')");
        for (const QString& r : sifRows) {
            const QStringList f = r.split(u'|');
            // STATUS rows store the second field as SIF and leave KRT empty; others store it as
            // KRT: "TIPBAZE|DB2|" gives KRT 'DB2' and an empty NZV.
            testdb::write(*d.seed, "INSERT INTO REK2_SIF (SSF, SIF, KRT, NZV, AKT) VALUES (:SSF, :SIF, :KRT, :NZV, 'D')",
                            {{"SSF", f[0]},
                             {"SIF", f[0] == "STATUS" ? f[1] : QString()},
                             {"KRT", f[0] == "STATUS" ? QString() : f[1]},
                             {"NZV", f[2]}});
        }
        for (const QString& r : inisetRows) {
            const QStringList f = r.split(u'|');
            testdb::write(*d.seed, "INSERT INTO INISET (KLJUC, VREDNOST) VALUES (:K, :V)", {{"K", f[0]}, {"V", f[1]}});
        }

        ProgramFolder pf;
        pf.writeIni(ini);
        Harness h;
        // run logs on with the test database's credentials and then reads the file and the
        // database settings.
        QVERIFY(Startup(h.ctx, pf.prog()).run(d.db.name, d.db.user, d.db.password));
        QVERIFY(h.session.connected());

        const Settings& s = h.ctx.settings;
        // QTEST compares against the column of the same name in the current data row.
        QTEST(s.tipBaze, "tipBaze");
        QTEST(s.nazivIzp, "nazivIzp");
        QTEST(s.naslovIzp, "naslovIzp");
        QTEST(s.danZacetka, "danZacetka");
        // The effective values take the settings file's person first, then the REK2_SIF row.
        QTEST(s.effectiveOdgovOsb(), "odgovOsb");
        QTEST(s.effectiveOdgovOsbTel(), "odgovOsbTel");
        QTEST(s.hasBrutoDiv, "hasBrutoDiv");
        QTEST(s.rek5700NeRez, "rek5700");
        QFETCH(QString, messages);
        QCOMPARE(h.messages.shown, lines(messages));
        QVERIFY(h.ctx.odsOsnPod.active()); // stays open for the parameters tab and the XML run
    }

    void missingSettingsTableFails_data() { testdb::addBackendRows(); }
    void missingSettingsTableFails()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        const testdb::Database d = testdb::create(backend); // no tables at all
        ProgramFolder pf;
        pf.writeIni("[Splošno]\n");
        Harness h;
        // A database without the settings table makes run throw rather than return.
        QVERIFY_THROWS_EXCEPTION(Error, Startup(h.ctx, pf.prog()).run(d.name, d.user, d.password));
    }

    // The first logon fails, so the name is looked up in "aliases.ini".
    void aliasFallback_data()
    {
        QTest::addColumn<QString>("backend");
        // {DB} stands for the seeded database and {T} for the temporary folder.
        QTest::addColumn<QString>("aliases"); // "-" : no file; {DB} the working database
        QTest::addColumn<QString>("outcome"); // "connected", "ends", "throws"
        QTest::addColumn<QString>("messages");
        for (const QString& b : testdb::backends()) {
            auto row = [&](const char* name) { return &QTest::newRow(qPrintable(b + ": " + name)); };
            *row("no registry") << b << "-" << "ends" << "BDE Alias ne obstaja!!";
            *row("alias missing") << b << "[DRUGI]\nDriver=ORACLE\nSERVER NAME={DB}\n" << "ends"
                                  << "BDE Alias ne obstaja!!";
            *row("ODBC driver") << b << "[REK2PROD]\nDriver=Microsoft ODBC for Oracle\nODBC DSN={DB}\n"
                                << "connected" << "";
            *row("ORACLE driver, blanks and case") << b << "[rek2prod]\nDriver=ora Cle\nserver name={DB}\n"
                                                   << "connected" << "";
            *row("DB2 driver") << b << "[REK2PROD]\nDriver=DB2\nDB2 DSN={DB}\nSERVER NAME=nowhere\n"
                               << "connected" << "";
            *row("unknown driver") << b << "[REK2PROD]\nDriver=PARADOX\nPATH={DB}\n" << "ends" << "";
            *row("second logon fails") << b << "[REK2PROD]\nDriver=ORACLE\nSERVER NAME={T}none.db\n" << "throws"
                                       << "";
            *row("alias names no database") << b << "[REK2PROD]\nDriver=ORACLE\nDB2 DSN={DB}\n" << "throws" << "";
        }
    }
    void aliasFallback()
    {
        QFETCH(QString, backend);
        QFETCH(QString, aliases);
        QFETCH(QString, outcome);
        QFETCH(QString, messages);
        if (!testdb::requireBackend(backend))
            return;
        SeededDatabase d(backend);
        // A TIPBAZE row marks this database, so a successful alias logon can be told apart by
        // reading it back.
        testdb::write(*d.seed, "INSERT INTO REK2_SIF (SSF, KRT) VALUES ('TIPBAZE', 'DB2')");
        ProgramFolder pf;
        pf.writeIni("[Splošno]\n");
        if (aliases != "-")
            pf.writeRaw("aliases.ini", pf.expand(aliases).replace("{DB}", d.db.name).toUtf8());

        Harness h;
        Startup st(h.ctx, pf.prog());
        if (outcome == "throws") {
            // "REK2PROD" is not a database, so the first logon fails and the alias is looked up.
            QVERIFY_THROWS_EXCEPTION(Error, st.run("REK2PROD", d.db.user, d.db.password));
        } else {
            // run returns true only when the alias led to a working logon; in the "ends" rows it
            // returns false and the session stays closed.
            QCOMPARE(st.run("REK2PROD", d.db.user, d.db.password), outcome == "connected");
            QCOMPARE(h.session.connected(), outcome == "connected");
            if (outcome == "connected") {
                QCOMPARE(h.session.databaseName(), d.db.name);
                QCOMPARE(h.ctx.settings.tipBaze, QString("DB2")); // the settings came from that database
            }
        }
        QCOMPARE(h.messages.shown, lines(messages));
    }

    // A name that is a database (a server URL, an existing file) and fails to log on shows
    // the database's own reason, not the alias message.
    void wrongPasswordShowsTheServersReason_data() { testdb::addBackendRows(); }
    void wrongPasswordShowsTheServersReason()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        ProgramFolder pf;
        pf.writeIni("[Splošno]\n");
        Harness h;
        Startup st(h.ctx, pf.prog());
        QString name;
        if (backend == "postgres") {
            name = testdb::create(backend).name;
        } else {
            // A file that is not a database.
            name = pf.prog() + "notadb.db";
            QFile f(name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, 'x'));
        }
        // An unknown role is refused.
        QList<QPair<QString, QString>> tries{{name, "no_such_role"}};
        if (backend == "postgres")
            tries << QPair<QString, QString>{"postgresql://127.0.0.1:1/rek2", "rek2"}; // nobody listens
        for (const auto& [db, user] : tries) {
            try {
                st.run(db, user, "wrong-password");
                QFAIL("the logon must fail");
            } catch (const Error& e) {
                QVERIFY(!e.message().isEmpty());
                QVERIFY(!e.message().contains("BDE Alias"));
                if (user == "no_such_role" && backend == "postgres")
                    QVERIFY2(e.message().contains("no_such_role"), qPrintable(e.message()));
            }
        }
        // These failures are thrown, not shown as messages.
        QVERIFY(h.messages.shown.isEmpty());
    }

    void aliasDriverTests_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("database"); // "<none>": the program ends
        QTest::newRow("ODBC inside a longer name") << "INTERSOLV ODBC" << "odbc";
        QTest::newRow("ODBC wins over ORACLE") << "ORACLE ODBC" << "odbc";
        QTest::newRow("odbc in lower case is not ODBC") << "odbc" << "<none>";
        QTest::newRow("ORACLE") << "ORACLE" << "ora";
        QTest::newRow("Oracle with blanks") << " O racle " << "ora";
        QTest::newRow("db2") << "db2" << "db2";
        QTest::newRow("DB2 UDB is unknown") << "DB2 UDB" << "<none>";
        QTest::newRow("empty driver") << "" << "<none>";
    }
    void aliasDriverTests()
    {
        QFETCH(QString, driver);
        QFETCH(QString, database);
        // The driver text picks which line's value is used; std::nullopt means no known driver
        // matched.
        const auto got = AliasRegistry::databaseName(driver, {"ODBC DSN=odbc", "SERVER NAME=ora", "DB2 DSN=db2"});
        QCOMPARE(got.value_or("<none>"), database);
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
