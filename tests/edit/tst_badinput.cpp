// Bad input as a careless user or a damaged file gives it, on both backends: each case
// ends in the right data or in a clear refusal that stores nothing.
#include "HostFixture.h"
#include "ImportSheet.h"
#include "TestDatabases.h"
#include "base/DebugLog.h"
#include "base/Error.h"
#include "tab/CollectionTab.h"
#include "collect/CollectionService.h"
#include "collect/ParametersService.h"
#include "context/RekContext.h"
#include "context/Startup.h"
#include "db/Query.h"
#include "db/Schema.h"
#include "edit/DetailsLayout.h"
#include "edit/ImportService.h"
#include "history/HistoryService.h"
#include "sheets/SheetReader.h"

#include <QProcess>
#include <QSqlQuery>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/resource.h>
#include <xlsxwriter.h>

using namespace rek2;
using rek2::edit::ImportResult;
using rek2::edit::ImportService;

namespace {

const QDate kDay(2024, 3, 15);
const QString kDvs = QStringLiteral("12345678");

// Fixture shared by the tests in this file. Call open() first and check its result, because every
// other member works through session and ctx. Members are destroyed in reverse order of
// declaration, so dir, host, tab and ctx go before messages and session, which ctx refers to.
// Moving session or messages below ctx would leave ctx holding dangling references while it is
// destroyed.
struct Env {
    std::unique_ptr<db::Session> session;
    RecordingMessages messages;
    std::unique_ptr<RekContext> ctx;
    std::unique_ptr<CollectionTab> tab;
    std::unique_ptr<HostFixture> host;
    QTemporaryDir dir;

