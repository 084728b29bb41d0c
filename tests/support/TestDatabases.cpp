/*
 * Makes a fresh database per call on SQLite or PostgreSQL and opens sessions on it. SQLite files
 * go into one process-wide temporary folder. PostgreSQL databases are created on the server given
 * by REK2_TEST_PG_URL, named from the process id and a counter. open() chains create, logon and
 * optional schema creation. requireBackend decides whether a missing PostgreSQL server skips or
 * fails.
 */
#include "TestDatabases.h"

#include "db/Schema.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUuid>

namespace testdb {

namespace {
QTemporaryDir& tempDir()
{
    // A function-local static is made on first use and removed at process exit, so every SQLite
    // file lives for the whole run.
    static QTemporaryDir dir;
    return dir;
}
QString pgUrl()
{
    return qEnvironmentVariable("REK2_TEST_PG_URL");
}
} // namespace

QStringList backends()
{
    return {QStringLiteral("sqlite"), QStringLiteral("postgres")};
}

void addBackendRows()
{
    QTest::addColumn<QString>("backend");
    for (const QString& b : backends())
        QTest::newRow(qPrintable(b)) << b;
}

bool requireBackend(const QString& backend)
{
    // SQLite always passes; PostgreSQL passes only when the URL variable is set.
    if (backend != QLatin1String("postgres") || !pgUrl().isEmpty())
        return true;
    // Any non-empty CI variable turns a missing server into a failure instead of a skip.
    if (!qEnvironmentVariableIsEmpty("CI")) {
        QTest::qFail("REK2_TEST_PG_URL is not set: the PostgreSQL tests must run under CI", __FILE__, __LINE__);
        return false;
    }
    QTest::qSkip("PostgreSQL not configured (REK2_TEST_PG_URL)", __FILE__, __LINE__);
    return false;
}

Database create(const QString& backend)
{
    // One counter is shared by both backends, giving names such as t1.db, then rek2t_<pid>_2.
    static int counter = 0;
    Database d;
    if (backend == QLatin1String("sqlite")) {
        d.name = tempDir().filePath(QStringLiteral("t%1.db").arg(++counter));
        QSqlDatabase::database(); // no-op, keeps the driver plugin loaded
        {
            // Opening and closing creates the empty file. The scope destroys the handle before
            // removeDatabase, which needs no live copies of the connection.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("testdb-create"));
            db.setDatabaseName(d.name);
            db.open();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("testdb-create"));
        d.user = QStringLiteral("test");
        d.password = QStringLiteral("test");
        return d;
    }
    const QString url = pgUrl();
    // An empty name tells open() the backend is unavailable, and open() returns nullptr.
    if (url.isEmpty())
        return d;
    const QUrl u(url);
    // The process id keeps parallel test processes from colliding on one server.
    const QString dbName = QStringLiteral("rek2t_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("testdb-create"));
        db.setHostName(u.host());
        db.setPort(u.port(5432));
        // The URL's path without its slash names the database used only to issue CREATE DATABASE.
        db.setDatabaseName(u.path().mid(1));
        db.setUserName(qEnvironmentVariable("REK2_TEST_PG_USER"));
        db.setPassword(qEnvironmentVariable("REK2_TEST_PG_PASSWORD"));
        if (!db.open())
            qFatal("cannot reach the PostgreSQL test server: %s", qPrintable(db.lastError().text()));
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("CREATE DATABASE %1").arg(dbName)))
            qFatal("CREATE DATABASE failed: %s", qPrintable(q.lastError().text()));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("testdb-create"));
    QUrl nu(u);
    // The host and port are kept and only the path changes, so the session receives the full URL
    // as its database name.
    nu.setPath(u'/' + dbName);
    d.name = nu.toString();
    d.user = qEnvironmentVariable("REK2_TEST_PG_USER");
    d.password = qEnvironmentVariable("REK2_TEST_PG_PASSWORD");
    return d;
}

std::unique_ptr<rek2::db::Session> open(const QString& backend, bool schema, bool host)
{
    const Database d = create(backend);
    if (d.name.isEmpty())
        return nullptr;
    auto s = std::make_unique<rek2::db::Session>();
    s->setLogonData(d.name, d.user, d.password);
    s->logon();
    // Schema creation uses the same session, after logon.
    if (schema)
        rek2::db::Schema::create(*s, host);
    return s;
}

} // namespace testdb
