/*
 * Tests the demo and load data generators against a live backend, and the bulk insert and
 * tax-number helpers they use. Most tests run once per backend row from testdb::addBackendRows and
 * return early when requireBackend reports that backend unavailable. Each test opens its own
 * session, fills it through DemoData or LoadGenerator, and checks the result with plain SQL
 * through the value and count helpers. The fingerprint helper lets two fills be compared row for
 * row, which the determinism tests rely on. One test goes on from the demo data to settings
 * start-up and a full CollectionTab run, so it depends on the start-up order of reading the file
 * before the database.
 */
#include "TestDatabases.h"
#include "base/Error.h"
#include "context/RekContext.h"
#include "context/Startup.h"
#include "collect/CollectionService.h"
#include "tab/CollectionTab.h"
#include "db/BulkInsert.h"
#include "devdata/DemoData.h"
#include "devdata/LoadGenerator.h"
#include "db/Query.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>

using namespace rek2;

namespace {

// End of the demo range: it is passed to every DemoData fill, and the first test checks that the
// latest payout DAN equals it.
const QDate kLastDay(2026, 12, 9);

// Runs the statement and returns the first column of the first row, or a null QVariant when the
// result has no rows.
QVariant value(db::Session& s, const QString& sql)
{
    db::Query q(s);
    q.setSql(sql);
    q.execute();
    return q.next() ? q.value(0) : QVariant();
}

qint64 count(db::Session& s, const QString& sql)
{
    return qRound64(value(s, sql).toDouble());
}

// Every host row of the events and persons, in key order, as one hash: equal hashes
// mean the same rows on the same backend.
QByteArray fingerprint(db::Session& s)
{
    // SHA-1 is used only to turn a long stream of values into a short comparable hex string.
    QCryptographicHash h(QCryptographicHash::Sha1);
    // Each statement orders by its table's keys, so the hash depends on the rows and not on the
    // order a backend happens to return them.
    for (const char* sql : {"SELECT * FROM DOG ORDER BY IDDOG", "SELECT * FROM DOGLNK ORDER BY IDDOGMASTER, IDDOGDETAIL",
                            "SELECT * FROM OSB ORDER BY SFOSB", "SELECT * FROM POG ORDER BY IDPOG"}) {
        db::Query q(s);
        q.setSql(QString::fromLatin1(sql));
        q.execute();
        while (q.next())
            for (int c = 0; c < q.columnCount(); ++c)
                h.addData(q.value(c).toString().toUtf8() + '|');
    }
    return h.result().toHex();
}

// Payouts to natural persons, the taxed person taken as the collection does.
const QString kNaturalPayouts = QStringLiteral(
    "FROM DOG D JOIN POG P ON P.IDPOG = D.IDPOG JOIN OSB O ON O.SFOSB = NVL(D.SFOSBDVK, P.SFOSB) "
    "WHERE D.SFPDG IN ('=', '@') AND O.SFSOS = 'F'");

} // namespace

