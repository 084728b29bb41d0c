#pragma once
#include "db/Dialect.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace rek2::db {

// The program's one database session: logon with database, user and password,
// read-write transactions, and the dialect of the backend it reached.
//
// A database is named either by a PostgreSQL URL (postgresql://host:port/dbname,
// with the user and password given separately) or by the path of a SQLite file.
// A missing SQLite file is a failed logon unless createMissing is set (only the
// `init` command sets it).
class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void setLogonData(const QString& database, const QString& user, const QString& password);
    const QString& databaseName() const { return m_database; }
    void setDatabaseName(const QString& database) { m_database = database; }
    const QString& userName() const { return m_user; }

    // Throws rek2::Error with the database's message on failure.
    void logon(bool createMissing = false);
    void logoff();
    bool connected() const;

    Backend backend() const { return m_dialect.backend(); }
    const Dialect& dialect() const { return m_dialect; }
    QSqlDatabase database() const;

    // "set transaction read write": begins a transaction unless one is pending.
    void setTransaction();
    // Outside a unit of work (see Transaction): ends the pending transaction. Inside one,
    // commit() leaves it to the unit and rollback() undoes the whole unit.
    void commit();
    void rollback();
    bool inTransaction() const { return m_inTransaction; }
    // Whether a unit of work (a Transaction scope) is open; dataset posts and deletes
    // join it instead of committing.
    bool inUnitOfWork() const { return m_units > 0; }
    // Every change of a table belongs to a unit of work (a Transaction scope), so that what
    // belongs together is committed together or not at all. With strict units on, a statement
    // that changes a table outside one is refused before it runs: the debug and test builds
    // find the write that slipped past its unit. Off (the installed program), such a write
    // still runs on its own. Strict when REK2_STRICT_UNITS=1 is in the environment (ctest
    // sets it for every test and the processes the tests start) or the build is a debug build.
    static bool strictUnits();
    static void setStrictUnits(bool strict);
    // Refuses `sql` when it changes a table (INSERT, UPDATE, DELETE, MERGE) outside a unit
    // and strict units are on. The session's own temporary tables (a read's stage) are not
    // the firm's data and may be filled outside one.
    void requireUnitFor(const QString& sql) const;
    // The table `sql` changes (upper case); empty when it changes none.
    static QString changedTable(const QString& sql);
    void noteTemporary(const QString& table) { m_temporaries.insert(table.toUpper()); }

    // Runs one statement (Oracle text) with named binds; returns rows processed.
    int execute(const QString& oracleSql, const QVariantHash& binds = {});
    // After a bulk change of the tables: the server plans the next statements from their
    // new size and values (a table it last saw empty would be scanned once per row). Returns
    // the statement run, empty where the database keeps no statistics to refresh.
    QString refreshStatistics(const QStringList& tables);
    // The same for a change of `changedRows` rows: only the tables that the server has never
    // measured or whose last measurement the change makes wrong by more than a tenth. A few
    // late rows on a large day leave the plans as they are, and do not cost a new sample of the
    // whole day.
    QString refreshStatistics(const QStringList& tables, qint64 changedRows);

    static bool isPostgresName(const QString& database);

    // Called now and then (at most every `intervalMs`) while a long statement runs, so that
    // the window can repaint its status panel: on SQLite from the library's progress
    // callback, on PostgreSQL while a statement without a result set waits for the server.
    // The pump must not use this session.
    void setProgressPump(std::function<void()> pump, int intervalMs = 100);
    // Runs a statement without a result set (dialect text, no bind variables) while pumping;
    // nullopt when it was not run (no pump, not PostgreSQL, or the connection is busy with
    // another result), and the caller runs it the ordinary way.
    std::optional<int> executePumped(const QString& dialectSql);
    // Calls the pump if its interval has passed since the last call (long reads call it).
    void pump();

    // The filing lock (see FilingLock): how long an action waits for another's lock before it
    // is refused (REK2_LOCK_WAIT seconds when set, else 60), and what is told while it waits
    // (the holder described, the seconds waited).
    void setLockWait(int seconds) { m_lockWaitSeconds = qMax(0, seconds); }
    int lockWait() const { return m_lockWaitSeconds; }
    void setLockWaitSink(std::function<void(const QString& holder, int waitedSeconds)> sink)
    {
        m_lockWaitSink = std::move(sink);
    }
    // Whether this session holds the filing lock now.
    bool holdsFilingLock() const { return m_lockDepth > 0; }

    // Statements with bind variables prepared once per connection and run again with new
    // values: a day's run sends the same few statements for every return, and on PostgreSQL
    // each new preparation costs a PREPARE, a plan and a DEALLOCATE on the server.
    // A query prepared on an earlier connection (logged off since) is not kept.
    std::optional<QSqlQuery> takePrepared(const QString& text);
    void keepPrepared(const QString& text, QSqlQuery&& query, quint64 connection);
    // Changes with every logon and logoff.
    quint64 connectionNumber() const { return m_connectionNumber; }

private:
    void installSqliteProgress();
    void dropPrepared();

    struct Prepared {
        std::vector<QSqlQuery> idle; // prepared, finished, free to run again
        quint64 lastUse = 0;
    };
    std::unordered_map<QString, Prepared> m_prepared;
    quint64 m_preparedUses = 0;
    quint64 m_connectionNumber = 0;

    QString m_connection;
    std::function<void()> m_pump;
    int m_pumpIntervalMs = 100;
    qint64 m_lastPumpMs = -1;
    QString m_database, m_user, m_password;
    Dialect m_dialect{Backend::Sqlite};
    bool m_inTransaction = false;
    int m_units = 0;             // open Transaction scopes
    int m_lockDepth = 0;         // nested FilingLock scopes
    int m_lockFd = -1;           // SQLite: the companion lock file while the lock is held
    int m_lockWaitSeconds = 60;
    std::function<void(const QString&, int)> m_lockWaitSink;
    friend class FilingLock;
    bool m_unitAborted = false;  // the open unit was rolled back by an inner scope
    QSet<QString> m_temporaries; // temporary tables this session created
    friend class Transaction;
};

// Registers the functions that give SQLite Oracle's semantics (defined with the dialect).
void registerSqliteFunctions(void* sqliteHandle);

} // namespace rek2::db
