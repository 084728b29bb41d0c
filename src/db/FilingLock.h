#pragma once
#include "db/Session.h"

#include <QDateTime>
#include <QString>

namespace rek2::db {

// Who holds a database's filing lock, as its holder wrote it down when it took the lock.
struct LockHolder {
    QString user;
    QString computer;
    QString program;
    QString action;
    QDateTime since;
    qint64 pid = 0;
    // PostgreSQL: when the holder's server session last knew its client alive (now, while a
    // statement of it runs), and since when that statement runs; invalid when unknown.
    QDateTime lastSeen;
    QDateTime statementSince;
    // "uporabnik ANA na računalniku PC7 (rek2cli: XML) od 12.12.2026 08:15:02, nazadnje viden
    // živ 12.12.2026 08:20:01 (ukaz v bazi teče od 12.12.2026 08:19:40)"; a holder that left no
    // note (an older program) is "neznan uporabnik".
    QString describe() const;
};

// The database's filing lock: one action that changes the working or history tables at a
// time, whatever program or workstation runs it. Taken for an action's whole length, not for
// one unit of work, so that what an action checks at its start (a cancellation not yet
// waiting, a return not yet written) still holds when it writes.
//
// On PostgreSQL it is a session advisory lock; on SQLite an exclusive lock on a companion file
// beside the database ("<file>-rek2lock", opened without following a link). Both belong to the
// connection or the process, so a killed program releases them: on PostgreSQL the server ends
// the session of a client that is gone within seconds, also in the middle of a long statement
// (Session::logon). The holder writes who it is into REK2_ZAKLEP (SQLite: into the lock file),
// which a program that waits shows, with when the server last knew the holder alive.
//
// Scopes nest: an action that calls another holds the lock once. A second program waits (the
// session's wait sink says for whom) up to the session's lock wait, then gets an Error.
class FilingLock {
public:
    FilingLock(Session& session, const QString& action);
    ~FilingLock();
    FilingLock(const FilingLock&) = delete;
    FilingLock& operator=(const FilingLock&) = delete;

    // The holder of the lock as REK2_ZAKLEP tells; nullopt-like (empty user) when unknown.
    static LockHolder holder(Session& session);
    // The message of an action refused after waiting `seconds` for `holder`.
    static QString refusal(const LockHolder& holder, int seconds);

private:
    // PostgreSQL: when the session holding the lock last knew its client alive.
    static void seenAlive(Session& session, LockHolder& holder);
    bool tryTake();
    void release() noexcept;
    void writeHolder(const QString& action);

    Session& m_session;
    bool m_outermost = false;
};

} // namespace rek2::db
