#include "HostFixture.h"
#include "MockClock.h"
#include "TestDatabases.h"
#include "base/Error.h"
#include "check/ReturnCheck.h"
#include "tab/CollectionTab.h"
#include "collect/CollectionService.h"
#include "collect/SummaryRebuild.h"
#include "context/RekContext.h"
#include "db/Query.h"
#include "tab/HistoryTab.h"
#include "filing/XmlGeneration.h"

#include <QSqlQuery>
#include <QtTest>

#include <unistd.h>

using namespace rek2;

namespace {

const QString kDvs = "12345678";
const QString kEdp = "EDP-12345678-0001";

struct Env {
    std::unique_ptr<db::Session> session;
    RecordingMessages messages;
    std::unique_ptr<RekContext> ctx;
    std::unique_ptr<CollectionTab> tab;
    std::unique_ptr<HostFixture> host;
    std::unique_ptr<HistoryTab> history;
    QTemporaryDir dir;
    QString backend;
    // Days are counted from a fixed today, whatever day the test runs.
    test::MockClock clock{QDate(2025, 3, 14)};
    // A recent payout: a correction of it is worked out as one "in 30 days".
    const QDate payday = Clock::currentDate().addDays(-5);

    bool open(const QString& be)
    {
        backend = be;
        if (!testdb::requireBackend(be))
            return false;
        session = testdb::open(be);
        ctx = std::make_unique<RekContext>(*session, messages);
        tab = std::make_unique<CollectionTab>(*ctx);
        Settings& s = ctx->settings;
        s.danZacetka = "01.07.2008";
        s.vplPodrcn = "SI56 0110 0000 1234 567";
        s.nazivIzp = "Borzna hiša d.d.";
        s.naslovIzp = "Čopova 1, Ljubljana";
        s.dvsIzp = kDvs;
        s.odgovOsb = "Ana Kovač";
        s.xmlPath = dir.path() + "/out/";
        s.xmlArhiv = dir.path() + "/arhiv/";
        QDir().mkpath(s.xmlPath);
        host = std::make_unique<HostFixture>(*session);
        host->addRates();
        host->addPerson(10, "Janez", "Novak", "11111111");
        host->addPerson(11, "Mojca", "Kovač", "22222222");
        host->addSecurity(1, "KRKG", 2);
        host->addCoupon(100, 1, 7, "D", 2.0);
        history = std::make_unique<HistoryTab>(*ctx);
        return true;
    }

    void setPeriod(const QDate& from, const QDate& to)
    {
        tab->datumOd = from;
        tab->datumDo = to;
    }
    // One filed return with its EDP number kEdp; 0 when that fails.
    qint64 fileOneReturnWithEdp()
    {
        const qint64 id = fileOneReturn();
        return id > 0 && history->enterEdp(id, kEdp).ok() ? id : 0;
    }
    // Two payouts of one day collected and written: one filed return in history; with
    // `reducedRate` the first is taxed at a reduced rate.
    qint64 fileOneReturn(bool reducedRate = false)
    {
        host->addPayout(1, 10, 100, 1, payday, 100, 50, payday);
        host->addPayout(2, 11, 100, 1, payday, 10, 5, payday);
        if (reducedRate)
            host->set("UPDATE DOG SET DAVEKRAZPOBR = 15, DAVEKRAZP = 25 WHERE IDDOG = 1");
        setPeriod(payday, payday);
        tab->collect();
        const QStringList files = xml();
        if (files.size() != 1)
            return 0;
        return qRound64(scalar("select max(ID_REK2_ZBIR) from REK2_ZBIR_HST"));
    }
    // As rek2cli's xml: "?" for the period, then every summary shown.
    QStringList xml()
    {
        setPeriod(payday, payday);
        tab->showPeriod(false);
        // Hand-made returns, written as confirmed ones are (the check before filing: tst_check).
        return tab->generateXml(ReturnSelection::allRecords(), FilingConsent{true, {}});
    }