// The slots are run by QTest in declaration order; each *_data slot supplies the rows of the test
// of the same name.
class TestDemoData : public QObject {
    Q_OBJECT
private slots:
    // One row per backend known to the test databases; the test below fetches it as "backend".
    void demoDatabaseHasTheShapeTheCollectionReads_data() { testdb::addBackendRows(); }
    void demoDatabaseHasTheShapeTheCollectionReads()
    {
        QFETCH(QString, backend);
        // An unavailable backend makes the row pass silently instead of failing.
        if (!testdb::requireBackend(backend))
            return;
        auto s = testdb::open(backend);
        // Seed 7 fixes the random choices; the returned Counts are what the generator claims to
        // have written, and the next two comparisons hold it to the rows actually stored.
        const devdata::DemoData::Counts c = devdata::DemoData(7, kLastDay).fill(*s);

        QCOMPARE(count(*s, "SELECT COUNT(*) FROM DOG WHERE SFPDG IN ('=', '@')"), qint64(c.payouts));
        QCOMPARE(count(*s, "SELECT COUNT(*) FROM DOG WHERE SFDOG = 'DO1'"), qint64(c.taxEvents));
        // A floor on the volume, so the later checks that use "> 0" are run on enough rows to be
        // meaningful.
        QVERIFY(c.payouts > 500);

        // The payer: person 2, a legal person, named as the settings dataset reads it.
        QCOMPARE(value(*s, "SELECT O.NZV || O.IME FROM OSB O WHERE O.SFOSB = 2").toString(),
                 QStringLiteral("Borzno posredniška hiša"));
        // Person 2 must be a legal person ('P') with an eight-character DVS, as read by settings
        // start-up.
        QCOMPARE(value(*s, "SELECT SFSOS FROM OSB WHERE SFOSB = 2").toString(), QStringLiteral("P"));
        QCOMPARE(value(*s, "SELECT LENGTH(DVS) FROM OSB WHERE SFOSB = 2").toInt(), 8);

        // Every person's country has its return code; there are non-residents with foreign ids.
        QCOMPARE(count(*s, "SELECT COUNT(*) FROM OSB O LEFT JOIN DRZ R ON R.SFDRZ = O.SFDRZ WHERE R.SFDRZ IS NULL"), 0);
        QVERIFY(count(*s, "SELECT COUNT(*) FROM OSB WHERE SFSOS = 'F' AND SFDRZ <> 'S' AND DVSTUJ IS NOT NULL") > 5);
        // Every natural person carries an eight-character DVS, non-residents included.
        QCOMPARE(count(*s, "SELECT COUNT(*) FROM OSB WHERE SFSOS = 'F' AND (DVS IS NULL OR LENGTH(DVS) <> 8)"), 0);

        // The rate of a day is the row with the greatest DAN not after it.
        const struct {
            const char* tip;
            const char* day;
            double rate;
        } rates[] = {{"D", "2012-12-31", 20}, {"D", "2013-01-01", 25}, {"O", "2021-12-31", 25}, {"O", "2026-06-30", 27.5}};
        for (const auto& r : rates) {
            db::Query q(*s);
            // The inner MAX(DAN) picks the latest row not after :D for the same country and TIP;
            // :T is bound once and used in both places.
            q.setSql("SELECT STOPNJA FROM DVK_STP WHERE SFDRZ = 'S' AND TIP = :T AND DAN = "
                     "(SELECT MAX(DAN) FROM DVK_STP WHERE SFDRZ = 'S' AND TIP = :T AND DAN <= :D)");
            q.setVariable("T", QString::fromLatin1(r.tip));
            q.setVariable("D", QDate::fromString(QString::fromLatin1(r.day), Qt::ISODate));
            q.execute();
            // The day is the failure text, so a missing rate names the day that had none.
            QVERIFY2(q.next(), r.day);
            QCOMPARE(q.value(0).toDouble(), r.rate);
        }

        // One document-type text per code; the settings flags of INISET.
        db::Query st(*s);
        // ORDER BY SIF makes the list comparable to a fixed, sorted expectation.
        st.setSql("SELECT SIF FROM REK2_SIF WHERE SSF = 'STATUS' AND NZV IS NOT NULL ORDER BY SIF");
        st.execute();
        QStringList codes;
        while (st.next())
            codes << st.value(0).toString();
        QCOMPARE(codes, QStringList({"A", "D", "I", "O", "P", "S", "X", "Z"}));
        // The two INISET flags must hold exactly these texts, the values the collection test below
        // reads back as true and false.
        QCOMPARE(value(*s, "SELECT VREDNOST FROM INISET WHERE KLJUC = 'REK_5700_neRez'").toString(), QStringLiteral("D"));
        QCOMPARE(value(*s, "SELECT VREDNOST FROM INISET WHERE KLJUC = 'HasBrutoDividende'").toString(), QStringLiteral("N"));
        // Exactly one row of import parameters.
        QCOMPARE(count(*s, "SELECT COUNT(*) FROM REK2_IMPORT_PARAMS"), 1);

        // Every payout to a natural person: non-zero ObrVlt and exactly one 'R' link to a
        // 'DO1' event with a tax amount, paid on or after the payout day.
        QCOMPARE(count(*s, "SELECT COUNT(*) " + kNaturalPayouts + " AND ABS(NVL(D.OBRVLT, 0)) <= 0.00000001"), 0);
        // The correlated subquery counts each payout's 'R' links; any payout with none or with two
        // or more makes the outer count non-zero.
        QCOMPARE(count(*s, "SELECT COUNT(*) " + kNaturalPayouts
                               + " AND (SELECT COUNT(*) FROM DOGLNK L WHERE L.IDDOGMASTER = D.IDDOG AND L.SFLNK = 'R') <> 1"),
                 0);
        // This checks every DOGLNK row, not only the payouts of natural persons: each detail must
        // be a 'DO1' event with a positive LOT whose ZPD is not before the master's DAN.
        QCOMPARE(count(*s, "SELECT COUNT(*) FROM DOGLNK L JOIN DOG D ON D.IDDOG = L.IDDOGMASTER "
                           "JOIN DOG T ON T.IDDOG = L.IDDOGDETAIL "
                           "WHERE NOT (T.SFDOG = 'DO1' AND T.LOT > 0 AND T.ZPD >= D.DAN)"),
                 0);
        // Payouts whose linked tax event is paid strictly after the payout day; the generator
        // reports the same number as taxPaidLater.
        const qint64 later = count(*s, "SELECT COUNT(*) " + kNaturalPayouts
                                           + " AND EXISTS (SELECT 1 FROM DOGLNK L JOIN DOG T ON T.IDDOG = L.IDDOGDETAIL "
                                             "WHERE L.IDDOGMASTER = D.IDDOG AND T.ZPD > D.DAN)");
        QCOMPARE(later, qint64(c.taxPaidLater));
        // Late tax payment must occur, but stay under a quarter of all tax events.
        QVERIFY(later > 0 && later < c.taxEvents / 4);

        // Some persons are paid twice on one day for one coupon.
        QVERIFY(count(*s, "SELECT COUNT(*) FROM (SELECT O.SFOSB, D.DAN, D.SFKPN " + kNaturalPayouts
                              + " GROUP BY O.SFOSB, D.DAN, D.SFKPN HAVING COUNT(*) > 1) X")
                > 0);
        // Interest payouts take their gross from an 'O' event; 'SOS2E' and a foreign issuer exist.
        QCOMPARE(count(*s, "SELECT COUNT(*) FROM DOG D LEFT JOIN DOG G ON G.IDDOG = D.IDDOGGOT AND G.SFPDG = 'O' "
                           "WHERE D.SFGLVENT = '%' AND D.SFPDG IN ('=', '@') AND G.OBRVLT IS NULL"),
                 0);
        QVERIFY(count(*s, "SELECT COUNT(*) FROM DOG D WHERE D.SFGLVENT = '%' AND D.SFPDG = '='") > 0);
        QVERIFY(count(*s, "SELECT COUNT(*) FROM DOG D JOIN SFVP V ON V.SFVP = D.SFVP WHERE V.KRT = 'SOS2E'") > 0);
        QVERIFY(count(*s, "SELECT COUNT(*) FROM DOG D JOIN SFVP V ON V.SFVP = D.SFVP JOIN OSB I ON I.SFOSB = V.SFOSBIZD "
                          "WHERE I.SFDRZ <> 'S' AND D.SFPDG IN ('=', '@')")
                > 0);
        // The last payout day is the last day asked for.
        QCOMPARE(value(*s, "SELECT MAX(DAN) FROM DOG WHERE SFPDG IN ('=', '@')").toDateTime().date(), kLastDay);
    }

