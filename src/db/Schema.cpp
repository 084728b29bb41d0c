/*
 * Describes the program's tables once and derives every schema statement from that description,
 * for SQLite or PostgreSQL. Column lists built with N, T and D feed workingTables and hostTables,
 * and createTable with sqlType turns each table into that backend's DDL. createStatements gathers
 * tables, indexes, sequences and a helper function in an order where each object comes before what
 * depends on it. create runs the whole list on an empty database, while missingStatements compares
 * it with the catalogue and createMissing runs only what is absent, writing an audit entry in the
 * same transaction. requireSound checks a database without changing it, and the temporary-table
 * helpers create, drop and analyse tables in the session's temporary schema.
 */
#include "db/Schema.h"

#include "base/Error.h"
#include "db/AuditTrail.h"
#include "db/Session.h"
#include "db/Transaction.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace rek2::db {

namespace {
// N, T and D each build one kind of column; only T carries a length, and the 0 given to numbers
// and dates is never read by sqlType.
ColumnDef N(const char* n) { return {QString::fromLatin1(n), ColumnType::Number, 0}; }
ColumnDef T(const char* n, int len) { return {QString::fromLatin1(n), ColumnType::Text, len}; }
ColumnDef D(const char* n) { return {QString::fromLatin1(n), ColumnType::Date, 0}; }

// Columns of the summary record, used by REK2_ZBIR and, with three columns appended after them, by
// REK2_ZBIR_HST, so both tables share the same leading columns in the same order.
QVector<ColumnDef> zbirColumns()
{
    return {N("ID_REK2_ZBIR"), T("DURS_ID_DOK", 40), T("CORRECTIONFORDOCUMENT", 40),
            T("CORRECTIONFORANALITICALDATA", 40), T("CORRECTIONTYPE", 40), T("NAZIV", 100), T("NASLOV", 100),
            T("POOB_DVS", 8), T("SIF_VRSTE_DOH", 10), T("MESEC_LETO", 7), D("DATUM_IZP"), D("DATUM_PLC_DVK"),
            N("ZAPST_DEL"), N("STZAP_REZ"), N("STZAP_NEREZ"), N("NETO"), N("DOH"), N("DOH_NEREZ"),
            N("DOH_BREZ_DAVODT"), N("DAV_OSN"), N("DAV_ODT"), N("STOPNJA"), N("DAV_TUJ"), N("DAV_ZNZ_STP_LES"),
            N("DAV_ZNZ_STP"), N("SKUPAJ"), T("VPL_PODRACUN", 100), T("SFVP", 20), N("SFKPN"), N("DAV_ZNZ_OSN")};
}

// Columns of the analytic record, used unchanged by both REK2_ANAL and REK2_ANAL_HST.
QVector<ColumnDef> analColumns()
{
    return {N("ID_REK2_ANAL"), N("ID_REK2_ZBIR"), T("DURS_ID_DOK", 40), T("DVS", 8), T("IDENT_ST", 50),
            T("NAZIV", 100), T("REZ", 1), T("DRZ", 20), T("UGO_MED_POG", 1), T("SIF_SFDOH", 10), N("BRUTO"),
            N("DAV_ODT_OBR"), N("DAV_ODT_PLC"), N("DAV_ODT_ODB_TUJ"), T("SIF_VRSTE_DOH", 10), D("DATUM_IZP_DIV"),
            D("DATUM_PLC_DVK"), T("STATUS", 1), N("SFKPN"), T("SFVP", 10), T("IME", 100), T("PRIIMEK", 100),
            T("ZNIZANASTOPNJA", 1)};
}

// SQLite gets no lengths and stores dates as text. For example, T("NAZIV", 100) becomes
// VARCHAR(100) on PostgreSQL and TEXT on SQLite, and a length of 0 (PODROBNOSTI) gives TEXT on
// both.
QString sqlType(const ColumnDef& c, Backend b)
{
    switch (c.type) {
    case ColumnType::Number:
        return b == Backend::Sqlite ? QStringLiteral("REAL") : QStringLiteral("NUMERIC");
    case ColumnType::Text:
        if (b == Backend::Sqlite || c.length == 0)
            return QStringLiteral("TEXT");
        return QStringLiteral("VARCHAR(%1)").arg(c.length);
    case ColumnType::Date:
        return b == Backend::Sqlite ? QStringLiteral("TEXT") : QStringLiteral("TIMESTAMP(0)");
    }
    return {};
}

// For example, REK2_SIF on PostgreSQL gives "CREATE TABLE REK2_SIF (SSF VARCHAR(10), SIF
// VARCHAR(1), ...)". `temporary` only adds the keyword; the name stays unqualified.
QString createTable(const TableDef& t, Backend b, bool temporary = false)
{
    QStringList cols;
    for (const ColumnDef& c : t.columns)
        cols << c.name + u' ' + sqlType(c, b);
    return QStringLiteral("CREATE %1TABLE %2 (%3)")
        .arg(temporary ? QStringLiteral("TEMPORARY ") : QString(), t.name, cols.join(QStringLiteral(", ")));
}
} // namespace

