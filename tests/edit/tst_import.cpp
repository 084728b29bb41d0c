// The spreadsheet import: workbooks written here by libxlsxwriter (and one .csv), imported
// on both backends through the service the window and rek2cli call.
#include "HostFixture.h"
#include "ImportSheet.h"
#include "TestDatabases.h"
#include "base/Error.h"
#include "tab/CollectionTab.h"
#include "collect/ParametersService.h"
#include "context/RekContext.h"
#include "db/Query.h"
#include "edit/ImportService.h"
#include "sheets/SheetReader.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace rek2;
using rek2::edit::ImportOptions;
using rek2::edit::ImportResult;
using rek2::edit::ImportService;

using testsheet::SheetRow;
using testsheet::writeWorkbook;

namespace {

const QDate kDay(2024, 3, 15);

// A valid row: no findings.
SheetRow goodRow(const QString& dvs, const QString& name, double bruto = 100)
{
    return {{"A", kDay}, {"B", QDate(2024, 3, 20)}, {"C", 1901.0}, {"D", dvs}, {"F", name}, {"G", "R"},
            {"Z", 0.0}, {"AA", "5400"}, {"AZ", bruto}, {"BA", bruto / 4}, {"I", bruto / 4}, {"J", 0.0},
            {"K", 100.0}, {"L", "KRKG"}};
}

struct Env {
    std::unique_ptr<db::Session> session;
    RecordingMessages messages;
    std::unique_ptr<RekContext> ctx;
    std::unique_ptr<CollectionTab> tab;
    std::unique_ptr<HostFixture> host;
    QTemporaryDir dir;

    bool open(const QString& backend)
    {
        if (!testdb::requireBackend(backend))
            return false;
        session = testdb::open(backend);
        ctx = std::make_unique<RekContext>(*session, messages);
        tab = std::make_unique<CollectionTab>(*ctx);
        ctx->settings.danZacetka = "01.07.2008";
        tab->datumOd = tab->datumDo = kDay;
        host = std::make_unique<HostFixture>(*session);
        host->addRates();
        host->addSecurity(1, "KRKG", 2);
        host->addSecurity(2, "PETG", 2);
        host->addCoupon(100, 1, 7, "D", 2.0);
        host->addCoupon(103, 1, 3, "D", 2.0);  // number 3 of KRKG
        host->addCoupon(200, 2, 3, "D", 1.0);  // number 3 of another security
        ParametersService::saveMapping(*ctx, testsheet::importMapping());
        return true;
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    ImportResult import(const QString& file)
    {
        ImportOptions o;
        o.programFolder = dir.path();
        // As the window does: the sheet read and checked, the clerk asked, the rows stored.
        ImportResult r = ImportService::read(*ctx, file, kDay, o);
        if (r.outcome != ImportResult::Outcome::Read)
            return r;
        if (messages.opozorilo(ImportService::confirmationText(kDay), "V redu", "Preklic") != 1) {
            r.outcome = ImportResult::Outcome::Cancelled;
            return r;
        }
        ImportService::storeRead(*ctx, r, kDay, kDay, o);
        return r;
    }
    QStringList rows(const QString& sql)
    {
        db::Query q(*session);
        q.setSql(sql);
        q.execute();
        QStringList out;
        while (q.next()) {
            QStringList cols;
            for (int i = 0; i < q.columnCount(); ++i) {
                const QVariant v = q.value(i);
                cols << (v.isNull() ? QStringLiteral("NULL") : v.toString());
            }
            out << cols.join(u'|');
        }
        return out;
    }
    int count() { return rows("SELECT COUNT(*) FROM REK2_ANAL").value(0).toDouble(); }
};

} // namespace

class TestImport : public QObject {
    Q_OBJECT

private slots:
    void columnLetters_data()
    {
        QTest::addColumn<QString>("letters");
        QTest::addColumn<int>("column");
        for (const auto& [l, n] : {std::pair{"A", 1}, {"Z", 26}, {"AA", 27}, {"AZ", 52}, {"BA", 53}, {"ZZ", 702}})
            QTest::newRow(l) << QString::fromLatin1(l) << n;
    }
    void columnLetters()
    {
        QFETCH(QString, letters);
        QFETCH(int, column);
        QCOMPARE(sheets::columnNumber(letters), column);
    }

