#include "TestDatabases.h"
#include "base/Error.h"
#include "db/BulkInsert.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "db/Schema.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include "db/Transaction.h"

#include <QtTest>

using namespace rek2;
using namespace rek2::db;

class TestSession : public QObject {
    Q_OBJECT
private slots:
    void missingSqliteFileIsAFailedLogon()
    {
        QTemporaryDir dir;
        Session s;
        s.setLogonData(dir.filePath("nothing.db"), "u", "p");
        QVERIFY_THROWS_EXCEPTION(Error, s.logon());
        QVERIFY(!QFile::exists(dir.filePath("nothing.db")));
        s.logon(true); // init may create it
        QVERIFY(s.connected());
    }

    void commitAndRollback_data() { testdb::addBackendRows(); }
    void commitAndRollback()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        const testdb::LooseUnits loose; // the session's own transaction calls, without a unit
        auto s = testdb::open(backend);
        s->setTransaction();
        s->execute("INSERT INTO REK2_SIF (SSF, NZV) VALUES ('A', 'x')");
        s->rollback();
        s->setTransaction();
        s->execute("INSERT INTO REK2_SIF (SSF, NZV) VALUES ('B', 'y')");
        QVERIFY(s->inTransaction());
        s->commit();
        QVERIFY(!s->inTransaction());
        Query q(*s);
        q.setSql("select SSF from REK2_SIF");
        q.execute();
        QStringList got;
        while (q.next())
            got << q.value("ssf").toString();
        QCOMPARE(got, QStringList{"B"});
    }

    void failedStatementLeavesNothing_data() { testdb::addBackendRows(); }
    void failedStatementLeavesNothing()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        const testdb::LooseUnits loose; // the session's own transaction calls, without a unit
        auto s = testdb::open(backend);
        s->setTransaction();
        try {
            s->execute("INSERT INTO REK2_SIF (SSF) VALUES ('A')");
            s->execute("INSERT INTO NO_SUCH_TABLE VALUES (1)");
            QFAIL("expected an error");
        } catch (const Error& e) {
            QVERIFY(!e.message().isEmpty());
            s->rollback();
        }
        QCOMPARE(testdb::write(*s, "DELETE FROM REK2_SIF"), 0);
    }

    // A statement with values is prepared once and run again with new ones: each run reads
    // the rows of its own values, also with the same text run while it is open, after a
    // failed run, after a rollback and on a new connection (one opened on the old connection
    // and closed on the new one is not run again).
    void preparedStatementRunsAgainWithNewValues_data() { testdb::addBackendRows(); }
    void preparedStatementRunsAgainWithNewValues()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        const testdb::LooseUnits loose; // the session's own transaction calls, without a unit
        auto s = testdb::open(backend);
        const QString insert = "INSERT INTO REK2_ZBIR (ID_REK2_ZBIR, SFVP) VALUES (:ID, :SFVP)";
        const auto add = [&](int id) { s->execute(insert, {{"ID", id}, {"SFVP", QString("VP%1").arg(id)}}); };
        const QString select = "select SFVP from REK2_ZBIR where ID_REK2_ZBIR >= :ID ORDER BY ID_REK2_ZBIR";
        const auto read = [&](int from) {
            Query q(*s);
            q.setSql(select);
            q.setVariable("ID", from);
            q.execute();
            QStringList got;
            while (q.next())
                got << q.value(0).toString();
            return got;
        };
        for (int id = 1; id <= 3; ++id)
            add(id);
        QCOMPARE(read(2), (QStringList{"VP2", "VP3"}));
        QCOMPARE(read(3), QStringList{"VP3"});

        // The same text again while the first is still open: a preparation of its own.
        Query a(*s), b(*s);
        a.setSql(select);
        a.setVariable("ID", 1);
        a.execute();
        QVERIFY(a.next());
        QCOMPARE(a.value(0).toString(), "VP1");
        b.setSql(select);
        b.setVariable("ID", 3);
        b.execute();
        QVERIFY(b.next());
        QCOMPARE(b.value(0).toString(), "VP3");
        QVERIFY(!b.next());
        a.close();
        b.close();
        QCOMPARE(read(2), (QStringList{"VP2", "VP3"}));

        s->setTransaction();
        QVERIFY_THROWS_EXCEPTION(Error, add(2)); // the id is taken
        s->rollback();
        add(4);
        s->setTransaction();
        add(5);
        s->rollback();
        QCOMPARE(read(4), QStringList{"VP4"});

        // A query still open when the connection is replaced is not kept for the new one.
        Query stale(*s);
        stale.setSql(select);
        stale.setVariable("ID", 1);
        stale.execute();
        s->logoff();
        s->logon();
        stale.close();
        QCOMPARE(read(1), (QStringList{"VP1", "VP2", "VP3", "VP4"}));
    }

    void unitOfWorkJoinsPostsAndRollsBackUnlessCommitted_data() { testdb::addBackendRows(); }
    void unitOfWorkJoinsPostsAndRollsBackUnlessCommitted()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        auto s = testdb::open(backend);
        Dataset ds(*s, "odsSif");
        ds.setSql("select S.*, S.ROWID from REK2_SIF S");
        ds.setUpdateTable("REK2_SIF");
        ds.open();
        auto add = [&](const char* ssf) {
            ds.insert();
            ds.setValue("SSF", ssf);
            ds.post();
        };
        auto count = [&] {
            Query q(*s);
            q.setSql("select count(*) from REK2_SIF");
            q.execute();
            q.next();
            return q.value(0).toInt();
        };
        {
            // Left uncommitted: posts, deletes, commits of inner code and inner scopes all undone.
            db::Transaction unit(*s);
            add("A");
            add("B");
            s->commit();
            {
                db::Transaction inner(*s);
                ds.deleteRow();
                inner.commit();
            }
            QVERIFY(s->inTransaction());
        }
        QVERIFY(!s->inTransaction());
        QCOMPARE(count(), 0);
        {
            db::Transaction unit(*s);
            add("A");
            add("B");
            unit.commit();
        }
        QCOMPARE(count(), 2);
        // An inner scope that fails undoes the whole unit; the outer commit says so.
        try {
            db::Transaction unit(*s);
            add("C");
            {
                db::Transaction inner(*s);
                add("D");
            }
            unit.commit();
            QFAIL("the outer commit must not pass");
        } catch (const Error&) {
        }
        QVERIFY(!s->inTransaction());
        QCOMPARE(count(), 2);
        // Outside any unit a post still commits at once.
        add("E");
        QVERIFY(!s->inTransaction());
        QCOMPARE(count(), 3);
    }

    void datasetPostAndDeleteCommitAtOnce_data() { testdb::addBackendRows(); }
    void datasetPostAndDeleteCommitAtOnce()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        auto s = testdb::open(backend);
        Dataset ds(*s, "odsSif");
        ds.setSql("select S.*, S.ROWID from REK2_SIF S");
        ds.setUpdateTable("REK2_SIF");
        ds.open();
        QCOMPARE(ds.recordCount(), 0);
        s->setTransaction();
        ds.insert();
        ds.setValue("SSF", "TIPBAZE");
        ds.setValue("KRT", "ORACLE");
        ds.setValue("NZV", ""); // an empty text is stored as NULL
        ds.post();
        QVERIFY(!s->inTransaction()); // the post committed
        ds.edit();
        ds.setValue("KRT", "DB2");
        ds.post();
        ds.close();
        ds.open();
        QCOMPARE(ds.recordCount(), 1);
        QCOMPARE(ds.asString("krt"), QString("DB2"));
        QVERIFY(ds.value("NZV").isNull());
        QVERIFY(ds.locate("ssf", "tipbaze", true));
        QVERIFY(!ds.locate("ssf", "tipbaze", false));
        ds.first();
        ds.deleteRow();
        QCOMPARE(ds.recordCount(), 0);
        Query q(*s);
        q.setSql("select count(*) as N from REK2_SIF");
        q.execute();
        QVERIFY(q.next());
        QCOMPARE(q.value("N").toInt(), 0);
    }

    // A change of a table outside a unit of work is refused before it runs in the test builds
    // (ctest sets REK2_STRICT_UNITS=1), whichever way it is sent; reads, and the same change
    // inside a unit, run. Posts and deletions of a dataset are units of their own.
    void writeOutsideAUnitIsRefused_data() { testdb::addBackendRows(); }
    void writeOutsideAUnitIsRefused()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        QVERIFY(Session::strictUnits());
        auto s = testdb::open(backend);
        for (const char* sql : {"INSERT INTO REK2_SIF (SSF, NZV) VALUES ('A', 'x')",
                                "  -- a comment first\n update REK2_SIF set NZV = 'y'", "delete from REK2_SIF",
                                "MERGE INTO REK2_SIF USING DUAL ON (1 = 1) WHEN MATCHED THEN UPDATE SET NZV = 'z'"}) {
            try {
                s->execute(QString::fromUtf8(sql));
                QFAIL(sql);
            } catch (const Error& e) {
                QVERIFY2(e.message().contains("db::Transaction"), qPrintable(e.message()));
            }
        }
        QVERIFY_THROWS_EXCEPTION(Error, BulkInsert(*s, "REK2_SIF", {"SSF"}));
        QCOMPARE(s->execute("select count(*) from REK2_SIF"), 0); // a read runs
        {
            Transaction unit(*s);
            testdb::write(*s, "INSERT INTO REK2_SIF (SSF, NZV) VALUES ('A', 'x')");
            unit.commit();
        }
        Dataset ds(*s, "odsSif");
        ds.setSql("select S.*, S.ROWID from REK2_SIF S");
        ds.setUpdateTable("REK2_SIF");
        ds.open();
        ds.edit();
        ds.setValue("NZV", "y");
        ds.post();
        QVERIFY(!s->inTransaction());
        ds.close();
        ds.open();
        QCOMPARE(ds.asString("NZV"), QString("y"));
    }

    // A long statement lets the window repaint while it runs; its rows, its errors and the
    // unit of work are those of the ordinary path, also with a forward query still open.
    void longStatementPumpsAndKeepsItsResult_data() { testdb::addBackendRows(); }
    void longStatementPumpsAndKeepsItsResult()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        auto s = testdb::open(backend, false, false);
        int pumped = 0;
        s->setProgressPump([&] { ++pumped; }, 0);
        s->execute("CREATE TABLE T (N INTEGER NOT NULL)");
        s->execute("CREATE UNIQUE INDEX T_N ON T (N)");
        const QString fill = backend == "sqlite"
                                 ? "INSERT INTO T (N) WITH RECURSIVE C(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM C "
                                   "WHERE X < 200000) SELECT X FROM C"
                                 : "INSERT INTO T (N) SELECT generate_series(1, 200000)";
        {
            Transaction t(*s);
            QCOMPARE(s->execute(fill), 200000);
            t.commit();
        }
        QVERIFY(pumped > 0);
        // A statement kept prepared with rows left unread does not keep the next long one from
        // letting the window repaint.
        {
            Query probe(*s);
            probe.setSql("SELECT N FROM T WHERE N >= :N");
            probe.setVariable("N", 5);
            probe.execute();
            QVERIFY(probe.next()); // the rest is not read
        }
        pumped = 0;
        QCOMPARE(testdb::write(*s, "UPDATE T SET N = N WHERE N > 0"), 200000);
        QVERIFY(pumped > 0);

        {
            Transaction t(*s);
            QCOMPARE(testdb::write(*s, "UPDATE T SET N = N + 1000000 WHERE N <= 10"), 10);
            try {
                testdb::write(*s, "UPDATE T SET N = 20 WHERE N = 21");
                QFAIL("a duplicate key was accepted");
            } catch (const Error& e) {
                QVERIFY2(e.message().contains(QRegularExpression("unique|duplicate", QRegularExpression::CaseInsensitiveOption)),
                         qPrintable(e.message()));
            }
        }
        Query count(*s);
        count.setSql("SELECT count(*), max(N) FROM T");
        count.execute();
        QVERIFY(count.next());
        QCOMPARE(count.value(0).toInt(), 200000);
        QCOMPARE(count.value(1).toInt(), 200000);
        count.close();

        Query reading(*s);
        reading.setSql("SELECT N FROM T ORDER BY N");
        reading.execute();
        QVERIFY(reading.next());
        QCOMPARE(testdb::write(*s, "DELETE FROM T WHERE N > 199990"), 10);
        reading.close();
        s->setProgressPump({});
        QCOMPARE(testdb::write(*s, "DELETE FROM T WHERE N > 199980"), 10);
    }

    void dateBindsCarryWholeDays_data() { testdb::addBackendRows(); }
    void dateBindsCarryWholeDays()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        auto s = testdb::open(backend);
        testdb::write(*s, "INSERT INTO REK2_ANAL (ID_REK2_ANAL, DATUM_IZP_DIV) VALUES (1, :D)",
                   {{"D", QDateTime(QDate(2024, 3, 15), QTime(0, 0))}});
        Query q(*s);
        q.setSql("select ID_REK2_ANAL, DATUM_IZP_DIV from REK2_ANAL where DATUM_IZP_DIV >= :DatumOd and DATUM_IZP_DIV <= :DATUMDO");
        q.setVariable("DATUMOD", QDate(2024, 3, 15));
        q.setVariable("datumdo", QDate(2024, 3, 15));
        q.execute();
        QVERIFY(q.next());
        QCOMPARE(q.value("DATUM_IZP_DIV").toDateTime(), QDateTime(QDate(2024, 3, 15), QTime(0, 0)));
    }

    void workingTablesHaveTheirColumnsInOrder_data() { testdb::addBackendRows(); }
    void workingTablesHaveTheirColumnsInOrder()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        auto s = testdb::open(backend);
        for (const TableDef& t : Schema::workingTables()) {
            const QSqlRecord rec = s->database().record(backend == "postgres" ? t.name.toLower() : t.name);
            QCOMPARE(rec.count(), t.columns.size());
            for (int i = 0; i < rec.count(); ++i)
                QCOMPARE(rec.fieldName(i).toUpper(), t.columns[i].name);
        }
        QCOMPARE(Schema::table("REK2_ZBIR")->columns.size(), 30);
        QCOMPARE(Schema::table("REK2_ZBIR_HST")->columns.size(), 33);
        QCOMPARE(Schema::table("REK2_ANAL")->columns.size(), 23);
    }

    // "init" creates exactly what is missing: a schema whose tables were dropped while its
    // sequences stayed is completed, sequences keep counting, and a run with nothing
    // missing changes nothing.
    void initCreatesExactlyWhatIsMissing_data() { testdb::addBackendRows(); }
    void initCreatesExactlyWhatIsMissing()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        auto s = testdb::open(backend, false, false);
        try {
            checkInit(*s, backend);
        } catch (const Error& e) {
            QFAIL(qPrintable(e.message()));
        }
    }

