#include "db/Backup.h"

#include "base/Error.h"
#include "db/FilingLock.h"
#include "db/Session.h"
#include "db/SqliteHandle.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>

#include <sqlite3.h>

namespace rek2::db {

namespace {

// The whole of `from` into the new file `path` in one step: one consistent snapshot.
void copyInto(sqlite3* from, const QString& path)
{
    sqlite3* to = nullptr;
    const QByteArray name = QFile::encodeName(path);
    // CREATE makes the new file; NOFOLLOW makes the open fail when `path` is a symbolic link, so
    // the copy is never written through a link.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW;
    if (sqlite3_open_v2(name.constData(), &to, flags, nullptr) != SQLITE_OK) {
        const QString why = QString::fromUtf8(to ? sqlite3_errmsg(to) : "out of memory");
        sqlite3_close(to);
        throw Error(QStringLiteral("Datoteke %1 ni mogoče ustvariti: %2").arg(path, why));
    }
    sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
    // A page count of -1 copies every page in one step, so the source is read as a single snapshot
    // instead of in rounds that other writers could interleave with.
    int rc = b ? sqlite3_backup_step(b, -1) : SQLITE_ERROR;
    // The backup object is always finished. The error text is then taken from the destination
    // connection, which is where the backup reports its errors.
    if (b)
        sqlite3_backup_finish(b);
    QString problem;
    if (rc != SQLITE_DONE)
        problem = QString::fromUtf8(sqlite3_errmsg(to));
    if (problem.isEmpty()) {
        sqlite3_stmt* st = nullptr;
        QString verdict;
        if (sqlite3_prepare_v2(to, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            verdict = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        if (verdict != QLatin1String("ok"))
            problem = QStringLiteral("kopija ne prestane preverjanja (%1)").arg(verdict);
    }
    sqlite3_close(to);
    if (!problem.isEmpty()) {
        // The connection is closed before removal, so no half-written or unchecked file stays
        // behind.
        QFile::remove(path);
        throw Error(QStringLiteral("Kopija baze v %1 ni uspela: %2").arg(path, problem));
    }
}

void refuseExisting(const QString& path)
{
    const QFileInfo info(path);
    // exists() follows links, so a dangling link would read as missing; isSymLink() catches it,
    // matching the NOFOLLOW opens.
    if (info.exists() || info.isSymLink())
        throw Error(QStringLiteral("Datoteka %1 že obstaja; kopija je ne prepiše.").arg(path));
}

} // namespace

BackupResult backupSqlite(Session& session, const QString& target)
{
    if (session.backend() != Backend::Sqlite)
        throw Error(QStringLiteral("Baza PostgreSQL se kopira s pg_dump (glejte README, \"Varnostne kopije\")."));
    // The side-file sits beside the database under its name plus "-rek2seq". Its copy sits beside
    // the target the same way, so restoring means putting both back together.
    const QString sideFile = session.databaseName() + QStringLiteral("-rek2seq");
    const QString targetSide = target + QStringLiteral("-rek2seq");
    refuseExisting(target);
    refuseExisting(targetSide);
    const QString part = target + QStringLiteral(".part");
    const QString sidePart = targetSide + QStringLiteral(".part");
    // Leftovers from an earlier failed run are cleared. Both copies are written to these ".part"
    // names and never straight to the final names.
    QFile::remove(part);
    QFile::remove(sidePart);

    // The lock lives until return, so both copies and both renames see the same state of the data.
    const FilingLock lock(session, QStringLiteral("Varnostna kopija"));
    BackupResult result;
    copyInto(sqliteHandle(session.database()), part);
    // The side-file is optional. Without it, `sequenceFile` stays empty in the result.
    if (QFileInfo::exists(sideFile)) {
        sqlite3* side = nullptr;
        const QByteArray name = QFile::encodeName(sideFile);
        if (sqlite3_open_v2(name.constData(), &side, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK) {
            sqlite3_close(side);
            QFile::remove(part);
            throw Error(QStringLiteral("Datoteke %1 ni mogoče brati.").arg(sideFile));
        }
        // Other programs may be writing the side-file. The backup waits up to 30 000 ms for their
        // locks instead of failing at once.
        sqlite3_busy_timeout(side, 30000);
        try {
            copyInto(side, sidePart);
        } catch (...) {
            sqlite3_close(side);
            QFile::remove(part);
            throw;
        }
        sqlite3_close(side);
        // The side copy takes its name before the database copy does. If the later rename fails,
        // this side copy is removed again, so neither final name is left.
        if (!QFile::rename(sidePart, targetSide)) {
            QFile::remove(part);
            QFile::remove(sidePart);
            throw Error(QStringLiteral("Datoteke %1 ni mogoče preimenovati v %2.").arg(sidePart, targetSide));
        }
        result.sequenceFile = targetSide;
    }
    if (!QFile::rename(part, target)) {
        QFile::remove(part);
        if (!result.sequenceFile.isEmpty())
            QFile::remove(targetSide);
        throw Error(QStringLiteral("Datoteke %1 ni mogoče preimenovati v %2.").arg(part, target));
    }
    result.file = target;
    return result;
}

} // namespace rek2::db
