#include "db/Session.h"

#include "db/SqliteHandle.h"
#include "base/Error.h"
#include "db/PgUrl.h"
#include "db/Query.h"

#include <QCoreApplication>

#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <chrono>
#include <libpq-fe.h>
#include <poll.h>
#include <sqlite3.h>
#include <unistd.h>

namespace rek2::db {

namespace {
std::atomic<int> g_connectionCounter{0};

qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString errorText(const QSqlError& e)
{
    QString t = e.databaseText().trimmed();
    if (t.isEmpty())
        t = e.text().trimmed();
    return t;
}
// Every command writes (the filing lock, the sequences, the write-ahead log beside the file):
// a file or folder this process may not write is named at logon, not met later as SQLite's
// "attempt to write a readonly database" without a name.
void requireWritableFile(const QString& path)
{
    const QFileInfo file(path);
    if (!file.exists())
        return;
    const QString folder = file.absolutePath();
    QString what;
    if (::access(QFile::encodeName(path).constData(), W_OK) != 0)
        what = QStringLiteral("v datoteko");
    else if (::access(QFile::encodeName(folder).constData(), W_OK) != 0)
        what = QStringLiteral("v njeno mapo %1").arg(folder);
    if (!what.isEmpty())
        throw Error(QStringLiteral("Baza %1 je samo za branje: ta uporabnik nima pravice pisati %2.")
                        .arg(file.absoluteFilePath(), what));
}

} // namespace

Session::Session()
    : m_connection(QStringLiteral("rek2-session-%1").arg(++g_connectionCounter))
{
    bool ok = false;
    const int wait = qEnvironmentVariableIntValue("REK2_LOCK_WAIT", &ok);
    if (ok)
        setLockWait(wait);
}

Session::~Session()
{
    logoff();
}

void Session::setLogonData(const QString& database, const QString& user, const QString& password)
{
    m_database = database;
    m_user = user;
    m_password = password;
}

bool Session::isPostgresName(const QString& database)
{
    return database.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)
        || database.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive) || PgUrl::isConnectionString(database);
}

void Session::logon(bool createMissing)
{
    logoff();
    ++m_connectionNumber;
    QSqlDatabase db;
    if (isPostgresName(m_database)) {
        PgUrl url = PgUrl::parse(m_database, QCoreApplication::applicationName());
        // The URL's own values win over these defaults.
        const auto byDefault = [&](const char* key, const char* value) {
            if (!m_database.contains(QLatin1String(key) + u'='))
                url.options << QLatin1String(key) + u'=' + QLatin1String(value);
        };
        byDefault("connect_timeout", "10");
        // A server that vanished (its machine off, the network cut) is noticed in some 25
        // seconds instead of the system's two hours.
        byDefault("keepalives", "1");
        byDefault("keepalives_idle", "10");
        byDefault("keepalives_interval", "5");
        byDefault("keepalives_count", "3");
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connection);
        db.setHostName(url.host);
        db.setPort(url.port);
        db.setDatabaseName(url.dbname);
        // The arguments' user and password win; empty ones are the URL's, else libpq's.
        db.setUserName(m_user.isEmpty() ? url.user : m_user);
        db.setPassword(m_password.isEmpty() ? url.password : m_password);
        db.setConnectOptions(url.connectOptions());
        m_dialect = Dialect(Backend::Postgres);
    } else {
        if (m_database.isEmpty() || (!createMissing && !QFileInfo(m_database).isFile()))
            throw Error(QStringLiteral("Baza ne obstaja: %1").arg(PgUrl::redacted(m_database)));
        requireWritableFile(m_database);
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(m_database);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000"));
        m_dialect = Dialect(Backend::Sqlite);
    }
    db.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    if (!db.open()) {
        QString msg = errorText(db.lastError());
        // The server's or the driver's words never carry the password in use, were they to
        // quote the connection string they were given.
        const QString password = db.password();
        if (password.size() >= 3)
            msg.replace(password, QStringLiteral("***"));
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
        throw Error(msg.isEmpty() ? QStringLiteral("Prijava v bazo ni uspela: %1").arg(PgUrl::redacted(m_database)) : msg);
    }
    if (m_dialect.backend() == Backend::Sqlite) {
        registerSqliteFunctions(sqliteHandle(db));
        // A page cache of 64 MB instead of the library's 2 MB: a large day's statements read
        // the same index and table pages again and again, each time from the operating system.
        QSqlQuery(db).exec(QStringLiteral("PRAGMA cache_size = -65536"));
        installSqliteProgress();
    } else {
        QSqlQuery q(db);
        q.exec(QStringLiteral("SET client_min_messages = warning"));
        // The statements here are short or run once a day: compiling them to machine code
        // (chosen by cost, so for every statement over a large list) took longer than running them.
        q.exec(QStringLiteral("SET jit = off"));
        // A day's statements sort and hash the whole day (100,000 rows of a large issuer are
        // some 15 MB): with the server's default of 4 MB each sort went to disk in pieces.
        q.exec(QStringLiteral("SET work_mem = '64MB'"));
        // Statements are prepared once and run again with other values (Query keeps them): each
        // run is planned for its own values, as when it was prepared anew, never by a plan made
        // for any values (a period's day decides how much of a table a statement reads).
        q.exec(QStringLiteral("SET plan_cache_mode = force_custom_plan"));
        // A client that is killed or whose machine goes away must not leave its session (and
        // with it the filing lock) behind while a long statement of it runs on: the server
        // looks at the client's connection every two seconds during a statement and ends the
        // session when it is closed (PostgreSQL 14 and later; older servers refuse the
        // setting and keep running to the statement's end), and sends keepalives that find a
        // vanished machine in some 25 seconds.
        q.exec(QStringLiteral("SET client_connection_check_interval = 2000"));
        q.exec(QStringLiteral("SET tcp_keepalives_idle = 10"));
        q.exec(QStringLiteral("SET tcp_keepalives_interval = 5"));
        q.exec(QStringLiteral("SET tcp_keepalives_count = 3"));
    }
}