    // Returns false when testdb::requireBackend refuses the backend, and the test slot then
    // returns at once. Otherwise it builds the context on the session and the recording messages,
    // then seeds rates, one person with DVS 11111111, the security KRKG and coupon 100.
    bool open(const QString& backend)
    {
        if (!testdb::requireBackend(backend))
            return false;
        session = testdb::open(backend);
        ctx = std::make_unique<RekContext>(*session, messages);
        tab = std::make_unique<CollectionTab>(*ctx);
        ctx->settings.danZacetka = "01.07.2008";
        ctx->settings.dvsIzp = kDvs;
        // Both ends of the collection range are kDay, so only what the tests date on that day is
        // collected.
        tab->datumOd = tab->datumDo = kDay;
        host = std::make_unique<HostFixture>(*session);
        host->addRates();
        host->addPerson(10, "Janez", "Novak", "11111111");
        host->addSecurity(1, "KRKG", 2);
        host->addCoupon(100, 1, 7, "D", 2.0);
        return true;
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    // QVERIFY in a void helper returns only from this helper on failure, so the calling test goes
    // on past a failed open.
    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Runs the SQL and turns each result row into its columns joined by '|', with a null written
    // as "NULL". For example, ID_DOG 1 and DAVCNI_ODTEGLJAJ 'D' become "1|D". Whole result sets
    // can then be compared as string lists.
    QStringList rows(const QString& sql)
    {
        db::Query q(*session);
        q.setSql(sql);
        q.execute();
        QStringList out;
        while (q.next()) {
            QStringList cols;
            for (int i = 0; i < q.columnCount(); ++i)
                cols << (q.value(i).isNull() ? QStringLiteral("NULL") : q.value(i).toString());
            out << cols.join(u'|');
        }
        return out;
    }
    // Takes the first column of the first row as a number. It only makes sense for queries of one
    // column, because a joined value such as "1|D" does not convert.
    double scalar(const QString& sql) { return rows(sql).value(0).toDouble(); }
};

// One data row per name: the mapping of the .csv puts the name in column F.
QByteArray csvRows(const QList<QByteArray>& names)
{
    // The header has sixteen columns in the same order as the keys of csvMapping, so Ime is the
    // sixth column, F.
    QByteArray csv = "Datum;Placilo;Vrsta;DS;ID;Ime;Rez;Drz;Ugo;Oznaka;Bruto;Obr;Plc;Tuj;Kupon;VP\r\n";
    // The number is pre-incremented, so rows get 11111111, 11111112 and so on. The first row
    // matches the person seeded by Env::open, and ordering by DVS gives back the input order.
    int dvs = 11111110;
    for (const QByteArray& name : names)
        csv += "15.03.2024;;1901;" + QByteArray::number(++dvs) + ";;" + name + ";R;;1;5400;100;25;25;0;7;KRKG\r\n";
    return csv;
}

// Maps the sixteen import keys to the columns A to P in order. Setting startPodatkov to 2 puts the
// data just below the header line that csvRows writes.
ImportMapping csvMapping()
{
    ImportMapping m;
    m.exists = true;
    m.startPodatkov = 2;
    const char* cols[] = {"KOLONA_012", "KOLONA_012A", "KOLONA_010", "KOLONA_A001", "KOLONA_A002", "KOLONA_A003",
                          "KOLONA_A004", "KOLONA_A004A", "KOLONA_A005", "KOLONA_A051", "KOLONA_A052",
                          "KOLONA_A091O", "KOLONA_A091P", "KOLONA_A092O", "SFKPN", "SFVP"};
    // The letter index is 1-based here: i = 5, the sixth key KOLONA_A003, gets columnLetters(6),
    // which is "F", the name column.
    for (int i = 0; i < 16; ++i)
        m.setValue(cols[i], sheets::columnLetters(i + 1));
    return m;
}

// Copies the raw UTF-16 code units, two bytes each, with no BOM. The byte order is therefore that
// of the host's memory.
QByteArray utf16le(const QByteArray& utf8)
{
    const QString text = QString::fromUtf8(utf8);
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// rek2cli on a database, with the program folder `home`; exit code and stderr.
std::pair<int, QString> runCli(const testdb::Database& d, const QString& home, const QStringList& command)
{
    // The child gets a copy of the system environment with REK2_HOME set to the given folder. Its
    // arguments are the database name, user and password, followed by the command.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("REK2_HOME", home);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(REK2CLI_PATH), QStringList{d.name, d.user, d.password} + command);
    // A run longer than 120 s yields -1, which then fails every comparison of the exit code with
    // 1.
    if (!p.waitForFinished(120000))
        return {-1, QStringLiteral("rek2cli did not finish")};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

// ru_maxrss is a high-water mark, in kilobytes on Linux. A difference of two readings only shows
// growth above the earlier peak.
qint64 maxRssKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

} // namespace

// Every data function adds one row per backend from testdb::backends(), tagged "backend/case" so
// that tags stay unique across backends.
class TestBadInput : public QObject {
    Q_OBJECT

private slots:
    // A .csv whose encoding is not declared: the right letters, or a refusal that names the
    // place and stores nothing. What the reader decided is logged.
    void importText_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("encoding"); // empty: refused
        QTest::addColumn<QStringList>("refusal"); // parts of the message
        // The first name of every data row, with letters beyond ASCII. Each encoding row spells
        // the same name in its own bytes, so every readable file stores the same two names.
        const QByteArray zigaUtf8 = "\xC4\x8C" "eba\xC5\xA1" "ek \xC5\xBD" "iga";
        for (const QString& b : testdb::backends()) {
            // Returns a pointer to the new QTestData so that a row can be filled by chaining
            // `*row(tag) << ...`.
            const auto row = [&](const char* tag) { return &QTest::newRow(qPrintable(b + u'/' + QLatin1String(tag))); };
            *row("utf-8") << b << csvRows({zigaUtf8, "Novak Janez"}) << "UTF-8" << QStringList();
            *row("utf-8 with a stray byte") << b << csvRows({zigaUtf8, "No\xA0vak Janez"}) << QString()
                                            << QStringList{"vrstica 3, stolpec F", "0xA0", "UTF-8"};
            *row("windows-1250") << b << csvRows({"\xC8" "eba\x9A" "ek \x8E" "iga", "Novak Janez"}) << "Windows-1250"
                                 << QStringList();
            *row("iso-8859-2") << b << csvRows({"\xC8" "eba\xB9" "ek \xAE" "iga", "Novak Janez"}) << "ISO-8859-2"
                               << QStringList();
            *row("cp852") << b << csvRows({"\xAC" "eba\xE7" "ek \xA6" "iga", "Novak Janez"}) << "CP852" << QStringList();
            // "Šef" in CP852 reads "ćef" in the Windows code pages: no letter decides.
            *row("cp852 without deciding letters") << b << csvRows({"Novak Janez", "\xE6" "ef Marko"}) << QString()
                                                   << QStringList{"vrstica 3, stolpec F", "CP852"};
            *row("nul byte") << b << csvRows({zigaUtf8, QByteArray("Novak\0 Janez", 12)}) << QString()
                             << QStringList{"vrstica 3, stolpec F", "NUL"};
            *row("nul byte after a bom") << b << "\xEF\xBB\xBF" + csvRows({zigaUtf8, QByteArray("Novak\0 Janez", 12)})
                                         << QString() << QStringList{"vrstica 3, stolpec F", "NUL"};
            *row("utf-16le without bom") << b << utf16le(csvRows({zigaUtf8, "Novak Janez"}))
                                         << "UTF-16LE brez oznake BOM" << QStringList();
            *row("utf-16le cut short") << b << utf16le(csvRows({zigaUtf8, "Novak Janez"})).chopped(1) << QString()
                                       << QStringList{"UTF-16LE", "liho"};
        }
    }
    // On a readable file the result's encoding must match, both names are stored in DVS order, and
    // the log records "Kodiranje: " with that encoding. On a refusal the error must name s.csv and
    // every expected part, and no analytic row or encoding line may appear. "vrstica 3, stolpec F"
    // follows from the header being row 1 and the damaged name being the second data row in column
    // F.
    void importText()
    {
        QFETCH(QString, backend);
        QFETCH(QByteArray, file);
        QFETCH(QString, encoding);
        QFETCH(QStringList, refusal);
        Env e;
        if (!e.open(backend))
            return;
        ParametersService::saveMapping(*e.ctx, csvMapping());
        // Debug logging goes to Log.txt before the import, so the reader's decision on the
        // encoding is written where the test reads it afterwards.
        e.ctx->settings.debug = 1;
        e.ctx->adoptLog(std::make_unique<DebugLog>(e.path("Log.txt")));
        e.write("s.csv", file);
        edit::ImportOptions o;
        o.programFolder = e.dir.path();
        QString error;
        try {
            const ImportResult r = ImportService::importFile(*e.ctx, e.path("s.csv"), kDay, kDay, o);
            // This comparison runs only when the import returns. A refusal row that unexpectedly
            // succeeds still fails here, because a detected encoding is never empty.
            QCOMPARE(r.encoding, encoding);
        } catch (const Error& x) {
            error = x.message();
        }
        QFile log(e.path("Log.txt"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString logged = QString::fromUtf8(log.readAll());
        if (encoding.isEmpty()) {
            QVERIFY2(error.contains("s.csv"), qPrintable(error));
            for (const QString& part : refusal)
                QVERIFY2(error.contains(part), qPrintable(error));
            QCOMPARE(e.scalar("SELECT COUNT(*) FROM REK2_ANAL"), 0.0);
            QVERIFY(!logged.contains("Kodiranje:"));
        } else {
            QVERIFY2(error.isEmpty(), qPrintable(error));
            // Ordered by DVS, the row with 11111111 comes first and the one with 11111112 second,
            // so the list keeps the order of the input.
            QCOMPARE(e.rows("SELECT NAZIV FROM REK2_ANAL ORDER BY DVS"), (QStringList{"Žiga Čebašek", "Janez Novak"}));
            QVERIFY2(logged.contains("Kodiranje: " + encoding), qPrintable(logged));
        }
    }

    // A 2 KB workbook whose only cell is in row 1,000,000: read in memory that follows its cells.
    void xlsxMemoryFollowsCells_data() { testdb::addBackendRows(); }
    // A 16 KB bound on the file keeps it tiny, and the import must still end in NothingToRead
    // without growing the peak resident size by 100 × 1024 KB or more, nor storing any row.
    void xlsxMemoryFollowsCells()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        ParametersService::saveMapping(*e.ctx, testsheet::importMapping());
        const QByteArray file = e.path("far.xlsx").toUtf8();
        lxw_workbook* wb = workbook_new(file.constData());
        lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
        worksheet_write_string(ws, 999999, 52, "x", nullptr); // BA1000000
        QCOMPARE(workbook_close(wb), LXW_NO_ERROR);
        QVERIFY(QFileInfo(e.path("far.xlsx")).size() < 16 * 1024);
        // The reading is taken after the workbook is written, so libxlsxwriter's own memory is
        // already part of the peak and does not count as growth.
        const qint64 before = maxRssKb();
        edit::ImportOptions o;
        o.programFolder = e.dir.path();
        const ImportResult r = ImportService::importFile(*e.ctx, e.path("far.xlsx"), kDay, kDay, o);
        QCOMPARE(r.outcome, ImportResult::Outcome::NothingToRead);
        QVERIFY2(maxRssKb() - before < 100 * 1024, qPrintable(QString::number(maxRssKb() - before) + " KB more"));
        QCOMPARE(e.scalar("SELECT COUNT(*) FROM REK2_ANAL"), 0.0);
    }

    // Event codes of gross-dividend mode that cannot be read stop the collection before the
    // clean-up: an orphaned link stays, nothing is collected; a readable list collects.
    void eventCodes_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("codes");
        QTest::addColumn<bool>("readable");
        for (const QString& b : testdb::backends()) {
            const auto row = [&](const char* tag) { return &QTest::newRow(qPrintable(b + u'/' + QLatin1String(tag))); };
            *row("list") << b << "'DO1', 'DO2'" << true;
            *row("bare codes") << b << "DO1,DO2" << true;
            *row("unclosed quote") << b << "'DO1" << false;
            *row("empty code") << b << "'DO1',,'DO2'" << false;
            *row("no comma") << b << "'DO1' 'DO2'" << false;
            *row("semicolons") << b << "DO1;DO2" << false;
            *row("sql after a quote") << b << "'DO1') OR (1=1" << false;
            *row("line break") << b << "'DO1',\n'DO2'" << false;
            *row("code too long") << b << "'DO1','ABCDEFGHIJKL'" << false;
        }
    }
    void eventCodes()
    {
        QFETCH(QString, backend);
        QFETCH(QString, codes);
        QFETCH(bool, readable);
        Env e;
        if (!e.open(backend))
            return;
        // Adds the payout that a readable code list collects into one analytic row and one link.
        e.host->addPayout(1, 10, 100, 1, kDay, 100, 20, kDay);
        // A link whose source event is gone: the collection's clean-up removes it.
        testdb::write(*e.session, "INSERT INTO REK2_DOG (ID_REK2_ANAL, ID_DOG, STATUS, DAVCNI_ODTEGLJAJ) VALUES (0, 999, 'O', 'N')");
        // Gross-dividend mode is turned on so that collect() reads sfDogDvcOdt. The list under
        // test is therefore parsed on every row.
        e.ctx->settings.hasBrutoDiv = true;
        e.ctx->settings.sfDogDvcOdt = codes;
        QString error;
        try {
            e.tab->collect();
        } catch (const Error& x) {
            error = x.message();
        }
        // A readable list removes the orphaned link 999 and leaves only the link for event 1,
        // marked 'D'. An unreadable one throws before the clean-up, so 999 remains, nothing is
        // collected and the message panel stays hidden.
        if (readable) {
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(e.rows("SELECT ID_DOG, DAVCNI_ODTEGLJAJ FROM REK2_DOG"), QStringList{"1|D"});
            QCOMPARE(e.scalar("SELECT COUNT(*) FROM REK2_ANAL"), 1.0);
        } else {
            // Only the first ten characters are required in the message. For "'DO1') OR (1=1" that
            // is "'DO1') OR ".
            QVERIFY2(error.contains("\"SfDogDvcOdt\"") && error.contains(codes.left(10)), qPrintable(error));
            QCOMPARE(e.rows("SELECT ID_DOG FROM REK2_DOG"), QStringList{"999"});
            QCOMPARE(e.scalar("SELECT COUNT(*) FROM REK2_ANAL"), 0.0);
            QVERIFY(!e.messages.panelVisible);
        }
    }

    // An EDP number: printable, without blanks, at most 40 characters; anything else gets the
    // dialog's message (in the box's decision and in the service rek2cli calls) and stores nothing.
    void edpNumbers_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("valid");
        // The prefix is 13 characters ("EDP-" + eight digits + "-"). The forty-character row
        // therefore adds 27 sevens, and the 41-character row adds 28.
        const QString p = "EDP-" + kDvs + "-";
        for (const QString& b : testdb::backends()) {
            const auto row = [&](const char* tag) { return &QTest::newRow(qPrintable(b + u'/' + QLatin1String(tag))); };
            *row("number") << b << p + "2024-1001" << true;
            *row("forty characters") << b << p + QString(40 - p.size(), u'7') << true;
            *row("line break") << b << p + "2024\n1001" << false;
            *row("tab") << b << p + "2024\t1001" << false;
            *row("blank") << b << p + "2024 1001" << false;
            *row("no-break space") << b << p + QString::fromUtf8("2024\u00A01001") << false;
            *row("control character") << b << p + "2024\x01" "1001" << false;
            *row("41 characters") << b << p + QString(41 - p.size(), u'7') << false;
            *row("100,000 characters") << b << p + QString(100000, u'7') << false;
        }
    }
    void edpNumbers()
    {
        QFETCH(QString, backend);
        QFETCH(QString, number);
        QFETCH(bool, valid);
        Env e;
        if (!e.open(backend))
            return;
        // Seeds a filed return with id 5 and one analytic history row that belongs to it. Neither
        // row has an EDP number, so a refusal must leave both DURS_ID_DOK null.
        testdb::write(*e.session, "INSERT INTO REK2_ZBIR_HST (ID_REK2_ZBIR, CORRECTIONTYPE, SIF_VRSTE_DOH, DATUM_IZP, SFVP, SFKPN) "
                           "VALUES (5, 'O', '1920', :D, 'KRKG', 100)",
                           {{"D", kDay}});
        testdb::write(*e.session, "INSERT INTO REK2_ANAL_HST (ID_REK2_ANAL, ID_REK2_ZBIR, DVS, NAZIV, DATUM_IZP_DIV, STATUS) "
                           "VALUES (7, 5, '11111111', 'Janez Novak', :D, 'O')",
                           {{"D", kDay}});
        // The box's decision is taken before enterEdp stores anything, so both judge the same
        // number while no return holds it. The value 5.0 is the id of the record itself.
        const edit::EdpDecision box = edit::leaveEdpBox(*e.session, number, kDvs, QVariant(5.0));
        HistoryService history(*e.ctx);
        const EdpResult r = history.enterEdp(5, number);
        QCOMPARE(r.ok(), valid);
        QCOMPARE(box.action, valid ? edit::EdpAction::Store : edit::EdpAction::Warn);
        if (valid) {
            QCOMPARE(e.rows("SELECT DURS_ID_DOK FROM REK2_ANAL_HST"), QStringList{number});
            return;
        }
        // The message must be the same from both paths and stay under 200 characters even for
        // 100,000 input characters. It must also contain no line break or tab, so the number is
        // shown shortened and escaped.
        QCOMPARE(r.message, box.message);
        QVERIFY2(r.message.startsWith("EDP številka ") && r.message.endsWith(" ni pravilnog formata. EDP-DVS-n "),
                 qPrintable(r.message.left(200)));
        QVERIFY(r.message.size() < 200);
        QVERIFY(!r.message.contains(u'\n') && !r.message.contains(u'\t'));
        QCOMPARE(e.rows("SELECT DURS_ID_DOK FROM REK2_ZBIR_HST UNION ALL SELECT DURS_ID_DOK FROM REK2_ANAL_HST"),
                 (QStringList{"NULL", "NULL"}));
    }

