#pragma once
#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantHash>

namespace rek2::db {

class Session;

// What one action did, as its entry in the audit trail tells it: one entry per action (a
// collection, an XML unit, a cancellation), never one per payout; one per record edited by hand.
struct AuditEntry {
    QString action;        // short code: PRENOS, ZBIRNI, UREJANJE, XML, EDP, STORNO, PARAMETRI, ...
    QString description;   // what the clerk did, in words
    qint64 summaryId = 0;  // the working summary record (REK2_ZBIR), 0: none
    qint64 recordId = 0;   // the analytic record (REK2_ANAL, REK2_ANAL_HST), 0: none
    qint64 historyId = 0;  // the filed return (REK2_ZBIR_HST), 0: none
    QDate from, to;        // the period of a bulk action
    qint64 records = 0;    // analytic records (or rows) a bulk action changed
    qint64 returns = 0;    // returns (summaries, files) it changed
    QString details;       // JSON: the fields' old and new values, the files, further counts
};

// An entry as the trail holds it.
struct StoredAuditEntry : AuditEntry {
    qint64 id = 0;
    QString at;            // the database server's time, "YYYY-MM-DD HH:MM:SS"
    QString databaseUser;  // the database's user (on SQLite the user named at logon)
    QString systemUser;    // the operating system's user of the program
    QString computer;
    QString program;       // rek2, rek2cli
    QString previousHash;  // the hash of the entry before it (empty for the first)
    QString hash;          // SHA-256 over this entry's content and previousHash, hex
};

// Which entries a listing wants; empty members select everything.
struct AuditFilter {
    QDate from, to;        // the server's day of the entry
    qint64 id = 0;         // a summary, record or history id the entry touched
    QString user;          // the database or the system user, without regard to case
};

// The end of a walk along the chain.
struct AuditVerification {
    qint64 entries = 0;    // entries read
    QString badEntry;      // the id of the first entry found changed, out of its place, or after a gap
    QString problem;       // what is wrong with it, in words
    qint64 lastId = 0;     // the last entry and its hash: noted elsewhere, they reveal a cut-off tail
    QString lastHash;
    bool whole() const { return problem.isEmpty(); }
};

// The append-only audit trail (REK2_REVIZIJA): who changed what and when. An entry is written
// inside the unit of work whose change it describes, so that both are committed or neither is.
// Each entry carries the hash of its own content and of the entry before it, so that an entry
// changed, removed or put in by plain SQL breaks the chain at that place.
//
// Entries follow one another without gaps: the next id and the previous hash are read inside
// the unit after the database's write lock for the trail is held (SQLite: BEGIN IMMEDIATE
// already holds the whole database; PostgreSQL: a transaction advisory lock, which needs no
// rights on the table beyond INSERT and SELECT, so an application role that may neither update
// nor delete the trail can still append to it).
class AuditTrail {
public:
    static constexpr const char* kTable = "REK2_REVIZIJA";

    // Appends `entry` to the trail in the session's open unit of work and returns its id.
    // Throws rek2::Error outside a unit, or when the trail cannot be written (a database that
    // `init` has not upgraded yet): the change it belongs to is then rolled back as well.
    static qint64 append(Session& session, const AuditEntry& entry);

    // A row of one of the working or history tables changed by hand (the details dialog's post,
    // a deletion by id): one entry naming the fields with their old and new values. Inserted:
    // `before` is empty; deleted: `after` is empty. Returns false, writing nothing, for a table
    // the trail does not follow or an edit that changed no field.
    enum class RowChange { Inserted, Edited, Deleted };
    static bool appendRowChange(Session& session, const QString& table, RowChange change, const QVariantHash& before,
                                const QVariantHash& after);
    // Whether edits of rows of `table` are written to the trail.
    static bool followsTable(const QString& table);

    // The entries the filter selects, by id.
    static QList<StoredAuditEntry> read(Session& session, const AuditFilter& filter = {});
    // Walks the whole chain from its first entry.
    static AuditVerification verify(Session& session);

    // The hash an entry's content and its previous hash give.
    static QString hashOf(const StoredAuditEntry& entry);
    // Details as an entry stores them: compact JSON.
    static QString detailsOf(const QJsonObject& details);
    // A value as the details write it: dates as YYYY-MM-DD (with the time when it has one),
    // whole numbers without decimals, an empty text for NULL.
    static QString valueText(const QVariant& value);
};

} // namespace rek2::db