    // Collecting the whole demo range must work and link every event: the data is the
    // kind the collection statements expect (one tax event per payout, tax numbers, rates).
    void demoDatabaseCollectsWithEveryLinkResolved_data() { testdb::addBackendRows(); }
    // Seed 11 differs from the first test's, so the collection is checked on another draw of the
    // same shape.
    void demoDatabaseCollectsWithEveryLinkResolved()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        auto s = testdb::open(backend);
        devdata::DemoData(11, kLastDay).fill(*s);
        QTemporaryDir folder;
        // The settings file goes into a temporary folder that Startup reads as the program folder;
        // the folder is removed when the test ends.
        devdata::DemoData::writeSettingsFile(folder.path());

        RecordingMessages messages;
        RekContext ctx(*s, messages);
        Startup startup(ctx, folder.path());
        // The file is read before the database settings, the same order as elsewhere in start-up.
        startup.readSettingsFile();
        startup.readDatabaseSettings();
        // These values come from the written settings file and from the INISET rows the demo
        // wrote, so they show both sources were read.
        QCOMPARE(ctx.settings.sfDogDvcOdt, QStringLiteral("'DO1'"));
        QCOMPARE(ctx.settings.debug, 1);
        QVERIFY(ctx.settings.rek5700NeRez);
        QVERIFY(!ctx.settings.hasBrutoDiv);
        QCOMPARE(ctx.settings.vplPodrcn, QStringLiteral("SI56 0110 0884 0000 123"));