const QVector<TableDef>& Schema::workingTables()
{
    // Built once, on the first call, by the lambda. The static vector is never changed afterwards,
    // so table() can hand out pointers into it for the program's lifetime.
    static const QVector<TableDef> tables = [] {
        QVector<TableDef> t;
        t.push_back({QStringLiteral("REK2_DOG"),
                     {N("ID_REK2_ANAL"), N("ID_DOG"), T("DURS_ID_DOK", 40), T("XML_FILE", 50), T("STATUS", 1),
                      T("DAVCNI_ODTEGLJAJ", 1)}});
        t.push_back({QStringLiteral("REK2_ANAL"), analColumns()});
        t.push_back({QStringLiteral("REK2_ZBIR"), zbirColumns()});
        // The history table's three extra columns follow the summary columns, so the summary part
        // keeps the same column positions as REK2_ZBIR.
        QVector<ColumnDef> zh = zbirColumns();
        zh << D("CAS") << T("USR", 20) << T("COMPUTER", 20);
        t.push_back({QStringLiteral("REK2_ZBIR_HST"), zh});
        t.push_back({QStringLiteral("REK2_ANAL_HST"), analColumns()});
        t.push_back({QStringLiteral("REK2_SIF"),
                     {T("SSF", 10), T("SIF", 1), T("KRT", 20), T("NZV", 100), T("AKT", 1)}});
        t.push_back({QStringLiteral("REK2_IMPORT_PARAMS"),
                     {N("START_PODATKOV"), T("KOLONA_010", 2), T("KOLONA_012", 2), T("KOLONA_012A", 2),
                      T("KOLONA_A001", 2), T("KOLONA_A002", 2), T("KOLONA_A003", 2), T("KOLONA_A003I", 2),
                      T("KOLONA_A003P", 2), T("KOLONA_A004", 2), T("KOLONA_A004A", 2), T("KOLONA_A005", 2),
                      T("KOLONA_A051", 2), T("KOLONA_A052", 2), T("KOLONA_A091O", 2), T("KOLONA_A091P", 2),
                      T("KOLONA_A092O", 2), T("SFKPN", 2), T("SFVP", 2)}});
        // Who holds the filing lock on a shared server (one row while it is held).
        t.push_back({QStringLiteral("REK2_ZAKLEP"),
                     {N("ID"), T("USR", 100), T("COMPUTER", 100), T("PROGRAM", 100), T("AKCIJA", 200), D("OD"),
                      N("PID")}});
        // The audit trail (db::AuditTrail): appended to, never changed. PODROBNOSTI has no
        // length: an edit's old and new values of every field.
        t.push_back({QStringLiteral("REK2_REVIZIJA"),
                     {N("ID"), D("CAS"), T("UPORABNIK_BAZE", 100), T("UPORABNIK", 100), T("RACUNALNIK", 100),
                      T("PROGRAM", 100), T("AKCIJA", 20), T("OPIS", 200), N("ID_REK2_ZBIR"), N("ID_REK2_ANAL"),
                      N("ID_ZBIR_HST"), D("DATUM_OD"), D("DATUM_DO"), N("ZAPISOV"), N("ZBIRNIH"), T("PODROBNOSTI", 0),
                      T("PREJ_HASH", 64), T("HASH", 64)}});
        return t;
    }();
    return tables;
}