    // A settings file that is not the program's own: one warning naming the file and what is
    // wrong; a readable one (also UTF-16) gives none and its values.
    void settingsFile_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("problem"); // empty: no warning
        const QByteArray good = "[Splošno]\r\nXMLPath=./XMLx\r\nOdgovornaOseba=Ana Kovač\r\n";
        // A 1 MiB buffer (1 << 20 = 1,048,576 bytes), over the 256 KB limit named in the expected
        // warning. The fixed seed 29 gives the same bytes on every run.
        QByteArray noise(1 << 20, '\0');
        QRandomGenerator rng(29);
        for (char& c : noise)
            c = char(rng.bounded(256));
        for (const QString& b : testdb::backends()) {
            const auto row = [&](const char* tag) { return &QTest::newRow(qPrintable(b + u'/' + QLatin1String(tag))); };
            *row("settings") << b << good << QString();
            *row("utf-16 with bom") << b << QByteArray("\xFF\xFE") + utf16le(good) << QString();
            *row("utf-16 without bom") << b << utf16le(good) << QString();
            *row("binary") << b << QByteArray("[Splo\0\x01\x02\x03\xFF", 10) + good << "ničelni bajt";
            *row("no section") << b << QByteArray("XMLPath=./XMLx\r\nDebug=1\r\n") << "nima razdelka [Splošno]";
            *row("a line of text") << b << good + "to ni nastavitev\r\n" << "vrstica 4 ni oblike";
            *row("control characters") << b << QByteArray("[Splošno]\r\nXMLPath=./XMLx\x01\x02\r\n") << "vrstica 2 vsebuje kontrolni znak";
            *row("1 MB of noise") << b << noise << "večja od 256 KB";
        }
    }
    void settingsFile()
    {
        QFETCH(QString, backend);
        QFETCH(QByteArray, content);
        QFETCH(QString, problem);
        Env e;
        if (!e.open(backend))
            return;
        e.write("rek2.ini", content);
        // The settings file is read before the database settings, the same order used in Startup.
        Startup startup(*e.ctx, e.dir.path());
        startup.readSettingsFile();
        startup.readDatabaseSettings();
        // The path is compared in native separators because the warning is expected to name the
        // file that way.
        const QString file = QDir::toNativeSeparators(startup.settingsFilePath());
        if (problem.isEmpty()) {
            QCOMPARE(e.messages.shown, QStringList());
            QCOMPARE(e.ctx->settings.xmlPathIni, QString("./XMLx"));
            QCOMPARE(e.ctx->settings.iniOdgovornaOseba, QString("Ana Kovač"));
            return;
        }
        // A refusal must give exactly one warning, naming both the file and the problem, and kept
        // under 400 characters even for 1 MB of noise.
        QCOMPARE(e.messages.shown.size(), 1);
        const QString shown = e.messages.shown.first();
        QVERIFY2(shown.contains(file) && shown.contains(problem), qPrintable(shown));
        QVERIFY(shown.size() < 400);
    }