void Session::setProgressPump(std::function<void()> pump, int intervalMs)
{
    m_pump = std::move(pump);
    m_pumpIntervalMs = qMax(0, intervalMs);
    m_lastPumpMs = -1;
    if (connected() && backend() == Backend::Sqlite)
        installSqliteProgress();
}

void Session::pump()
{
    if (!m_pump)
        return;
    const qint64 now = steadyMs();
    if (m_lastPumpMs < 0) {
        // The first call of a statement only starts the clock: short statements never pump.
        m_lastPumpMs = now;
        if (m_pumpIntervalMs > 0)
            return;
    }
    if (now - m_lastPumpMs < m_pumpIntervalMs)
        return;
    m_lastPumpMs = now;
    m_pump();
}

void Session::installSqliteProgress()
{
    sqlite3* h = sqliteHandle(database());
    if (!m_pump) {
        sqlite3_progress_handler(h, 0, nullptr, nullptr);
        return;
    }
    // About a millisecond of work between calls; the clock decides whether to pump.
    sqlite3_progress_handler(
        h, 20000,
        [](void* self) {
            static_cast<Session*>(self)->pump();
            return 0;
        },
        this);
}

std::optional<int> Session::executePumped(const QString& dialectSql)
{
    if (!m_pump || backend() != Backend::Postgres || !connected())
        return std::nullopt;
    QVariant handle = database().driver()->handle();
    // The driver's handle is libpq's connection; its type is named after the struct.
    if (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0)
        return std::nullopt;
    PGconn* conn = *static_cast<PGconn* const*>(handle.data());
    // The driver takes the last result of a forward query only when the query goes: a kept
    // prepared query can hold the connection this way. Letting them go frees it.
    if (conn && PQtransactionStatus(conn) == PQTRANS_ACTIVE && !m_prepared.empty())
        dropPrepared();
    // A forward query of the driver still reading its rows keeps the connection busy.
    if (!conn || PQisBusy(conn) || PQtransactionStatus(conn) == PQTRANS_ACTIVE
        || !PQsendQuery(conn, dialectSql.toUtf8().constData()))
        return std::nullopt;

    m_lastPumpMs = -1;
    const int socket = PQsocket(conn);
    bool lost = false;
    for (;;) {
        if (!PQconsumeInput(conn)) {
            lost = true;
            break;
        }
        if (!PQisBusy(conn))
            break;
        pollfd fd{socket, POLLIN, 0};
        ::poll(&fd, 1, m_pumpIntervalMs > 0 ? qMin(m_pumpIntervalMs, 100) : 10);
        pump();
    }
    m_lastPumpMs = -1;

    // Every result is taken, also after an error, so the connection is free again.
    QString error;
    int rows = 0;
    while (PGresult* r = PQgetResult(conn)) {
        const ExecStatusType st = PQresultStatus(r);
        if (st == PGRES_FATAL_ERROR || st == PGRES_BAD_RESPONSE || st == PGRES_NONFATAL_ERROR) {
            if (error.isEmpty())
                error = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
        } else if (st == PGRES_COMMAND_OK) {
            rows = QByteArray(PQcmdTuples(r)).toInt();
        }
        PQclear(r);
    }
    if (lost && error.isEmpty())
        error = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    if (!error.isEmpty())
        throw Error(error);
    return rows;
}