const QVector<TableDef>& Schema::hostTables()
{
    // Used only when a caller asks for host tables: createStatements and requireSound take them in
    // only when `host` is true.
    static const QVector<TableDef> tables = {
        {QStringLiteral("DOG"),
         {N("IDDOG"), D("DAN"), D("ZPD"), T("SFDOG", 10), T("SFPDG", 1), T("SFGLVENT", 1), N("IDDOGGOT"), N("LOT"),
          N("TCJVLT"), N("OBRVLT"), N("REVVLT"), N("SFKPN"), N("SFVP"), N("IDPOG"), N("SFOSBDVK"),
          T("DAVEKSTATUS", 1), N("DAVEKRAZP"), N("DAVEKRAZPOBR")}},
        {QStringLiteral("DOGLNK"), {N("IDDOGMASTER"), N("IDDOGDETAIL"), T("SFLNK", 1)}},
        {QStringLiteral("KPN"), {N("SFKPN"), N("SFVP"), N("STKPN"), T("SFOBR", 1), N("OBROBRBRT")}},
        {QStringLiteral("SFVP"), {N("SFVP"), T("KRT", 20), T("SFGLVENT", 1), N("SFOSBIZD")}},
        {QStringLiteral("POG"), {N("IDPOG"), N("SFOSB")}},
        {QStringLiteral("OSB"),
         {N("SFOSB"), T("SFSOS", 1), T("SFDRZ", 3), T("DVS", 10), T("IME", 60), T("NZV", 60), T("NSL", 40),
          T("DVSTUJ", 30), T("DVSZDA", 20), T("MTS", 20)}},
        {QStringLiteral("DRZ"), {T("SFDRZ", 3), T("SFDRZBNK", 3)}},
        {QStringLiteral("DVK_STP"), {T("SFDRZ", 3), T("TIP", 1), D("DAN"), N("STOPNJA")}},
        {QStringLiteral("INISET"), {T("KLJUC", 50), T("VREDNOST", 100)}},
    };
    return tables;
}

// Case-insensitive search of the working tables first, then the host tables. Returns nullptr for
// an unknown name; otherwise the pointer stays valid for as long as the static lists exist.
const TableDef* Schema::table(const QString& name)
{
    for (const auto* list : {&workingTables(), &hostTables()})
        for (const TableDef& t : *list)
            if (t.name.compare(name, Qt::CaseInsensitive) == 0)
                return &t;
    return nullptr;
}

