/*
 * Tests the return check against one consistent return built afresh for each backend and row. Each
 * case changes that return minimally and expects one named finding, or no errors at all. Env opens
 * the session, context, collection tab and host fixture, sets the filing folders and writes return
 * 500 with its two lines. cases() pairs each change with its expected finding. findings() files
 * the return first when a case needs it, applies the change and searches the check's result.
 * Further slots test the check digits, the day status, the XML run's refusal and consent, the form
 * cut-over day, a resident at a reduced rate and the days setting.
 */
#include "HostFixture.h"
#include "TestDatabases.h"
#include "base/Error.h"
#include "base/MessageService.h"
#include "check/ReturnCheck.h"
#include "check/TaxIds.h"
#include "tab/CollectionTab.h"
#include "context/RekContext.h"
#include "db/Query.h"
#include "filing/XmlGeneration.h"

#include <QtTest>

#include <functional>

using namespace rek2;
using check::Finding;
using check::ReturnCheck;

namespace {

// Payout day and tax payment day of return 500, and the day range every check here runs over.
const QDate kPayout(2024, 3, 15);

// One return of two lines, consistent to the cent at the rate of 27,5 %:
//   resident      10000003  gross 100,00  tax 27,50 (= the general rate)
//   non-resident  10000020  gross  40,00  tax  6,00 at a reduced rate (AT)
// summary: 1 + 1 recipients, income 140,00, of it non-residents 40,00, net 106,50,
// base 140,00, tax 38,50, payable 33,50, reduced rate 6,00 on 40,00.
struct Env {
    // Destroyed in reverse order: host, tab and ctx go before messages and session, which ctx was
    // constructed from.
    std::unique_ptr<db::Session> session;
    RecordingMessages messages;
    std::unique_ptr<RekContext> ctx;
    std::unique_ptr<CollectionTab> tab;
    std::unique_ptr<HostFixture> host;
    QTemporaryDir dir;

    // Returns false when the backend is not available, and callers then end the test quietly.
    // Otherwise the folders are created under the temporary dir before anything files into them.
    bool open(const QString& backend)
    {
        if (!testdb::requireBackend(backend))
            return false;
        session = testdb::open(backend);
        ctx = std::make_unique<RekContext>(*session, messages);
        tab = std::make_unique<CollectionTab>(*ctx);
        Settings& s = ctx->settings;
        s.xmlPath = dir.filePath("xml") + u'/';
        s.xmlArhiv = dir.filePath("arhiv") + u'/';
        QDir().mkpath(s.xmlPath);
        QDir().mkpath(s.xmlArhiv);
        s.nazivIzp = "Borza d.d.";
        s.naslovIzp = "Trg 1, Ljubljana";
        s.dvsIzp = "10000003";
        s.odgovOsb = "Ana Kovač";
        s.odgovOsbTel = "01 000 000";
        tab->datumOd = kPayout;
        tab->datumDo = kPayout;
        host = std::make_unique<HostFixture>(*session);
        host->addRates();
        // Existing DRZ rows with keys S and A are removed before addCountry writes them again.
        testdb::write(*session, "DELETE FROM DRZ WHERE SFDRZ IN ('S', 'A')");
        host->addCountry("S", "SI");
        host->addCountry("A", "AT");
        host->addSecurity(1, "ABCG", 2);
        host->addCoupon(100, 1, 12, "D", 2.0);
        testdb::write(*session, "INSERT INTO REK2_SIF (SSF, SIF, NZV) VALUES ('STATUS', 'O', 'Originalni dokument')");
        insert("REK2_ZBIR", summary(500));
        insert("REK2_ANAL", line(1, 500, "10000003", "R", "SI", 100.0, 27.5, {}));
        insert("REK2_ANAL", line(2, 500, "10000020", "N", "AT", 40.0, 6.0, "D"));
        // Each line gets its DOG row, with ID_DOG 1001 and 1002.
        for (int id : {1, 2})
            insert("REK2_DOG", {{"ID_REK2_ANAL", id}, {"ID_DOG", 1000 + id}, {"STATUS", "O"}, {"DAVCNI_ODTEGLJAJ", "D"}});
        return true;
    }