    void insert(const QString& table, const QVariantHash& row)
    {
        QStringList cols, marks;
        for (auto it = row.begin(); it != row.end(); ++it) {
            cols << it.key();
            marks << u':' + it.key();
        }
        testdb::write(*session, "INSERT INTO " + table + " (" + cols.join(", ") + ") VALUES (" + marks.join(", ") + ")", row);
    }
    double scalar(const QString& sql, const QVariantHash& binds = {})
    {
        db::Query q(*session);
        q.setSql(sql);
        for (auto it = binds.begin(); it != binds.end(); ++it)
            q.setVariable(it.key(), it.value());
        q.execute();
        return q.next() ? q.value(0).toDouble() : -1;
    }
    QStringList rows(const QString& sql, const QVariantHash& binds = {})
    {
        db::Query q(*session);
        q.setSql(sql);
        for (auto it = binds.begin(); it != binds.end(); ++it)
            q.setVariable(it.key(), it.value());
        q.execute();
        QStringList out;
        while (q.next()) {
            QStringList cols;
            for (int i = 0; i < q.columnCount(); ++i)
                cols << q.value(i).toString();
            out << cols.join(u'|');
        }
        return out;
    }
    // Everything the copy may touch.
    QStringList snapshot()
    {
        return rows("select ID_REK2_ZBIR, DURS_ID_DOK, CORRECTIONFORDOCUMENT, CORRECTIONTYPE from REK2_ZBIR order by 1")
               + rows("select ID_REK2_ANAL, ID_REK2_ZBIR from REK2_ANAL order by 1")
               + rows("select ID_REK2_ZBIR, DURS_ID_DOK from REK2_ZBIR_HST order by 1")
               + rows("select ID_REK2_ANAL, ID_REK2_ZBIR from REK2_ANAL_HST order by 1")
               + rows("select ID_REK2_ANAL, ID_DOG, DURS_ID_DOK, XML_FILE, STATUS from REK2_DOG order by 1, 2, 5");
    }
    QByteArray file(const QString& path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList outFiles() const { return QDir(ctx->settings.xmlPath).entryList({"*.xml"}, QDir::Files, QDir::Name); }
    QStringList archiveFiles() const
    {
        return QDir(ctx->settings.xmlArhiv).entryList({"*.xml"}, QDir::Files, QDir::Name);
    }

    // A history summary record written by hand.
    void addHistory(qint64 id, const QString& type, const QString& edp, const QString& ref, const QDate& payout,
                    const QDate& taxPaid, const QString& income = "1920")
    {
        insert("REK2_ZBIR_HST", {{"ID_REK2_ZBIR", id}, {"DURS_ID_DOK", edp.isEmpty() ? QVariant() : edp},
                                 {"CORRECTIONFORDOCUMENT", ref.isEmpty() ? QVariant() : ref},
                                 {"CORRECTIONFORANALITICALDATA", ref.isEmpty() ? QVariant() : ref},
                                 {"CORRECTIONTYPE", type}, {"SIF_VRSTE_DOH", income}, {"DATUM_IZP", payout},
                                 {"DATUM_PLC_DVK", taxPaid.isValid() ? QVariant(taxPaid) : QVariant()},
                                 {"SFVP", "KRKG"}, {"SFKPN", 100}, {"ZAPST_DEL", 1}, {"SKUPAJ", 1.0}});
    }
    void addHistoryLine(qint64 id, qint64 zbir, const QDate& payout, const QDate& taxPaid)
    {
        insert("REK2_ANAL_HST", {{"ID_REK2_ANAL", id}, {"ID_REK2_ZBIR", zbir}, {"DVS", "11111111"},
                                 {"NAZIV", "Janez Novak"}, {"REZ", "R"}, {"BRUTO", 10.0}, {"SIF_VRSTE_DOH", "1920"},
                                 {"SIF_SFDOH", "5700"}, {"DATUM_IZP_DIV", payout},
                                 {"DATUM_PLC_DVK", taxPaid.isValid() ? QVariant(taxPaid) : QVariant()}, {"STATUS", "O"}});
    }

    // A failure injected into every insert of `table` (sqlite: with `when`).
    void failInserts(const QString& table)
    {
        QSqlQuery ddl(session->database());
        if (backend == "sqlite") {
            QVERIFY(ddl.exec("CREATE TRIGGER FAIL_INS BEFORE INSERT ON " + table
                             + " BEGIN SELECT RAISE(ABORT, 'injected failure'); END"));
        } else {
            QVERIFY(ddl.exec("CREATE FUNCTION fail_ins() RETURNS trigger AS $$ BEGIN "
                             "RAISE EXCEPTION 'injected failure'; END $$ LANGUAGE plpgsql"));
            QVERIFY(ddl.exec("CREATE TRIGGER fail_ins BEFORE INSERT ON " + table.toLower()
                             + " FOR EACH ROW EXECUTE FUNCTION fail_ins()"));
        }
    }
};

QStringList texts(const QList<HistoryNode>& nodes)
{
    QStringList out;
    for (const HistoryNode& n : nodes) {
        QStringList kids;
        for (const HistoryNode& c : n.children)
            kids << c.text;
        out << n.text + (n.bold ? " [b]" : "") + (kids.isEmpty() ? "" : " {" + kids.join(", ") + "}");
    }
    return out;
}

} // namespace

class TestHistory : public QObject {
    Q_OBJECT
private slots:
    // The correction day: payouts of a filed day booked afterwards. Without a correction they
    // wait in a return of their own that the check refuses (the day would be reported twice),
    // and the correction prepared then (or the return taken back, without an EDP number) takes
    // them in; a correction already waiting takes in those booked after it. Either way each
    // person is in it once, with everything paid to them that day, and a filed return stays as
    // it was.
    void latePayoutsGoIntoTheCorrectionOfTheFiledDay_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("correctionFirst");
        QTest::addColumn<bool>("withEdp"); // without: the copy is a take-back
        for (const QString& b : testdb::backends()) {
            QTest::addRow("%s, correction after the late payouts", qPrintable(b)) << b << false << true;
            QTest::addRow("%s, correction waiting", qPrintable(b)) << b << true << true;
            QTest::addRow("%s, taken back after the late payouts", qPrintable(b)) << b << false << false;
        }
    }
    void latePayoutsGoIntoTheCorrectionOfTheFiledDay()
    {
        QFETCH(QString, backend);
        QFETCH(bool, correctionFirst);
        QFETCH(bool, withEdp);
        Env e;
        if (!e.open(backend))
            return;
        const qint64 filed = withEdp ? e.fileOneReturnWithEdp() : e.fileOneReturn();
        QVERIFY(filed > 0);
        const auto filedState = [&] {
            return e.rows("select ID_REK2_ANAL, ID_REK2_ZBIR, DVS, BRUTO, DAV_ODT_OBR from REK2_ANAL_HST order by 1")
                   + e.rows("select ID_REK2_ZBIR, DURS_ID_DOK, SKUPAJ, CORRECTIONTYPE from REK2_ZBIR_HST order by 1")
                   + e.rows("select ID_REK2_ANAL, ID_DOG, XML_FILE from REK2_DOG where XML_FILE is not null order by 1, 2");
        };
        const QStringList before = filedState();
        CopyResult copy;
        if (correctionFirst) {
            copy = e.history->copy(filed, CopyKind::CorrectionOrTakeBack);
            QVERIFY(copy.done());
        }
        e.host->addPayout(3, 10, 100, 1, e.payday, 40, 20, e.payday); // a holder of the filed return
        e.host->addPerson(12, "Ana", "Zupan", "33333333");
        e.host->addPayout(4, 12, 100, 1, e.payday, 5, 2.5, e.payday); // a new holder
        e.setPeriod(e.payday, e.payday);
        const CollectionResult collected = e.tab->collect();
        if (!correctionFirst) {
            const QList<qint64> waiting{qRound64(e.scalar("select ID_REK2_ZBIR from REK2_ZBIR"))};
            QCOMPARE(e.scalar("select count(*) from REK2_ZBIR where NVL(CORRECTIONTYPE, 'O') = 'O'"), 1.0);
            const QList<check::Finding> errors = check::ReturnCheck::errorsOf(*e.ctx, waiting);
            QVERIFY(std::any_of(errors.begin(), errors.end(), [](const check::Finding& f) { return f.rule == "Dan in kupon že oddana"; }));
            // Told by the caller once the collection is over; the service shows nothing.
            QVERIFY(e.messages.shown.isEmpty());
            QVERIFY2(collected.filedNotice.contains(withEdp ? kEdp : "še brez EDP številke"), qPrintable(collected.filedNotice));
            copy = e.history->copy(filed, CopyKind::CorrectionOrTakeBack);
            QVERIFY(copy.done());
            QCOMPARE(copy.lateJoined, 2);
        } else {
            QVERIFY(collected.filedNotice.isEmpty());
        }
        QCOMPARE(e.rows("select ID_REK2_ZBIR, CORRECTIONTYPE, CORRECTIONFORDOCUMENT from REK2_ZBIR"),
                 QStringList{QString::number(copy.summaryId) + (withEdp ? "|X|" + kEdp : "|O|")});
        QCOMPARE(e.rows("select DVS from REK2_ANAL order by DVS"), (QStringList{"11111111", "22222222", "33333333"}));
        const struct {
            const char* dvs;
            double gross, tax;
        } persons[] = {{"11111111", 280, 70}, {"22222222", 20, 5}, {"33333333", 10, 2.5}};
        for (const auto& p : persons) {
            QCOMPARE(e.scalar("select BRUTO from REK2_ANAL where DVS = :D", {{"D", QString(p.dvs)}}), p.gross);
            QCOMPARE(e.scalar("select DAV_ODT_OBR from REK2_ANAL where DVS = :D", {{"D", QString(p.dvs)}}), p.tax);
        }
        QCOMPARE(e.scalar("select count(*) from REK2_ANAL where ID_REK2_ZBIR <> :Z", {{"Z", double(copy.summaryId)}}), 0.0);
        // Every payout not in a file is on a line of the correction.
        QCOMPARE(e.scalar("select count(*) from REK2_DOG L where L.XML_FILE is null and not exists "
                          "(select A.ID_REK2_ANAL from REK2_ANAL A where A.ID_REK2_ANAL = L.ID_REK2_ANAL)"),
                 0.0);
        QCOMPARE(e.scalar("select SKUPAJ from REK2_ZBIR"), 77.5);
        QCOMPARE(e.scalar("select STZAP_REZ from REK2_ZBIR"), 3.0);
        const check::CheckResult checked = check::ReturnCheck::check(*e.ctx, e.payday, e.payday);
        for (const check::Finding& f : checked.findings)
            QVERIFY2(f.rule != "Oseba dvakrat" && f.rule != "Dan in kupon že oddana", qPrintable(check::ReturnCheck::describe(f)));
        if (withEdp)
            QCOMPARE(filedState(), before);
        else
            QCOMPARE(e.scalar("select count(*) from REK2_ZBIR_HST"), 0.0);
        // Collected again, nothing moves.
        const QStringList lines = e.rows("select ID_REK2_ANAL, ID_REK2_ZBIR, BRUTO from REK2_ANAL order by 1");
        e.tab->collect();
        QCOMPARE(e.rows("select ID_REK2_ANAL, ID_REK2_ZBIR, BRUTO from REK2_ANAL order by 1"), lines);
    }

