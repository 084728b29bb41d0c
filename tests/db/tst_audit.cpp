// The audit trail: a clerk's day leaves one entry per action with who and what, a rolled-back
// change leaves none, and `rek2cli audit --verify` names an entry changed, removed or put in
// out of order with plain SQL.
#include "HostFixture.h"
#include "MockClock.h"
#include "TestDatabases.h"
#include "base/Error.h"
#include "base/MessageService.h"
#include "check/ReturnCheck.h"
#include "collect/CollectionService.h"
#include "collect/SummaryRebuild.h"
#include "context/RekContext.h"
#include "db/AuditTrail.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "db/Schema.h"
#include "edit/AnalyticEditing.h"
#include "filing/XmlGeneration.h"
#include "history/HistoryService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace rek2;

namespace {

// Checks the audit trail end to end on every backend that testdb lists. A Firm prepares a database
// the way init does. The tests then drive the collection, editing, filing, history and check
// services so that they write entries. auditCli runs the rek2cli executable as a separate process
// to list or verify those entries, and its exit code and both output streams come back in a Run,
// whose code stays -1 unless the process exited normally. The day test parses the JSON listing.
// The rollback test compares row counts around a unit that is never committed. The tampering test
// changes rows with plain SQL after a clean verify and expects exit code 4.
struct Run {
    int code = -1;
    QString out;
    QString err;
};

// The database name, user and password come first, then "audit", then the caller's arguments, so
// each call lists or verifies the trail of that one database.
Run auditCli(const testdb::Database& d, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // REK2_FAULT is removed from the inherited environment so that whatever it does in the test
    // process does not carry over to the child run.
    env.remove(QStringLiteral("REK2_FAULT"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(REK2CLI_PATH), QStringList{d.name, d.user, d.password, QStringLiteral("audit")} + args);
    // The wait is two minutes; a process still running then is killed, and its crash exit status
    // turns into code -1 below.
    if (!p.waitForFinished(120000))
        p.kill();
    // A crashed or killed run reports -1 rather than an exit code, so comparisons with 0 or 4 fail
    // instead of matching a stale value.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// A database set up as `rek2cli init` sets it up, and a session on it.
struct Firm {
    testdb::Database d;
    db::Session session;
    // Returns false when requireBackend rejects the backend, and the test then returns early.
    // Otherwise it creates a new database, logs on, and creates the missing schema, which writes
    // the INIT entry that the later counts include.
    bool open(const QString& backend)
    {
        if (!testdb::requireBackend(backend))
            return false;
        d = testdb::create(backend);
        session.setLogonData(d.name, d.user, d.password);
        session.logon(true);
        db::Schema::createMissing(session, true);
        return true;
    }
    qint64 scalar(const QString& sql)
    {
        db::Query q(session);
        q.setSql(sql);
        q.execute();
        // Gives the first column of the first row, rounded, or -1 when there is no row, so an id
        // lookup that finds nothing shows up as -1.
        return q.next() ? qRound64(q.value(0).toDouble()) : -1;
    }
    // Entries appended by themselves, each in a unit of its own.
    void appendEntries(int n)
    {
        // Each entry is committed in its own Transaction, because append needs an open unit.
        // Together with INIT, four calls leave five entries, and records runs from 1 to n.
        for (int i = 0; i < n; ++i) {
            db::Transaction unit(session);
            db::AuditEntry e;
            e.action = QStringLiteral("PREIZKUS");
            e.description = QStringLiteral("Vnos %1").arg(i);
            e.records = i + 1;
            db::AuditTrail::append(session, e);
            unit.commit();
        }
    }
};

} // namespace

// Each test's _data slot adds one row per backend, and the test body fetches the backend name from
// that row.
class TestAudit : public QObject {
    Q_OBJECT
private slots:
    // A clerk's day: collection, a line edited in the details dialog's way (a post in a unit),
    // a line deleted, the XML run, the EDP number, a cancellation and a setting of the check.
    // The listing names each action once, with the user and the ids it touched, and the
    // edited line's amount before and after; the chain is whole.
    void clerksDayIsListed_data() { testdb::addBackendRows(); }
    void clerksDayIsListed()
    {
        QFETCH(QString, backend);
        Firm f;
        if (!f.open(backend))
            return;
        // The mocked clock fixes the current date, so the collected day is always five days before
        // it and the test does not depend on the real calendar.
        const test::MockClock clock{QDate(2025, 3, 14)};
        const QDate day = Clock::currentDate().addDays(-5);
        QTemporaryDir dir;
        RecordingMessages messages;
        RekContext ctx(f.session, messages);
        Settings& s = ctx.settings;
        // The issuer data, start date and paths are what the XML run needs. Only the output
        // directory is created here.
        s.danZacetka = "01.07.2008";
        s.nazivIzp = "Borzna hiša d.d.";
        s.naslovIzp = "Čopova 1, Ljubljana";
        s.dvsIzp = "12345678";
        s.odgovOsb = "Ana Kovač";
        s.vplPodrcn = "SI56 0110 0000 1234 567";
        s.xmlPath = dir.path() + "/out/";
        s.xmlArhiv = dir.path() + "/arhiv/";
        QDir().mkpath(s.xmlPath);
        HostFixture host(f.session);
        host.addRates();
        host.addPerson(10, "Janez", "Novak", "11111111");
        host.addPerson(11, "Mojca", "Kovač", "22222222");
        host.addPerson(12, "Peter", "Zupan", "33333333");
        host.addSecurity(1, "KRKG", 2);
        host.addCoupon(100, 1, 7, "D", 2.0);
        // There are three payouts on the same day, one per person, so the collection reports three
        // records and each DVS finds exactly one analytic line.
        host.addPayout(1, 10, 100, 1, day, 100, 50, day);
        host.addPayout(2, 11, 100, 1, day, 10, 5, day);
        host.addPayout(3, 12, 100, 1, day, 20, 10, day);

        try {
            CollectionService::collect(ctx, day, day);
            // The ids are taken after collection, by DVS, because the collection assigns them. The
            // first line is edited and the third is deleted.
            const qint64 edited = f.scalar("select ID_REK2_ANAL from REK2_ANAL where DVS = '11111111'");
            const qint64 deleted = f.scalar("select ID_REK2_ANAL from REK2_ANAL where DVS = '33333333'");
            {
                // This edits the line the way the details dialog does: it opens by id, edits and
                // posts inside a unit, then commits. The listing expects a single UREJANJE entry
                // holding only the changed BRUTO field.
                db::Dataset line(f.session, QStringLiteral("odsNabor"));
                line.setSql("select A.*, A.ROWID FROM REK2_ANAL A WHERE A.ID_REK2_ANAL = :ID");
                line.setVariable("ID", double(edited));
                line.setUpdateTable("REK2_ANAL");
                line.open();
                db::Transaction unit(f.session);
                line.edit();
                line.setValue("BRUTO", 250.0);
                line.post();
                unit.commit();
            }
            QCOMPARE(edit::AnalyticEditing::deleteAnalytic(ctx, deleted).outcome, edit::AnalyticEditing::DeleteOutcome::Deleted);
            // Rebuilding the period must give exactly one summary, whose id the XML, EDP and
            // cancellation steps all use.
            const QList<qint64> ids = SummaryRebuild::rebuildPeriod(ctx, day, day, {});
            QCOMPARE(ids.size(), 1);
            // The edited amount no longer matches its tax: written on the clerk's consent.
            const XmlRunResult xml = XmlGeneration::run(ctx, day, day, ids, FilingConsent{true, {}});
            QCOMPARE(xml.filed, ids);
            HistoryService history(ctx);
            QVERIFY(history.enterEdp(ids.first(), "EDP-12345678-0001").ok());
            // A cancellation copy creates a new summary. Its id is what the STORNO entry must
            // carry in zbirni, next to the original in oddani.
            const CopyResult storno = history.copy(ids.first(), CopyKind::Cancellation);
            QVERIFY(storno.summaryId > 0);
            // Changing the check setting to 45 days must add a PARAMETRI entry whose details hold
            // 45 as the new value.
            check::ReturnCheck::setEdpDays(ctx, 45);

            const Run listed = auditCli(f.d, {"--format", "json"});
            QVERIFY2(listed.code == 0, qPrintable(listed.err));
            QHash<QString, QJsonObject> byAction;
            QStringList actions;
            // Every entry must carry the database user, a non-empty OS user and computer, and a
            // time to the second. byAction keeps the last entry per action, which is enough
            // because the next loop allows each action only once.
            for (const QJsonValue& v : QJsonDocument::fromJson(listed.out.toUtf8()).array()) {
                const QJsonObject e = v.toObject();
                actions << e.value("akcija").toString();
                byAction.insert(e.value("akcija").toString(), e);
                QCOMPARE(e.value("uporabnik_baze").toString(), f.d.user);
                QVERIFY(!e.value("uporabnik").toString().isEmpty() && !e.value("računalnik").toString().isEmpty());
                QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(e.value("čas").toString()).hasMatch());
            }
            // INIT comes from schema creation in open; the others come from the steps above, in
            // the order they ran.
            for (const char* action : {"INIT", "PRENOS", "UREJANJE", "BRISANJE", "XML", "EDP", "STORNO", "PARAMETRI"})
                QVERIFY2(actions.count(action) == 1, qPrintable(action + (": " + actions.join(' '))));

            const QJsonObject collected = byAction["PRENOS"];
            QCOMPARE(collected.value("od").toString(), day.toString(Qt::ISODate));
            QCOMPARE(collected.value("zapisov").toInteger(), 3);
            const QJsonObject edit = byAction["UREJANJE"];
            QCOMPARE(edit.value("analitika").toInteger(), edited);
            const QJsonObject fields =
                QJsonDocument::fromJson(edit.value("podrobnosti").toString().toUtf8()).object().value("polja").toObject();
            QCOMPARE(fields.keys(), QStringList{"BRUTO"});
            // Old and new values are compared as strings, so 200 and 250 must be written without
            // decimals.
            QCOMPARE(fields["BRUTO"].toObject().value("staro").toString(), QStringLiteral("200"));
            QCOMPARE(fields["BRUTO"].toObject().value("novo").toString(), QStringLiteral("250"));
            const QJsonObject removed = byAction["BRISANJE"];
            QCOMPARE(removed.value("analitika").toInteger(), deleted);
            QVERIFY2(removed.value("podrobnosti").toString().contains("\"DVS\":{\"staro\":\"33333333\"}"),
                     qPrintable(removed.value("podrobnosti").toString()));
            const QJsonObject filed = byAction["XML"];
            QCOMPARE(filed.value("oddani").toInteger(), ids.first());
            QVERIFY2(filed.value("podrobnosti").toString().contains(xml.files.first()), qPrintable(filed.value("podrobnosti").toString()));
            QVERIFY2(filed.value("opis").toString().contains("potrjeno"), qPrintable(filed.value("opis").toString()));
            QCOMPARE(byAction["EDP"].value("oddani").toInteger(), ids.first());
            QCOMPARE(byAction["STORNO"].value("oddani").toInteger(), ids.first());
            QCOMPARE(byAction["STORNO"].value("zbirni").toInteger(), storno.summaryId);
            QVERIFY(byAction["PARAMETRI"].value("podrobnosti").toString().contains("\"novo\":\"45\""));

            // Selected by an id it touched: the entries without ids (the collection) are left out.
            const Run byId = auditCli(f.d, {"--id", QString::number(storno.summaryId)});
            QCOMPARE(byId.code, 0);
            // Without --format the listing is tab separated. STORNO touches the new summary id,
            // and PRENOS has no ids, so it must be absent.
            QVERIFY2(byId.out.contains("\tSTORNO\t") && !byId.out.contains("\tPRENOS\t"), qPrintable(byId.out));
        } catch (const Error& e) {
            QFAIL(qPrintable(e.message()));
        }
        // Verification runs over the whole chain after every step, and exit code 0 means no entry
        // was found changed, missing or out of order.
        const Run verified = auditCli(f.d, {"--verify"});
        QVERIFY2(verified.code == 0, qPrintable(verified.err));
    }

    // A unit rolled back takes its entry with it, and an entry is never written outside a unit.
    void rollbackLeavesNoEntry_data() { testdb::addBackendRows(); }
    void rollbackLeavesNoEntry()
    {
        QFETCH(QString, backend);
        Firm f;
        if (!f.open(backend))
            return;
        // The count is taken after open, so it already includes INIT.
        const qint64 before = f.scalar("select count(*) from REK2_REVIZIJA");
        {
            // This unit is never committed. The test expects leaving the scope to roll back both
            // the REK2_SIF row and the audit entry together.
            db::Transaction unit(f.session);
            f.session.execute("INSERT INTO REK2_SIF (SSF, NZV, AKT) VALUES ('KONTR_EDP', '7', 'D')");
            db::AuditEntry e;
            e.action = QStringLiteral("PARAMETRI");
            db::AuditTrail::append(f.session, e);
        }
        QCOMPARE(f.scalar("select count(*) from REK2_REVIZIJA"), before);
        // REK2_SIF is expected empty after schema creation, so 0 shows that the insert was undone
        // too.
        QCOMPARE(f.scalar("select count(*) from REK2_SIF"), 0);
        // Appending an empty entry with no open unit must throw Error and must not leave a row
        // behind.
        QVERIFY_THROWS_EXCEPTION(Error, db::AuditTrail::append(f.session, db::AuditEntry{}));
        QCOMPARE(f.scalar("select count(*) from REK2_REVIZIJA"), before);
    }

    // Plain SQL on the trail: the walk names the first entry it finds wrong, exit 4.
    void tamperingIsFound_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("named");   // the id printed
        QTest::addColumn<QString>("problem"); // in the message
        // This copies entry 2 under ID 2.5, with ZAPISOV set to 7 and its stored hashes kept, so
        // it sits between 2 and 3 carrying a copied link.
        const QString copyOfSecond = "INSERT INTO REK2_REVIZIJA (ID, CAS, UPORABNIK_BAZE, UPORABNIK, RACUNALNIK, PROGRAM, "
                                     "AKCIJA, OPIS, ZAPISOV, PREJ_HASH, HASH) SELECT 2.5, CAS, UPORABNIK_BAZE, UPORABNIK, "
                                     "RACUNALNIK, PROGRAM, AKCIJA, OPIS, 7, PREJ_HASH, HASH FROM REK2_REVIZIJA WHERE ID = 2";
        for (const QString& b : testdb::backends()) {
            QTest::newRow(qPrintable(b + " changed")) << b << "UPDATE REK2_REVIZIJA SET ZAPISOV = 99 WHERE ID = 3" << "3"
                                                      << "vnos 3 je spremenjen";
            // Once entry 3 is removed, the problem shows at entry 4, whose predecessor is gone, so
            // 4 is the id printed.
            QTest::newRow(qPrintable(b + " removed")) << b << "DELETE FROM REK2_REVIZIJA WHERE ID = 3" << "4"
                                                      << "pred vnosom 4 manjka vnos 3";
            QTest::newRow(qPrintable(b + " inserted out of order")) << b << copyOfSecond << "2.5"
                                                                    << "vnos 2.5 je vstavljen izven vrstnega reda";
        }
    }
    void tamperingIsFound()
    {
        QFETCH(QString, backend);
        QFETCH(QString, sql);
        QFETCH(QString, named);
        QFETCH(QString, problem);
        Firm f;
        if (!f.open(backend))
            return;
        // Four appended entries plus INIT make five, and the clean verify prints 5 as its first
        // tab-separated field.
        f.appendEntries(4);
        const Run whole = auditCli(f.d, {"--verify"});
        QVERIFY2(whole.code == 0, qPrintable(whole.err));
        QVERIFY2(whole.out.startsWith("5\t"), qPrintable(whole.out));

        // The change goes straight through QSqlQuery on the session's database, bypassing
        // AuditTrail, the way hand-written SQL would.
        QSqlQuery plain(f.session.database());
        QVERIFY2(plain.exec(sql), qPrintable(plain.lastError().text()));
        const Run found = auditCli(f.d, {"--verify"});
        QCOMPARE(found.code, 4);
        // Standard output must be exactly the id followed by a newline, and the message about the
        // problem goes to standard error.
        QCOMPARE(found.out, named + "\n");
        QVERIFY2(found.err.contains(problem), qPrintable(found.err));
    }
};

// The test runs without a GUI application, since only the database and a child process are
// involved.
QTEST_GUILESS_MAIN(TestAudit)
#include "tst_audit.moc"
