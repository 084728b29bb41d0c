#include "db/FilingLock.h"

#include "base/Error.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

namespace rek2::db {

namespace {

// The advisory lock's key on PostgreSQL: one per database, shared by every workstation.
constexpr int kAdvisoryKey = 20252;
constexpr int kPollMs = 200;

QString lockFilePath(const Session& s) { return s.databaseName() + QStringLiteral("-rek2lock"); }

QString currentUser()
{
    QString name = qEnvironmentVariable("USER");
    if (name.isEmpty()) {
        if (const passwd* pw = getpwuid(getuid()))
            name = QString::fromLocal8Bit(pw->pw_name);
    }
    return name.toUpper();
}

QString programName()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("rek2") : name;
}

// One line of tab-separated fields: user, computer, program, action, ISO time, process id.
QByteArray holderLine(const QString& action)
{
    const QStringList fields{currentUser(), QSysInfo::machineHostName(), programName(), action,
                             QDateTime::currentDateTime().toString(Qt::ISODate),
                             QString::number(QCoreApplication::applicationPid())};
    QStringList clean;
    for (const QString& f : fields)
        clean << QString(f).replace(u'\t', u' ').replace(u'\n', u' ');
    return clean.join(u'\t').toUtf8() + '\n';
}

LockHolder parseHolder(const QByteArray& line)
{
    const QStringList f = QString::fromUtf8(line).trimmed().split(u'\t');
    LockHolder h;
    if (f.size() < 6)
        return h;
    h.user = f[0];
    h.computer = f[1];
    h.program = f[2];
    h.action = f[3];
    h.since = QDateTime::fromString(f[4], Qt::ISODate);
    h.pid = f[5].toLongLong();
    return h;
}

} // namespace

QString LockHolder::describe() const
{
    if (user.isEmpty() && computer.isEmpty())
        return QStringLiteral("neznan uporabnik");
    QString text = QStringLiteral("uporabnik %1 na računalniku %2").arg(user, computer);
    if (!program.isEmpty() || !action.isEmpty())
        text += QStringLiteral(" (%1: %2)").arg(program, action);
    if (since.isValid())
        text += QStringLiteral(" od ") + since.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    return text;
}

QString FilingLock::refusal(const LockHolder& holder, int seconds)
{
    return QStringLiteral("Baza je zasedena: podatke spreminja %1. Po %2 s čakanja dejanje ni izvedeno; "
                          "poskusite znova, ko bo delo končano.")
        .arg(holder.describe())
        .arg(seconds);
}

FilingLock::FilingLock(Session& session, const QString& action) : m_session(session)
{
    if (m_session.m_lockDepth > 0) {
        ++m_session.m_lockDepth;
        return;
    }
    if (!m_session.connected())
        throw Error(QStringLiteral("Zaklepa baze ni mogoče dobiti: povezava z bazo ni odprta."));
    const int limit = m_session.m_lockWaitSeconds;
    QDeadlineTimer deadline(qint64(limit) * 1000);
    QElapsedTimer waited;
    waited.start();
    bool hadToWait = false;
    const auto waitOver = [&] {
        if (hadToWait && m_session.m_lockWaitSink)
            m_session.m_lockWaitSink(QString(), -1);
    };
    while (!tryTake()) {
        const LockHolder h = holder(m_session);
        if (deadline.hasExpired()) {
            waitOver();
            throw Error(refusal(h, limit));
        }
        hadToWait = true;
        if (m_session.m_lockWaitSink)
            m_session.m_lockWaitSink(h.describe(), int(waited.elapsed() / 1000));
        QThread::msleep(kPollMs);
    }
    waitOver();
    m_session.m_lockDepth = 1;
    m_outermost = true;
    writeHolder(action);
}

FilingLock::~FilingLock()
{
    if (!m_outermost) {
        if (m_session.m_lockDepth > 0)
            --m_session.m_lockDepth;
        return;
    }
    release();
}

bool FilingLock::tryTake()
{
    if (m_session.backend() == Backend::Postgres) {
        QSqlQuery q(m_session.database());
        if (!q.exec(QStringLiteral("SELECT pg_try_advisory_lock(%1)").arg(kAdvisoryKey)) || !q.next())
            throw Error(QStringLiteral("Zaklepa baze ni mogoče dobiti: ") + q.lastError().text().trimmed());
        return q.value(0).toBool();
    }
    const QByteArray path = QFile::encodeName(lockFilePath(m_session));
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // Made by another user of a shared database: locked all the same (a lock needs no write
    // access), only without this holder's note.
    if (fd < 0 && errno == EACCES)
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Error(QStringLiteral("Zaklepa baze ni mogoče dobiti: datoteke %1 ni mogoče odpreti.")
                        .arg(lockFilePath(m_session)));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_session.m_lockFd = fd;
    return true;
}

void FilingLock::release() noexcept
{
    m_session.m_lockDepth = 0;
    if (m_session.m_lockFd >= 0) {
        const int fd = m_session.m_lockFd;
        m_session.m_lockFd = -1;
        if (::ftruncate(fd, 0) != 0) {
            // The note of a released lock is never read: a waiter reads it only while it is held.
        }
        ::flock(fd, LOCK_UN);
        ::close(fd);
        return;
    }
    if (m_session.backend() == Backend::Postgres && m_session.connected()) {
        QSqlQuery q(m_session.database());
        q.exec(QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(kAdvisoryKey));
    }
}

void FilingLock::writeHolder(const QString& action)
{
    const QByteArray line = holderLine(action);
    if (m_session.m_lockFd >= 0) {
        if (::ftruncate(m_session.m_lockFd, 0) == 0 && ::pwrite(m_session.m_lockFd, line.constData(), size_t(line.size()), 0) < 0) {
            // Without the note a waiter says "neznan uporabnik"; the lock itself holds.
        }
        return;
    }
    // PostgreSQL: the note is a row of REK2_ZAKLEP, written in a transaction of its own. A
    // session already inside a transaction (or a database without the table) leaves none.
    if (m_session.inTransaction())
        return;
    const LockHolder h = parseHolder(line);
    QSqlDatabase db = m_session.database();
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("BEGIN")))
        return;
    bool ok = q.exec(QStringLiteral("DELETE FROM REK2_ZAKLEP"));
    if (ok) {
        ok = q.prepare(QStringLiteral("INSERT INTO REK2_ZAKLEP (ID, USR, COMPUTER, PROGRAM, AKCIJA, OD, PID) "
                                      "VALUES (1, ?, ?, ?, ?, ?, ?)"));
        q.addBindValue(h.user.left(100));
        q.addBindValue(h.computer.left(100));
        q.addBindValue(h.program.left(100));
        q.addBindValue(h.action.left(200));
        q.addBindValue(h.since);
        q.addBindValue(double(h.pid));
        ok = ok && q.exec();
    }
    QSqlQuery(db).exec(ok ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"));
}

LockHolder FilingLock::holder(Session& session)
{
    if (session.backend() == Backend::Sqlite) {
        QFile f(lockFilePath(session));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return parseHolder(f.readLine(4096));
    }
    QSqlQuery q(session.database());
    if (!q.exec(QStringLiteral("SELECT USR, COMPUTER, PROGRAM, AKCIJA, OD, PID FROM REK2_ZAKLEP")) || !q.next())
        return {};
    LockHolder h;
    h.user = q.value(0).toString();
    h.computer = q.value(1).toString();
    h.program = q.value(2).toString();
    h.action = q.value(3).toString();
    h.since = q.value(4).toDateTime();
    h.pid = qint64(q.value(5).toDouble());
    return h;
}

} // namespace rek2::db