    // Static so that cases can add further history rows from it with another id and overridden
    // fields, as with 400 and 401.
    static QVariantHash summary(qint64 id)
    {
        return {{"ID_REK2_ZBIR", id}, {"CORRECTIONTYPE", "O"}, {"SIF_VRSTE_DOH", "1920"}, {"MESEC_LETO", "03.2024"},
                {"DATUM_IZP", kPayout}, {"DATUM_PLC_DVK", kPayout}, {"ZAPST_DEL", 1}, {"STZAP_REZ", 1}, {"STZAP_NEREZ", 1},
                {"NETO", 106.5}, {"DOH", 140.0}, {"DOH_NEREZ", 40.0}, {"DOH_BREZ_DAVODT", 0.0}, {"DAV_OSN", 140.0},
                {"DAV_ODT", 38.5}, {"STOPNJA", 27.5}, {"DAV_TUJ", 0.0}, {"DAV_ZNZ_STP_LES", 0.0}, {"DAV_ZNZ_STP", 6.0},
                {"SKUPAJ", 33.5}, {"VPL_PODRACUN", "SI56 0110 0000"}, {"SFVP", "ABCG"}, {"SFKPN", 100}, {"DAV_ZNZ_OSN", 40.0}};
    }
    // ZNIZANASTOPNJA is written as null when reduced is empty, otherwise as the given mark.
    static QVariantHash line(qint64 id, qint64 zbir, const QString& dvs, const QString& rez, const QString& drz, double bruto,
                             double tax, const QString& reduced)
    {
        return {{"ID_REK2_ANAL", id}, {"ID_REK2_ZBIR", zbir}, {"DVS", dvs}, {"IME", "Janez"}, {"PRIIMEK", QString("Novak%1").arg(id)},
                {"NAZIV", "Novak Janez"}, {"REZ", rez}, {"DRZ", drz}, {"SIF_SFDOH", "5700"}, {"BRUTO", bruto},
                {"DAV_ODT_OBR", tax}, {"DAV_ODT_PLC", tax}, {"DAV_ODT_ODB_TUJ", 0.0}, {"SIF_VRSTE_DOH", "1920"},
                {"DATUM_IZP_DIV", kPayout}, {"DATUM_PLC_DVK", kPayout}, {"STATUS", "O"}, {"SFKPN", 100}, {"SFVP", "ABCG"},
                {"ZNIZANASTOPNJA", reduced.isEmpty() ? QVariant() : QVariant(reduced)}};
    }
    // Column names double as bind names, and both lists follow the same hash order, so each column
    // meets its own value.
    void insert(const QString& table, const QVariantHash& row)
    {
        QStringList cols, marks;
        for (auto it = row.begin(); it != row.end(); ++it) {
            cols << it.key();
            marks << u':' + it.key();
        }
        testdb::write(*session, "INSERT INTO " + table + " (" + cols.join(", ") + ") VALUES (" + marks.join(", ") + ")", row);
    }
    void sql(const QString& statement) { testdb::write(*session, statement); }