    // A, its correction, the correction of the correction, C: the tree, the corrected marks,
    // the move to the latest correction with its analytic records, and the tree click.
    void treeAndFollowingCorrections_data() { testdb::addBackendRows(); }
    void treeAndFollowingCorrections()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        const QDate d1(2009, 6, 15), t1(2009, 7, 10), d2(2009, 6, 20);
        e.addHistory(1, "O", "EDP-12345678-A", "", d1, t1);
        e.addHistory(2, "P", "EDP-12345678-B", "EDP-12345678-A", d1, t1);
        e.addHistory(3, "I", "", "edp-12345678-b", d1, t1);
        e.addHistory(4, "O", "", "", d2, QDate());
        e.addHistory(9, "O", "", "", QDate(2009, 8, 1), QDate()); // outside the range
        e.addHistoryLine(31, 3, d1, t1);
        e.addHistoryLine(32, 3, d1, t1);
        e.addHistoryLine(33, 3, d1, QDate()); // another line of the id, without the tax date
        e.addHistoryLine(41, 4, d2, QDate());
        e.addHistoryLine(42, 4, d2, d2);

        const QList<HistoryReturn> list = e.history->show(QDate(2009, 6, 1), QDate(2009, 7, 31));
        QCOMPARE(list.size(), 4);
        QCOMPARE(texts(e.history->tree()),
                 (QStringList{"KRKG_7_O_1 ( 15.06.2009 - 10.07.2009 ) {KRKG_7_P_2 ( 15.06.2009 - 10.07.2009 )}",
                              "KRKG_7_I_3 ( 15.06.2009 - 10.07.2009 ) [b]",
                              "KRKG_7_O_4 ( 20.06.2009 -  ) [b]"}));
        QCOMPARE(e.history->summaryList().recordCount(), 4);
        QCOMPARE(e.history->summaryList().asString("STKPN"), QString("7"));
        QCOMPARE(e.history->summaryList().asString("IZPLAC_DVS"), kDvs);
        QVERIFY(e.history->isCorrected(0));
        QVERIFY(e.history->isCorrected(1)); // referred to in other case
        QVERIFY(!e.history->isCorrected(2));
        QVERIFY(!e.history->isCorrected(3));