// create and createMissing execute this list in order, so each table comes before its indexes and
// the SEQUENCES table before its rows. missingStatements recognises each kind of statement by the
// exact shape of its text.
QStringList Schema::createStatements(const Session& session, bool host)
{
    const Backend b = session.backend();
    QStringList s;
    for (const TableDef& t : workingTables())
        s << createTable(t, b);
    // Indexes for the statements of collection, the summary rebuild and the XML run.
    s << QStringLiteral("CREATE INDEX REK2_DOG_IDDOG ON REK2_DOG (ID_DOG, DAVCNI_ODTEGLJAJ)")
      << QStringLiteral("CREATE INDEX REK2_DOG_ANAL ON REK2_DOG (ID_REK2_ANAL)")
      << QStringLiteral("CREATE UNIQUE INDEX REK2_ANAL_PK ON REK2_ANAL (ID_REK2_ANAL)")
      << QStringLiteral("CREATE INDEX REK2_ANAL_ZBIR ON REK2_ANAL (ID_REK2_ZBIR)")
      // The link update and the collection's duplicate check find a payout's record by the
      // recipient's tax number, or without one by the name, then day and coupon. No index
      // may lead with the day: the planners would take it (no statistics say that one day
      // holds every record) and scan the whole day for each payout, quadratic in its size.
      << QStringLiteral("CREATE INDEX REK2_ANAL_DVS ON REK2_ANAL (DVS, DATUM_IZP_DIV, SFKPN)")
      // By name only where there is no tax number: the name branch of the match (which says
      // A.DVS IS NULL) is searched by this index alone. Over all records, common names would
      // bring hundreds of records of the day per payout (a large issuer's day: about 400 per
      // link, each read from the table to find that it has a tax number).
      << QStringLiteral("CREATE INDEX REK2_ANAL_NAZIV ON REK2_ANAL (NAZIV, DATUM_IZP_DIV, SFKPN) WHERE DVS IS NULL")
      << QStringLiteral("CREATE INDEX REK2_ANAL_PLC ON REK2_ANAL (DATUM_PLC_DVK)")
      << QStringLiteral("CREATE UNIQUE INDEX REK2_ZBIR_PK ON REK2_ZBIR (ID_REK2_ZBIR)")
      << QStringLiteral("CREATE INDEX REK2_ZBIR_HST_ID ON REK2_ZBIR_HST (ID_REK2_ZBIR)")
      << QStringLiteral("CREATE INDEX REK2_ZBIR_HST_EDP ON REK2_ZBIR_HST (DURS_ID_DOK)")
      << QStringLiteral("CREATE INDEX REK2_ZBIR_HST_IZP ON REK2_ZBIR_HST (DATUM_IZP, SFKPN)")
      << QStringLiteral("CREATE INDEX REK2_ANAL_HST_ZBIR ON REK2_ANAL_HST (ID_REK2_ZBIR)")
      // A payout booked after its return was filed finds its person's filed line by the
      // return and the tax number, or without one by the return and the name: a filed day
      // of a large issuer holds its whole holder base under one return.
      << QStringLiteral("CREATE INDEX REK2_ANAL_HST_DVS ON REK2_ANAL_HST (ID_REK2_ZBIR, DVS)")
      << QStringLiteral("CREATE INDEX REK2_ANAL_HST_NAZIV ON REK2_ANAL_HST (ID_REK2_ZBIR, NAZIV)")
      // One entry an id: a second writer that slipped past the trail's lock fails instead of
      // forking the chain.
      << QStringLiteral("CREATE UNIQUE INDEX REK2_REVIZIJA_PK ON REK2_REVIZIJA (ID)");
    // SQLite has no sequences, so a SEQUENCES table keeps one counter per name, each starting at
    // 0, under the same names as the PostgreSQL sequences.
    if (b == Backend::Sqlite) {
        s << QStringLiteral("CREATE TABLE IF NOT EXISTS SEQUENCES (NAME TEXT PRIMARY KEY, VALUE INTEGER NOT NULL)")
          << QStringLiteral("INSERT INTO SEQUENCES (NAME, VALUE) VALUES ('ID_REK2_ANAL_SEQ', 0)")
          << QStringLiteral("INSERT INTO SEQUENCES (NAME, VALUE) VALUES ('ID_REK2_ZBIR_SEQ', 0)");
    } else {
        s << QStringLiteral("CREATE SEQUENCE ID_REK2_ANAL_SEQ") << QStringLiteral("CREATE SEQUENCE ID_REK2_ZBIR_SEQ");
        // Gives PostgreSQL a trunc(timestamp) that cuts a timestamp to the start of its day
        // through date_trunc. OR REPLACE lets the statement run again without an error.
        s << QStringLiteral("CREATE OR REPLACE FUNCTION trunc(timestamp without time zone) RETURNS timestamp "
                            "without time zone LANGUAGE sql IMMUTABLE AS 'SELECT date_trunc(''day'', $1)'");
    }
    if (host) {
        for (const TableDef& t : hostTables())
            s << createTable(t, b);
        s << QStringLiteral("CREATE UNIQUE INDEX DOG_PK ON DOG (IDDOG)")
          << QStringLiteral("CREATE INDEX DOG_DAN ON DOG (DAN)")
          << QStringLiteral("CREATE INDEX DOG_GOT ON DOG (IDDOGGOT)")
          << QStringLiteral("CREATE INDEX DOGLNK_MASTER ON DOGLNK (IDDOGMASTER, SFLNK)")
          << QStringLiteral("CREATE INDEX DOGLNK_DETAIL ON DOGLNK (IDDOGDETAIL)")
          << QStringLiteral("CREATE UNIQUE INDEX KPN_PK ON KPN (SFKPN)")
          << QStringLiteral("CREATE UNIQUE INDEX SFVP_PK ON SFVP (SFVP)")
          << QStringLiteral("CREATE UNIQUE INDEX POG_PK ON POG (IDPOG)")
          << QStringLiteral("CREATE UNIQUE INDEX OSB_PK ON OSB (SFOSB)")
          << QStringLiteral("CREATE UNIQUE INDEX DRZ_PK ON DRZ (SFDRZ)")
          << QStringLiteral("CREATE INDEX DVK_STP_TIP ON DVK_STP (SFDRZ, TIP, DAN)");
    }
    return s;
}

