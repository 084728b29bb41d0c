#include "TestDatabases.h"
#include "base/Error.h"
#include "context/RekContext.h"
#include "collect/CollectionService.h"
#include "tab/CollectionTab.h"
#include "devdata/LoadGenerator.h"
#include "db/Query.h"
#include "db/Schema.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QSqlDriver>
#include <QThread>
#include <QtTest>

#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <latch>
#include <thread>

using namespace rek2;

// Collections that meet other work on one database: a collection that waits for the lock
// another connection holds, two workstations collecting the same day at once on a shared
// PostgreSQL server, and a collection whose connection is lost half-way.
//
// No step is ordered by the clock: a thread is known to wait when the server (or SQLite's busy
// handler) says so, and every wait for a state of another thread also ends when that thread
// ends, so a collection that never reaches the state fails the check instead of hanging.
namespace {

const QDate kDay(2024, 6, 14);
const QDate kEarlierDay(2024, 6, 13);
constexpr int kPersons = 150;

// A database filled with a generated payout day (and, with `earlier`, the day before it).
testdb::Database makeDatabase(bool earlier = false, const QString& backend = QStringLiteral("postgres"))
{
    const testdb::Database d = testdb::create(backend);
    db::Session s;
    s.setLogonData(d.name, d.user, d.password);
    s.logon();
    db::Schema::create(s, true);
    if (earlier)
        devdata::LoadGenerator(kPersons / 3, 7, kEarlierDay).run(s);
    devdata::LoadGenerator(kPersons, 1, kDay).run(s);
    return d;
}

// One workstation: its own session and context, made in the thread that uses them.
// The messages of a collection, with a look at each text of its status panel.
struct StepMessages : RecordingMessages {
    std::function<void(const QString&)> onPanel;
    void statusPanel(bool show, const QString& text) override
    {
        RecordingMessages::statusPanel(show, text);
        if (show && onPanel)
            onPanel(text);
    }
};

struct Workstation {
    explicit Workstation(testdb::Database d, QDate onDay = kDay) : db(std::move(d)), day(onDay) {}
    testdb::Database db;
    QDate day = kDay;
    // Runs after the context is set up, before the collection (hooks).
    std::function<void(RekContext&, db::Session&)> prepare;
    QString error;
    bool panelLeftVisible = false;