        CollectionTab tab(ctx);
        // Collects the 200 days up to and including kLastDay.
        tab.datumOd = kLastDay.addDays(-200);
        tab.datumDo = kLastDay;
        tab.collect();

        QVERIFY(count(*s, "SELECT COUNT(*) FROM REK2_DOG") > 500);
        // NVL makes a null ID_REK2_ANAL count the same as 0, so every REK2_DOG row must have been
        // linked to an analysis row.
        QCOMPARE(count(*s, "SELECT COUNT(*) FROM REK2_DOG WHERE NVL(ID_REK2_ANAL, 0) = 0"), 0);
        // Each of the three income-type codes must appear at least once; the code is the failure
        // text.
        for (const char* type : {"1920", "1901", "1902"})
            QVERIFY2(count(*s, QStringLiteral("SELECT COUNT(*) FROM REK2_ANAL WHERE SIF_VRSTE_DOH = '%1'")
                                   .arg(QLatin1String(type)))
                         > 0,
                     type);
        // Non-resident rows, rows with foreign tax and a 'D' correction must each show up in the
        // collected output.
        QVERIFY(count(*s, "SELECT COUNT(*) FROM REK2_ANAL WHERE REZ = 'N'") > 0);
        QVERIFY(count(*s, "SELECT COUNT(*) FROM REK2_ANAL WHERE DAV_ODT_ODB_TUJ > 0") > 0);
        QVERIFY(count(*s, "SELECT COUNT(*) FROM REK2_ZBIR WHERE CORRECTIONTYPE = 'D'") > 0);
    }

    void demoIsDeterministicAndRefusesAFilledDatabase_data() { testdb::addBackendRows(); }
    // Same seed on two sessions must give equal fingerprints, a different seed a different one;
    // then a second fill on a filled session must be refused.
    void demoIsDeterministicAndRefusesAFilledDatabase()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        auto a = testdb::open(backend);
        auto b = testdb::open(backend);
        auto c = testdb::open(backend);
        devdata::DemoData(42, kLastDay).fill(*a);
        devdata::DemoData(42, kLastDay).fill(*b);
        devdata::DemoData(43, kLastDay).fill(*c);
        const QByteArray fa = fingerprint(*a);
        QCOMPARE(fingerprint(*b), fa);
        QVERIFY(fingerprint(*c) != fa);

        // isEmpty reports false once a fill has written rows.
        QVERIFY(!devdata::DemoData::isEmpty(*a));
        // The refused fill throws Error; the next two checks show it wrote nothing and left no
        // transaction open.
        QVERIFY_THROWS_EXCEPTION(Error, devdata::DemoData(42, kLastDay).fill(*a));
        QCOMPARE(fingerprint(*a), fa); // nothing written by the refused fill
        QVERIFY(!a->inTransaction());
    }

    void loadGeneratorWritesOnePayoutPerPerson_data() { testdb::addBackendRows(); }
    // From the checks below, the first LoadGenerator argument is the number of payouts and the
    // second the seed.
    void loadGeneratorWritesOnePayoutPerPerson()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        const QDate day(2026, 11, 20);
        auto s = testdb::open(backend);
        // Result carries the payout count, the number of late-paid tax events and the IDDOG range
        // written.
        const devdata::LoadGenerator::Result r = devdata::LoadGenerator(1000, 5, day).run(*s);
        QCOMPARE(r.payouts, 1000);

        db::Query q(*s);
        q.setSql("SELECT COUNT(*) FROM DOG WHERE SFPDG IN ('=', '@') AND DAN = :D");
        q.setVariable("D", day);
        q.execute();
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 1000);
        // Every one of the 1000 payouts is to a natural person with exactly one 'R' link.
        QCOMPARE(count(*s, "SELECT COUNT(*) " + kNaturalPayouts
                               + " AND (SELECT COUNT(*) FROM DOGLNK L WHERE L.IDDOGMASTER = D.IDDOG AND L.SFLNK = 'R') = 1"),
                 1000);
        // A late tax event is a 'DO1' row whose ZPD is after its own DAN, and the count must match
        // the reported figure.
        QCOMPARE(count(*s, "SELECT COUNT(*) FROM DOG T WHERE T.SFDOG = 'DO1' AND T.ZPD > T.DAN"), qint64(r.taxPaidLater));
        // Roughly 5 to 15 percent late payments out of 1000.
        QVERIFY(r.taxPaidLater > 50 && r.taxPaidLater < 150);
        const qint64 nonResidents = count(*s, "SELECT COUNT(*) FROM OSB WHERE SFSOS = 'F' AND SFDRZ <> 'S'");
        QVERIFY(nonResidents > 20 && nonResidents < 90);
        // All payouts are spread over exactly three coupons.
        QCOMPARE(count(*s, "SELECT COUNT(DISTINCT SFKPN) FROM DOG WHERE SFPDG IN ('=', '@')"), 3);

        // Deterministic for a seed; a second run on the same database adds rows after the existing keys.
        auto same = testdb::open(backend);
        devdata::LoadGenerator(1000, 5, day).run(*same);
        // Seed 5 again on a fresh session reproduces the same rows.
        QCOMPARE(fingerprint(*same), fingerprint(*s));
        auto other = testdb::open(backend);
        devdata::LoadGenerator(1000, 6, day).run(*other);
        QVERIFY(fingerprint(*other) != fingerprint(*s));

        // A second, smaller run on the filled session must append: its first IDDOG is above the
        // first run's last.
        const devdata::LoadGenerator::Result again = devdata::LoadGenerator(10, 5, day).run(*s);
        QVERIFY(again.firstIdDog > r.lastIdDog);
        // COUNT(*) minus COUNT(DISTINCT key) is zero only when no key repeats across the two runs.
        QCOMPARE(count(*s, "SELECT COUNT(*) - COUNT(DISTINCT IDDOG) FROM DOG"), 0);
        QCOMPARE(count(*s, "SELECT COUNT(*) - COUNT(DISTINCT SFOSB) FROM OSB"), 0);
        // The second run did not add the 'S' country row a second time.
        QCOMPARE(count(*s, "SELECT COUNT(*) FROM DRZ WHERE SFDRZ = 'S'"), 1);
    }

    // Texts that a bulk insert must store exactly as given (PostgreSQL receives them
    // inside array literals, SQLite as bound values).
    void bulkInsertKeepsTexts_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("text");
        const QStringList texts = {QStringLiteral("O'Brien"),       QStringLiteral("a\\b"),
                                   QStringLiteral("\"navedek\""),   QStringLiteral("{x,y}"),
                                   QStringLiteral("NULL"),          QStringLiteral(" presledek "),
                                   QStringLiteral("Šuštaršič, Žiga"), QStringLiteral("a'\\\"b")};
        for (const QString& b : testdb::backends())
            for (const QString& t : texts)
                QTest::newRow(qPrintable(b + u' ' + t)) << b << t;
    }
    void bulkInsertKeepsTexts()
    {
        QFETCH(QString, backend);
        QFETCH(QString, text);
        if (!testdb::requireBackend(backend))
            return;
        auto s = testdb::open(backend);
        // The rows are committed before they are read back, so the check sees what was stored and
        // not an uncommitted buffer.
        db::Transaction unit(*s);
        db::BulkInsert ins(*s, "REK2_SIF", {"SSF", "SIF", "NZV", "AKT"});
        // QString() is a null string and must arrive as SQL NULL, here in AKT of row 1 and NZV of
        // row 2.
        ins.add({QStringLiteral("T"), QStringLiteral("1"), text, QString()});
        ins.add({QStringLiteral("T"), QStringLiteral("2"), QString(), QStringLiteral("D")});
        // flush sends the buffered rows; commit follows so both rows are stored together.
        ins.flush();
        unit.commit();
        QCOMPARE(value(*s, "SELECT NZV FROM REK2_SIF WHERE SIF = '1'").toString(), text);
        QCOMPARE(count(*s, "SELECT COUNT(*) FROM REK2_SIF WHERE NZV IS NULL AND SIF = '2'"), 1);
        QCOMPARE(count(*s, "SELECT COUNT(*) FROM REK2_SIF WHERE AKT IS NULL AND SIF = '1'"), 1);
    }

    // Runs only on SQLite; the checks are about argument validation, not a backend's SQL.
    void bulkInsertRejectsUnknownColumnsAndShortRows()
    {
        auto s = testdb::open("sqlite");
        db::Transaction unit(*s);
        // Each bad use throws Error: an unknown column, an unknown table, and a row with fewer
        // values than columns.
        QVERIFY_THROWS_EXCEPTION(Error, db::BulkInsert(*s, "REK2_SIF", {"SSF", "NOSUCH"}));
        QVERIFY_THROWS_EXCEPTION(Error, db::BulkInsert(*s, "NOSUCH", {"A"}));
        db::BulkInsert ins(*s, "REK2_SIF", {"SSF", "SIF"});
        QVERIFY_THROWS_EXCEPTION(Error, ins.add({QStringLiteral("T")}));
    }

    void taxNumbersCarryAValidCheckDigit_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("expected");
        // 1234567: 1*8+2*7+3*6+4*5+5*4+6*3+7*2 = 112, 112 mod 11 = 2, check 9.
        QTest::newRow("valid start") << 1234567 << "12345679";
        // 1000000: 8 mod 11 = 8, check 3.
        QTest::newRow("smallest") << 1000000 << "10000003";
        // 1000003: 8+6 = 14, mod 11 = 3, check 8; 1000002: 8+4 = 12 -> 1 is skipped.
        QTest::newRow("remainder 1 skipped") << 1000002 << "10000038";
    }
    void taxNumbersCarryAValidCheckDigit()
    {
        QFETCH(int, start);
        QFETCH(QString, expected);
        int next = 0;
        // taxNumber also writes through the pointer the start value for the next call.
        QCOMPARE(devdata::DemoData::taxNumber(start, &next), expected);
        // The next start is the returned number's first seven digits plus one; for the skipped row
        // 10000038 gives 1000004.
        QCOMPARE(next, expected.left(7).toInt() + 1);
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestDemoData)
#include "tst_demodata.moc"
