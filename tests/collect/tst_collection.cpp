#include "HostFixture.h"
#include "TestDatabases.h"
#include "base/DebugLog.h"
#include "base/Error.h"
#include "context/RekContext.h"
#include "collect/CollectionService.h"
#include "tab/CollectionTab.h"
#include "collect/CollectionStatements.h"
#include "collect/SummaryRebuild.h"
#include "db/Query.h"
#include "filing/XmlGeneration.h"

#include <QSqlQuery>
#include <QtTest>

using namespace rek2;

namespace {

struct Env {
    std::unique_ptr<db::Session> session;
    RecordingMessages messages;
    std::unique_ptr<RekContext> ctx;
    std::unique_ptr<CollectionTab> tab;
    std::unique_ptr<HostFixture> host;

    bool open(const QString& backend)
    {
        if (!testdb::requireBackend(backend))
            return false;
        session = testdb::open(backend);
        ctx = std::make_unique<RekContext>(*session, messages);
        tab = std::make_unique<CollectionTab>(*ctx);
        ctx->settings.danZacetka = "01.07.2008";
        ctx->settings.vplPodrcn = "SI56 0110 0000 1234 567";
        ctx->settings.nazivIzp = "Borzna hiša d.d.";
        host = std::make_unique<HostFixture>(*session);
        host->addRates();
        host->addPerson(10, "Janez", "Novak", "11111111");
        host->addPerson(11, "Mojca", "Kovač", "22222222");
        host->addSecurity(1, "KRKG", 2); // home-country issuer
        host->addCoupon(100, 1, 7, "D", 2.0);
        return true;
    }
    void collect(const QDate& from, const QDate& to)
    {
        tab->datumOd = from;
        tab->datumDo = to;
        // The returns that repeat a filed day come back in the result; the window tells the
        // clerk of them, and so does this helper.
        const CollectionResult result = tab->collect();
        if (!result.filedNotice.isEmpty())
            messages.message(result.filedNotice);
    }
    double scalar(const QString& sql)
    {
        db::Query q(*session);
        q.setSql(sql);
        q.execute();
        return q.next() ? q.value(0).toDouble() : -1;
    }
    QVariant value(const QString& sql)
    {
        db::Query q(*session);
        q.setSql(sql);
        q.execute();
        return q.next() ? q.value(0) : QVariant();
    }
    QStringList rows(const QString& sql)
    {
        db::Query q(*session);
        q.setSql(sql);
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
    // Analytic records whose gross or computed tax differ from what their linked payouts
    // give (payouts of the fixture: gross LOT x coupon gross, tax of the 'R' event), and
    // records no link points at.
    QStringList recordsNotMatchingTheirPayouts()
    {
        return rows("SELECT A.ID_REK2_ANAL, A.BRUTO, A.DAV_ODT_OBR, X.BRUTO, X.TAX FROM REK2_ANAL A LEFT JOIN ("
                    " SELECT L.ID_REK2_ANAL AS ID, ROUND(SUM(D.LOT * K.OBROBRBRT / D.TCJVLT), 2) AS BRUTO,"
                    "  SUM((SELECT MAX(T.LOT / T.TCJVLT) FROM DOGLNK TL JOIN DOG T ON T.IDDOG = TL.IDDOGDETAIL"
                    "       WHERE TL.IDDOGMASTER = D.IDDOG AND TL.SFLNK = 'R')) AS TAX"
                    " FROM REK2_DOG L JOIN DOG D ON D.IDDOG = L.ID_DOG JOIN KPN K ON K.SFKPN = D.SFKPN"
                    " GROUP BY L.ID_REK2_ANAL) X ON X.ID = A.ID_REK2_ANAL"
                    " WHERE X.ID IS NULL OR ABS(A.BRUTO - X.BRUTO) > 0.001 OR ABS(NVL(A.DAV_ODT_OBR, 0) - NVL(X.TAX, 0)) > 0.001");
    }
    // The line of the records as a clerk sees them, without ids.
    QStringList lines()
    {
        return rows("SELECT DVS, IDENT_ST, NAZIV, REZ, DRZ, SIF_SFDOH, BRUTO, DAV_ODT_OBR, DAV_ODT_PLC, DAV_ODT_ODB_TUJ,"
                    " SIF_VRSTE_DOH, DATUM_IZP_DIV, DATUM_PLC_DVK, STATUS, SFKPN, SFVP, ZNIZANASTOPNJA FROM REK2_ANAL ORDER BY NAZIV, BRUTO");
    }
    QString collectLogged(const QDate& day, const QString& logFolder)
    {
        adoptLog(logFolder);
        collect(day, day);
        QFile f(logFolder + "/Log.txt");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    void adoptLog(const QString& folder)
    {
        QFile::remove(folder + "/Log.txt");
        ctx->adoptLog(std::make_unique<DebugLog>(folder + "/Log.txt"));
        ctx->settings.debug = 1;
    }
};

// Persons of the late-payout cases: a resident with a tax number, and a non-resident who
// has none (recognised by identification number and name).
int addLatePerson(Env& e, bool withTaxNumber)
{
    if (withTaxNumber)
        return 10;
    e.host->addCountry("A", "AT");
    e.host->addPerson(20, "Hans", "Huber", "", "A", "F", "AT-998");
    e.ctx->settings.rek5700NeRez = true;
    return 20;
}

const QDate kDay(2020, 3, 16); // the 25 % rate applies

} // namespace

class TestCollection : public QObject {
    Q_OBJECT
private slots:
    void r2RoundsTiesToEvenOnTheQuotient_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("expected");
        QTest::newRow("exact tie to even 0") << 0.005 << 0.0;
        QTest::newRow("0.125 below half") << 0.125 << 0.12;
        QTest::newRow("2.675 below half") << 2.675 << 2.67;
        QTest::newRow("plain") << 12.3456 << 12.35;
        QTest::newRow("negative") << -1.236 << -1.24;
        QTest::newRow("whole") << 100.0 << 100.0;
    }
    void r2RoundsTiesToEvenOnTheQuotient()
    {
        QFETCH(double, x);
        QFETCH(double, expected);
        QCOMPARE(r2(x), expected);
    }