    void collect()
    {
        try {
            db::Session s;
            s.setLogonData(db.name, db.user, db.password);
            s.logon();
            StepMessages messages;
            RekContext ctx(s, messages);
            ctx.settings.danZacetka = QStringLiteral("01.07.2008");
            ctx.settings.rek5700NeRez = true;
            CollectionTab tab(ctx);
            tab.datumOd = day;
            tab.datumDo = day;
            if (prepare)
                prepare(ctx, s);
            try {
                tab.collect();
            } catch (const Error& e) {
                error = e.message();
            }
            panelLeftVisible = messages.panelVisible;
        } catch (const std::exception& e) {
            error = QStringLiteral("setup: ") + QString::fromUtf8(e.what());
        }
    }
};

// What a collection leaves, independent of the ids the sequences handed out.
QString outcome(const testdb::Database& d)
{
    db::Session s;
    s.setLogonData(d.name, d.user, d.password);
    s.logon();
    auto value = [&](const char* sql) {
        db::Query q(s);
        q.setSql(QString::fromLatin1(sql));
        q.execute();
        const QString v = q.next() ? QString::number(q.value(0).toDouble(), 'f', 2) : QStringLiteral("?");
        q.close();
        return v;
    };
    QStringList parts;
    parts << QStringLiteral("links=") + value("SELECT COUNT(*) FROM REK2_DOG")
          << QStringLiteral("unlinked=") + value("SELECT COUNT(*) FROM REK2_DOG WHERE NVL(ID_REK2_ANAL, 0) = 0")
          << QStringLiteral("doubleLinks=")
                 + value("SELECT COUNT(*) FROM (SELECT ID_DOG FROM REK2_DOG GROUP BY ID_DOG, DAVCNI_ODTEGLJAJ HAVING COUNT(*) > 1) X")
          << QStringLiteral("records=") + value("SELECT COUNT(*) FROM REK2_ANAL")
          << QStringLiteral("linkedRecords=") + value("SELECT COUNT(DISTINCT ID_REK2_ANAL) FROM REK2_DOG")
          << QStringLiteral("gross=") + value("SELECT SUM(BRUTO) FROM REK2_ANAL")
          << QStringLiteral("summaries=") + value("SELECT COUNT(*) FROM REK2_ZBIR")
          << QStringLiteral("summaryLines=") + value("SELECT SUM(STZAP_REZ + STZAP_NEREZ) FROM REK2_ZBIR")
          << QStringLiteral("payable=") + value("SELECT SUM(SKUPAJ) FROM REK2_ZBIR");
    return parts.join(u' ');
}

// The rows themselves, ids included: "as before" means exactly these.
QString snapshot(const testdb::Database& d)
{
    db::Session s;
    s.setLogonData(d.name, d.user, d.password);
    s.logon();
    QStringList rows;
    for (const char* sql : {"SELECT ID_DOG, DAVCNI_ODTEGLJAJ, ID_REK2_ANAL, STATUS, XML_FILE FROM REK2_DOG ORDER BY 1, 2, 3",
                            "SELECT ID_REK2_ANAL, ID_REK2_ZBIR, DVS, BRUTO, DAV_ODT_PLC FROM REK2_ANAL ORDER BY 1",
                            "SELECT ID_REK2_ZBIR, SIF_VRSTE_DOH, SFKPN, SKUPAJ, STZAP_REZ FROM REK2_ZBIR ORDER BY 1"}) {
        db::Query q(s);
        q.setSql(QString::fromLatin1(sql));
        q.execute();
        while (q.next()) {
            QStringList cols;
            for (int i = 0; i < 5; ++i)
                cols << q.value(i).toString();
            rows << cols.join(u',');
        }
        q.close();
        rows << QStringLiteral("--");
    }
    return rows.join(u'\n');
}

// What one collection alone leaves on the same data.
QString referenceOutcome(bool earlier = false, const QString& backend = QStringLiteral("postgres"))
{
    const testdb::Database d = makeDatabase(earlier, backend);
    if (earlier) {
        Workstation first{d, kEarlierDay};
        first.collect();
        if (!first.error.isEmpty())
            qWarning() << first.error;
    }
    Workstation w{d};
    w.collect();
    if (!w.error.isEmpty())
        qWarning() << w.error;
    return outcome(d);
}

// Polls `holds` until it is true or, checked before the poll, `finished` was set: the thread
// that should reach the state has ended without it.
bool reaches(const std::function<bool()>& holds, const std::atomic<bool>& finished)
{
    for (;;) {
        const bool over = finished.load();
        if (holds())
            return true;
        if (over)
            return false;
        QThread::yieldCurrentThread();
    }
}

// A workstation's collection in a thread of its own. `finished` is set when the collection has
// returned; `afterwards` runs then, to release whoever waits for a step the collection skipped.
// The thread is joined when the object goes, also when a check fails half-way.
class CollectionThread {
public:
    explicit CollectionThread(Workstation& w, std::function<void()> afterwards = {})
        : m_thread([this, &w, afterwards = std::move(afterwards)] {
            w.collect();
            m_finished = true;
            if (afterwards)
                afterwards();
        })
    {
    }
    ~CollectionThread() { join(); }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    const std::atomic<bool>& finished() const { return m_finished; }

private:
    std::atomic<bool> m_finished{false};
    std::thread m_thread;
};

// A second connection that watches and ends the collector's server process.
class Monitor {
public:
    explicit Monitor(const testdb::Database& d)
    {
        m_s.setLogonData(d.name, d.user, d.password);
        m_s.logon();
    }
    db::Session& session() { return m_s; }