    // Files return 500 (the check finds nothing in it) into history with its file.
    QString file()
    {
        // Runs the XML filing for return 500 alone over kPayout. Returns the single file name,
        // which the cases join to xmlFolder, or empty unless exactly one file was written.
        const XmlRunResult r = XmlGeneration::run(*ctx, kPayout, kPayout, {500});
        if (r.files.size() != 1)
            return {};
        return r.files.first();
    }
    // Ends in '/', as open() sets it, so a file name can be appended directly.
    QString xmlFolder() const { return ctx->settings.xmlPath; }
};

// Each finding as "area/rule". With errorsOnly, warnings are dropped; the list serves both as the
// thing tested and as the printout on failure.
QStringList rulesOf(const QList<Finding>& findings, bool errorsOnly)
{
    QStringList rules;
    for (const Finding& f : findings)
        if (!errorsOnly || f.isError())
            rules << f.area + u'/' + f.rule;
    return rules;
}

// A case: what is changed in the consistent return (waiting, or after it was filed), and the
// finding that must follow; an empty rule: no finding of that severity at all.
struct Case {
    const char* name;
    bool filed; // the change is made after the return was written and moved to history
    std::function<void(Env&, const QString& file)> change;
    const char* rule; // "area/rule"
    // Expected severity of the finding; not consulted when rule is empty.
    bool error;
    // Matched as a prefix of the finding's record.
    const char* record; // the record the finding names ("" for the return itself)
};

// A QVERIFY here returns only from this helper, and findings() notices it through
// QTest::currentTestFailed. Requiring from to be present keeps a replacement that matched nothing
// from passing as a change.
void rewrite(const QString& path, const QByteArray& from, const QByteArray& to)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    f.close();
    QVERIFY2(bytes.contains(from), from.constData());
    bytes.replace(from, to);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

const QList<Case>& cases()
{
    static const QList<Case> list = {
        {"consistent waiting return", false, [](Env&, const QString&) {}, "", true, ""},
        {"tax of the base rounded within the cent", false,
         [](Env& e, const QString&) { e.sql("UPDATE REK2_ZBIR SET DAV_ODT=38.504"); }, "", true, ""},
        {"payable total off by a cent", false, [](Env& e, const QString&) { e.sql("UPDATE REK2_ZBIR SET SKUPAJ=33.51"); },
         "Aritmetika/Za plačilo", true, ""},
        {"recipients counted wrong", false, [](Env& e, const QString&) { e.sql("UPDATE REK2_ZBIR SET STZAP_REZ=2"); },
         "Aritmetika/Število prejemnikov", true, ""},
        {"net payout not the lines' sum", false, [](Env& e, const QString&) { e.sql("UPDATE REK2_ZBIR SET NETO=106.49"); },
         "Aritmetika/Neto izplačilo", true, ""},
        {"tax not base times rate", false, [](Env& e, const QString&) { e.sql("UPDATE REK2_ZBIR SET DAV_ODT=38.49"); },
         "Aritmetika/Davek po splošni stopnji", true, ""},
        {"rate not the rate of the payout day", false,
         [](Env& e, const QString&) { e.sql("UPDATE REK2_ZBIR SET STOPNJA=25, DAV_ODT=35"); }, "Aritmetika/Stopnja", true, ""},
        {"negative credit on an original", false,
         [](Env& e, const QString&) { e.sql("UPDATE REK2_ANAL SET DAV_ODT_ODB_TUJ=-1 WHERE ID_REK2_ANAL=1"); },
         "Aritmetika/Negativni znesek", true, "analitika 1"},
        {"credit above the tax at the general rate", false,
         [](Env& e, const QString&) { e.sql("UPDATE REK2_ANAL SET DAV_ODT_ODB_TUJ=11.02 WHERE ID_REK2_ANAL=2"); },
         "Aritmetika/Odbitek tujega davka", true, "analitika 2"},
        {"reduced rate not below the general one", false,
         [](Env& e, const QString&) { e.sql("UPDATE REK2_ANAL SET DAV_ODT_OBR=11, DAV_ODT_PLC=11 WHERE ID_REK2_ANAL=2"); },
         "Aritmetika/Znižana stopnja", true, "analitika 2"},
        {"tax withheld above the general rate", false,
         [](Env& e, const QString&) { e.sql("UPDATE REK2_ANAL SET DAV_ODT_OBR=27.52, DAV_ODT_PLC=27.52 WHERE ID_REK2_ANAL=1"); },
         "Aritmetika/Odtegljaj nad splošno stopnjo", true, "analitika 1"},
        {"paid neither nothing nor the tax", false,
         [](Env& e, const QString&) { e.sql("UPDATE REK2_ANAL SET DAV_ODT_PLC=20 WHERE ID_REK2_ANAL=1"); },
         "Aritmetika/Plačani odtegljaj", true, "analitika 1"},
        {"tax number with a wrong check digit", false,
         [](Env& e, const QString&) { e.sql("UPDATE REK2_ANAL SET DVS='10000004' WHERE ID_REK2_ANAL=1"); },
         "Identiteta/Davčna številka", true, "analitika 1"},
        {"EMŠO with a wrong check digit", false,
         [](Env& e, const QString&) { e.sql("UPDATE REK2_ANAL SET IDENT_ST='0101990500004' WHERE ID_REK2_ANAL=2"); },
         "Identiteta/EMŠO", true, "analitika 2"},
        {"valid EMŠO", false,
         [](Env& e, const QString&) { e.sql("UPDATE REK2_ANAL SET IDENT_ST='0101990500003' WHERE ID_REK2_ANAL=2"); }, "", true, ""},
        {"resident without a tax number", false,
         [](Env& e, const QString&) { e.sql("UPDATE REK2_ANAL SET DVS=NULL WHERE ID_REK2_ANAL=1"); },
         "Identiteta/Rezident brez davčne številke", true, "analitika 1"},
        {"non-resident with an identification number only", false,
         [](Env& e, const QString&) { e.sql("UPDATE REK2_ANAL SET DVS=NULL, IDENT_ST='AT-998' WHERE ID_REK2_ANAL=2"); }, "", true, ""},
        {"non-resident without any number", false,
         [](Env& e, const QString&) { e.sql("UPDATE REK2_ANAL SET DVS=NULL WHERE ID_REK2_ANAL=2"); },
         "Identiteta/Nerezident brez številke", true, "analitika 2"},
        {"country not in DRZ", false, [](Env& e, const QString&) { e.sql("UPDATE REK2_ANAL SET DRZ='XX' WHERE ID_REK2_ANAL=2"); },
         "Identiteta/Država", true, "analitika 2"},
        {"one person twice", false,
         [](Env& e, const QString&) { e.sql("UPDATE REK2_ANAL SET DVS='10000003' WHERE ID_REK2_ANAL=2"); },
         "Identiteta/Oseba dvakrat", true, "analitika 2"},
        {"later payment whose original has no EDP number", false,
         [](Env& e, const QString&) { e.sql("UPDATE REK2_ZBIR SET CORRECTIONTYPE='D', ZAPST_DEL=2"); },
         "Reference/Original delnega plačila", false, ""},
        {"later payment written without its original's EDP number", true,
         [](Env& e, const QString&) { e.sql("UPDATE REK2_ZBIR_HST SET CORRECTIONTYPE='D', ZAPST_DEL=2"); },
         "Reference/Original delnega plačila", true, ""},
        {"correction of an unknown EDP number", false,
         [](Env& e, const QString&) {
             // Return 500 refers to an EDP number that no history row holds in this case.
             e.sql("UPDATE REK2_ZBIR SET CORRECTIONTYPE='X', CORRECTIONFORDOCUMENT='EDP-10000003-1', "
                   "CORRECTIONFORANALITICALDATA='EDP-10000003-1'");
         },
         "Reference/Referenca popravka", true, ""},
        {"correction more than 365 days after the payout", false,
         [](Env& e, const QString&) {
             // Original 400 goes into history under the EDP number that return 500 then corrects.
             QVariantHash h = Env::summary(400);
             h["DURS_ID_DOK"] = "EDP-10000003-1";
             h["CAS"] = kPayout.addDays(1);
             e.insert("REK2_ZBIR_HST", h);
             e.sql("UPDATE REK2_ZBIR SET CORRECTIONTYPE='X', CORRECTIONFORDOCUMENT='EDP-10000003-1', "
                   "CORRECTIONFORANALITICALDATA='EDP-10000003-1'");
         },
         "Reference/Vrsta popravka", true, ""},
        {"filed return and its file agree", true, [](Env&, const QString&) {}, "", true, ""},
        {"file of the return archived", true,
         [](Env& e, const QString& f) { QVERIFY(QFile::rename(e.xmlFolder() + f, e.ctx->settings.xmlArhiv + f)); }, "", true, ""},
        {"file of a return without EDP number gone", true,
         [](Env& e, const QString& f) { QVERIFY(QFile::remove(e.xmlFolder() + f)); }, "Datoteke/Manjka datoteka", true, ""},
        {"file of a filed return gone", true,
         [](Env& e, const QString& f) {
             // With an EDP number, the missing file is expected only as a warning; the case before
             // it expects the same removal, without a number, to be an error.
             e.sql("UPDATE REK2_ZBIR_HST SET DURS_ID_DOK='EDP-10000003-7'");
             QVERIFY(QFile::remove(e.xmlFolder() + f));
         },
         "Datoteke/Manjka datoteka", false, ""},
        {"file total differs from history", true,
         [](Env& e, const QString& f) { rewrite(e.xmlFolder() + f, "<F205Z>33.50</F205Z>", "<F205Z>33.60</F205Z>"); },
         "Datoteke/Vsebina datoteke", true, "datoteka"},
        {"file lost an item", true,
         [](Env& e, const QString& f) { rewrite(e.xmlFolder() + f, "<A052>40.00</A052>", "<A052>4.00</A052>"); },
         "Datoteke/Vsebina datoteke", true, "datoteka"},
        {"two files for one return", true,
         [](Env& e, const QString& f) { QVERIFY(QFile::copy(e.xmlFolder() + f, e.xmlFolder() + QString(f).replace("ABCG", "ABCG2"))); },
         "Datoteke/Dve datoteki", true, ""},
        {"file that is no return in history", true,
         [](Env& e, const QString& f) { QVERIFY(QFile::copy(e.xmlFolder() + f, e.xmlFolder() + QString(f).replace("_500_", "_999_"))); },
         "Datoteke/Datoteka brez zbirnega", true, "datoteka"},
        {"EDP number held twice", true,
         [](Env& e, const QString&) {
             // The second row's number differs only in letter case, and the case expects it to
             // count as the same number.
             e.sql("UPDATE REK2_ZBIR_HST SET DURS_ID_DOK='EDP-10000003-7'");
             QVariantHash h = Env::summary(401);
             h["DURS_ID_DOK"] = "edp-10000003-7";
             // Its payout lies 400 days before kPayout, so only the number ties the two rows
             // together.
             h["DATUM_IZP"] = kPayout.addDays(-400);
             e.insert("REK2_ZBIR_HST", h);
         },
         "Reference/EDP številka dvakrat", true, ""},
        {"correction within 30 days filed as 'I'", true,
         [](Env& e, const QString&) {
             // The original 401, paid out 400 days before kPayout, holds the number the filed
             // return 500 is made to correct.
             QVariantHash h = Env::summary(401);
             h["DURS_ID_DOK"] = "EDP-10000003-1";
             h["DATUM_IZP"] = kPayout.addDays(-400);
             e.insert("REK2_ZBIR_HST", h);
             // CAS, set equal to the payout day, becomes the filing time of 500 for this case.
             e.sql("UPDATE REK2_ZBIR_HST SET CORRECTIONTYPE='I', CORRECTIONFORDOCUMENT='EDP-10000003-1', "
                   "CORRECTIONFORANALITICALDATA='EDP-10000003-1', CAS=DATUM_IZP WHERE ID_REK2_ZBIR=500");
         },
         "Reference/Vrsta popravka", true, ""},
        {"written long ago and still without EDP number", true,
         [](Env& e, const QString&) {
             // With the limit at 10 days and CAS set to the payout day, the filed return without
             // an EDP number is older than the limit.
             ReturnCheck::setEdpDays(*e.ctx, 10);
             e.sql("UPDATE REK2_ZBIR_HST SET CAS=DATUM_IZP");
         },
         "Stanje/Brez EDP številke", false, ""},
        {"payout of the day not collected", true,
         [](Env& e, const QString&) {
             // Person 7 shares tax number 10000003 and gets a payout on kPayout that return 500
             // does not include.
             e.host->addPerson(7, "Marko", "Kos", "10000003");
             e.host->addPayout(7, 7, 100, 1, kPayout, 10);
         },
         "Stanje/Neprenesena izplačila", false, "dan 15.03.2024"},
    };
    return list;
}

} // namespace