    void taxPaidOnThePayoutDay_data() { testdb::addBackendRows(); }
    void taxPaidOnThePayoutDay()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        e.host->addPayout(1, 10, 100, 1, kDay, 100, 50); // gross 200, tax 50 on the day
        QTemporaryDir dir;
        e.ctx->adoptLog(std::make_unique<DebugLog>(dir.filePath("Log.txt")));
        e.ctx->settings.debug = 1;
        e.collect(kDay, kDay);
        QFile logFile(dir.filePath("Log.txt"));
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        const QString log = QString::fromUtf8(logFile.readAll());
        for (const char* line : {"TfRek.bNaborClick: START", "TfRek.bNaborClick: FHasBrutoDiv=false)",
                                 "Nabor podatkov.... začetak!", "TfRek.bNaborClick: 1.2. DELETE FROM REK2_DOG (count=0)",
                                 "TfRek.bNaborClick: 2.1. INSERT INTO REK2_DOG(2) (count=1)",
                                 "TfRek.bNaborClick: 2.2. INSERT INTO REK2_ANAL(2) (count=1)",
                                 "TfRek.bNaborClick: 2.3. UPDATE REK2_DOG (count=1)",
                                 "TfRek.bNaborClick: 3. SELECT FROM REK2_ANAL (count=1)",
                                 "TfRek.bNaborClick: 4. UPDATE REK2_DOG (count=0)",
                                 "TfRek.bNaborClick: 5. SELECT FROM REK2_ZBIR (count=1)", "TfRek.bNaborClick: END"})
            QVERIFY2(log.contains(QString::fromUtf8(line) + "\r\n"), line);
        QCOMPARE(e.scalar("select count(*) from REK2_DOG"), 1.0);
        QCOMPARE(e.value("select DAVCNI_ODTEGLJAJ from REK2_DOG").toString(), QString("D"));
        QVERIFY(e.scalar("select ID_REK2_ANAL from REK2_DOG") > 0);
        QCOMPARE(e.scalar("select BRUTO from REK2_ANAL"), 200.0);
        QCOMPARE(e.scalar("select DAV_ODT_PLC from REK2_ANAL"), 50.0);
        QCOMPARE(e.value("select DATUM_PLC_DVK from REK2_ANAL").toDateTime().date(), kDay);
        QCOMPARE(e.value("select CORRECTIONTYPE from REK2_ZBIR").toString(), QString("O"));
        QCOMPARE(e.scalar("select STOPNJA from REK2_ZBIR"), 25.0);
        QCOMPARE(e.scalar("select SKUPAJ from REK2_ZBIR"), 50.0);
        QCOMPARE(e.tab->odsREK2_Zbir.recordCount(), 1);
        QCOMPARE(e.tab->odsNabor.recordCount(), 1);
        QCOMPARE(e.tab->odsREK2_Zbir.asString("STKPN"), QString("7"));
        // The status panel counts through the collection's steps, then hides.
        QStringList panel{"Nabor podatkov...."};
        for (const char* step : {"1/6 brisanje nepovezanih zapisov", "2/6 izplačila obdobja", "3/6 analitični zapisi",
                                 "4/6 povezave z analitiko", "5/6 zbirni zapisi", "6/6 povezave z zbirnimi"})
            panel << "Nabor podatkov....\n" + QString::fromUtf8(step);
        QCOMPARE(e.messages.panelTexts, panel);
        QVERIFY(!e.messages.panelVisible);
    }

    void taxPaidLaterGivesAnOriginalThenAPartialPayment_data() { testdb::addBackendRows(); }
    void taxPaidLaterGivesAnOriginalThenAPartialPayment()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        const QDate paid = kDay.addDays(3);
        e.host->addPayout(1, 10, 100, 1, kDay, 100, 50, paid);
        e.collect(kDay, kDay);
        QCOMPARE(e.value("select DAVCNI_ODTEGLJAJ from REK2_DOG").toString(), QString("N"));
        QCOMPARE(e.scalar("select DAV_ODT_PLC from REK2_ANAL"), 0.0);
        QVERIFY(e.value("select DATUM_PLC_DVK from REK2_ANAL").isNull());
        // The first return is filed: history holds it with its EDP number.
        testdb::write(*e.session, "INSERT INTO REK2_ZBIR_HST (ID_REK2_ZBIR, DURS_ID_DOK, SIF_VRSTE_DOH, DATUM_IZP, SFVP, SFKPN) "
                           "SELECT ID_REK2_ZBIR, 'EDP-1', SIF_VRSTE_DOH, DATUM_IZP, SFVP, SFKPN FROM REK2_ZBIR");
        testdb::write(*e.session, "UPDATE REK2_DOG SET XML_FILE = 'a.xml'");
        testdb::write(*e.session, "DELETE FROM REK2_ANAL");
        testdb::write(*e.session, "DELETE FROM REK2_ZBIR");

        e.collect(paid, paid);
        QCOMPARE(e.scalar("select count(*) from REK2_DOG"), 2.0);
        QCOMPARE(e.scalar("select count(*) from REK2_DOG where DAVCNI_ODTEGLJAJ = 'D' and ID_REK2_ANAL > 0"), 1.0);
        QCOMPARE(e.scalar("select DAV_ODT_PLC from REK2_ANAL"), 50.0);
        QCOMPARE(e.value("select DATUM_PLC_DVK from REK2_ANAL").toDateTime().date(), paid);
        QCOMPARE(e.value("select CORRECTIONTYPE from REK2_ZBIR").toString(), QString("D"));
        QCOMPARE(e.scalar("select ZAPST_DEL from REK2_ZBIR"), 2.0);
        QCOMPARE(e.value("select CORRECTIONFORDOCUMENT from REK2_ZBIR").toString(), QString("EDP-1"));