    // Counts rows about backend `pid` afresh: inside a transaction the server keeps showing the
    // activity it first read there, unless told to read it again.
    bool holds(const QString& sql, qint64 pid)
    {
        m_s.execute(QStringLiteral("SELECT pg_stat_clear_snapshot() AS C"));
        db::Query q(m_s);
        q.setSql(sql);
        q.setVariable(QStringLiteral("P"), pid);
        q.execute();
        const bool yes = q.next() && q.value(0).toInt() > 0;
        q.close();
        return yes;
    }
    // Backend `pid` waits for some lock.
    bool waitsForLock(qint64 pid)
    {
        return holds(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE pid = :P AND wait_event_type = 'Lock'"),
                     pid);
    }
    // Backend `pid` holds the collection's advisory lock.
    bool holdsCollectionLock(qint64 pid)
    {
        return holds(QStringLiteral("SELECT COUNT(*) FROM pg_locks WHERE pid = :P AND locktype = 'advisory' "
                                    "AND classid = 0 AND objid = 20252 AND objsubid = 1 AND granted"),
                     pid);
    }
    int count(const QString& sql)
    {
        db::Query q(m_s);
        q.setSql(sql);
        q.execute();
        const int n = q.next() ? q.value(0).toInt() : -1;
        q.close();
        return n;
    }
    void terminate(qint64 pid)
    {
        m_s.execute(QStringLiteral("SELECT pg_terminate_backend(:P) AS T"), {{QStringLiteral("P"), pid}});
        // pg_terminate_backend only signals; the process is gone once the server no longer lists it.
        const std::atomic<bool> never{false};
        reaches([&] { return !holds(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE pid = :P"), pid); },
                never);
    }

private:
    db::Session m_s;
};

qint64 backendPid(db::Session& s)
{
    db::Query q(s);
    q.setSql(QStringLiteral("SELECT pg_backend_pid() AS P"));
    q.execute();
    const qint64 pid = q.next() ? q.value(0).toLongLong() : 0;
    q.close();
    return pid;
}

// Calls `hook` once, when the collection's status panel reaches the summaries: after the
// collection's records were written and committed, before the summaries are built.
void onceRecordsWritten(RekContext& ctx, std::function<void()> hook)
{
    auto fired = std::make_shared<bool>(false);
    dynamic_cast<StepMessages&>(ctx.messages).onPanel = [fired, hook = std::move(hook)](const QString& text) {
        if (!*fired && text.contains(QStringLiteral("zbirni zapisi"))) {
            *fired = true;
            hook();
        }
    };
}

// SQLite's busy handler for a connection that finds the database write lock taken: the first
// time, it tells the test that the connection waits and holds it until the test says the lock is
// free; the statement is then tried again.
struct WriteLockWait {
    QSemaphore waiting;
    QSemaphore lockFreed;
    std::atomic<int> calls{0};

    static int onBusy(void* self, int)
    {
        auto* w = static_cast<WriteLockWait*>(self);
        if (w->calls++ == 0) {
            w->waiting.release();
            w->lockFreed.acquire();
        }
        return 1; // try again
    }
    void install(db::Session& s)
    {
        const QVariant handle = s.database().driver()->handle();
        sqlite3_busy_handler(*static_cast<sqlite3* const*>(handle.data()), &WriteLockWait::onBusy, this);
    }
};

} // namespace

class TestConcurrency : public QObject {
    Q_OBJECT
private slots:
    // Another connection holds the lock that serialises collections (on PostgreSQL the
    // collection's advisory lock, on SQLite the database write lock): the collection waits for
    // it, writes nothing meanwhile, and once the lock is free reports the day as it would alone.
    void collectionWaitsForTheLockAnotherConnectionHolds_data() { testdb::addBackendRows(); }
    void collectionWaitsForTheLockAnotherConnectionHolds()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        const bool pg = backend == QLatin1String("postgres");
        const QString expected = referenceOutcome(false, backend);
        const testdb::Database d = makeDatabase(false, backend);
        Monitor holder(d);
        if (pg)
            holder.session().execute(QStringLiteral("SELECT pg_advisory_lock(20252) AS L"));
        else
            holder.session().setTransaction(); // BEGIN IMMEDIATE: the write lock