// Every statement runs in one unit, and commit is reached only if all of them succeed; the first
// failure throws the database's text followed by the statement. Every CREATE except SEQUENCES
// lacks IF NOT EXISTS, so this suits a database where none of the objects exist yet.
void Schema::create(Session& session, bool host)
{
    const QStringList statements = createStatements(session, host);
    Transaction unit(session);
    QSqlQuery q(session.database());
    for (const QString& sql : statements) {
        if (!q.exec(sql))
            throw Error(q.lastError().databaseText() + u'\n' + sql);
    }
    unit.commit();
}

namespace {
// A failure throws the database's text followed by the statement, so the message shows what was
// run.
void run(Session& session, const QString& sql)
{
    QSqlQuery q(session.database());
    if (!q.exec(sql))
        throw Error(q.lastError().databaseText() + u'\n' + sql);
}

// The name in the session's schema of temporary tables: unqualified, PostgreSQL would drop a
// permanent table of the name when the session has no temporary one.
QString temporaryName(const Session& session, const QString& name)
{
    return (session.backend() == Backend::Sqlite ? QStringLiteral("temp.") : QStringLiteral("pg_temp.")) + name;
}
} // namespace

// Dropping first replaces a table of the same name made earlier in this session, so the caller
// always starts from an empty table with the current columns. Only after creation succeeds is the
// name reported to the session through noteTemporary.
void Schema::createTemporary(Session& session, const TableDef& table)
{
    dropTemporary(session, table.name);
    QSqlQuery q(session.database());
    if (!q.exec(createTable(table, session.backend(), true)))
        throw Error(QStringLiteral("Začasne tabele %1 ni mogoče ustvariti (%2). Uporabnik baze potrebuje pravico do "
                                   "začasnih tabel (na PostgreSQL TEMPORARY, ki jo ima vsak uporabnik, če mu ni bila odvzeta).")
                        .arg(table.name, q.lastError().databaseText().trimmed()));
    session.noteTemporary(table.name);
}

// IF EXISTS makes this harmless when no such table exists, and the qualified name keeps it away
// from a permanent table.
void Schema::dropTemporary(Session& session, const QString& name)
{
    run(session, QStringLiteral("DROP TABLE IF EXISTS ") + temporaryName(session, name));
}

// On PostgreSQL, ANALYZE gives the planner statistics for the freshly filled temporary table. On
// SQLite nothing runs and an empty string is returned; otherwise the statement that ran is
// returned.
QString Schema::measureTemporary(Session& session, const QString& name)
{
    if (session.backend() != Backend::Postgres)
        return {};
    const QString sql = QStringLiteral("ANALYZE ") + temporaryName(session, name);
    run(session, sql);
    return sql;
}

namespace {
// Binds a single positional value and reports whether the query yields at least one row; only the
// first row is fetched.
bool anyRow(Session& session, const QString& sql, const QString& bind)
{
    QSqlQuery q(session.database());
    q.prepare(sql);
    q.addBindValue(bind);
    if (!q.exec())
        throw Error(q.lastError().databaseText() + u'\n' + sql);
    return q.next();
}

// A table, index or sequence of this name in the database (on PostgreSQL in the schemas
// the session sees, where unquoted names are stored in lower case).
bool objectExists(Session& session, const QString& name)
{
    // Both sides are lowered, so any spelling of the name matches. sqlite_master lists tables and
    // indexes alike.
    if (session.backend() == Backend::Sqlite)
        return anyRow(session, QStringLiteral("SELECT 1 FROM sqlite_master WHERE lower(name) = lower(?)"), name);
    // Only the given name is lowered, because PostgreSQL stores unquoted names in lower case.
    // pg_class holds tables, indexes and sequences, and pg_table_is_visible limits the match to
    // the search path.
    return anyRow(session, QStringLiteral("SELECT 1 FROM pg_class WHERE relname = lower(?) AND pg_table_is_visible(oid)"), name);
}
// The stored definition of an index; a null string when there is none.
QString indexDefinition(Session& session, const QString& name)
{
    QSqlQuery q(session.database());
    q.prepare(session.backend() == Backend::Sqlite
                  ? QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND lower(name) = lower(?)")
                  : QStringLiteral("SELECT indexdef FROM pg_indexes WHERE indexname = lower(?) AND schemaname = ANY (current_schemas(false))"));
    q.addBindValue(name);
    if (!q.exec())
        throw Error(q.lastError().databaseText());
    if (!q.next())
        return QString();
    const QString definition = q.value(0).toString();
    // A row whose definition is NULL (SQLite keeps no SQL for the indexes it makes itself) comes
    // back as an empty but non-null string, so the caller can use isNull to mean "no such index".
    return definition.isNull() ? QStringLiteral("") : definition;
}
} // namespace

