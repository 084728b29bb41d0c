#pragma once
#include <QString>

namespace rek2::db {
class Session;

// A consistent copy of a SQLite database taken while other programs work on it: under the
// filing lock (no collection, XML run or edit changes it meanwhile), through SQLite's online
// backup from the session's own connection, with the sequences' side-file ("-rek2seq") beside
// it, each checked with PRAGMA integrity_check before it takes its name. Restored by copying
// both files back in place of the database (no program running). PostgreSQL databases are
// copied with pg_dump instead; that is refused here with a message saying so.
struct BackupResult {
    QString file;          // the copy of the database
    QString sequenceFile;  // the copy of its side-file; empty when the database has none
};

// Throws rek2::Error: `target` already there, the copy or its check failed (nothing is left
// under the target's names then), a PostgreSQL session.
BackupResult backupSqlite(Session& session, const QString& target);

} // namespace rek2::db