        Workstation w{d};
        std::atomic<qint64> pid{0};
        std::atomic<bool> waitedForLock{false};
        QSemaphore started; // the collection's connection is known, or the collection ended
        WriteLockWait sqliteWait;
        w.prepare = [&](RekContext&, db::Session& s) {
            if (pg) {
                pid = backendPid(s);
                s.setLockWaitSink([&](const QString&, int seconds) { waitedForLock = waitedForLock || seconds >= 0; });
            } else {
                sqliteWait.install(s);
            }
            started.release();
        };
        CollectionThread t(w, [&] {
            started.release();
            sqliteWait.waiting.release();
        });
        bool lockHeld = true;
        const auto freeLock = [&] {
            if (!lockHeld)
                return;
            lockHeld = false;
            if (pg)
                holder.session().execute(QStringLiteral("SELECT pg_advisory_unlock(20252) AS L"));
            else
                holder.session().rollback();
            sqliteWait.lockFreed.release();
        };
        const auto cleanup = qScopeGuard(freeLock); // a failed check must not leave the thread waiting

        started.acquire();
        if (pg) {
            QVERIFY(pid != 0);
            QVERIFY2(reaches([&] { return waitedForLock.load(); }, t.finished()),
                     "the collection did not wait for the advisory lock");
        } else {
            sqliteWait.waiting.acquire();
            QVERIFY2(sqliteWait.calls > 0, "the collection did not wait for the write lock");
        }
        QVERIFY(!t.finished());
        QCOMPARE(holder.count(QStringLiteral("SELECT COUNT(*) FROM REK2_ANAL")), 0);
        QCOMPARE(holder.count(QStringLiteral("SELECT COUNT(*) FROM REK2_DOG")), 0);

        freeLock();
        t.join();
        QCOMPARE(w.error, QString());
        QCOMPARE(outcome(d), expected);
        QVERIFY(expected.contains(QStringLiteral(" unlinked=0.00 doubleLinks=0.00 ")));
    }

    // Two workstations collect the same day against one server; however their steps
    // interleave, every payout ends up reported once, as after one collection.
    void twoCollectionsOfTheSameDay_data()
    {
        QTest::addColumn<QString>("interleaving");
        QTest::newRow("same moment") << "same moment";
        QTest::newRow("second starts while the first builds its summaries") << "between";
    }
    void twoCollectionsOfTheSameDay()
    {
        QFETCH(QString, interleaving);
        if (!testdb::requireBackend(QStringLiteral("postgres")))
            return;
        const QString expected = referenceOutcome();
        const testdb::Database d = makeDatabase();
        Workstation a{d}, b{d};

        if (interleaving == QLatin1String("same moment")) {
            std::latch start(2);
            a.prepare = b.prepare = [&](RekContext&, db::Session&) { start.arrive_and_wait(); };
            CollectionThread ta(a), tb(b);
        } else {
            // A stops after its records are committed, still holding the collection lock; B
            // starts collecting the day meanwhile and must wait on the server for A's lock.
            std::atomic<qint64> aPid{0}, bPid{0};
            std::atomic<bool> aPausedInside{false};
            QSemaphore aPaused, aGoOn, bStarted;
            a.prepare = [&](RekContext& ctx, db::Session& s) {
                aPid = backendPid(s);
                onceRecordsWritten(ctx, [&] {
                    aPausedInside = true;
                    aPaused.release();
                    aGoOn.acquire();
                });
            };
            std::atomic<bool> bWaited{false};
            b.prepare = [&](RekContext&, db::Session& s) {
                bPid = backendPid(s);
                s.setLockWaitSink([&](const QString&, int seconds) { bWaited = bWaited || seconds >= 0; });
                bStarted.release();
            };
            CollectionThread ta(a, [&] { aPaused.release(); });
            aPaused.acquire();
            QVERIFY2(aPausedInside, qPrintable("A ended before its summaries: " + a.error));

            CollectionThread tb(b, [&] { bStarted.release(); });
            // A failed check lets A go on before the threads are joined: B waits for A's lock.
            const auto resumeA = qScopeGuard([&] { aGoOn.release(); });
            bStarted.acquire();
            QVERIFY(bPid != 0);
            Monitor monitor(d);
            QVERIFY(monitor.holdsCollectionLock(aPid));
            QVERIFY2(reaches([&] { return bWaited.load(); }, tb.finished()),
                     "the second collection did not wait for the first one's lock");
            QVERIFY(!ta.finished());
            aGoOn.release();
            ta.join();
            tb.join();
        }
        QCOMPARE(a.error, QString());
        QCOMPARE(b.error, QString());
        QCOMPARE(outcome(d), expected);
        QVERIFY(expected.contains(QStringLiteral(" unlinked=0.00 doubleLinks=0.00 ")));
    }