// Keeps createStatements' order and returns only the statements whose objects are absent, adding a
// DROP INDEX before any partial index that must be rebuilt. A statement that none of these
// patterns matches is always reported as missing.
QStringList Schema::missingStatements(Session& session, bool host)
{
    static const QRegularExpression table(QStringLiteral("^CREATE TABLE (?:IF NOT EXISTS )?(\\w+)"));
    static const QRegularExpression index(QStringLiteral("^CREATE (?:UNIQUE )?INDEX (\\w+) ON"));
    static const QRegularExpression sequence(QStringLiteral("^CREATE SEQUENCE (\\w+)"));
    static const QRegularExpression sequenceRow(QStringLiteral("^INSERT INTO SEQUENCES \\(NAME, VALUE\\) VALUES \\('(\\w+)'"));
    static const QRegularExpression function(QStringLiteral("^CREATE OR REPLACE FUNCTION (\\w+)\\((.*?)\\)"));
    QStringList missing;
    // Looked up once, before the loop, because nothing is created while the loop runs. When
    // SEQUENCES is absent, its rows count as missing without querying a table that isn't there.
    const bool sequencesTable = objectExists(session, QStringLiteral("SEQUENCES"));
    for (const QString& sql : createStatements(session, host)) {
        QRegularExpressionMatch m;
        bool create = true;
        // For example, REK2_ANAL_NAZIV stored without a WHERE clause yields "DROP INDEX
        // REK2_ANAL_NAZIV" and then its CREATE. If it is stored with a WHERE clause, nothing is
        // added; if it is absent, only the CREATE is added.
        if ((m = index.match(sql)).hasMatch() && sql.contains(QLatin1String(" WHERE "))) {
            // An index of some records only: one built over all records by an older version
            // (the name index of the analytic records) is built again.
            const QString stored = indexDefinition(session, m.captured(1));
            create = stored.isNull() || !stored.contains(QLatin1String("WHERE"), Qt::CaseInsensitive);
            if (!stored.isNull() && create)
                missing << QStringLiteral("DROP INDEX ") + m.captured(1);
        } else if ((m = table.match(sql)).hasMatch() || (m = index.match(sql)).hasMatch() || (m = sequence.match(sql)).hasMatch()) {
            create = !objectExists(session, m.captured(1));
        } else if ((m = sequenceRow.match(sql)).hasMatch()) {
            create = !sequencesTable
                || !anyRow(session, QStringLiteral("SELECT 1 FROM SEQUENCES WHERE NAME = ?"), m.captured(1));
        } else if ((m = function.match(sql)).hasMatch()) {
            // to_regprocedure reads a signature such as "trunc(timestamp without time zone)" and
            // yields NULL, not an error, when no such function exists. Only the PostgreSQL list
            // contains a function.
            create = !anyRow(session, QStringLiteral("SELECT 1 WHERE to_regprocedure(?) IS NOT NULL"),
                             m.captured(1) + u'(' + m.captured(2) + u')');
        }
        if (create)
            missing << sql;
    }
    return missing;
}