class TestCheck : public QObject {
    Q_OBJECT
private slots:
    // The check digits of the tax number and the EMŠO, at each branch of the rules.
    void identifiers_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("valid");
        // The rows follow the branches named in their titles: a matching digit, a wrong one, each
        // special remainder, a leading zero, wrong length and a non-digit.
        QTest::newRow("tax: r is the digit") << "dvs" << "10000003" << true;
        QTest::newRow("tax: wrong digit") << "dvs" << "10000004" << false;
        QTest::newRow("tax: r 10 gives 0") << "dvs" << "10000020" << true;
        QTest::newRow("tax: r 10, not 0") << "dvs" << "10000021" << false;
        QTest::newRow("tax: r 11 is invalid") << "dvs" << "10000070" << false;
        QTest::newRow("tax: leading 0") << "dvs" << "01000003" << false;
        QTest::newRow("tax: seven digits") << "dvs" << "1000000" << false;
        QTest::newRow("tax: a letter") << "dvs" << "1000000A" << false;
        QTest::newRow("emšo: m is the digit") << "emso" << "0101990500003" << true;
        QTest::newRow("emšo: wrong digit") << "emso" << "0101990500004" << false;
        QTest::newRow("emšo: m 11 gives 0") << "emso" << "0101990500070" << true;
        QTest::newRow("emšo: m 10 is invalid") << "emso" << "0101990500020" << false;
        QTest::newRow("emšo: twelve digits") << "emso" << "010199050000" << false;
    }
    void identifiers()
    {
        QFETCH(QString, kind);
        QFETCH(QString, number);
        QFETCH(bool, valid);
        QCOMPARE(kind == u"dvs" ? check::validTaxNumber(number) : check::validEmso(number), valid);
    }

    // Each rule from the smallest change of one consistent return, on both backends.
    void findings_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<int>("index");
        // One row per backend and case, named by both, with the case passed as its index.
        for (const QString& b : testdb::backends())
            for (int i = 0; i < cases().size(); ++i)
                QTest::newRow(qPrintable(b + QStringLiteral(": ") + QString::fromUtf8(cases().at(i).name))) << b << i;
    }
    void findings()
    {
        QFETCH(QString, backend);
        QFETCH(int, index);
        const Case& c = cases().at(index);
        // A fresh Env per row, so no change leaks into the next case.
        Env e;
        if (!e.open(backend))
            return;
        QString file;
        if (c.filed) {
            // Filed cases write the return first, so the change meets history and the written
            // file. The messages shown are printed if nothing was written.
            file = e.file();
            QVERIFY2(!file.isEmpty(), qPrintable(e.messages.shown.join(u'\n')));
        }
        c.change(e, file);
        // A QVERIFY inside the change lambda or rewrite() returns only from there, so its failure
        // is caught here before the check runs.
        if (QTest::currentTestFailed())
            return;
        const check::CheckResult r = ReturnCheck::check(*e.ctx, kPayout, kPayout);
        const QString expected = QString::fromUtf8(c.rule);
        if (expected.isEmpty()) {
            QVERIFY2(rulesOf(r.findings, true).isEmpty(), qPrintable(rulesOf(r.findings, true).join(", ")));
            return;
        }
        // A match needs the same area/rule and severity, and it must name return 500 unless its
        // area is Stanje or Datoteke.
        const auto found = std::find_if(r.findings.cbegin(), r.findings.cend(),
                                        [&](const Finding& f) {
                                            return f.area + u'/' + f.rule == expected && f.isError() == c.error
                                                   && (f.returnId == 500 || f.area == u"Stanje" || f.area == u"Datoteke");
                                        });
        QVERIFY2(found != r.findings.cend(), qPrintable(rulesOf(r.findings, false).join(", ")));
        // An empty record string in the case means the finding must name no record.
        if (*c.record)
            QVERIFY2(found->record.startsWith(QString::fromUtf8(c.record)), qPrintable(found->record));
        else
            QVERIFY2(found->record.isEmpty(), qPrintable(found->record));
        QVERIFY(!found->message.isEmpty());
        // What is waiting: the XML run's own question gets the same errors.
        if (!c.filed && c.error)
            QVERIFY(rulesOf(ReturnCheck::errorsOf(*e.ctx, 500), true).contains(expected));
    }

    // A day's payouts count as those the collection takes: a non-resident's payout that the
    // settings leave out is not reported as waiting for collection.
    void dayStatusCountsWhatTheCollectionTakes_data() { testdb::addBackendRows(); }
    // Person 8 has no tax number and lives in country A, and gets a payout on kPayout. The finding
    // is expected only while rek5700NeRez is on.
    void dayStatusCountsWhatTheCollectionTakes()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        e.host->addPerson(8, "Hans", "Gruber", "", "A");
        e.host->addPayout(8, 8, 100, 1, kPayout, 10);
        for (const bool nonResidents : {false, true}) {
            e.ctx->settings.rek5700NeRez = nonResidents;
            const check::CheckResult r = ReturnCheck::check(*e.ctx, kPayout, kPayout);
            QCOMPARE(rulesOf(r.findings, false).contains("Stanje/Neprenesena izplačila"), nonResidents);
        }
    }

    // The XML run leaves a return with errors waiting and says which and why (in its result,
    // shown by the caller once the lock is released); with the clerk's consent it writes it.
    // An error of a line is found as the line is written, one of the return's totals after its
    // last line: either way no file is left.
    void xmlRunWritesAReturnWithErrorsOnlyWhenConfirmed_data() { testdb::addBackendRows(); }
    void xmlRunWritesAReturnWithErrorsOnlyWhenConfirmed()
    {
        QFETCH(QString, backend);
        const struct {
            const char* breakIt;
            QStringList named;
        } cases[] = {
            {"UPDATE REK2_ANAL SET DVS='10000004' WHERE ID_REK2_ANAL=1", {"analitika 1", "10000004"}},
            {"UPDATE REK2_ZBIR SET SKUPAJ=SKUPAJ+1 WHERE ID_REK2_ZBIR=500", {"Za plačilo"}},
        };
        // Each case gets its own Env, so the first break does not carry into the second.
        for (const auto& c : cases) {
            Env e;
            if (!e.open(backend))
                return;
            e.sql(c.breakIt);
            XmlRunResult r = XmlGeneration::run(*e.ctx, kPayout, kPayout, {500});
            QVERIFY(r.files.isEmpty());
            // The refused run leaves no file in the XML folder and lists 500 as refused.
            QCOMPARE(r.refused, QList<qint64>{500});
            QCOMPARE(QDir(e.xmlFolder()).entryList(QDir::Files), QStringList());
            // Said in the result, not shown: the run holds the filing lock.
            QVERIFY(e.messages.shown.isEmpty());
            // The notices must name the return and either the line with its bad tax number or the
            // total that is off.
            const QString said = r.notices.join(u'\n');
            QVERIFY2(said.contains("Zbirni 500 ni zapisan"), qPrintable(said));
            for (const QString& n : c.named)
                QVERIFY2(said.contains(n), qPrintable(said));
            db::Query q(*e.session);
            q.setSql("select COUNT(*) FROM REK2_ZBIR WHERE ID_REK2_ZBIR=500");
            q.execute();
            QVERIFY(q.next());
            QCOMPARE(qRound(q.value(0).toDouble()), 1);
            q.close();

            // Consent for 500 makes the same run write the file despite the same error.
            FilingConsent consent;
            consent.confirmed = {500};
            r = XmlGeneration::run(*e.ctx, kPayout, kPayout, {500}, consent);
            QCOMPARE(r.files.size(), 1);
            QVERIFY(r.refused.isEmpty());
        }
    }

    // From the form's cut-over day (01.04.2023 until set otherwise) the tax authority takes
    // payouts on the REK-O form: a return paid out from that day on is a warning, and a warning
    // only. A cancellation or a later tax payment keeps to its original's payout day.
    void formCutOver_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("type");    // of return 500; "S" and "D" refer to a filed original
        QTest::addColumn<QDate>("payout");    // of return 500 and of its original
        QTest::addColumn<QDate>("taxPaid");   // of return 500
        QTest::addColumn<QDate>("cutOver");   // set on "Parametri"; invalid: the default
        QTest::addColumn<bool>("warned");
        // An invalid date leaves the default cut-over in place.
        const QDate none;
        for (const QString& b : testdb::backends()) {
            // newRow returns a reference; the lambda returns its address so each row is streamed
            // through *row(...).
            const auto row = [&b](const char* name) { return &QTest::newRow(qPrintable(b + QStringLiteral(": ") + QString::fromUtf8(name))); };
            *row("paid out in 2024") << b << "O" << kPayout << kPayout << none << true;
            *row("paid out in 2022") << b << "O" << QDate(2022, 3, 15) << QDate(2022, 3, 15) << none << false;
            *row("paid out on the cut-over day") << b << "O" << QDate(2023, 4, 1) << QDate(2023, 4, 1) << none << true;
            *row("paid out the day before") << b << "O" << QDate(2023, 3, 31) << QDate(2023, 3, 31) << none << false;
            *row("cancellation of a payout before") << b << "S" << QDate(2023, 3, 31) << QDate(2023, 3, 31) << none << false;
            *row("cancellation of a payout after") << b << "S" << kPayout << kPayout << none << true;
            *row("tax paid after, payout before") << b << "D" << QDate(2023, 3, 31) << QDate(2023, 4, 20) << none << false;
            *row("cut-over set later") << b << "O" << kPayout << kPayout << QDate(2024, 6, 1) << false;
        }
    }
    void formCutOver()
    {
        QFETCH(QString, backend);
        QFETCH(QString, type);
        QFETCH(QDate, payout);
        QFETCH(QDate, taxPaid);
        QFETCH(QDate, cutOver);
        QFETCH(bool, warned);
        Env e;
        if (!e.open(backend))
            return;
        // The default, before anything is set.
        QCOMPARE(ReturnCheck::formCutOver(*e.ctx), QDate(2023, 4, 1));
        if (cutOver.isValid()) {
            ReturnCheck::setFormCutOver(*e.ctx, cutOver);
            QCOMPARE(ReturnCheck::formCutOver(*e.ctx), cutOver);
        }
        // Example: a payout on 31.03.2023 gives "EDP-10000003-2023-1".
        const QString edp = QStringLiteral("EDP-10000003-%1-1").arg(payout.year());
        // For S and D, original 401 goes into history with the same payout day, and return 500
        // refers to it.
        if (type != u"O") {
            QVariantHash original = Env::summary(401);
            original["DATUM_IZP"] = payout;
            original["DATUM_PLC_DVK"] = payout;
            original["DURS_ID_DOK"] = edp;
            original["CAS"] = payout.addDays(1);
            e.insert("REK2_ZBIR_HST", original);
        }
        // ZAPST_DEL is 2 for D and 1 otherwise; the reference is null for O.
        testdb::write(*e.session, "UPDATE REK2_ZBIR SET CORRECTIONTYPE=:K, CORRECTIONFORDOCUMENT=:R, CORRECTIONFORANALITICALDATA=:R, "
                           "ZAPST_DEL=:N, DATUM_IZP=:P, DATUM_PLC_DVK=:T",
                           {{"K", type}, {"R", type == u"O" ? QVariant() : QVariant(edp)}, {"N", type == u"D" ? 2 : 1},
                            {"P", payout}, {"T", taxPaid}});
        // The check runs over the tax payment day. In "tax paid after, payout before", 500 falls
        // on 20.04.2023, yet its payout day of 31.03.2023 keeps it from being warned.
        const check::CheckResult r = ReturnCheck::check(*e.ctx, taxPaid, taxPaid);
        QList<Finding> own, form;
        // Findings of 500 are split into area Obrazec and the rest, and the rest must hold no
        // errors.
        for (const Finding& f : r.findings)
            if (f.returnId == 500)
                (f.area == u"Obrazec" ? form : own) << f;
        QVERIFY2(rulesOf(own, true).isEmpty(), qPrintable(rulesOf(own, true).join(", ")));
        QCOMPARE(form.size(), warned ? 1 : 0);
        // The single warning is not an error, and it names the payout day and REK-O.
        if (warned) {
            QVERIFY(!form.first().isError());
            QVERIFY2(form.first().message.contains(payout.toString("dd.MM.yyyy")) && form.first().message.contains("REK-O"),
                     qPrintable(form.first().message));
        }
    }

    // The collection marks a line reduced from the payout's rates without asking where its
    // recipient lives: a resident's line so marked is a warning; a non-resident's is not.
    void residentAtTreatyRate_data() { testdb::addBackendRows(); }
    void residentAtTreatyRate()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        e.sql("UPDATE REK2_ANAL SET ZNIZANASTOPNJA='D', DAV_ODT_OBR=15, DAV_ODT_PLC=15 WHERE ID_REK2_ANAL=1");
        const check::CheckResult r = ReturnCheck::check(*e.ctx, kPayout, kPayout);
        QStringList marked;
        for (const Finding& f : r.findings)
            if (f.rule == u"Znižana stopnja rezidenta") {
                QVERIFY(!f.isError());
                QCOMPARE(f.returnId, qint64(500));
                marked << f.record;
            }
        QCOMPARE(marked, QStringList{"analitika 1"});
    }

    // The days limit of "Stanje" is a setting row of its own, 30 until set.
    void edpDaysSetting_data() { testdb::addBackendRows(); }
    void edpDaysSetting()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        // 30 before any row is written.
        QCOMPARE(ReturnCheck::edpDays(*e.ctx), 30);
        ReturnCheck::setEdpDays(*e.ctx, 12);
        // Set twice, so that the second value is expected to replace the first. A negative value
        // is refused with an Error.
        ReturnCheck::setEdpDays(*e.ctx, 45);
        QCOMPARE(ReturnCheck::edpDays(*e.ctx), 45);
        QVERIFY_THROWS_EXCEPTION(Error, ReturnCheck::setEdpDays(*e.ctx, -1));
    }
};

QTEST_MAIN(TestCheck)
#include "tst_check.moc"