        QVERIFY(!e.history->analyticList().active()); // until the first cell click
        QCOMPARE(e.history->latestCorrection(0), 2);
        QCOMPARE(e.history->showAnalytics(0), 2);
        QCOMPARE(e.history->summaryList().recNo(), 2);
        QCOMPARE(e.history->analyticList().recordCount(), 2);
        QCOMPARE(e.history->latestCorrectionOf(1), qint64(3));

        // Without a tax-payment date: only the lines without one.
        QCOMPARE(e.history->showAnalytics(3), 3);
        QCOMPARE(e.history->analyticList().recordCount(), 1);
        QCOMPARE(e.history->analyticList().asInteger("ID_REK2_ANAL"), qint64(41));

        // Tree click, also on a node without a tax-payment date; the root moves nothing.
        for (const HistoryReturn& r : list)
            QCOMPARE(e.history->rowOfNodeText(historylist::nodeText(r)), r.row);
        QCOMPARE(e.history->rowOfNodeText("REK2"), -1);
    }

    // Two returns that refer to each other's EDP numbers: following ends instead of looping.
    void followingCorrectionsStopsOnACycle_data() { testdb::addBackendRows(); }
    void followingCorrectionsStopsOnACycle()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        const QDate d(2009, 6, 15);
        e.addHistory(1, "P", "EDP-12345678-A", "EDP-12345678-B", d, d);
        e.addHistory(2, "P", "EDP-12345678-B", "EDP-12345678-A", d, d);
        e.history->show(d, d);
        QCOMPARE(e.history->latestCorrection(0), 1);
        QCOMPARE(e.history->latestCorrection(1), 0);
        QCOMPARE(e.history->showAnalytics(0), 1);
        QCOMPARE(e.history->latestCorrectionOf(1), qint64(2));
        QCOMPARE(e.history->latestCorrectionOf(2), qint64(1));
    }

    // The EDP number reaches the history summary, its analytic records and their event links;
    // a wrong or used number changes nothing.
    void edpNumberReachesHistoryAndLinks_data() { testdb::addBackendRows(); }
    void edpNumberReachesHistoryAndLinks()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        const qint64 id = e.fileOneReturn();
        QVERIFY(id > 0);
        e.addHistory(900, "O", kEdp, "", QDate(2009, 1, 5), QDate());
        const QStringList before = e.snapshot();

        const struct {
            QString number;
            QString message;
        } refused[] = {
            {"EDP-87654321-1", "EDP številka EDP-87654321-1 ni pravilnog formata. EDP-DVS-n "},
            {"EDP-12345678-", "EDP številka EDP-12345678- ni pravilnog formata. EDP-DVS-n "},
            {kEdp, "EDP številka " + kEdp + " že obstaja!"},
            {"EDP-12345678-1'OR'1'='1", ""}, // numbers hold no blanks
        };
        for (const auto& c : refused) {
            const EdpResult r = e.history->enterEdp(id, c.number);
            if (c.message.isEmpty()) {
                // Bound, never spliced: the text is stored as it is.
                QVERIFY(r.ok());
                QCOMPARE(e.scalar("select count(*) from REK2_ZBIR_HST where DURS_ID_DOK=:N", {{"N", c.number}}), 1.0);
                break;
            }
            QVERIFY(!r.ok());
            QCOMPARE(r.message, c.message);
            QCOMPARE(e.snapshot(), before);
        }
        // A number is entered once.
        QVERIFY_THROWS_EXCEPTION(Error, e.history->enterEdp(id, "EDP-12345678-2"));
        QVERIFY_THROWS_EXCEPTION(Error, e.history->enterEdp(4242, "EDP-12345678-3"));

        const QString stored = "EDP-12345678-1'OR'1'='1";
        QCOMPARE(e.scalar("select count(*) from REK2_ANAL_HST where ID_REK2_ZBIR=:ID and DURS_ID_DOK=:N",
                          {{"ID", double(id)}, {"N", stored}}),
                 2.0);
        QCOMPARE(e.scalar("select count(*) from REK2_ANAL_HST where DURS_ID_DOK is null or DURS_ID_DOK<>:N", {{"N", stored}}),
                 0.0);
        QCOMPARE(e.scalar("select count(*) from REK2_DOG where DURS_ID_DOK=:N", {{"N", stored}}), 2.0);
        QCOMPARE(e.scalar("select count(*) from REK2_DOG"), 2.0);
    }

    // Storno and Popravek of a filed return: a new working return of type "S" or "X" with new
    // ids, both references on the EDP number, new links of the same kind; a second one of the
    // same return is refused and changes nothing.
    void cancellationAndCorrectionOfAFiledReturn_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("cancellation");
        for (const QString& b : testdb::backends()) {
            QTest::newRow(qPrintable(b + "/storno")) << b << true;
            QTest::newRow(qPrintable(b + "/popravek")) << b << false;
        }
    }
    void cancellationAndCorrectionOfAFiledReturn()
    {
        QFETCH(QString, backend);
        QFETCH(bool, cancellation);
        Env e;
        if (!e.open(backend))
            return;
        const qint64 id = e.fileOneReturn();
        QVERIFY(id > 0);
        QVERIFY(e.history->enterEdp(id, kEdp).ok());
        const QString type = cancellation ? "S" : "X";
        const CopyKind kind = cancellation ? CopyKind::Cancellation : CopyKind::CorrectionOrTakeBack;

        const CopyResult r = e.history->copy(id, kind);
        QCOMPARE(int(r.outcome), int(cancellation ? CopyResult::Outcome::Cancellation : CopyResult::Outcome::Correction));
        QVERIFY(r.summaryId > id);
        QCOMPARE(r.analyticIds.size(), 2);
        QVERIFY(!e.tab->copyShown); // the window's flag: it sets it when it shows the copy
        QCOMPARE(e.rows("select ID_REK2_ZBIR, DURS_ID_DOK, CORRECTIONFORDOCUMENT, CORRECTIONFORANALITICALDATA, "
                        "CORRECTIONTYPE from REK2_ZBIR"),
                 QStringList{QString::number(r.summaryId) + "||" + kEdp + "|" + kEdp + "|" + type});
        const QStringList history = e.rows("select ID_REK2_ANAL from REK2_ANAL_HST order by 1");
        const QStringList marks = e.rows("select ZNIZANASTOPNJA from REK2_ANAL_HST order by ID_REK2_ANAL");
        const QStringList copies = e.rows("select ID_REK2_ANAL, ID_REK2_ZBIR, ZNIZANASTOPNJA from REK2_ANAL order by 1");
        QCOMPARE(copies.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(copies[i], QString::number(r.analyticIds[i]) + "|" + QString::number(r.summaryId) + "|" + marks[i]);
            QVERIFY(!history.contains(QString::number(r.analyticIds[i])));
        }
        QCOMPARE(e.rows("select L.ID_DOG, L.DURS_ID_DOK, L.XML_FILE, L.STATUS, L.DAVCNI_ODTEGLJAJ from REK2_DOG L, REK2_ANAL A "
                        "where L.ID_REK2_ANAL=A.ID_REK2_ANAL order by 1"),
                 (QStringList{"1|||" + type + "|D", "2|||" + type + "|D"}));
        QCOMPARE(e.scalar("select count(*) from REK2_DOG where STATUS='O' and DURS_ID_DOK=:N", {{"N", kEdp}}), 2.0);
        // The collection tab shows the return's period and the copy's analytic records.
        QCOMPARE(r.datumOd, e.payday);
        QCOMPARE(r.datumDo, e.payday);
        e.tab->showCopy(r);
        QVERIFY(e.tab->copyShown);
        QCOMPARE(e.tab->odsNabor.recordCount(), 2);

        // A second one, of either kind, is refused.
        const QStringList before = e.snapshot();
        for (const CopyKind again : {CopyKind::Cancellation, CopyKind::CorrectionOrTakeBack}) {
            const CopyResult second = e.history->copy(id, again);
            QVERIFY(!second.done());
            QCOMPARE(second.refusal, again == CopyKind::Cancellation ? QString("Storno dokumenta že obstaja!")
                                                                     : QString("Popravke dokumenta že obstaja!"));
            QCOMPARE(e.snapshot(), before);
        }

        // The next XML run writes it, referring to the filed return.
        const QStringList files = e.xml();
        QCOMPARE(files.size(), 1);
        const QByteArray xml = e.file(e.ctx->settings.xmlPath + files.first());
        const QString written = cancellation ? "S" : "P";
        QVERIFY(xml.contains("<DocumentTypeID>" + written.toUtf8() + "</DocumentTypeID>"));
        QVERIFY(xml.contains("<CorrectionForDocument>" + kEdp.toUtf8() + "</CorrectionForDocument>"));
        QVERIFY(xml.contains("<CorrectionForAnaliticalData>" + kEdp.toUtf8() + "</CorrectionForAnaliticalData>"));
        QCOMPARE(xml.count("<AnalyticalDataItem"), 2);
        QCOMPARE(e.scalar("select count(*) from REK2_ZBIR_HST where CORRECTIONFORDOCUMENT=:N", {{"N", kEdp}}), 1.0);
        // The history now shows the filed return as corrected and leads to the new one.
        e.history->show(e.payday, e.payday);
        QCOMPARE(e.history->latestCorrectionOf(id), r.summaryId);
    }

    // Taking back a return without an EDP number: its history rows go, its file moves to the
    // archive with "_neuspesan" before the extension (a second name when taken), and the next
    // XML run writes the same return again, its reduced-rate line and totals too.
    void takeBackMovesTheFileAndWritesTheReturnAgain_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("archiveNameTaken");
        for (const QString& b : testdb::backends()) {
            QTest::newRow(qPrintable(b + "/free")) << b << false;
            QTest::newRow(qPrintable(b + "/taken")) << b << true;
        }
    }
    void takeBackMovesTheFileAndWritesTheReturnAgain()
    {
        QFETCH(QString, backend);
        QFETCH(bool, archiveNameTaken);
        Env e;
        if (!e.open(backend))
            return;
        const qint64 id = e.fileOneReturn(true);
        QVERIFY(id > 0);
        QCOMPARE(e.outFiles().size(), 1);
        const QString name = e.outFiles().first();
        const QString totals = "select DAV_ZNZ_STP, DAV_ZNZ_OSN, SKUPAJ, STZAP_REZ, DOH from ";
        const QStringList filed = e.rows(totals + "REK2_ZBIR_HST");
        QCOMPARE(e.scalar("select DAV_ZNZ_STP from REK2_ZBIR_HST"), 50.0);
        QVERIFY(name.endsWith(".xml"));
        const QByteArray content = e.file(e.ctx->settings.xmlPath + name);
        const QString archived = name.chopped(4) + "_neuspesan.xml";
        if (archiveNameTaken) {
            QDir().mkpath(e.ctx->settings.xmlArhiv);
            QFile old(e.ctx->settings.xmlArhiv + archived);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("earlier");
        }
        const QStringList linesBefore = e.rows("select DVS, BRUTO, DAV_ODT_OBR, ZNIZANASTOPNJA from REK2_ANAL_HST order by 1");

        const CopyResult r = e.history->copy(id, CopyKind::CorrectionOrTakeBack);
        QCOMPARE(int(r.outcome), int(CopyResult::Outcome::TakeBack));
        QCOMPARE(r.summaryId, id);
        QVERIFY(r.fileProblems.isEmpty());
        QCOMPARE(e.scalar("select count(*) from REK2_ZBIR_HST"), 0.0);
        QCOMPARE(e.scalar("select count(*) from REK2_ANAL_HST"), 0.0);
        QCOMPARE(e.scalar("select count(*) from REK2_DOG where XML_FILE is not null"), 0.0);
        QCOMPARE(e.rows("select CORRECTIONTYPE from REK2_ZBIR where ID_REK2_ZBIR=" + QString::number(id)), QStringList{"O"});
        QCOMPARE(e.rows("select DVS, BRUTO, DAV_ODT_OBR, ZNIZANASTOPNJA from REK2_ANAL order by 1"), linesBefore);
        QVERIFY(e.outFiles().isEmpty());
        const QString expected = archiveNameTaken ? name.chopped(4) + "_neuspesan_2.xml" : archived;
        QCOMPARE(r.archivedFiles, QStringList{QDir(e.ctx->settings.xmlArhiv).filePath(expected)});
        QCOMPARE(e.file(e.ctx->settings.xmlArhiv + expected), content);
        if (archiveNameTaken)
            QCOMPARE(e.file(e.ctx->settings.xmlArhiv + archived), QByteArray("earlier"));
        e.tab->showCopy(r);
        QCOMPARE(e.tab->odsNabor.recordCount(), 2);

        // Written again: the same lines of the same payout.
        const QStringList files = e.xml();
        QCOMPARE(files.size(), 1);
        const QByteArray again = e.file(e.ctx->settings.xmlPath + files.first());
        QVERIFY(again.contains("<DocumentTypeID>O</DocumentTypeID>"));
        QCOMPARE(again.count("<AnalyticalDataItem"), 2);
        QCOMPARE(e.rows("select DVS, BRUTO, DAV_ODT_OBR, ZNIZANASTOPNJA from REK2_ANAL_HST order by 1"), linesBefore);
        QCOMPARE(e.rows(totals + "REK2_ZBIR_HST"), filed);
    }

    // A prepared cancellation (or correction) stays what it is, whatever periods are shown
    // before its own again: "?" of another day, then of its day, keeps it with its lines and
    // makes no original of them; the clerk's representative typed on a summary survives.
    void preparedCopyStaysWhatItIs_data() { cancellationAndCorrectionOfAFiledReturn_data(); }
    void preparedCopyStaysWhatItIs()
    {
        QFETCH(QString, backend);
        QFETCH(bool, cancellation);
        Env e;
        if (!e.open(backend))
            return;
        const qint64 id = e.fileOneReturnWithEdp();
        QVERIFY(id > 0);
        const CopyResult r = e.history->copy(id, cancellation ? CopyKind::Cancellation : CopyKind::CorrectionOrTakeBack);
        QVERIFY(r.done());
        const QString type = cancellation ? "S" : "X";
        e.tab->copyShown = false;

        // Another day, collected and shown, with a representative typed on its summary.
        const QDate other = e.payday.addDays(1);
        e.host->addPayout(3, 10, 100, 1, other, 40, 20, other);
        e.setPeriod(other, other);
        e.tab->collect();
        const QString otherId = e.rows("select ID_REK2_ZBIR from REK2_ZBIR where DATUM_IZP=:D", {{"D", other}}).value(0);
        QVERIFY(!otherId.isEmpty());
        testdb::write(*e.session, "UPDATE REK2_ZBIR SET NAZIV='Skrbnik d.o.o.', NASLOV='Trg 1', POOB_DVS='87654321' "
                           "WHERE ID_REK2_ZBIR=" + otherId);
        e.tab->showPeriod();
        QCOMPARE(e.rows("select NAZIV, NASLOV, POOB_DVS from REK2_ZBIR where DATUM_IZP=:D", {{"D", other}}),
                 QStringList{"Skrbnik d.o.o.|Trg 1|87654321"});

        // Back to the copy's day.
        e.setPeriod(e.payday, e.payday);
        e.tab->showPeriod();
        QCOMPARE(e.rows("select ID_REK2_ZBIR, CORRECTIONTYPE, CORRECTIONFORDOCUMENT from REK2_ZBIR where DATUM_IZP=:D",
                        {{"D", e.payday}}),
                 QStringList{QString::number(r.summaryId) + "|" + type + "|" + kEdp});
        QCOMPARE(e.scalar("select count(*) from REK2_ANAL where ID_REK2_ZBIR=:ID", {{"ID", double(r.summaryId)}}), 2.0);
        QCOMPARE(e.scalar("select count(*) from REK2_ZBIR where DATUM_IZP=:D", {{"D", other}}), 1.0);
        // The next XML run writes the copy as what it is, and the other day's original.
        e.setPeriod(e.payday, other);
        e.tab->showPeriod(false);
        const QStringList files = e.tab->generateXml(ReturnSelection::allRecords(), FilingConsent{true, {}});
        QCOMPARE(files.size(), 2);
        QCOMPARE(e.scalar("select count(*) from REK2_ZBIR_HST where CORRECTIONTYPE='O'"), 2.0);
        QCOMPARE(e.scalar("select count(*) from REK2_ZBIR_HST where CORRECTIONFORDOCUMENT=:N", {{"N", kEdp}}), 1.0);
        QCOMPARE(e.rows("select NAZIV from REK2_ZBIR_HST where DATUM_IZP=:D", {{"D", other}}), QStringList{"Skrbnik d.o.o."});
    }

    // A coupon booked after the lists were first read has its number on the list, in the XML
    // file's name, and for an import row that gives the coupon by its number.
    void couponsBookedLaterAreKnown_data() { testdb::addBackendRows(); }
    void couponsBookedLaterAreKnown()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        e.host->addPayout(1, 10, 100, 1, e.payday, 100, 50, e.payday);
        e.setPeriod(e.payday, e.payday);
        e.tab->collect();
        QVERIFY(e.tab->odsREK2_Zbir.active());

        e.host->addCoupon(101, 1, 8, "D", 2.0);
        e.host->addPayout(2, 11, 101, 1, e.payday, 10, 5, e.payday);
        e.tab->collect();
        db::Dataset& z = e.tab->odsREK2_Zbir;
        QVERIFY(z.locate("SFKPN", 101.0));
        QCOMPARE(z.asString("STKPN"), QString("8"));
        const QStringList files = e.xml();
        QCOMPARE(files.size(), 2);
        QVERIFY2(files.filter("_8_").size() == 1, qPrintable(files.join(", ")));
    }

    // A take-back whose file cannot be archived is refused: the return stays filed, its file
    // where it was, and nothing is left in the archive.
    void takeBackRefusedWhenTheFileCannotBeArchived_data() { testdb::addBackendRows(); }
    void takeBackRefusedWhenTheFileCannotBeArchived()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        const qint64 id = e.fileOneReturn();
        QVERIFY(id > 0);
        // The archive folder's place is taken by a file.
        QFile blocker(e.dir.path() + "/arhiv");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QStringList before = e.snapshot();
        try {
            e.history->copy(id, CopyKind::CorrectionOrTakeBack);
            QFAIL("the take-back went through");
        } catch (const Error& err) {
            QVERIFY2(err.message().contains("arhiv"), qPrintable(err.message()));
        }
        QCOMPARE(e.snapshot(), before);
        QCOMPARE(e.outFiles().size(), 1); // kept where it was
    }

    // Links somebody left in the shared folders at a take-back: the filed file itself turned
    // into a link (somebody's file would go to the archive as the return's) is refused, the
    // return staying filed; a link at the archive copy's name is passed over for another name.
    // The file the links point at keeps its contents either way.
    void takeBackNeverCopiesThroughALink_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("outputIsALink");
        for (const QString& b : testdb::backends()) {
            QTest::newRow(qPrintable(b + "/output file")) << b << true;
            QTest::newRow(qPrintable(b + "/archive name")) << b << false;
        }
    }
    void takeBackNeverCopiesThroughALink()
    {
        QFETCH(QString, backend);
        QFETCH(bool, outputIsALink);
        Env e;
        if (!e.open(backend))
            return;
        const qint64 id = e.fileOneReturn();
        QVERIFY(id > 0);
        const QString name = e.outFiles().first();
        QTemporaryDir elsewhere;
        const QString victim = elsewhere.filePath("placilna_lista.txt");
        {
            QFile f(victim);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("somebody's file\n");
        }
        const QString link = outputIsALink ? e.ctx->settings.xmlPath + name
                                           : e.ctx->settings.xmlArhiv + name.chopped(4) + "_neuspesan.xml";
        QDir().mkpath(e.ctx->settings.xmlArhiv);
        QFile::remove(link);
        QCOMPARE(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(link).constData()), 0);
        QString refusal;
        try {
            const CopyResult r = e.history->copy(id, CopyKind::CorrectionOrTakeBack);
            QCOMPARE(r.archivedFiles, QStringList{e.ctx->settings.xmlArhiv + name.chopped(4) + "_neuspesan_2.xml"});
        } catch (const Error& err) {
            refusal = err.message();
        }
        QCOMPARE(e.file(victim), QByteArray("somebody's file\n"));
        QVERIFY(QFileInfo(link).isSymLink());
        if (outputIsALink) {
            QVERIFY2(refusal.contains(link) && refusal.contains("simbolna povezava"), qPrintable(refusal));
            QCOMPARE(e.scalar("select count(*) from REK2_ZBIR_HST"), 1.0);
            QCOMPARE(QDir(e.ctx->settings.xmlArhiv).entryList(QDir::Files | QDir::System | QDir::Hidden), QStringList{});
        } else {
            QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
            QCOMPARE(e.scalar("select count(*) from REK2_ZBIR_HST"), 0.0);
        }
    }

    // What blocks a cancellation or correction: only a waiting one of the same kind. A waiting
    // later payment that refers to the same number does not; a correction after 365 days is
    // refused before anything is written; a prepared cancellation never written is withdrawn
    // by deleting it, and the filed return can then be cancelled again.
    void whatBlocksACopy_data() { testdb::addBackendRows(); }
    void whatBlocksACopy()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        const qint64 id = e.fileOneReturnWithEdp();
        QVERIFY(id > 0);
        // A later payment of that day, waiting, refers to the original's number.
        e.insert("REK2_ZBIR", {{"ID_REK2_ZBIR", 9000}, {"CORRECTIONTYPE", "D"}, {"CORRECTIONFORDOCUMENT", kEdp},
                               {"CORRECTIONFORANALITICALDATA", kEdp}, {"SIF_VRSTE_DOH", "1920"}, {"DATUM_IZP", e.payday},
                               {"SFVP", "KRKG"}, {"SFKPN", 100}, {"ZAPST_DEL", 1}, {"SKUPAJ", 1.0}});
        const CopyResult storno = e.history->copy(id, CopyKind::Cancellation);
        QVERIFY2(storno.done(), qPrintable(storno.refusal));
        QCOMPARE(e.history->copy(id, CopyKind::CorrectionOrTakeBack).refusal, QString("Popravke dokumenta že obstaja!"));

        // Withdrawn: the prepared cancellation goes with its lines and links.
        QVERIFY(SummaryRebuild::deletable("", "S", kEdp, kEdp));
        QVERIFY(!SummaryRebuild::deletable("", "D", kEdp, kEdp));
        QVERIFY(!SummaryRebuild::deletable(kEdp, "S", kEdp, kEdp));
        e.tab->refreshSummary({storno.summaryId});
        QVERIFY(e.tab->deleteSummary());
        QCOMPARE(e.scalar("select count(*) from REK2_ZBIR where ID_REK2_ZBIR=:ID", {{"ID", double(storno.summaryId)}}), 0.0);
        QCOMPARE(e.scalar("select count(*) from REK2_ANAL where ID_REK2_ZBIR=:ID", {{"ID", double(storno.summaryId)}}), 0.0);
        QCOMPARE(e.scalar("select count(*) from REK2_DOG where STATUS='S'"), 0.0);
        QCOMPARE(e.rows("select DURS_ID_DOK from REK2_ZBIR_HST where ID_REK2_ZBIR=" + QString::number(id)), QStringList{kEdp});
        const CopyResult popravek = e.history->copy(id, CopyKind::CorrectionOrTakeBack);
        QVERIFY2(popravek.done(), qPrintable(popravek.refusal));

        // A return paid out more than 365 days ago gets no correction.
        e.addHistory(8000, "O", "EDP-12345678-0002", "", Clock::currentDate().addDays(-400), QDate());
        const QStringList before = e.snapshot();
        try {
            e.history->copy(8000, CopyKind::CorrectionOrTakeBack);
            QFAIL("a correction after 365 days was prepared");
        } catch (const Error& err) {
            QVERIFY2(err.message().contains("365"), qPrintable(err.message()));
        }
        QCOMPARE(e.snapshot(), before);
    }

    // A copy that fails in the middle leaves the working and history tables as they were, and
    // a take-back's file stays in the output folder.
    void interruptedCopyLeavesNothingBehind_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("filed");
        QTest::addColumn<QString>("failingTable");
        for (const QString& b : testdb::backends()) {
            QTest::newRow(qPrintable(b + "/storno-links")) << b << true << "REK2_DOG";
            QTest::newRow(qPrintable(b + "/takeback-lines")) << b << false << "REK2_ANAL";
        }
    }
    void interruptedCopyLeavesNothingBehind()
    {
        QFETCH(QString, backend);
        QFETCH(bool, filed);
        QFETCH(QString, failingTable);
        Env e;
        if (!e.open(backend))
            return;
        const qint64 id = e.fileOneReturn();
        QVERIFY(id > 0);
        if (filed)
            QVERIFY(e.history->enterEdp(id, kEdp).ok());
        // The working list stands on the period with a derived return the copy would remove.
        e.host->addPayout(3, 10, 100, 1, e.payday.addDays(1), 30, 6, e.payday.addDays(1));
        e.setPeriod(e.payday.addDays(1), e.payday.addDays(1));
        e.tab->collect();
        QVERIFY(e.tab->odsREK2_Zbir.active() && e.tab->odsREK2_Zbir.recordCount() == 1);
        const QStringList before = e.snapshot();
        const QStringList files = e.outFiles();
        e.failInserts(failingTable);
        try {
            e.history->copy(id, filed ? CopyKind::Cancellation : CopyKind::CorrectionOrTakeBack);
            QFAIL("the injected failure must reach the caller");
        } catch (const Error& err) {
            QVERIFY2(err.message().contains("injected failure"), qPrintable(err.message()));
        }
        QVERIFY(!e.session->inTransaction());
        QCOMPARE(e.snapshot(), before);
        QCOMPARE(e.outFiles(), files);
        QVERIFY(e.archiveFiles().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"
