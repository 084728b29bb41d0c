#pragma once
#include <QString>
#include <QStringList>
#include <QVector>

namespace rek2::db {

class Session;

enum class ColumnType { Number, Text, Date };

struct ColumnDef {
    QString name;
    ColumnType type;
    int length = 0; // text length
};

struct TableDef {
    QString name;
    QVector<ColumnDef> columns;
};

// The working tables, sequences and (for demo and test databases) the host tables,
// with their columns in physical order. On SQLite dates are stored as text
// "YYYY-MM-DD HH:MM:SS" and numbers as REAL; on PostgreSQL as timestamp and numeric.
class Schema {
public:
    static const QVector<TableDef>& workingTables();
    static const QVector<TableDef>& hostTables();
    static const TableDef* table(const QString& name);

    // Statements (backend SQL) that create the tables, indexes and sequences.
    static QStringList createStatements(const Session& session, bool host);
    // Creates them in one transaction; throws rek2::Error.
    static void create(Session& session, bool host);
    // The statements of createStatements() for the tables, indexes, sequences (and their
    // rows on SQLite) that the database does not hold yet.
    static QStringList missingStatements(Session& session, bool host);
    // Creates exactly what is missing, in one transaction, and returns the statements run
    // (none when everything is there); throws rek2::Error.
    static QStringList createMissing(Session& session, bool host);
    // A temporary table of the session (on PostgreSQL and SQLite both the session's own, dropped
    // with a rolled-back transaction that created it), with the working tables' column types.
    // One of the name left in the session is dropped first; a permanent table of the same
    // name is never touched. Throws rek2::Error.
    static void createTemporary(Session& session, const TableDef& table);
    static void dropTemporary(Session& session, const QString& name);
    // The server's statistics of a temporary table after it was filled (PostgreSQL: its
    // autovacuum never measures temporary tables, and a statement joined to one it has not
    // measured is planned on defaults). The session owns its temporary tables, so this is
    // always allowed. Returns the statement run (empty on SQLite).
    static QString measureTemporary(Session& session, const QString& name);
    // Whether the working tables exist.
    static bool exists(Session& session);
    // Before init changes anything: throws rek2::Error, in words, when the database cannot
    // be one of the program's: a file that is no SQLite database, a damaged SQLite file
    // (its integrity check fails), or a working or host table that lacks a column.
    static void requireSound(Session& session, bool host);
};

} // namespace rek2::db