    // The server connection is lost during a collection: the error reaches the user, the
    // status panel is hidden, and the next collection reports the day as if nothing had
    // happened. Lost inside the transaction that writes the records, the tables are
    // exactly as before.
    void collectionWithALostConnection_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<bool>("tablesAsBefore");
        QTest::newRow("while writing the records") << "insert" << true;
        QTest::newRow("after the records were committed") << "after commit" << false;
    }
    void collectionWithALostConnection()
    {
        QFETCH(QString, when);
        QFETCH(bool, tablesAsBefore);
        if (!testdb::requireBackend(QStringLiteral("postgres")))
            return;
        const QString expected = referenceOutcome(true);
        const testdb::Database d = makeDatabase(true);
        Workstation earlier{d, kEarlierDay};
        earlier.collect();
        QCOMPARE(earlier.error, QString());
        const QString before = snapshot(d);

        Monitor monitor(d);
        Workstation w{d};
        std::atomic<qint64> pid{0};
        if (when == QLatin1String("insert")) {
            // The monitor holds an uncommitted record with the id the collection's first
            // record will get; the collection's insert waits for it on the unique index.
            db::Session& m = monitor.session();
            db::Transaction held(m); // rolled back by the clean-up below
            m.execute(QStringLiteral("INSERT INTO REK2_ANAL (ID_REK2_ANAL, ID_REK2_ZBIR) "
                                     "SELECT CASE WHEN is_called THEN last_value + 1 ELSE last_value END, 0 FROM ID_REK2_ANAL_SEQ"));
            QSemaphore pidKnown; // or the collection ended before it reached the server
            w.prepare = [&](RekContext&, db::Session& s) {
                pid = backendPid(s);
                pidKnown.release();
            };
            CollectionThread t(w, [&] { pidKnown.release(); });
            const auto cleanup = qScopeGuard([&] { m.rollback(); }); // a failed check must not leave it waiting
            pidKnown.acquire();
            QVERIFY(pid != 0);
            QVERIFY2(reaches([&] { return monitor.waitsForLock(pid); }, t.finished()),
                     "the collection never waited for the monitor's record");
            monitor.terminate(pid);
            m.rollback();
            t.join();
        } else {
            w.prepare = [&](RekContext& ctx, db::Session& s) {
                pid = backendPid(s);
                onceRecordsWritten(ctx, [&] {
                    Monitor killer(w.db);
                    killer.terminate(pid);
                });
            };
            CollectionThread t(w);
        }
        QVERIFY(!w.error.isEmpty());
        QVERIFY(!w.panelLeftVisible);
        if (tablesAsBefore)
            QCOMPARE(snapshot(d), before);

        Workstation again{d};
        again.collect();
        QCOMPARE(again.error, QString());
        QCOMPARE(outcome(d), expected);
    }
};

QTEST_GUILESS_MAIN(TestConcurrency)
#include "tst_concurrency.moc"