        // With the data start date between payout and payment the later return is an original.
        testdb::write(*e.session, "DELETE FROM REK2_ZBIR");
        e.ctx->settings.danZacetka = e.tab->datumOd.addDays(-1).toString("dd.MM.yyyy");
        e.tab->showPeriod();
        QCOMPARE(e.value("select CORRECTIONTYPE from REK2_ZBIR").toString(), QString("O"));
    }

    void nonResidentsByIncomeKind_data() { testdb::addBackendRows(); }
    void nonResidentsByIncomeKind()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        e.host->addCountry("A", "AT");
        e.host->addPerson(20, "Hans", "Huber", "", "A", "F", "AT-998");
        e.host->addSecurity(3, "OBL1", 2, "%");
        e.host->addCoupon(300, 3, 1, "O", 1.0);
        e.host->addPayout(1, 20, 100, 1, kDay, 10, 5);  // dividend
        e.host->addPayout(2, 20, 300, 3, kDay, 10, 2);  // interest
        e.ctx->settings.rek5700NeRez = true;
        e.collect(kDay, kDay);
        QCOMPARE(e.scalar("select count(*) from REK2_ANAL"), 1.0);
        QCOMPARE(e.value("select SIF_SFDOH from REK2_ANAL").toString(), QString("5700"));
        QCOMPARE(e.value("select REZ from REK2_ANAL").toString(), QString("N"));
        QCOMPARE(e.value("select DRZ from REK2_ANAL").toString(), QString("AT"));
        QCOMPARE(e.value("select IDENT_ST from REK2_ANAL").toString(), QString("AT-998"));
        // Collected again: the record without a tax number was linked, nothing is added.
        QVERIFY(e.scalar("select ID_REK2_ANAL from REK2_DOG where ID_DOG = 1") > 0);
        e.collect(kDay, kDay);
        QCOMPARE(e.scalar("select count(*) from REK2_ANAL"), 1.0);
        QCOMPARE(e.scalar("select count(*) from REK2_DOG"), 1.0);
    }

    void twoNonResidentsWithoutTaxNumbersEachGetTheirLink_data() { testdb::addBackendRows(); }
    void twoNonResidentsWithoutTaxNumbersEachGetTheirLink()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        e.host->addCountry("A", "AT");
        e.host->addPerson(20, "Hans", "Huber", "", "A", "F", "AT-1");
        e.host->addPerson(21, "Eva", "Bauer", "", "A", "F", "AT-2");
        e.host->addPayout(1, 20, 100, 1, kDay, 10, 5);
        e.host->addPayout(2, 21, 100, 1, kDay, 20, 10);
        e.ctx->settings.rek5700NeRez = true;
        e.collect(kDay, kDay);
        QCOMPARE(e.scalar("select count(*) from REK2_ANAL"), 2.0);
        QCOMPARE(e.scalar("select count(distinct ID_REK2_ANAL) from REK2_DOG where ID_REK2_ANAL > 0"), 2.0);
        e.collect(kDay, kDay);
        QCOMPARE(e.scalar("select count(*) from REK2_ANAL"), 2.0);
    }

    void grossDividendAtAReducedRateIsLinked_data() { testdb::addBackendRows(); }
    void grossDividendAtAReducedRateIsLinked()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        e.host->addPayout(1, 10, 100, 1, kDay, 100, 20);
        testdb::write(*e.session, "UPDATE DOG SET DAVEKRAZPOBR = 10 WHERE IDDOG = 1");
        e.ctx->settings.hasBrutoDiv = true;
        e.ctx->settings.sfDogDvcOdt = "'DO1'";
        e.collect(kDay, kDay);
        QCOMPARE(e.scalar("select count(*) from REK2_ANAL"), 1.0);
        QVERIFY(e.scalar("select ID_REK2_ANAL from REK2_DOG") > 0);
        e.collect(kDay, kDay);
        QCOMPARE(e.scalar("select count(*) from REK2_ANAL"), 1.0);
    }

    void unwritableLogWarnsOnceAndTheCollectionGoesOn_data() { testdb::addBackendRows(); }
    void unwritableLogWarnsOnceAndTheCollectionGoesOn()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        e.host->addPayout(1, 10, 100, 1, kDay, 100, 50);
        QTemporaryDir dir;
        // A folder where the log file should be: every write fails.
        QVERIFY(QDir(dir.path()).mkdir("Log.txt"));
        e.ctx->adoptLog(std::make_unique<DebugLog>(dir.filePath("Log.txt")));
        e.ctx->settings.debug = 1;
        e.collect(kDay, kDay);
        QCOMPARE(e.scalar("select count(*) from REK2_ANAL"), 1.0);
        QCOMPARE(e.messages.shown.size(), 1);
        QVERIFY(e.messages.shown.first().startsWith("Dnevnika ni mogoče pisati"));
    }

    void failedRebuildLeavesTheSummariesThatWereThere_data() { testdb::addBackendRows(); }
    void failedRebuildLeavesTheSummariesThatWereThere()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        e.host->addCoupon(101, 1, 8, "D", 3.0);
        e.host->addPayout(1, 10, 100, 1, kDay, 100, 50);
        e.host->addPayout(2, 11, 101, 1, kDay, 10, 7.5);
        e.collect(kDay, kDay);
        auto snapshot = [&] {
            QStringList rows;
            db::Query q(*e.session);
            q.setSql("select Z.ID_REK2_ZBIR, Z.SFKPN, Z.DOH, Z.SKUPAJ, Z.CORRECTIONTYPE from REK2_ZBIR Z order by 1");
            q.execute();
            while (q.next())
                rows << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                    q.value(3).toString(), q.value(4).toString()}.join('|');
            q.setSql("select A.ID_REK2_ANAL, A.ID_REK2_ZBIR from REK2_ANAL A order by 1");
            q.execute();
            while (q.next())
                rows << q.value(0).toString() + "->" + q.value(1).toString();
            return rows;
        };
        const QStringList before = snapshot();
        QCOMPARE(before.size(), 4);

        // The second summary of the rebuild fails to be written, after the first one was.
        QSqlQuery ddl(e.session->database());
        if (backend == "sqlite") {
            QVERIFY(ddl.exec("CREATE TRIGGER FAIL_ZBIR BEFORE INSERT ON REK2_ZBIR WHEN NEW.SFKPN = 101 "
                             "BEGIN SELECT RAISE(ABORT, 'injected failure'); END"));
        } else {
            QVERIFY(ddl.exec("CREATE FUNCTION fail_zbir() RETURNS trigger AS $$ BEGIN IF NEW.sfkpn = 101 THEN "
                             "RAISE EXCEPTION 'injected failure'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql"));
            QVERIFY(ddl.exec("CREATE TRIGGER fail_zbir BEFORE INSERT ON rek2_zbir FOR EACH ROW EXECUTE FUNCTION fail_zbir()"));
        }
        try {
            e.tab->showPeriod();
            QFAIL("the injected failure must reach the caller");
        } catch (const Error& err) {
            QVERIFY2(err.message().contains("injected failure"), qPrintable(err.message()));
        }
        QVERIFY(!e.session->inTransaction());
        QCOMPARE(snapshot(), before);
        // The rebuild writes the tables, not the list: a list still open shows them as they are.
        QVERIFY(!e.tab->odsREK2_Zbir.active() || e.tab->odsREK2_Zbir.recordCount() == 2);

        // Without the failure the same rebuild goes through.
        QVERIFY(ddl.exec(backend == "sqlite" ? "DROP TRIGGER FAIL_ZBIR" : "DROP TRIGGER fail_zbir ON rek2_zbir"));
        e.tab->showPeriod();
        QCOMPARE(e.scalar("select count(*) from REK2_ZBIR"), 2.0);
        QCOMPARE(e.scalar("select count(*) from REK2_ANAL where ID_REK2_ZBIR not in (select ID_REK2_ZBIR from REK2_ZBIR)"), 0.0);
    }

    void grossDividendModeNeedsEventCodes_data() { testdb::addBackendRows(); }
    void grossDividendModeNeedsEventCodes()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        e.host->addPayout(1, 10, 100, 1, kDay, 100, 20);
        e.ctx->settings.hasBrutoDiv = true;
        try {
            e.collect(kDay, kDay);
            QFAIL("expected the guard");
        } catch (const EventCodesMissing& err) {
            // The window shows the parameters tab for this one.
            QCOMPARE(err.message(), QString("Vnesite šifre dogodkov za davčni odtegljaj!"));
        }
        QCOMPARE(e.scalar("select count(*) from REK2_DOG"), 0.0);
        QVERIFY(!e.messages.panelVisible);
    }

    void t2sTakesHomeIssuersForEveryoneAndForeignOnlyForResidents_data() { testdb::addBackendRows(); }
    void t2sTakesHomeIssuersForEveryoneAndForeignOnlyForResidents()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        e.host->addCountry("A", "AT");
        e.host->addPerson(20, "Hans", "Huber", "", "A", "F", "AT-1");
        e.host->addPerson(30, "", "Foreign AG", "", "A", "P");
        e.host->addSecurity(4, "FRGN", 30);
        e.host->addCoupon(400, 4, 1, "D", 1.0);
        e.host->addPayout(1, 20, 100, 1, kDay, 10, 2);  // non-resident, home issuer: taken
        e.host->addPayout(2, 20, 400, 4, kDay, 10, 2);  // non-resident, foreign issuer: not taken
        e.host->addPayout(3, 10, 400, 4, kDay, 10, 2);  // resident, foreign issuer: taken
        e.host->addPayout(4, 11, 100, 1, kDay, 10, 2);  // tax status '0': not taken
        testdb::write(*e.session, "UPDATE DOG SET DAVEKSTATUS = '0' WHERE IDDOG = 4");
        e.host->addPayout(5, 10, 100, 1, kDay, 10);     // no 'R' link: not taken
        e.ctx->settings.t2s = true;
        e.collect(kDay, kDay);
        db::Query q(*e.session);
        q.setSql("select ID_DOG from REK2_DOG order by ID_DOG");
        q.execute();
        QList<int> ids;
        while (q.next())
            ids << q.value(0).toInt();
        QCOMPARE(ids, (QList<int>{1, 3}));
    }

    void twoPayoutsOfOnePersonOnOneDayMakeOneRecord_data() { testdb::addBackendRows(); }
    void twoPayoutsOfOnePersonOnOneDayMakeOneRecord()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        testdb::write(*e.session, "UPDATE KPN SET OBROBRBRT = 0.333 WHERE SFKPN = 100");
        e.host->addPayout(1, 10, 100, 1, kDay, 10, 1); // 3.33
        e.host->addPayout(2, 10, 100, 1, kDay, 5, 0.5); // 1.665 -> sum 4.995 rounds to 5.00
        e.collect(kDay, kDay);
        QCOMPARE(e.scalar("select count(*) from REK2_ANAL"), 1.0);
        QCOMPARE(e.scalar("select BRUTO from REK2_ANAL"), 5.0);
        QCOMPARE(e.scalar("select count(*) from REK2_DOG where ID_REK2_ANAL > 0"), 2.0);
    }

    // One coupon whose payouts name two securities, one of them unknown to the host: its day is
    // still one return, and each payout is in it once.
    void payoutsOfOneCouponNamingTwoSecuritiesMakeOneReturn_data() { testdb::addBackendRows(); }
    void payoutsOfOneCouponNamingTwoSecuritiesMakeOneReturn()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        e.host->addPayout(1, 10, 100, 1, kDay, 10, 2);
        e.host->addPayout(2, 11, 100, 99, kDay, 5, 1);
        e.collect(kDay, kDay);
        QCOMPARE(e.scalar("select count(*) from REK2_ANAL"), 2.0);
        QCOMPARE(e.scalar("select sum(BRUTO) from REK2_ANAL"), 30.0);
        QCOMPARE(e.scalar("select count(*) from REK2_ZBIR"), 1.0);
        QCOMPARE(e.scalar("select DOH from REK2_ZBIR"), 30.0);
        QCOMPARE(e.scalar("select count(*) from REK2_DOG R join REK2_ANAL A on A.ID_REK2_ANAL = R.ID_REK2_ANAL"
                          " where A.ID_REK2_ZBIR = (select ID_REK2_ZBIR from REK2_ZBIR)"),
                 2.0);
    }

    void foreignTaxCredit_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<double>("gross");
        QTest::addColumn<double>("tax");
        QTest::addColumn<bool>("homeIssuer");
        QTest::addColumn<double>("credit");
        for (const QString& b : testdb::backends()) {
            QTest::addRow("%s third decimal above half", qPrintable(b)) << b << 49.3824 << 12.34 << false << 0.01;
            QTest::addRow("%s third decimal below half", qPrintable(b)) << b << 49.3744 << 12.33 << false << 0.0;
            QTest::addRow("%s larger difference", qPrintable(b)) << b << 100.0 << 20.0 << false << 5.0;
            QTest::addRow("%s home issuer", qPrintable(b)) << b << 100.0 << 20.0 << true << 0.0;
        }
    }
    void foreignTaxCredit()
    {
        QFETCH(QString, backend);
        QFETCH(double, gross);
        QFETCH(double, tax);
        QFETCH(bool, homeIssuer);
        QFETCH(double, credit);
        Env e;
        if (!e.open(backend))
            return;
        e.host->addCountry("A", "AT");
        e.host->addPerson(30, "", "Foreign AG", "", "A", "P");
        e.host->addSecurity(4, "FRGN", homeIssuer ? 2 : 30);
        e.host->addCoupon(400, 4, 1, "D", gross);
        e.host->addPayout(1, 10, 400, 4, kDay, 1, tax);
        e.collect(kDay, kDay);
        QCOMPARE(e.scalar("select DAV_ODT_ODB_TUJ from REK2_ANAL"), credit);
    }

    void deletedSourceEventIsCleanedUp_data() { testdb::addBackendRows(); }
    void deletedSourceEventIsCleanedUp()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        e.host->addPayout(1, 10, 100, 1, kDay, 100, 50);
        e.host->addPayout(2, 11, 100, 1, kDay, 100, 50);
        e.collect(kDay, kDay);
        QCOMPARE(e.scalar("select count(*) from REK2_ANAL"), 2.0);
        testdb::write(*e.session, "DELETE FROM DOG WHERE IDDOG = 2");
        e.collect(kDay, kDay);
        QCOMPARE(e.scalar("select count(*) from REK2_DOG"), 1.0);
        QCOMPARE(e.scalar("select count(*) from REK2_ANAL"), 1.0);
        QCOMPARE(e.scalar("select STZAP_REZ from REK2_ZBIR"), 1.0);
    }

    // Paid on the payout day, the second tax event stops the selection; paid later, the
    // selection takes both and the analytic insert must not count the payout twice.
    void twoTaxEventsFailTheCollectionButKeepTheCleanup_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<int>("daysToTax");
        for (const QString& b : testdb::backends()) {
            QTest::newRow(qPrintable(b + " same day")) << b << 0;
            QTest::newRow(qPrintable(b + " paid later")) << b << 3;
        }
    }
    void twoTaxEventsFailTheCollectionButKeepTheCleanup()
    {
        QFETCH(QString, backend);
        QFETCH(int, daysToTax);
        Env e;
        if (!e.open(backend))
            return;
        const QDate paid = kDay.addDays(daysToTax);
        testdb::write(*e.session, "INSERT INTO REK2_DOG (ID_REK2_ANAL, ID_DOG, STATUS, DAVCNI_ODTEGLJAJ) VALUES (0, 999, 'O', 'N')");
        e.host->addPayout(1, 10, 100, 1, kDay, 100, 50, paid);
        e.host->addTaxEvent(500, 1, paid, 10);
        QString message;
        try {
            e.collect(paid, paid);
            QFAIL("expected the collection to stop");
        } catch (const Error& err) {
            message = err.message();
        }
        // Which payout (id, day, security, holder) has which tax events, in the clerk's words.
        for (const QString& part : {QString("Izplačilo IdDog = 1 z dne 16.03.2020 (VP KRKG, imetnik Janez Novak) ima več davčnih odtegljajev:"),
                                    QString("IdDog = 100001 z dne ") + paid.toString("dd.MM.yyyy"),
                                    QString("IdDog = 500 z dne ") + paid.toString("dd.MM.yyyy")})
            QVERIFY2(message.contains(part), qPrintable(message));
        QVERIFY2(!message.contains("ORA-"), qPrintable(message));
        QCOMPARE(e.scalar("select count(*) from REK2_DOG"), 0.0); // orphan gone, nothing collected
        QCOMPARE(e.scalar("select count(*) from REK2_ANAL"), 0.0);
        QVERIFY(!e.messages.panelVisible);
        QVERIFY(!e.session->inTransaction());
    }

    // A payout with two tax events holds up the collection of its own period only.
    void twoTaxEventsElsewhereDoNotStopThisPeriod_data() { testdb::addBackendRows(); }
    void twoTaxEventsElsewhereDoNotStopThisPeriod()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        e.host->addPayout(1, 10, 100, 1, kDay, 100, 25);
        e.collect(kDay, kDay);
        e.host->addTaxEvent(500, 1, kDay, 10); // booked twice afterwards, in the earlier period
        const QDate later = kDay.addDays(7);
        e.host->addPayout(2, 11, 100, 1, later, 10, 2.5);
        try {
            e.collect(later, later);
        } catch (const Error& err) {
            QFAIL(qPrintable(err.message()));
        }
        QCOMPARE(e.scalar("select count(*) from REK2_ANAL"), 2.0);
        QCOMPARE(e.scalar("select count(*) from REK2_DOG where ID_DOG = 2 and ID_REK2_ANAL > 0"), 1.0);
        QVERIFY_THROWS_EXCEPTION(Error, e.collect(kDay, kDay));
    }

    // A line reopened for a late payout whose earlier payout no longer qualifies (booked as
    // something else in the meantime): the line is built from the late payout, and the earlier
    // payout's link still points at it, as before; the collection is not refused.
    void reopenedLineKeepsTheLinkOfAPayoutThatNoLongerQualifies_data() { testdb::addBackendRows(); }
    void reopenedLineKeepsTheLinkOfAPayoutThatNoLongerQualifies()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        e.host->addPayout(1, 10, 100, 1, kDay, 100, 25);
        e.collect(kDay, kDay);
        testdb::write(*e.session, "UPDATE DOG SET SFPDG = 'X' WHERE IDDOG = 1");
        e.host->addPayout(2, 10, 100, 1, kDay, 45, 10); // booked late
        try {
            e.collect(kDay, kDay);
        } catch (const Error& err) {
            QFAIL(qPrintable(err.message()));
        }
        QCOMPARE(e.scalar("select count(*) from REK2_ANAL"), 1.0);
        QCOMPARE(e.scalar("select BRUTO from REK2_ANAL"), 90.0);
        QCOMPARE(e.scalar("select count(*) from REK2_DOG R join REK2_ANAL A on A.ID_REK2_ANAL = R.ID_REK2_ANAL"), 2.0);
    }

    // A payout booked after its day was collected, before the day's return is in a file: the
    // person's line holds the whole day, as if both payouts had been collected together.
    void latePayoutJoinsThePersonsLine_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("withTaxNumber");
        QTest::addColumn<double>("grossPerUnit");
        for (const QString& b : testdb::backends()) {
            QTest::addRow("%s tax number", qPrintable(b)) << b << true << 2.0;
            QTest::addRow("%s tax number, rounded sum", qPrintable(b)) << b << true << 0.333;
            QTest::addRow("%s no tax number", qPrintable(b)) << b << false << 2.0;
        }
    }
    void latePayoutJoinsThePersonsLine()
    {
        QFETCH(QString, backend);
        QFETCH(bool, withTaxNumber);
        QFETCH(double, grossPerUnit);
        QStringList together;
        {
            Env e;
            if (!e.open(backend))
                return;
            const int person = addLatePerson(e, withTaxNumber);
            testdb::write(*e.session, "UPDATE KPN SET OBROBRBRT = :G WHERE SFKPN = 100", {{"G", grossPerUnit}});
            e.host->addPayout(1, person, 100, 1, kDay, 100, 25);
            e.host->addPayout(2, person, 100, 1, kDay, 45, 10);
            e.host->addPayout(3, 11, 100, 1, kDay, 10, 2.5);
            e.collect(kDay, kDay);
            together = e.lines();
        }
        Env e;
        e.open(backend);
        const int person = addLatePerson(e, withTaxNumber);
        testdb::write(*e.session, "UPDATE KPN SET OBROBRBRT = :G WHERE SFKPN = 100", {{"G", grossPerUnit}});
        e.host->addPayout(1, person, 100, 1, kDay, 100, 25);
        e.host->addPayout(3, 11, 100, 1, kDay, 10, 2.5);
        e.collect(kDay, kDay);
        const double firstTotal = e.scalar("select SKUPAJ from REK2_ZBIR");
        e.host->addPayout(2, person, 100, 1, kDay, 45, 10); // booked late
        QTemporaryDir dir;
        const QString log = e.collectLogged(kDay, dir.path());

        QCOMPARE(e.lines(), together);
        QCOMPARE(e.recordsNotMatchingTheirPayouts(), QStringList());
        QCOMPARE(e.scalar("select count(*) from REK2_DOG where NVL(ID_REK2_ANAL, 0) = 0"), 0.0);
        QCOMPARE(e.scalar("select count(distinct ID_REK2_ANAL) from REK2_DOG where ID_DOG in (1, 2)"), 1.0);
        // The return is rebuilt with the late payout's tax.
        QCOMPARE(e.scalar("select count(*) from REK2_ZBIR"), 1.0);
        QCOMPARE(e.scalar("select SKUPAJ from REK2_ZBIR"), firstTotal + 10.0);
        QCOMPARE(e.scalar("select STZAP_REZ + STZAP_NEREZ from REK2_ZBIR"), 2.0);
        QVERIFY2(log.contains("TfRek.bNaborClick: 2.2. Naknadno knjiženo izplačilo IdDog = 2 dodano v analitiko ID_REK2_ANAL = "),
                 qPrintable(log));
        QVERIFY(e.messages.shown.isEmpty());
        // A third collection changes nothing.
        e.collect(kDay, kDay);
        QCOMPARE(e.lines(), together);
    }

    // The person's line of the day is already in a filed return: the late payout is not
    // added to it but waits in a return of its own, and the clerk is told to prepare a
    // correction of the filed return (which takes it in: tst_history).
    void latePayoutAfterTheDayWasFiledGetsItsOwnLine_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("withTaxNumber");
        for (const QString& b : testdb::backends()) {
            QTest::addRow("%s tax number", qPrintable(b)) << b << true;
            QTest::addRow("%s no tax number", qPrintable(b)) << b << false;
        }
    }
    void latePayoutAfterTheDayWasFiledGetsItsOwnLine()
    {
        QFETCH(QString, backend);
        QFETCH(bool, withTaxNumber);
        Env e;
        if (!e.open(backend))
            return;
        const int person = addLatePerson(e, withTaxNumber);
        e.host->addPayout(1, person, 100, 1, kDay, 100, 25);
        e.collect(kDay, kDay);
        QTemporaryDir out;
        e.ctx->settings.xmlPath = out.path() + u'/';
        e.ctx->settings.dvsIzp = "12345678";
        QCOMPARE(e.tab->generateXml(ReturnSelection::allRecords(), FilingConsent{true, {}}).size(), 1);
        const QString filedRecord = e.value("select ID_REK2_ANAL from REK2_ANAL_HST").toString();
        QCOMPARE(e.scalar("select count(*) from REK2_ANAL"), 0.0);
        testdb::write(*e.session, "UPDATE REK2_ZBIR_HST SET DURS_ID_DOK = 'EDP-7'");

        e.host->addPayout(2, person, 100, 1, kDay, 40, 10); // booked after filing
        e.collect(kDay, kDay);
        // The filed line and its link are as they were.
        QCOMPARE(e.value("select ID_REK2_ANAL from REK2_DOG where ID_DOG = 1").toString(), filedRecord);
        QVERIFY(!e.value("select XML_FILE from REK2_DOG where ID_DOG = 1").isNull());
        QCOMPARE(e.scalar("select BRUTO from REK2_ANAL_HST"), 200.0);
        // The late payout has a line and a return of its own, ready for the XML run.
        QCOMPARE(e.scalar("select count(*) from REK2_ANAL"), 1.0);
        QCOMPARE(e.scalar("select BRUTO from REK2_ANAL"), 80.0);
        QCOMPARE(e.scalar("select DAV_ODT_OBR from REK2_ANAL"), 10.0);
        QVERIFY(e.value("select ID_REK2_ANAL from REK2_DOG where ID_DOG = 2").toString() != filedRecord);
        QCOMPARE(e.recordsNotMatchingTheirPayouts(), QStringList());
        QCOMPARE(e.scalar("select count(*) from REK2_ZBIR"), 1.0);
        QCOMPARE(e.scalar("select SKUPAJ from REK2_ZBIR"), 10.0);
        QCOMPARE(e.tab->odsREK2_Zbir.recordCount(), 1);
        QCOMPARE(e.messages.shown.size(), 1);
        const QString waiting = e.value("select ID_REK2_ZBIR from REK2_ZBIR").toString();
        const QString filed = e.value("select ID_REK2_ZBIR from REK2_ZBIR_HST").toString();
        QVERIFY2(e.messages.shown.first().contains("zbirni " + waiting + " (16.03.2020, VP KRKG, kupon 100)")
                     && e.messages.shown.first().contains("zbirni " + filed + " z EDP EDP-7")
                     && e.messages.shown.first().contains("popravek"),
                 qPrintable(e.messages.shown.first()));
        // Collected again, nothing is added; the return still waits for its correction.
        e.collect(kDay, kDay);
        QCOMPARE(e.scalar("select count(*) from REK2_ANAL"), 1.0);
        QCOMPARE(e.messages.shown.size(), 2);
    }

    // Only payouts of persons with a line in the filed return are logged as theirs: a filed
    // return of several holders pairs a new record with its own person's line (by tax number,
    // or without one by name and identification number), never with another holder's.
    void filedLineNoticeNamesOnlyPersonsOfTheFiledReturn_data() { testdb::addBackendRows(); }
    void filedLineNoticeNamesOnlyPersonsOfTheFiledReturn()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        addLatePerson(e, false); // 20: Hans Huber, AT-998, no tax number
        e.host->addPerson(21, "Hans", "Huber", "", "A", "F", "AT-777"); // same name, another number
        e.host->addPayout(1, 10, 100, 1, kDay, 100, 25);
        e.host->addPayout(2, 20, 100, 1, kDay, 100, 25);
        e.collect(kDay, kDay);
        QTemporaryDir out;
        e.ctx->settings.xmlPath = out.path() + u'/';
        e.ctx->settings.dvsIzp = "12345678";
        QCOMPARE(e.tab->generateXml(ReturnSelection::allRecords(), FilingConsent{true, {}}).size(), 1);
        testdb::write(*e.session, "UPDATE REK2_ZBIR_HST SET DURS_ID_DOK = 'EDP-9'");

        e.host->addPayout(3, 10, 100, 1, kDay, 40, 10); // filed person, tax number
        e.host->addPayout(4, 11, 100, 1, kDay, 40, 10); // not in the filed return
        e.host->addPayout(5, 20, 100, 1, kDay, 40, 10); // filed person, no tax number
        e.host->addPayout(6, 21, 100, 1, kDay, 40, 10); // same name, not in the filed return
        QTemporaryDir logDir;
        const QString log = e.collectLogged(kDay, logDir.path());
        QCOMPARE(e.scalar("select count(*) from REK2_ANAL"), 4.0);
        QCOMPARE(e.messages.shown.size(), 1); // one return waits for the correction
        const QString prefix = "2.4. Naknadno knjiženo izplačilo po oddaji: ";
        for (const char* named : {"IdDog = 3: ", "IdDog = 5: "})
            QVERIFY2(log.contains(prefix + QString::fromLatin1(named)), qPrintable(log));
        for (const char* notNamed : {"IdDog = 4: ", "IdDog = 6: "})
            QVERIFY2(!log.contains(prefix + QString::fromLatin1(notNamed)), qPrintable(log));
        QCOMPARE(log.count("(oddani zbirni EDP EDP-9)"), 2);
    }

    // Records an older collection wrote without pointing its links at them (interrupted
    // before the link update) are recognised, also for a recipient without a tax number:
    // the next collection inserts nothing twice and links the payouts to them.
    void recordsLeftWithoutLinksAreNotInsertedTwice_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("withTaxNumber");
        for (const QString& b : testdb::backends()) {
            QTest::addRow("%s tax number", qPrintable(b)) << b << true;
            QTest::addRow("%s no tax number", qPrintable(b)) << b << false;
        }
    }
    void recordsLeftWithoutLinksAreNotInsertedTwice()
    {
        QFETCH(QString, backend);
        QFETCH(bool, withTaxNumber);
        Env e;
        if (!e.open(backend))
            return;
        const int person = addLatePerson(e, withTaxNumber);
        e.host->addPayout(1, person, 100, 1, kDay, 100, 25);
        e.host->addPayout(2, person, 100, 1, kDay, 40, 10);
        e.collect(kDay, kDay);
        const QStringList before = e.lines();
        testdb::write(*e.session, "UPDATE REK2_DOG SET ID_REK2_ANAL = 0");
        e.collect(kDay, kDay);
        QCOMPARE(e.lines(), before);
        QCOMPARE(e.scalar("select count(*) from REK2_DOG where NVL(ID_REK2_ANAL, 0) = 0"), 0.0);
        QCOMPARE(e.recordsNotMatchingTheirPayouts(), QStringList());
    }

    // A record left without links that differs from the payouts' group in a compared column
    // (here the name or first name, edited in the window) is not the group's record: the next
    // collection writes the group's own record and points the payouts at it.
    void recordLeftWithoutLinksThatDiffersIsNotTheGroups_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("withTaxNumber");
        QTest::addColumn<QString>("column");
        for (const QString& b : testdb::backends())
            for (const bool tax : {true, false})
                for (const char* column : {"NAZIV", "IME"})
                    QTest::addRow("%s %s %s", qPrintable(b), tax ? "tax number" : "no tax number", column)
                        << b << tax << QString::fromLatin1(column);
    }
    void recordLeftWithoutLinksThatDiffersIsNotTheGroups()
    {
        QFETCH(QString, backend);
        QFETCH(bool, withTaxNumber);
        QFETCH(QString, column);
        Env e;
        if (!e.open(backend))
            return;
        const int person = addLatePerson(e, withTaxNumber);
        e.host->addPayout(1, person, 100, 1, kDay, 100, 25);
        e.collect(kDay, kDay);
        const double left = e.scalar("select ID_REK2_ANAL from REK2_ANAL");
        testdb::write(*e.session, "UPDATE REK2_DOG SET ID_REK2_ANAL = 0");
        testdb::write(*e.session, "UPDATE REK2_ANAL SET " + column + " = 'Urejeno'");
        e.collect(kDay, kDay);
        QCOMPARE(e.scalar("select count(*) from REK2_ANAL"), 2.0);
        QCOMPARE(e.scalar("select count(*) from REK2_DOG where NVL(ID_REK2_ANAL, 0) = 0"), 0.0);
        QVERIFY(e.scalar("select min(ID_REK2_ANAL) from REK2_DOG") > left);
    }

    void summaryOfManyRecordsIsRepointedWithIdLists_data() { testdb::addBackendRows(); }
    void summaryOfManyRecordsIsRepointedWithIdLists()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        e.session->setTransaction();
        for (int i = 1; i <= 2500; ++i)
            testdb::write(*e.session, "INSERT INTO REK2_ANAL (ID_REK2_ANAL, ID_REK2_ZBIR, DVS, REZ, BRUTO, DAV_ODT_OBR, DAV_ODT_ODB_TUJ, SIF_VRSTE_DOH, DATUM_IZP_DIV, STATUS, SFKPN, SFVP) "
                               "VALUES (:I, 0, '1', 'R', 10, 2.5, 0, '1920', :D, 'O', 100, 'KRKG')",
                               {{"I", i}, {"D", kDay}});
        e.session->commit();
        e.tab->datumOd = e.tab->datumDo = kDay;
        e.tab->showPeriod();
        QCOMPARE(e.scalar("select count(*) from REK2_ZBIR"), 1.0);
        QCOMPARE(e.scalar("select count(*) from REK2_ANAL where ID_REK2_ZBIR = (select ID_REK2_ZBIR from REK2_ZBIR)"), 2500.0);
        QCOMPARE(e.scalar("select DOH from REK2_ZBIR"), 25000.0);
        QCOMPARE(e.scalar("select SKUPAJ from REK2_ZBIR"), 6250.0);
        QCOMPARE(e.scalar("select STZAP_REZ from REK2_ZBIR"), 2500.0);
    }

    // A return not filed keeps its number across rebuilds while its records stay together:
    // "?" on an unchanged day rewrites no record, a late payout only its own. A record moved to
    // another day takes the number with it, and the day's return gets a new one.
    void rebuildKeepsTheNumberOfAnUnchangedReturn_data() { testdb::addBackendRows(); }
    void rebuildKeepsTheNumberOfAnUnchangedReturn()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        e.host->addPerson(12, "Ana", "Zupan", "33333333");
        e.host->addPayout(1, 10, 100, 1, kDay, 100, 25);
        e.host->addPayout(2, 11, 100, 1, kDay, 10, 2.5);
        e.collect(kDay, kDay);
        const double id = e.scalar("select ID_REK2_ZBIR from REK2_ZBIR");
        QTemporaryDir dir;
        const auto logOf = [&](const std::function<void()>& action) {
            e.adoptLog(dir.path());
            action();
            e.ctx->adoptLog(nullptr);
            QFile f(dir.path() + "/Log.txt");
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        };
        const auto recordsOf = [&](double summary) {
            return e.scalar(QString("select count(*) from REK2_ANAL where ID_REK2_ZBIR = %1").arg(summary));
        };

        QString log = logOf([&] { e.tab->showPeriod(); });
        QCOMPARE(e.scalar("select ID_REK2_ZBIR from REK2_ZBIR"), id);
        QCOMPARE(recordsOf(id), 2.0);
        QVERIFY2(!log.contains("Popravljenih vrstica:"), qPrintable(log));

        e.host->addPayout(3, 12, 100, 1, kDay, 40, 10); // booked late
        log = logOf([&] { e.collect(kDay, kDay); });
        QCOMPARE(e.scalar("select count(*) from REK2_ZBIR"), 1.0);
        QCOMPARE(e.scalar("select ID_REK2_ZBIR from REK2_ZBIR"), id);
        QCOMPARE(recordsOf(id), 3.0);
        QCOMPARE(e.scalar("select SKUPAJ from REK2_ZBIR"), 37.5);
        QCOMPARE(log.count("Popravljenih vrstica:"), 1);
        QVERIFY2(log.contains(QRegularExpression("Popravljenih vrstica:1\\s")), qPrintable(log));

        testdb::write(*e.session, "UPDATE REK2_ANAL SET DATUM_IZP_DIV = :D WHERE DVS = '33333333'", {{"D", kDay.addDays(1)}});
        e.tab->showPeriod();
        const double renewed = e.scalar("select ID_REK2_ZBIR from REK2_ZBIR");
        QVERIFY(renewed != id);
        QCOMPARE(recordsOf(renewed), 2.0);
        QCOMPARE(e.scalar("select SKUPAJ from REK2_ZBIR"), 27.5);
    }

    // A return's records are pointed at it by ranges of consecutive ids: a record of another
    // return between two runs of the same return stays with its own.
    void rebuildPointsInterleavedRecordsAtTheirReturns_data() { testdb::addBackendRows(); }
    void rebuildPointsInterleavedRecordsAtTheirReturns()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        e.host->addCoupon(101, 1, 8, "D", 3.0);
        for (int p = 0; p < 30; ++p) {
            e.host->addPerson(100 + p, "Oseba", QString("Priimek%1").arg(p), QString::number(40000000 + p));
            e.host->addPayout(1 + p, 100 + p, p < 10 ? 100 : 101, 1, kDay, 10, 2);
        }
        e.collect(kDay, kDay);
        QCOMPARE(e.scalar("select count(*) from REK2_ZBIR"), 2.0);
        const double minId = e.scalar("select min(ID_REK2_ANAL) from REK2_ANAL where SFKPN = 101");
        const double maxId = e.scalar("select max(ID_REK2_ANAL) from REK2_ANAL where SFKPN = 101");
        QCOMPARE(maxId - minId, 19.0); // one run of the second coupon's records
        // The tenth record of the second return moves to the first: the second return's
        // records are then two runs with the moved record between them.
        testdb::write(*e.session, "UPDATE REK2_ANAL SET SFKPN = 100 WHERE ID_REK2_ANAL = :ID", {{"ID", minId + 9}});
        e.tab->showPeriod();
        QCOMPARE(e.scalar("select count(*) from REK2_ZBIR"), 2.0);
        QCOMPARE(e.scalar("select count(*) from REK2_ANAL A, REK2_ZBIR Z "
                          "where Z.ID_REK2_ZBIR = A.ID_REK2_ZBIR and Z.SFKPN = A.SFKPN"),
                 30.0);
        QCOMPARE(e.scalar("select count(*) from REK2_ANAL A, REK2_ZBIR Z "
                          "where Z.ID_REK2_ZBIR = A.ID_REK2_ZBIR and Z.SFKPN = 101"),
                 19.0);
    }

    void deleteSummaryWithItsRecords_data() { testdb::addBackendRows(); }
    void deleteSummaryWithItsRecords()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        e.host->addPayout(1, 10, 100, 1, kDay, 100, 50);
        e.collect(kDay, kDay);
        e.tab->odsREK2_Zbir.first();
        // The caller asks first (the window's "Preklic": tst_gui_window); the service only deletes.
        QVERIFY(e.tab->deleteSummaryQuestion().startsWith("Prosim potrdi brisanje zbirnega zapisa na dan: "
                                                                  + kDay.toString("dd.MM.yyyy")));
        QVERIFY(e.messages.shown.isEmpty());
        e.tab->deleteSummary();
        QCOMPARE(e.scalar("select count(*) from REK2_ZBIR"), 0.0);
        QCOMPARE(e.scalar("select count(*) from REK2_ANAL"), 0.0);
        QCOMPARE(e.scalar("select count(*) from REK2_DOG"), 0.0);
        // The event is collectable again.
        e.collect(kDay, kDay);
        QCOMPARE(e.scalar("select count(*) from REK2_ANAL"), 1.0);
    }

    void refreshingTheAnalyticListRebuildsTheSummaries_data() { testdb::addBackendRows(); }
    void refreshingTheAnalyticListRebuildsTheSummaries()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        e.host->addPayout(1, 10, 100, 1, kDay, 100, 50);
        e.collect(kDay, kDay);
        testdb::write(*e.session, "UPDATE REK2_ANAL SET BRUTO = 300");
        e.tab->odsNabor.refresh();
        QCOMPARE(e.scalar("select count(*) from REK2_ZBIR"), 1.0);
        QCOMPARE(e.scalar("select DOH from REK2_ZBIR"), 300.0);
        QCOMPARE(e.tab->odsREK2_Zbir.recordCount(), 1);
        // After a history copy of this run the summaries are left alone.
        e.tab->copyShown = true;
        testdb::write(*e.session, "UPDATE REK2_ANAL SET BRUTO = 400");
        e.tab->odsNabor.refresh();
        QCOMPARE(e.scalar("select DOH from REK2_ZBIR"), 300.0);
    }

    void setBasedLinkUpdateMatchesTheOneByOneRule_data() { testdb::addBackendRows(); }
    void setBasedLinkUpdateMatchesTheOneByOneRule()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        e.host->addCountry("A", "AT");
        e.host->addPerson(20, "Hans", "Huber", "", "A", "F", "AT-1");
        e.host->addPayout(1, 10, 100, 1, kDay, 100, 50);
        e.host->addPayout(2, 10, 100, 1, kDay, 10, 5);             // same person and day
        e.host->addPayout(3, 11, 100, 1, kDay, 10, 5, kDay.addDays(4)); // tax later
        e.host->addPayout(4, 20, 100, 1, kDay, 10, 5);
        // one person, two payouts of one coupon and day, taxes paid on different later days
        e.host->addPayout(5, 11, 100, 1, kDay, 10, 5, kDay.addDays(2));
        e.ctx->settings.rek5700NeRez = true;
        e.collect(kDay, kDay.addDays(5));
        compareWithOneByOne(e, 7);
    }

    // Recipients without a tax number are matched by identification number and name: the
    // same name twice with different numbers, the same number and name under two person
    // keys (one line), a name without any number, a number under another name, and the
    // same name with a tax number, each on one coupon and day, some taxed later.
    void setBasedLinkUpdateMatchesTheOneByOneRuleWithoutTaxNumbers_data() { testdb::addBackendRows(); }
    void setBasedLinkUpdateMatchesTheOneByOneRuleWithoutTaxNumbers()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        e.host->addCountry("A", "AT");
        e.host->addPerson(20, "Hans", "Huber", "", "A", "F", "AT-1");
        e.host->addPerson(21, "Hans", "Huber", "", "A", "F", "AT-2");       // same name, another number
        e.host->addPerson(22, "Hans", "Huber", "", "A", "F", "AT-1");       // same number and name, another key
        e.host->addPerson(23, "Hans", "Huber", "", "A", "F", "");           // no number at all
        e.host->addPerson(24, "Anna", "Huber", "", "A", "F", "AT-1");       // the number under another name
        e.host->addPerson(25, "Hans", "Huber", "44444444", "A", "F", "AT-1"); // with a tax number
        int id = 1;
        for (const int person : {20, 21, 22, 23, 24, 25}) {
            e.host->addPayout(id++, person, 100, 1, kDay, 100 + person, 15);
            e.host->addPayout(id++, person, 100, 1, kDay, 10, 2, kDay.addDays(3)); // tax later
        }
        e.host->addPayout(id++, 21, 100, 1, kDay, 7, 1); // a second payout of one person and day
        e.ctx->settings.rek5700NeRez = true;
        e.collect(kDay, kDay.addDays(5));
        compareWithOneByOne(e, 19);
        // Every link's record is its own person's: tax number, or identification number and name.
        QCOMPARE(e.scalar("select count(*) from REK2_DOG R join REK2_ANAL A on A.ID_REK2_ANAL = R.ID_REK2_ANAL"
                          " join DOG D on D.IDDOG = R.ID_DOG join POG P on P.IDPOG = D.IDPOG join OSB O on O.SFOSB = P.SFOSB"
                          " where NVL(A.DVS, '-') <> NVL(O.DVS, '-') or NVL(A.IDENT_ST, '-') <> NVL(O.DVSTUJ, '-')"
                          " or A.NAZIV <> O.IME || ' ' || O.NZV"),
                 0.0);
        // 20 and 22 share their lines; each of the five recipients has three: tax paid on the
        // day, not paid on the day, paid later.
        QCOMPARE(e.scalar("select count(*) from REK2_ANAL"), 15.0);
    }