    // Ids that do not exist, and a number the dialog refuses, through rek2cli: exit 1 naming them.
    void cliRefusals_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QString>("named");
        for (const QString& b : testdb::backends()) {
            const auto row = [&](const char* tag) { return &QTest::newRow(qPrintable(b + u'/' + QLatin1String(tag))); };
            *row("edp of no return") << b << QStringList{"edp", "999999", "EDP-12345678-1"} << "999999";
            *row("storno of no return") << b << QStringList{"storno", "999999"} << "999999";
            *row("popravek of no return") << b << QStringList{"popravek", "999999"} << "999999";
            *row("edp with a line break") << b << QStringList{"edp", "5", "EDP-12345678-20\n24"}
                                          << "EDP številka EDP-12345678-20\\n24 ni pravilnog formata.";
        }
    }
    void cliRefusals()
    {
        QFETCH(QString, backend);
        QFETCH(QStringList, command);
        QFETCH(QString, named);
        if (!testdb::requireBackend(backend))
            return;
        const testdb::Database d = testdb::create(backend);
        QTemporaryDir home;
        {
            db::Session s;
            s.setLogonData(d.name, d.user, d.password);
            s.logon();
            // Besides the full schema, it stores the payer's DVS and one filed return with id 5
            // and no EDP number, so the "edp 5" row reaches the format check.
            db::Schema::create(s, true);
            testdb::write(s, "INSERT INTO REK2_SIF (SSF, NZV) VALUES ('DVS_IZP', '12345678')");
            testdb::write(s, "INSERT INTO REK2_ZBIR_HST (ID_REK2_ZBIR, CORRECTIONTYPE, SIF_VRSTE_DOH, DATUM_IZP) VALUES (5, 'O', '1920', :D)",
                      {{"D", kDay}});
        }
        QFile ini(QDir(home.path()).filePath("rek2.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // An ini file with its section and both XML paths, so the refusal comes from the command
        // itself and not from the program's settings.
        ini.write("[Splošno]\r\nXMLPath=./XML\r\nXMLArhiv=./XML\r\n");
        ini.close();
        const auto [code, err] = runCli(d, home.path(), command);
        QCOMPARE(code, 1);
        QVERIFY2(err.contains(named), qPrintable(err));
        db::Session s;
        s.setLogonData(d.name, d.user, d.password);
        s.logon();
        db::Query q(s);
        // REK2_SIF holds exactly one row, the DVS_IZP code, so the query returns exactly one
        // value. That value is the number of summary rows plus the filed returns that got an EDP
        // number, and it must be 0.
        q.setSql("SELECT (SELECT COUNT(*) FROM REK2_ZBIR) + (SELECT COUNT(*) FROM REK2_ZBIR_HST WHERE DURS_ID_DOK IS NOT NULL) FROM REK2_SIF");
        q.execute();
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toDouble(), 0.0);
    }

    // init on what is no database of the program says so in words, changes nothing and fails.
    void initRefuses_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("said");
        for (const QString& b : testdb::backends()) {
            if (b == "sqlite") {
                QTest::newRow("sqlite/text file") << b << "text" << "ni baza SQLite";
                QTest::newRow("sqlite/damaged pages") << b << "pages" << "je poškodovana";
            }
            QTest::newRow(qPrintable(b + "/table without a column")) << b << "column" << "tabeli REK2_ZBIR manjkajo stolpci";
        }
    }
    void initRefuses()
    {
        QFETCH(QString, backend);
        QFETCH(QString, damage);
        QFETCH(QString, said);
        if (!testdb::requireBackend(backend))
            return;
        const testdb::Database d = testdb::create(backend);
        QTemporaryDir home;
        // The text case replaces the database file with 500 lines of text, 5,500 bytes, before
        // anything opens it.
        if (damage == "text") {
            QFile f(d.name);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray("Datum;Ime\r\n").repeated(500));
        } else {
            db::Session s;
            s.setLogonData(d.name, d.user, d.password);
            s.logon();
            if (damage == "column") {
                // The raw QSqlQuery creates a REK2_ZBIR with only two columns, so init meets an
                // existing table that lacks the program's columns.
                QVERIFY(QSqlQuery(s.database()).exec("CREATE TABLE REK2_ZBIR (ID_REK2_ZBIR NUMERIC, NAZIV VARCHAR(100))"));
            } else {
                db::Schema::create(s, true);
                // Four hundred rows of 80 characters make the file span several pages, so the
                // overwrite below falls on table data and not only on the header.
                for (int i = 1; i <= 400; ++i)
                    testdb::write(s, "INSERT INTO REK2_SIF (SSF, NZV) VALUES (:S, :N)",
                              {{"S", QString("S%1").arg(i)}, {"N", QString(80, u'x')}});
            }
        }
        // This runs after the session's block has ended. It overwrites the middle half of the
        // file, from size/4 to 3·size/4, with 0xAB bytes.
        if (damage == "pages") {
            QFile f(d.name);
            QVERIFY(f.open(QIODevice::ReadWrite));
            const qint64 size = f.size();
            f.seek(size / 4);
            f.write(QByteArray(int(size / 2), '\xAB'));
        }
        // For SQLite the whole file is kept, so that the test can prove init changed nothing.
        QByteArray before;
        if (backend == "sqlite") {
            QFile f(d.name);
            QVERIFY(f.open(QIODevice::ReadOnly));
            before = f.readAll();
        }
        const auto [code, err] = runCli(d, home.path(), {"init"});
        QCOMPARE(code, 1);
        // The message must say what is wrong in words, and must not claim that the tables already
        // exist or show any SQL text.
        QVERIFY2(err.contains(said) && !err.contains("Tabele že obstajajo") && !err.contains("SELECT"), qPrintable(err));
        if (backend == "sqlite") {
            QFile f(d.name);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll() == before, true);
        }
    }
};

QTEST_GUILESS_MAIN(TestBadInput)
#include "tst_badinput.moc"
