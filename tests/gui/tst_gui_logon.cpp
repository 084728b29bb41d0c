// rek2 started without a database: the log-on dialog, offscreen. A refused log-on keeps it open
// with the reason; the right one opens the window. The About box names version and folders.
#include "TestDatabases.h"
#include "base/IniFile.h"
#include "base/Locations.h"
#include "base/Version.h"
#include "db/Schema.h"
#include "gui/ProgramStart.h"
#include "gui/AboutDialog.h"
#include "gui/LogonDialog.h"
#include "gui/MainWindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace rek2;

namespace {

// A database with the tables and the payer, and a program folder whose settings preset it.
struct Fixture {
    QTemporaryDir home;
    testdb::Database db;

    explicit Fixture(const QString& backend)
        : db(testdb::create(backend))
    {
        db::Session s;
        s.setLogonData(db.name, db.user, db.password);
        s.logon();
        db::Schema::create(s, true);
        testdb::write(s, "INSERT INTO REK2_SIF (SSF, SIF, KRT, NZV, AKT) VALUES ('NAZIV_IZP', 'S', NULL, 'Izplačevalec d.d.', 'D')");
        QFile ini(home.filePath("rek2.ini"));
        if (ini.open(QIODevice::WriteOnly))
            ini.write(QStringLiteral("[Splošno]\nXMLPath=XML\n[Prijava]\nBaza=%1\nUporabnik=%2\n").arg(db.name, db.user).toUtf8());
        qputenv("REK2_HOME", home.path().toUtf8());
        qunsetenv("REK2_PASSWORD");
        qunsetenv("REK2_PASSWORD_FILE");
    }
};

MainWindow* openWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* rek = qobject_cast<MainWindow*>(w); rek && rek->isVisible())
            return rek;
    return nullptr;
}

void saveShot(QWidget* w, const char* name)
{
    const QString folder = qEnvironmentVariable("REK2_TEST_SCREENSHOTS");
    if (!folder.isEmpty())
        w->grab().save(QDir(folder).filePath(QString::fromLatin1(name)));
}

} // namespace