private:
    void checkInit(Session& session, const QString& backend)
    {
        Session* s = &session;
        auto nextAnalId = [&] {
            Query q(*s);
            q.setSql("select ID_REK2_ANAL_SEQ.NEXTVAL AS NewId from dual");
            q.execute();
            return q.next() ? q.value(0).toLongLong() : -1;
        };
        auto creates = [](const QStringList& statements, const QString& what) {
            return statements.filter(QRegularExpression("^" + what + "\\b")).size();
        };

        const QStringList first = Schema::createMissing(*s, false);
        QCOMPARE(first, Schema::createStatements(*s, false));
        QCOMPARE(Schema::createMissing(*s, false), QStringList());
        const qint64 before = nextAnalId();
        QVERIFY(before > 0);

        for (const TableDef& t : Schema::workingTables())
            QVERIFY(QSqlQuery(s->database()).exec("DROP TABLE " + t.name));
        const QStringList second = Schema::createMissing(*s, false);
        QCOMPARE(creates(second, "CREATE TABLE"), int(Schema::workingTables().size()));
        QCOMPARE(creates(second, "CREATE SEQUENCE"), 0);
        QCOMPARE(creates(second, "INSERT INTO SEQUENCES"), 0);
        QVERIFY(Schema::exists(*s));
        QVERIFY(nextAnalId() > before);

        if (backend == "postgres")
            QVERIFY(QSqlQuery(s->database()).exec("DROP SEQUENCE ID_REK2_ZBIR_SEQ"));
        else
            testdb::write(*s, "DELETE FROM SEQUENCES WHERE NAME = 'ID_REK2_ZBIR_SEQ'");
        const QStringList third = Schema::createMissing(*s, false);
        QCOMPARE(third.size(), 1);
        QVERIFY(third.first().contains("ID_REK2_ZBIR_SEQ"));

        // The name index of the analytic records holds only records without a tax number; one
        // built over all records by an older version is dropped and built again.
        QVERIFY(QSqlQuery(s->database()).exec("DROP INDEX REK2_ANAL_NAZIV"));
        QVERIFY(QSqlQuery(s->database()).exec("CREATE INDEX REK2_ANAL_NAZIV ON REK2_ANAL (NAZIV, DATUM_IZP_DIV, SFKPN)"));
        const QStringList rebuilt = Schema::createMissing(*s, false);
        QCOMPARE(rebuilt.size(), 2);
        QCOMPARE(rebuilt.at(0), QStringLiteral("DROP INDEX REK2_ANAL_NAZIV"));
        QVERIFY(rebuilt.at(1).startsWith("CREATE INDEX REK2_ANAL_NAZIV ") && rebuilt.at(1).endsWith(" WHERE DVS IS NULL"));
        QCOMPARE(Schema::createMissing(*s, false), QStringList());

        // The host tables come on their own with --host, the working tables untouched.
        const QStringList host = Schema::createMissing(*s, true);
        QCOMPARE(creates(host, "CREATE TABLE"), int(Schema::hostTables().size()));
        QCOMPARE(host.filter("REK2_").size(), 0);
        QCOMPARE(Schema::createMissing(*s, true), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