QString Session::refreshStatistics(const QStringList& tables)
{
    if (backend() != Backend::Postgres || tables.isEmpty())
        return {};
    const QString sql = QStringLiteral("ANALYZE ") + tables.join(QStringLiteral(", "));
    QSqlQuery q(database());
    if (!q.exec(sql))
        throw Error(errorText(q.lastError()));
    return sql;
}

QString Session::refreshStatistics(const QStringList& tables, qint64 changedRows)
{
    if (backend() != Backend::Postgres || changedRows <= 0)
        return {};
    QStringList stale;
    for (const QString& t : tables) {
        // reltuples: the rows the last ANALYZE (or VACUUM) counted; -1 when never measured.
        // Only the table's owner (a member of the owning role, a superuser) or the database's
        // owner may measure a table: a role that only has rights on the tables leaves it to
        // autovacuum, without the server's warning at every run.
        QSqlQuery q(database());
        q.prepare(QStringLiteral(
            "SELECT c.reltuples, pg_has_role(c.relowner, 'USAGE')"
            " OR pg_has_role((SELECT d.datdba FROM pg_database d WHERE d.datname = current_database()), 'USAGE')"
            " FROM pg_class c WHERE c.oid = to_regclass(lower(?))"));
        q.addBindValue(t);
        if (!q.exec() || !q.next() || !q.value(1).toBool())
            continue;
        const double measured = q.value(0).toDouble();
        if (measured < 0 || double(changedRows) > measured / 10)
            stale << t;
    }
    return refreshStatistics(stale);
}

std::optional<QSqlQuery> Session::takePrepared(const QString& text)
{
    const auto it = m_prepared.find(text);
    if (it == m_prepared.end() || it->second.idle.empty())
        return std::nullopt;
    it->second.lastUse = ++m_preparedUses;
    std::optional<QSqlQuery> q(std::move(it->second.idle.back()));
    it->second.idle.pop_back();
    return q;
}

void Session::keepPrepared(const QString& text, QSqlQuery&& query, quint64 connection)
{
    // The texts used last are kept: a statement written with its data (an id in the text)
    // runs once and makes room for the next.
    constexpr std::size_t kMaxTexts = 48;
    constexpr std::size_t kMaxPerText = 4;
    if (connection != m_connectionNumber || !connected())
        return;
    query.finish();
    auto it = m_prepared.find(text);
    if (it == m_prepared.end()) {
        if (m_prepared.size() >= kMaxTexts) {
            auto oldest = m_prepared.begin();
            for (auto i = m_prepared.begin(); i != m_prepared.end(); ++i)
                if (i->second.lastUse < oldest->second.lastUse)
                    oldest = i;
            m_prepared.erase(oldest);
        }
        it = m_prepared.emplace(text, Prepared{}).first;
    }
    it->second.lastUse = ++m_preparedUses;
    if (it->second.idle.size() < kMaxPerText)
        it->second.idle.push_back(std::move(query));
}

void Session::dropPrepared()
{
    m_prepared.clear();
}