class TestGuiLogon : public QObject {
    Q_OBJECT
private slots:
    // rek2's command line, read as rek2cli's: what is refused before the window starts, and
    // what the window gets.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("outcome"); // "!" + the problem, or the positional words joined by '|'
        QTest::newRow("database and user") << QStringList{"baza.db", "ana"} << "baza.db|ana";
        QTest::newRow("password file, GNU form") << QStringList{"--password-file=pw", "baza.db", "ana"} << "baza.db|ana";
        QTest::newRow("Qt's own options") << QStringList{"-style", "Fusion", "-reverse", "baza.db"} << "baza.db";
        QTest::newRow("after --") << QStringList{"--", "-x.db", "ana"} << "-x.db|ana";
        QTest::newRow("unknown option") << QStringList{"-x", "baza.db"} << "!Neznana možnost: -x";
        QTest::newRow("missing value") << QStringList{"baza.db", "--password-file"} << "!Manjka vrednost za --password-file";
        QTest::newRow("too many") << QStringList{"a", "b", "c", "d"} << "!Preveč argumentov: d";
    }
    void commandLine()
    {
        QFETCH(QStringList, words);
        QFETCH(QString, outcome);
        QTemporaryDir dir;
        QFile pw(dir.filePath("pw"));
        QVERIFY(pw.open(QIODevice::WriteOnly));
        pw.write("geslo\n");
        pw.close();
        pw.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        QStringList arguments{"rek2"};
        for (const QString& w : words)
            arguments << (w == u"--password-file=pw" ? "--password-file=" + dir.filePath("pw") : w);
        const std::optional<QString> problem = usageProblem(arguments);
        if (outcome.startsWith(u'!')) {
            QCOMPARE(problem.value_or(QString()), outcome.mid(1));
            return;
        }
        QVERIFY2(!problem, qPrintable(problem.value_or(QString())));
        if (words.contains("-style"))
            return; // QApplication takes Qt's options before the window reads the rest
        const ProgramArguments a = parseProgramArguments(arguments);
        QCOMPARE(a.positional.join(u'|'), outcome);
        if (words.first().startsWith("--password-file"))
            QCOMPARE(a.password, QString("geslo"));
    }

    void refusedThenAccepted_data() { testdb::addBackendRows(); }
    void refusedThenAccepted()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        Fixture f(backend);
        QWidget* first = startProgram({"rek2"});
        auto* dlg = qobject_cast<LogonDialog*>(first);
        QVERIFY(dlg);
        QVERIFY(dlg->isVisible());
        QVERIFY(!openWindow());
        // Preset from the settings, never a password.
        QCOMPARE(dlg->database(), f.db.name);
        QCOMPARE(dlg->user(), f.db.user);
        auto* password = dlg->findChild<QLineEdit*>("eGeslo");
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QCOMPARE(password->text(), QString());

        // Refused: the dialog stays, with the reason (SQLite checks no password: a missing file).
        if (backend == "postgres") {
            password->setText("napacno");
        } else {
            dlg->preset(f.home.filePath("nobene.db"), f.db.user);
        }
        dlg->findChild<QPushButton*>("bPrijava")->click();
        QVERIFY(dlg->isVisible());
        QVERIFY(!openWindow());
        const QString reason = backend == "postgres" ? "password authentication failed" : f.home.filePath("nobene.db");
        QVERIFY2(dlg->errorText().startsWith("Prijava ni uspela: ") && dlg->errorText().contains(reason),
                 qPrintable(dlg->errorText()));
        saveShot(dlg, ("logon-" + backend + ".png").toLatin1().constData());

        // Accepted: the window opens on that database and the dialog goes.
        dlg->preset(f.db.name, f.db.user);
        password->setText(f.db.password);
        QPointer<LogonDialog> gone(dlg);
        dlg->findChild<QPushButton*>("bPrijava")->click();
        QTRY_VERIFY(openWindow() && openWindow()->isReady());
        QTRY_VERIFY(!gone || !gone->isVisible());
        MainWindow* w = openWindow();
        QCOMPARE(w->context().session.databaseName(), f.db.name);

        // The next start offers the same database and user, without the password.
        const IniFile last(Locations::current().programFolder + "prijava.ini");
        const QList<std::pair<QString, QString>> kept = last.entries("Prijava");
        QCOMPARE(kept, (QList<std::pair<QString, QString>>{{"Baza", f.db.name}, {"Uporabnik", f.db.user}}));
        QCOMPARE(last.sections(), QStringList{"Prijava"});

        AboutDialog about(w->context().session.databaseName(), w->context().session.userName(), Locations::current(), w);
        about.show();
        QVERIFY(about.text().contains("Različica " + Version::fileVersion()));
        QVERIFY(about.text().contains(f.db.name.toHtmlEscaped()));
        QVERIFY(about.text().contains(QDir::toNativeSeparators(Locations::current().programFolder)));
        saveShot(&about, ("about-" + backend + ".png").toLatin1().constData());
        about.close();
        w->close();
    }

    // With a database, user and a password from the environment, the window opens at once.
    void passwordFromEnvironmentSkipsTheDialog()
    {
        Fixture f("sqlite");
        qputenv("REK2_PASSWORD", "x");
        QWidget* first = startProgram({"rek2", f.db.name, f.db.user});
        qunsetenv("REK2_PASSWORD");
        QVERIFY(qobject_cast<MainWindow*>(first));
        QTRY_VERIFY(static_cast<MainWindow*>(first)->isReady());
        first->close();
        // Database and user without a password: the dialog, preset with them.
        first = startProgram({"rek2", f.db.name});
        auto* dlg = qobject_cast<LogonDialog*>(first);
        QVERIFY(dlg);
        QCOMPARE(dlg->database(), f.db.name);
        dlg->close();
    }
};

QTEST_MAIN(TestGuiLogon)
#include "tst_gui_logon.moc"
