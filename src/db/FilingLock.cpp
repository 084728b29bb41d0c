#include "db/FilingLock.h"
#include "base/Clock.h"

#include "base/Error.h"
#include "base/SafeFile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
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
                             Clock::currentDateTime().toString(Qt::ISODate),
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
    const QString format = QStringLiteral("dd.MM.yyyy HH:mm:ss");
    if (since.isValid())
        text += QStringLiteral(" od ") + since.toString(format);
    if (lastSeen.isValid()) {
        text += QStringLiteral(", nazadnje viden živ ") + lastSeen.toString(format);
        if (statementSince.isValid())
            text += QStringLiteral(" (ukaz v bazi teče od %1)").arg(statementSince.toString(format));
    }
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
    // Opened without following a link: a link left at the lock file's name would have the
    // holder's note written into (and emptied out of) whatever file it points at.
    const QString path = lockFilePath(m_session);
    SafeFile file(path, SafeFile::Mode::ReadWrite);
    // Made by another user of a shared database: locked all the same (a lock needs no write
    // access), only without this holder's note.
    if (!file.isOpen() && file.error() == EACCES)
        file = SafeFile(path, SafeFile::Mode::Read);
    if (!file.isOpen())
        throw Error(QStringLiteral("Zaklepa baze ni mogoče dobiti: datoteke %1 ni mogoče odpreti: %2.").arg(path, file.errorString()));
    if (::flock(file.handle(), LOCK_EX | LOCK_NB) != 0)
        return false;
    const int fd = file.takeHandle();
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
        SafeFile f(lockFilePath(session), SafeFile::Mode::Read);
        if (!f.isOpen())
            return {};
        const QByteArray text = f.read(4096);
        const qsizetype end = text.indexOf('\n');
        return parseHolder(end < 0 ? text : text.first(end + 1));
    }
    LockHolder h;
    QSqlQuery q(session.database());
    if (q.exec(QStringLiteral("SELECT USR, COMPUTER, PROGRAM, AKCIJA, OD, PID FROM REK2_ZAKLEP")) && q.next()) {
        h.user = q.value(0).toString();
        h.computer = q.value(1).toString();
        h.program = q.value(2).toString();
        h.action = q.value(3).toString();
        h.since = q.value(4).toDateTime();
        h.pid = qint64(q.value(5).toDouble());
    }
    seenAlive(session, h);
    return h;
}

void FilingLock::seenAlive(Session& session, LockHolder& h)
{
    // The server session that holds the advisory lock. While it runs a statement its client
    // is alive: the session checks its client's connection every few seconds (Session::logon)
    // and ends, lock and all, when the client is gone. An idle one last heard from its client
    // when its last statement ended. Another role's sessions show no times without the right
    // to read them; then nothing is said.
    QSqlQuery q(session.database());
    const QString sql = QStringLiteral(
        "SELECT A.STATE, extract(epoch FROM A.QUERY_START), extract(epoch FROM A.STATE_CHANGE), extract(epoch FROM clock_timestamp()) "
        "FROM pg_locks L JOIN pg_stat_activity A ON A.PID = L.PID "
        "WHERE L.LOCKTYPE = 'advisory' AND L.GRANTED AND L.CLASSID = 0 AND L.OBJID = %1 AND L.OBJSUBID = 1 "
        "AND L.DATABASE = (SELECT OID FROM pg_database WHERE DATNAME = current_database())")
                            .arg(kAdvisoryKey);
    if (!q.exec(sql) || !q.next())
        return;
    const auto at = [&](int column) {
        const QVariant v = q.value(column);
        return v.isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(qRound64(v.toDouble() * 1000));
    };
    const QString state = q.value(0).toString();
    if (state == u"active") {
        h.lastSeen = at(3);
        h.statementSince = at(1);
    } else if (!state.isEmpty()) {
        h.lastSeen = at(2);
    }
}

} // namespace rek2::db