void Session::logoff()
{
    dropPrepared();
    ++m_connectionNumber;
    // A lock still held goes with the connection (PostgreSQL) or with the file (SQLite).
    if (m_lockFd >= 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
    }
    m_lockDepth = 0;
    if (!QSqlDatabase::contains(m_connection))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isOpen()) {
            if (m_inTransaction)
                db.rollback();
            db.close();
        }
    }
    m_inTransaction = false;
    QSqlDatabase::removeDatabase(m_connection);
}

bool Session::connected() const
{
    return QSqlDatabase::contains(m_connection) && QSqlDatabase::database(m_connection, false).isOpen();
}

QSqlDatabase Session::database() const
{
    return QSqlDatabase::database(m_connection, false);
}

void Session::setTransaction()
{
    if (m_inTransaction)
        return;
    QSqlDatabase db = database();
    QSqlQuery q(db);
    const QString begin = backend() == Backend::Sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN");
    if (!q.exec(begin))
        throw Error(errorText(q.lastError()));
    m_inTransaction = true;
}

void Session::commit()
{
    if (!m_inTransaction || m_units > 0)
        return;
    QSqlQuery q(database());
    if (!q.exec(QStringLiteral("COMMIT"))) {
        const QString msg = errorText(q.lastError());
        QSqlQuery r(database());
        r.exec(QStringLiteral("ROLLBACK"));
        m_inTransaction = false;
        throw Error(msg);
    }
    m_inTransaction = false;
}

void Session::rollback()
{
    if (m_units > 0)
        m_unitAborted = true;
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    QSqlQuery q(database());
    q.exec(QStringLiteral("ROLLBACK"));
}

namespace {
int strictSetting()
{
#ifndef NDEBUG
    const int builtIn = 1;
#else
    const int builtIn = 0;
#endif
    return qEnvironmentVariableIsSet("REK2_STRICT_UNITS") ? qEnvironmentVariableIntValue("REK2_STRICT_UNITS") : builtIn;
}
int g_strictUnits = -1; // not yet read
} // namespace

bool Session::strictUnits()
{
    if (g_strictUnits < 0)
        g_strictUnits = strictSetting();
    return g_strictUnits > 0;
}

void Session::setStrictUnits(bool strict)
{
    g_strictUnits = strict ? 1 : 0;
}

QString Session::changedTable(const QString& sql)
{
    // The statement's words, past blanks and line comments: INSERT INTO t, UPDATE t,
    // DELETE [FROM] t, MERGE INTO t.
    qsizetype i = 0;
    const qsizetype n = sql.size();
    const auto nextWord = [&]() -> QString {
        for (;;) {
            while (i < n && sql.at(i).isSpace())
                ++i;
            if (i + 1 < n && sql.at(i) == u'-' && sql.at(i + 1) == u'-') {
                while (i < n && sql.at(i) != u'\n')
                    ++i;
                continue;
            }
            break;
        }
        const qsizetype start = i;
        while (i < n && (sql.at(i).isLetterOrNumber() || sql.at(i) == u'_' || sql.at(i) == u'.' || sql.at(i) == u'"'))
            ++i;
        return sql.mid(start, i - start).toUpper();
    };
    const QString verb = nextWord();
    if (verb != QLatin1String("INSERT") && verb != QLatin1String("UPDATE") && verb != QLatin1String("DELETE")
        && verb != QLatin1String("MERGE"))
        return {};
    QString table = nextWord();
    if (table == QLatin1String("INTO") || table == QLatin1String("FROM"))
        table = nextWord();
    table.remove(u'"');
    return table.isEmpty() ? verb : table;
}

void Session::requireUnitFor(const QString& sql) const
{
    if (m_units > 0 || !strictUnits())
        return;
    const QString table = changedTable(sql);
    if (table.isEmpty() || m_temporaries.contains(table))
        return;
    throw Error(QStringLiteral("Sprememba tabele zunaj enote dela (db::Transaction): ") + sql.simplified().left(160));
}

int Session::execute(const QString& oracleSql, const QVariantHash& binds)
{
    Query q(*this);
    q.setSql(oracleSql);
    for (auto it = binds.begin(); it != binds.end(); ++it)
        q.setVariable(it.key(), it.value());
    q.execute();
    return q.rowsProcessed();
}

} // namespace rek2::db