    void wholeSheet_data() { testdb::addBackendRows(); }
    // One confirmation, then every row up to the first empty payout date; the values of
    // each row as the columns give them; findings logged; the rows join the summaries.
    void wholeSheet()
    {
        QFETCH(QString, backend);
        Env env;
        if (!env.open(backend))
            return;
        SheetRow both = goodRow("11111111", "Novak Janez");
        both["E"] = "ID-1";                    // tax number and ident number: the tax number wins
        SheetRow ident = goodRow(QString(), "Kovač Mojca Ana");
        ident["E"] = "PASS-77";
        ident["K"] = 3.0;                      // coupon number 3 of KRKG
        ident.remove("B");                     // empty tax-payment date
        SheetRow unmatched = goodRow("33333333", "Horvat Peter", 40);
        unmatched["K"] = 999.0;                // neither a key nor a number of KRKG
        unmatched["Z"] = "10";                 // benefit cell "10": two findings
        unmatched["B"] = kDay;                 // tax paid on the payout day
        SheetRow after = goodRow("44444444", "Zadnji Za", 10);
        QVERIFY(writeWorkbook(env.path("a.xlsx"), {both, ident, unmatched, SheetRow{{"C", 1901.0}}, after}));

        const ImportResult r = env.import(env.path("a.xlsx"));
        QCOMPARE(r.outcome, ImportResult::Outcome::Imported);
        QCOMPARE(env.messages.shown, QStringList{ImportService::confirmationText(kDay)});
        QCOMPARE(r.records.size(), 3);
        QCOMPARE(env.count(), 3);

        const QStringList stored = env.rows(
            "SELECT DVS, IDENT_ST, NAZIV, IME, PRIIMEK, REZ, UGO_MED_POG, SIF_SFDOH, SIF_VRSTE_DOH, BRUTO, DAV_ODT_OBR, "
            "SFKPN, SFVP, STATUS FROM REK2_ANAL ORDER BY ID_REK2_ANAL");
        QCOMPARE(stored,
                 (QStringList{"11111111|NULL|Janez Novak|Janez|Novak|R|0|5400|1901|100|25|100|KRKG|O",
                              "NULL|PASS-77|Ana Kovač Mojca|Ana|Kovač Mojca|R|0|5400|1901|100|25|103|KRKG|O",
                              "33333333|NULL|Peter Horvat|Peter|Horvat|R|NULL|5400|1901|40|10|999|KRKG|O"}));
        // The payout day stored; an empty tax-payment date stored as NULL, not as day zero.
        db::Query q(*env.session);
        q.setSql("SELECT DATUM_IZP_DIV, DATUM_PLC_DVK FROM REK2_ANAL ORDER BY ID_REK2_ANAL");
        q.execute();
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toDateTime().date(), kDay);
        QCOMPARE(q.value(1).toDateTime().date(), QDate(2024, 3, 20));
        QVERIFY(q.next());
        QVERIFY(q.value(1).isNull());