private:
    // The links as the collection left them equal those the one-by-one rule gives.
    static void compareWithOneByOne(Env& e, int linkCount)
    {
        auto snapshot = [&] {
            db::Query q(*e.session);
            q.setSql("select ID_DOG, DAVCNI_ODTEGLJAJ, ID_REK2_ANAL from REK2_DOG order by ID_DOG, DAVCNI_ODTEGLJAJ");
            q.execute();
            QStringList rows;
            while (q.next())
                rows << QString("%1 %2 %3").arg(q.value(0).toInt()).arg(q.value(1).toString()).arg(q.value(2).toInt());
            return rows;
        };
        const QStringList setBased = snapshot();
        QCOMPARE(setBased.size(), linkCount);
        const QString ids = e.value("select ID_REK2_ZBIR from REK2_ZBIR").toString();
        QList<qint64> allIds;
        db::Query z(*e.session);
        z.setSql("select ID_REK2_ZBIR from REK2_ZBIR");
        z.execute();
        while (z.next())
            allIds << z.value(0).toInt();
        testdb::write(*e.session, "UPDATE REK2_DOG SET ID_REK2_ANAL = 0");
        db::Query links(*e.session);
        links.setSql("select ID_DOG, DAVCNI_ODTEGLJAJ from REK2_DOG");
        links.execute();
        QVector<QPair<int, QString>> todo;
        while (links.next())
            todo.push_back({links.value(0).toInt(), links.value(1).toString()});
        db::Transaction unit(*e.session);
        for (const auto& [id, kind] : todo) {
            db::Query one(*e.session);
            one.setSql(CollectionStatements::linkUpdateOne(e.ctx->settings, allIds, id, kind));
            CollectionStatements::bindIds(one, allIds);
            one.execute();
        }
        unit.commit();
        QCOMPARE(snapshot(), setBased);
        for (const QString& row : setBased)
            QVERIFY2(!row.endsWith(" 0"), qPrintable(row));
    }
};

QTEST_GUILESS_MAIN(TestCollection)
#include "tst_collection.moc"