// With nothing missing, it returns without opening a unit or writing an audit entry. Otherwise the
// statements and the entry share one unit, and a failing statement throws before commit. Returns
// the statements that ran.
QStringList Schema::createMissing(Session& session, bool host)
{
    const QStringList statements = missingStatements(session, host);
    if (statements.isEmpty())
        return statements;
    Transaction unit(session);
    QSqlQuery q(session.database());
    QStringList created;
    for (const QString& sql : statements) {
        if (!q.exec(sql))
            throw Error(q.lastError().databaseText().trimmed() + u'\n' + sql);
        // Takes the object's name from each statement. The function statement does not match, so
        // it is absent from the details. A DROP INDEX and a CREATE of the same index add that name
        // only once.
        static const QRegularExpression name(QStringLiteral("^(?:CREATE (?:UNIQUE )?(?:TABLE|INDEX|SEQUENCE)(?: IF NOT EXISTS)? "
                                                            "|DROP INDEX |INSERT INTO SEQUENCES .*VALUES \\(')(\\w+)"));
        const QRegularExpressionMatch m = name.match(sql);
        if (m.hasMatch() && !created.contains(m.captured(1)))
            created << m.captured(1);
    }
    // The trail is among the tables: on a new database its first entry is its own making.
    AuditEntry entry;
    entry.action = QStringLiteral("INIT");
    entry.description = QStringLiteral("Ustvarjanje manjkajočih tabel, indeksov in sekvenc");
    // Counts statements, not objects: the index rebuild above makes 2 records but lists a single
    // name.
    entry.records = statements.size();
    entry.details = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("ustvarjeno"), QJsonArray::fromStringList(created)}}).toJson(QJsonDocument::Compact));
    // The entry is appended before commit, so the schema changes and their record are committed
    // together. On a new database, REK2_REVIZIJA was created earlier in this same unit.
    AuditTrail::append(session, entry);
    unit.commit();
    return statements;
}

// Reads only and never writes; it throws on the first problem it finds.
void Schema::requireSound(Session& session, bool host)
{
    const QString name = session.databaseName();
    if (session.backend() == Backend::Sqlite) {
        QSqlQuery q(session.database());
        // When quick_check cannot run at all, the driver's text decides the message: not a
        // database, malformed or corrupt, or any other reason.
        if (!q.exec(QStringLiteral("PRAGMA quick_check"))) {
            const QString why = q.lastError().databaseText();
            if (why.contains(QLatin1String("not a database"), Qt::CaseInsensitive))
                throw Error(QStringLiteral("Datoteka %1 ni baza SQLite (ali je tako poškodovana, da je ni mogoče prebrati). "
                                           "Init je ni spremenil; navedite pot do baze programa ali do nove datoteke.")
                                .arg(name));
            if (why.contains(QLatin1String("malformed"), Qt::CaseInsensitive)
                || why.contains(QLatin1String("corrupt"), Qt::CaseInsensitive))
                throw Error(QStringLiteral("Baza %1 je poškodovana (%2). Init je ni spremenil; obnovite jo iz varnostne kopije.")
                                .arg(name, why));
            throw Error(QStringLiteral("Baze %1 ni mogoče prebrati: %2. Init je ni spremenil.").arg(name, why));
        }
        QStringList findings;
        // Keeps at most three findings. The database passes only when the sole finding is "ok"; no
        // rows at all also fails.
        while (q.next() && findings.size() < 3)
            findings << q.value(0).toString();
        if (findings != QStringList{QStringLiteral("ok")})
            throw Error(QStringLiteral("Baza %1 je poškodovana (preverjanje celovitosti: %2). Init je ni spremenil; "
                                       "obnovite jo iz varnostne kopije.")
                            .arg(name, findings.join(QStringLiteral("; "))));
    }
    // Tables that do not exist are skipped and left to createMissing. Only missing columns fail
    // the check; extra ones are accepted.
    QVector<TableDef> tables = workingTables();
    if (host)
        tables += hostTables();
    for (const TableDef& t : tables) {
        if (!objectExists(session, t.name))
            continue;
        // PostgreSQL is asked under the lower-case name, and each column is looked for under both
        // its written and its lower-case name.
        const QSqlRecord record = session.database().record(
            session.backend() == Backend::Postgres ? t.name.toLower() : t.name);
        QStringList missing;
        for (const ColumnDef& c : t.columns)
            if (record.indexOf(c.name) < 0 && record.indexOf(c.name.toLower()) < 0)
                missing << c.name;
        if (!missing.isEmpty())
            throw Error(QStringLiteral("Baza %1 je poškodovana ali iz druge različice: tabeli %2 manjkajo stolpci %3. "
                                       "Init je ni spremenil.")
                            .arg(name, t.name, missing.join(QStringLiteral(", "))));
    }
}

// REK2_ZBIR alone marks a database as already set up. The comparison ignores case because
// PostgreSQL reports names in lower case.
bool Schema::exists(Session& session)
{
    const QStringList tables = session.database().tables();
    for (const QString& t : tables)
        if (t.compare(QLatin1String("REK2_ZBIR"), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace rek2::db