        // Two findings for the benefit cell "10", for the third record's id.
        const QString id = QString::number(r.records[2].id);
        QCOMPARE(r.findings, "\nZa ID:" + id + " napačna vrednost podatka uveljavanje ugodnosti 10 pravilna je 0 ali 1!"
                                 + "\nZa ID:" + id + " napačna vrednost podatka uveljavanje ugodnosti  pravilna je 0 ali 1!");
        QFile log(env.dir.filePath("ImportLog.txt"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString logText = QString::fromUtf8(log.readAll());
        QVERIFY(logText.contains(" : \n" + r.findings + "\n"));

        // The records of the day are part of the summaries rebuilt: the one with findings,
        // and the one without a tax-payment date (day zero would have kept it out of every
        // period). The one whose tax is paid on 20.03. belongs to that day's period.
        QVERIFY(!r.summaryIds.isEmpty());
        QCOMPARE(env.rows("SELECT ID_REK2_ZBIR FROM REK2_ANAL ORDER BY ID_REK2_ANAL").value(0), "0");
        QCOMPARE(env.rows("SELECT COUNT(*) FROM REK2_ANAL WHERE ID_REK2_ZBIR > 0 AND ID_REK2_ANAL <> " + QString::number(r.records[0].id)).value(0).toDouble(), 2.0);
    }

    void separateNames_data() { testdb::addBackendRows(); }
    void separateNames()
    {
        QFETCH(QString, backend);
        Env env;
        if (!env.open(backend))
            return;
        ImportMapping m = testsheet::importMapping();
        m.setValue("KOLONA_A003I", "M");
        m.setValue("KOLONA_A003P", "N");
        ParametersService::saveMapping(*env.ctx, m);
        SheetRow row = goodRow("11111111", "ignored");
        row["M"] = "Janez";
        row["N"] = "Novak Kranjski";
        QVERIFY(writeWorkbook(env.path("n.xlsx"), {row}));
        env.import(env.path("n.xlsx"));
        QCOMPARE(env.rows("SELECT NAZIV, IME, PRIIMEK FROM REK2_ANAL"), QStringList{"Janez Novak Kranjski|Janez|Novak Kranjski"});
    }

    // Every stop stores nothing: a second row with another date, a cancelled confirmation,
    // a cell that cannot be read as its column requires.
    void stopsStoreNothing_data() { testdb::addBackendRows(); }
    void stopsStoreNothing()
    {
        QFETCH(QString, backend);
        Env env;
        if (!env.open(backend))
            return;
        const SheetRow first = goodRow("11111111", "Novak Janez");
        SheetRow otherDay = goodRow("22222222", "Kovač Mojca");
        otherDay["A"] = QDate(2024, 3, 16);
        QVERIFY(writeWorkbook(env.path("date.xlsx"), {first, otherDay}));
        ImportResult r = env.import(env.path("date.xlsx"));
        QCOMPARE(r.outcome, ImportResult::Outcome::DateStopped);
        QCOMPARE(r.stopMessage, QString("Datum v Excelu \"16.03.2024\" ne ustreza izbranemu dnevu \"15.03.2024\" !"));
        QVERIFY(env.messages.shown.isEmpty()); // the window tells it, with kNothingStored
        QCOMPARE(env.count(), 0);

        env.messages.shown.clear();
        env.messages.answer = 2; // Preklic
        QVERIFY(writeWorkbook(env.path("ok.xlsx"), {first}));
        r = env.import(env.path("ok.xlsx"));
        QCOMPARE(r.outcome, ImportResult::Outcome::Cancelled);
        QCOMPARE(env.count(), 0);
        QVERIFY(!QFile::exists(env.dir.filePath("ImportLog.txt")));
        env.messages.answer = 1;

        struct Bad {
            const char* column;
            QVariant value;
            const char* expected;
        };
        const Bad bads[] = {
            {"AZ", "dvajset", "Vrstica 3, stolpec AZ (\"Bruto znesek\")"},
            {"C", "x", "Vrstica 3, stolpec C (\"Vrsta dohodka\")"},
            {"B", "jutri", "Vrstica 3, stolpec B (\"Datum plačila davkov\")"},
            {"D", "123456789", "je daljša od 8 znakov"},
        };
        for (const Bad& b : bads) {
            SheetRow bad = goodRow("22222222", "Kovač Mojca");
            bad[b.column] = b.value;
            QVERIFY(writeWorkbook(env.path("bad.xlsx"), {first, bad, first}));
            try {
                env.import(env.path("bad.xlsx"));
                QFAIL("no error");
            } catch (const Error& e) {
                QVERIFY2(e.message().contains(QString::fromUtf8(b.expected)), qPrintable(e.message()));
                QVERIFY(e.message().endsWith(QString::fromUtf16(edit::kNothingStored)));
            }
            QCOMPARE(env.count(), 0);
        }
    }

    // A mapping that cannot be read ends the import before any row, naming the field.
    void badMapping_data() { testdb::addBackendRows(); }
    void badMapping()
    {
        QFETCH(QString, backend);
        Env env;
        if (!env.open(backend))
            return;
        QVERIFY(writeWorkbook(env.path("m.xlsx"), {goodRow("11111111", "Novak Janez")}));
        struct Case {
            const char* column;
            const char* letters;
            const char* expected;
        };
        const Case cases[] = {
            {"KOLONA_A052", "", "\"Bruto znesek\" (KOLONA_A052)"},
            {"KOLONA_012", "a", "\"Datum izplačila\" (KOLONA_012)"},
            {"SFVP", "1B", "\"VP\" (SFVP)"},
            {"KOLONA_A091P", "BB", "\"Plačani davčni odtegljaj\" (KOLONA_A091P)"}, // past BA, the last used column
            {"KOLONA_A003", "", "\"Priimek in ime\" (KOLONA_A003)"},
        };
        for (const Case& c : cases) {
            ImportMapping m = testsheet::importMapping();
            m.setValue(c.column, QString::fromLatin1(c.letters));
            ParametersService::saveMapping(*env.ctx, m);
            env.messages.shown.clear();
            try {
                env.import(env.path("m.xlsx"));
                QFAIL("no error");
            } catch (const Error& e) {
                QVERIFY2(e.message().contains(QString::fromUtf8(c.expected)), qPrintable(e.message()));
            }
            QVERIFY(env.messages.shown.isEmpty()); // nothing asked
            QCOMPARE(env.count(), 0);
        }
    }

    // A .csv as a Slovenian spreadsheet saves it: semicolons, decimal commas, dates as text.
    void csvSheet_data() { testdb::addBackendRows(); }
    void csvSheet()
    {
        QFETCH(QString, backend);
        Env env;
        if (!env.open(backend))
            return;
        ImportMapping m;
        m.exists = true;
        m.startPodatkov = 2;
        const char* cols[] = {"KOLONA_012", "KOLONA_012A", "KOLONA_010", "KOLONA_A001", "KOLONA_A002", "KOLONA_A003",
                              "KOLONA_A004", "KOLONA_A004A", "KOLONA_A005", "KOLONA_A051", "KOLONA_A052",
                              "KOLONA_A091O", "KOLONA_A091P", "KOLONA_A092O", "SFKPN", "SFVP"};
        for (int i = 0; i < 16; ++i)
            m.setValue(cols[i], sheets::columnLetters(i + 1));
        ParametersService::saveMapping(*env.ctx, m);
        QFile f(env.path("s.csv"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("Datum;Placilo;Vrsta;DS;ID;Ime;Rez;Drz;Ugo;Oznaka;Bruto;Obr;Plc;Tuj;Kupon;VP\r\n"
                "15.03.2024;;1901;;X-9;Müller Hans;N;DE;1;5400;1.234,56;308,64;308,64;0;7;krkg\r\n"
                ";;;;;;;;;;;;;;;\r\n");
        f.close();
        const ImportResult r = env.import(env.path("s.csv"));
        QCOMPARE(r.outcome, ImportResult::Outcome::Imported);
        QCOMPARE(r.findings, QString());
        QCOMPARE(env.rows("SELECT IDENT_ST, NAZIV, REZ, DRZ, UGO_MED_POG, BRUTO, DAV_ODT_PLC, SFKPN, SFVP FROM REK2_ANAL"),
                 QStringList{"X-9|Hans Müller|N|DE|1|1234.56|308.64|100|krkg"});
        QCOMPARE(env.rows("SELECT COUNT(*) FROM REK2_ANAL WHERE DATUM_PLC_DVK IS NULL").value(0).toDouble(), 1.0);
    }
};

QTEST_GUILESS_MAIN(TestImport)
#include "tst_import.moc"
