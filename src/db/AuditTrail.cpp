/*
 * Writes and checks a hash-chained audit trail in REK2_REVIZIJA. append locks the chain on
 * PostgreSQL, reads the last id and hash, and fills in the server time, the users, the host and
 * the program. It then hashes the entry with hashOf and inserts it, with dates bound as text.
 * appendRowChange turns a row's before and after values into JSON details for the four followed
 * tables and passes them to append. read and verify select through selectEntries, which returns
 * dates as the same text that was hashed, so verify can recompute every hash and check the ids and
 * links in order.
 */
#include "db/AuditTrail.h"

#include "base/Error.h"
#include "db/Session.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>

#include <cmath>
#include <pwd.h>
#include <unistd.h>

namespace rek2::db {

namespace {

// The trail's own lock on PostgreSQL, apart from the filing lock's key: an entry may be
// written by work that does not hold the filing lock (init), and the chain must stay one line
// whoever writes.
constexpr int kChainLockKey = 20253;

// The columns of REK2_REVIZIJA in the order of the canonical text the hash is taken over.
const char* const kColumns = "ID, CAS, UPORABNIK_BAZE, UPORABNIK, RACUNALNIK, PROGRAM, AKCIJA, OPIS, ID_REK2_ZBIR, "
                             "ID_REK2_ANAL, ID_ZBIR_HST, DATUM_OD, DATUM_DO, ZAPISOV, ZBIRNIH, PODROBNOSTI, PREJ_HASH, HASH";

// Takes the database's own message when there is one, else the driver's text; both are trimmed for
// the error texts below.
QString sqlError(const QSqlQuery& q)
{
    const QSqlError e = q.lastError();
    return (e.databaseText().isEmpty() ? e.text() : e.databaseText()).trimmed();
}

QString systemUser()
{
    // The account the process runs as, not $USER, which the caller may set to anything.
    if (const passwd* pw = getpwuid(getuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    // $USER is used only when the process's uid has no passwd entry.
    return qEnvironmentVariable("USER");
}

QString programName()
{
    const QString name = QCoreApplication::applicationName();
    // An empty application name is recorded as "rek2".
    return name.isEmpty() ? QStringLiteral("rek2") : name;
}

QString numberText(qint64 n) { return QString::number(n); }
QString dayText(const QDate& d) { return d.isValid() ? d.toString(Qt::ISODate) : QString(); }

// A text bound as the program binds texts: an empty one is NULL (read back as empty).
QVariant textValue(const QString& s) { return s.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(s); }
// Id 0 means "none" and is bound as a NULL double. entryOf reads NULL back as 0, so the hash
// recomputed later sees the same "0" that append hashed.
QVariant idValue(qint64 id) { return id == 0 ? QVariant(QMetaType::fromType<double>()) : QVariant(double(id)); }

// Dates cross the driver as text, so that what is hashed is what is stored whatever the time
// zones of the client, the driver and the server.
QString dateMarker(const Session& s)
{
    // On PostgreSQL the text parameter is cast to a timestamp without fractional seconds; on
    // SQLite the text itself is stored.
    return s.backend() == Backend::Postgres ? QStringLiteral("CAST(? AS TIMESTAMP(0))") : QStringLiteral("?");
}
QString dateRead(const Session& s, const char* column, bool withTime)
{
    const QString c = QString::fromLatin1(column);
    if (s.backend() == Backend::Postgres)
        return QStringLiteral("to_char(%1, '%2')").arg(c, withTime ? QStringLiteral("YYYY-MM-DD HH24:MI:SS") : QStringLiteral("YYYY-MM-DD"));
    // For a day column on SQLite, the first 10 characters drop the " 00:00:00" that append adds,
    // giving the YYYY-MM-DD that dayText hashed.
    return withTime ? c : QStringLiteral("substr(%1, 1, 10)").arg(c);
}

QString serverTime(Session& s)
{
    QSqlQuery q(s.database());
    // Both backends return "YYYY-MM-DD HH:MM:SS" in the server's local time, the same form
    // dateRead returns for CAS.
    const QString sql = s.backend() == Backend::Postgres
        ? QStringLiteral("SELECT to_char(LOCALTIMESTAMP(0), 'YYYY-MM-DD HH24:MI:SS')")
        : QStringLiteral("SELECT datetime('now', 'localtime')");
    if (!q.exec(sql) || !q.next())
        throw Error(QStringLiteral("Časa strežnika baze ni mogoče prebrati: ") + sqlError(q));
    return q.value(0).toString();
}

QString databaseUser(Session& s)
{
    // SQLite has no server-side user, so the session's user name is recorded.
    if (s.backend() != Backend::Postgres)
        return s.userName();
    QSqlQuery q(s.database());
    if (!q.exec(QStringLiteral("SELECT CURRENT_USER")) || !q.next())
        throw Error(QStringLiteral("Uporabnika baze ni mogoče prebrati: ") + sqlError(q));
    return q.value(0).toString();
}

// Columns are read by position in selectEntries' order. rawId keeps the id as stored, so verify
// can see a fraction that qRound64 hides in e.id. NULL texts become "" and NULL numbers become 0,
// mirroring textValue and idValue.
StoredAuditEntry entryOf(const QSqlQuery& q, double& rawId)
{
    const auto text = [&](int i) { return q.value(i).isNull() ? QString() : q.value(i).toString(); };
    const auto number = [&](int i) { return q.value(i).isNull() ? qint64(0) : qRound64(q.value(i).toDouble()); };
    StoredAuditEntry e;
    rawId = q.value(0).toDouble();
    e.id = number(0);
    e.at = text(1);
    e.databaseUser = text(2);
    e.systemUser = text(3);
    e.computer = text(4);
    e.program = text(5);
    e.action = text(6);
    e.description = text(7);
    e.summaryId = number(8);
    e.recordId = number(9);
    e.historyId = number(10);
    // A day that does not parse gives an invalid QDate, which dayText turns back into "".
    e.from = QDate::fromString(text(11), Qt::ISODate);
    e.to = QDate::fromString(text(12), Qt::ISODate);
    e.records = number(13);
    e.returns = number(14);
    e.details = text(15);
    e.previousHash = text(16);
    e.hash = text(17);
    return e;
}

QString selectEntries(const Session& s)
{
    // Lists the same 18 columns in kColumns' order, with the three date columns wrapped by
    // dateRead.
    return QStringLiteral("SELECT ID, %1, UPORABNIK_BAZE, UPORABNIK, RACUNALNIK, PROGRAM, AKCIJA, OPIS, ID_REK2_ZBIR, "
                          "ID_REK2_ANAL, ID_ZBIR_HST, %2, %3, ZAPISOV, ZBIRNIH, PODROBNOSTI, PREJ_HASH, HASH FROM %4")
        .arg(dateRead(s, "CAS", true), dateRead(s, "DATUM_OD", false), dateRead(s, "DATUM_DO", false),
             QString::fromLatin1(AuditTrail::kTable));
}

// The tables whose rows the details dialog edits, with what the clerk calls their records.
struct FollowedTable {
    const char* table;
    const char* record; // "analitičnega zapisa"
};
constexpr FollowedTable kFollowed[] = {
    {"REK2_ANAL", "analitičnega zapisa"},
    {"REK2_ZBIR", "zbirnega zapisa"},
    {"REK2_ZBIR_HST", "oddanega zbirnega zapisa"},
    {"REK2_ANAL_HST", "oddanega analitičnega zapisa"},
};

// The table name is compared without regard to case, so "rek2_anal" is followed.
const FollowedTable* followed(const QString& table)
{
    for (const FollowedTable& t : kFollowed)
        if (table.compare(QLatin1String(t.table), Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

bool sameValue(const QVariant& a, const QVariant& b)
{
    // Invalid, NULL and empty-text values all count as "no value" and equal one another, so a
    // change from NULL to "" is not recorded.
    const bool an = !a.isValid() || a.isNull() || (a.typeId() == QMetaType::QString && a.toString().isEmpty());
    const bool bn = !b.isValid() || b.isNull() || (b.typeId() == QMetaType::QString && b.toString().isEmpty());
    if (an || bn)
        return an == bn;
    // Other values are compared through valueText, so a double 5.0 and an int 5 are both "5" and
    // count as the same.
    return AuditTrail::valueText(a) == AuditTrail::valueText(b);
}

qint64 idIn(const QVariantHash& row, const char* field)
{
    const QVariant v = row.value(QString::fromLatin1(field));
    // A missing or NULL field gives 0; 12.0 gives 12.
    return v.isNull() || !v.isValid() ? 0 : qRound64(v.toDouble());
}

} // namespace

QString AuditTrail::detailsOf(const QJsonObject& details)
{
    return QString::fromUtf8(QJsonDocument(details).toJson(QJsonDocument::Compact));
}

QString AuditTrail::valueText(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return {};
    switch (v.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        // A date-time at exactly midnight is written as its day only.
        return dt.time() == QTime(0, 0) ? dt.date().toString(Qt::ISODate) : dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate);
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        // Whole numbers below 1e15 print without decimals, so 1234.0 gives "1234"; anything else
        // gets 15 significant digits.
        if (d == std::floor(d) && std::fabs(d) < 1e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 15);
    }
    default:
        return v.toString();
    }
}

QString AuditTrail::hashOf(const StoredAuditEntry& e)
{
    // Each field with its length in bytes before it: no two contents give the same text.
    const QStringList fields{numberText(e.id), e.at, e.databaseUser, e.systemUser, e.computer, e.program, e.action,
                             e.description, numberText(e.summaryId), numberText(e.recordId), numberText(e.historyId),
                             dayText(e.from), dayText(e.to), numberText(e.records), numberText(e.returns), e.details,
                             e.previousHash};
    // Each field is written as its length, a colon, its bytes and a newline. "ab","c" gives
    // "2:ab\n1:c\n" but "a","bc" gives "1:a\n2:bc\n". The entry's own hash is left out, while
    // previousHash ties it to the entry before.
    QByteArray canonical;
    for (const QString& f : fields) {
        const QByteArray bytes = f.toUtf8();
        canonical += QByteArray::number(bytes.size()) + ':' + bytes + '\n';
    }
    // The result is 64 lowercase hex characters.
    return QString::fromLatin1(QCryptographicHash::hash(canonical, QCryptographicHash::Sha256).toHex());
}

qint64 AuditTrail::append(Session& session, const AuditEntry& entry)
{
    // Refusing outside a unit of work keeps the entry and the change it describes in one commit.
    if (!session.inUnitOfWork())
        throw Error(QStringLiteral("Vnos revizijske sledi zunaj enote dela: ") + entry.action);
    const auto failed = [&](const QSqlQuery& q) {
        return Error(QStringLiteral("Revizijske sledi ni mogoče zapisati (%1). Sprememba ni shranjena; po namestitvi nove "
                                    "različice zaženite rek2cli … init.")
                         .arg(sqlError(q)));
    };
    QSqlDatabase db = session.database();
    if (session.backend() == Backend::Postgres) {
        QSqlQuery lock(db);
        // The advisory lock is released only when the transaction ends, so concurrent appends on
        // PostgreSQL take turns.
        if (!lock.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kChainLockKey)))
            throw failed(lock);
    }
    // Read only now, under the lock: a writer that waited sees the entry of the one before it.
    StoredAuditEntry e;
    // Copies the caller's fields into the base part; the id, time, users, host, program and hashes
    // are filled in below.
    static_cast<AuditEntry&>(e) = entry;
    {
        QSqlQuery last(db);
        if (!last.exec(QStringLiteral("SELECT ID, HASH FROM %1 WHERE ID = (SELECT MAX(ID) FROM %1)").arg(QLatin1String(kTable))))
            throw failed(last);
        if (last.next()) {
            // The next id is the stored maximum with any fraction dropped, plus one: 41 gives 42.
            // An empty trail starts at 1 with an empty previousHash.
            e.id = qint64(std::floor(last.value(0).toDouble())) + 1;
            e.previousHash = last.value(1).toString();
        } else {
            e.id = 1;
        }
    }
    e.at = serverTime(session);
    // The texts are cut before hashOf, so the hash covers exactly the text that is inserted.
    e.databaseUser = databaseUser(session).left(100);
    e.systemUser = systemUser().left(100);
    e.computer = QSysInfo::machineHostName().left(100);
    e.program = programName().left(100);
    e.action = e.action.left(20);
    e.description = e.description.left(200);
    e.hash = hashOf(e);

    const QString date = dateMarker(session);
    QSqlQuery q(db);
    // The three date markers are CAS, DATUM_OD and DATUM_DO. The 18 placeholders follow kColumns,
    // and the bind list below must keep that order.
    if (!q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (?, %3, ?, ?, ?, ?, ?, ?, ?, ?, ?, %3, %3, ?, ?, ?, ?, ?)")
                       .arg(QLatin1String(kTable), QLatin1String(kColumns), date)))
        throw failed(q);
    const auto day = [](const QDate& d) {
        // " 00:00:00" is added so the PostgreSQL cast accepts the day. An invalid day is bound as
        // NULL, read back as "", and hashed as "" both times.
        return d.isValid() ? QVariant(d.toString(Qt::ISODate) + QStringLiteral(" 00:00:00")) : QVariant(QMetaType::fromType<QString>());
    };
    for (const QVariant& v : {QVariant(double(e.id)), QVariant(e.at), textValue(e.databaseUser), textValue(e.systemUser),
                              textValue(e.computer), textValue(e.program), textValue(e.action), textValue(e.description),
                              idValue(e.summaryId), idValue(e.recordId), idValue(e.historyId), day(e.from), day(e.to),
                              idValue(e.records), idValue(e.returns), textValue(e.details), textValue(e.previousHash),
                              QVariant(e.hash)})
        q.addBindValue(v);
    if (!q.exec())
        throw failed(q);
    return e.id;
}

bool AuditTrail::followsTable(const QString& table)
{
    return followed(table) != nullptr;
}

bool AuditTrail::appendRowChange(Session& session, const QString& table, RowChange change, const QVariantHash& before,
                                 const QVariantHash& after)
{
    const FollowedTable* t = followed(table);
    if (!t)
        return false;
    QJsonObject fields;
    // For an insert or an edit, the field names come from `after`; for a delete, from `before`. An
    // edit also takes the names found only in `before`, so a dropped field shows its old value
    // against "".
    QStringList names = (change == RowChange::Deleted ? before : after).keys();
    if (change == RowChange::Edited)
        for (const QString& n : before.keys())
            if (!names.contains(n))
                names << n;
    for (const QString& name : std::as_const(names)) {
        // ROWID is skipped because it is no field of the record.
        if (name == QLatin1String("ROWID"))
            continue;
        const QVariant old = before.value(name);
        const QVariant now = after.value(name);
        // An edit skips fields that did not change, and an insert or a delete skips fields with no
        // value. An edit from 10 to 12 gives {"staro":"10","novo":"12"}.
        if (change == RowChange::Edited ? sameValue(old, now) : sameValue(change == RowChange::Deleted ? old : now, {}))
            continue;
        QJsonObject pair;
        if (change != RowChange::Inserted)
            pair.insert(QStringLiteral("staro"), valueText(old));
        if (change != RowChange::Deleted)
            pair.insert(QStringLiteral("novo"), valueText(now));
        fields.insert(name, pair);
    }
    // An edit that changed nothing writes no entry, but an insert or a delete writes one even when
    // every field is empty.
    if (fields.isEmpty() && change == RowChange::Edited)
        return false;
    const QVariantHash& row = change == RowChange::Deleted ? before : after;
    AuditEntry e;
    const QString what = QString::fromUtf8(t->record);
    switch (change) {
    case RowChange::Inserted:
        e.action = QStringLiteral("VNOS");
        e.description = QStringLiteral("Vnos ") + what;
        break;
    case RowChange::Edited:
        e.action = QStringLiteral("UREJANJE");
        e.description = QStringLiteral("Urejanje ") + what;
        break;
    case RowChange::Deleted:
        e.action = QStringLiteral("BRISANJE");
        e.description = QStringLiteral("Brisanje ") + what;
        break;
    }
    // Both kinds of table read ID_REK2_ZBIR. For a *_HST table it fills historyId, otherwise
    // summaryId, so a REK2_ZBIR_HST row with ID_REK2_ZBIR 7 gives historyId 7.
    const bool history = table.endsWith(QLatin1String("_HST"), Qt::CaseInsensitive);
    (history ? e.historyId : e.summaryId) = idIn(row.isEmpty() ? before : row, "ID_REK2_ZBIR");
    e.recordId = idIn(row, "ID_REK2_ANAL");
    e.records = 1;
    e.details = detailsOf({{QStringLiteral("tabela"), table.toUpper()}, {QStringLiteral("polja"), fields}});
    // Errors from append propagate, so the caller's unit of work is rolled back along with the row
    // change.
    append(session, e);
    return true;
}

QList<StoredAuditEntry> AuditTrail::read(Session& session, const AuditFilter& filter)
{
    QStringList where;
    QVariantList binds;
    const QString date = dateMarker(session);
    // `from` starts at midnight of its day.
    if (filter.from.isValid()) {
        where << QStringLiteral("CAS >= ") + date;
        binds << filter.from.toString(Qt::ISODate) + QStringLiteral(" 00:00:00");
    }
    // `to` is inclusive: it is bound as the next day's midnight with "<", so every entry of that
    // day is kept.
    if (filter.to.isValid()) {
        where << QStringLiteral("CAS < ") + date;
        binds << filter.to.addDays(1).toString(Qt::ISODate) + QStringLiteral(" 00:00:00");
    }
    // The id is matched in any of the three id columns and bound as a double, as append stores it.
    if (filter.id != 0) {
        where << QStringLiteral("(ID_REK2_ZBIR = ? OR ID_REK2_ANAL = ? OR ID_ZBIR_HST = ?)");
        binds << double(filter.id) << double(filter.id) << double(filter.id);
    }
    // The user is compared without regard to case against both the database user and the system
    // user.
    if (!filter.user.isEmpty()) {
        where << QStringLiteral("(upper(UPORABNIK_BAZE) = upper(?) OR upper(UPORABNIK) = upper(?))");
        binds << filter.user << filter.user;
    }
    QString sql = selectEntries(session);
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" ORDER BY ID");
    QSqlQuery q(session.database());
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw Error(QStringLiteral("Revizijske sledi ni mogoče brati: ") + sqlError(q));
    for (const QVariant& v : std::as_const(binds))
        q.addBindValue(v);
    if (!q.exec())
        throw Error(QStringLiteral("Revizijske sledi ni mogoče brati: ") + sqlError(q));
    QList<StoredAuditEntry> entries;
    double rawId = 0;
    while (q.next())
        entries << entryOf(q, rawId);
    return entries;
}

AuditVerification AuditTrail::verify(Session& session)
{
    QSqlQuery q(session.database());
    q.setForwardOnly(true);
    if (!q.exec(selectEntries(session) + QStringLiteral(" ORDER BY ID")))
        throw Error(QStringLiteral("Revizijske sledi ni mogoče brati: ") + sqlError(q));
    AuditVerification v;
    // previousId starts at 0, so a first entry with id 3 is reported as missing entries 1–2.
    double previousId = 0;
    QString previousHash;
    while (q.next()) {
        double rawId = 0;
        const StoredAuditEntry e = entryOf(q, rawId);
        ++v.entries;
        // Whole ids print as integers; a fractional id prints with 17 digits so it can be told
        // apart.
        const QString name = rawId == std::floor(rawId) ? QString::number(qint64(rawId)) : QString::number(rawId, 'g', 17);
        QString problem;
        // Checks run in this order: an id that is fractional or not rising, then a gap, then the
        // entry's own hash. A hash that fails with an intact link means the entry was changed;
        // with a broken link, it is out of place.
        if (rawId != std::floor(rawId) || rawId <= previousId)
            problem = QStringLiteral("vnos %1 je vstavljen izven vrstnega reda").arg(name);
        else if (rawId > previousId + 1)
            problem = rawId == previousId + 2
                ? QStringLiteral("pred vnosom %1 manjka vnos %2 (odstranjen)").arg(name).arg(qint64(previousId) + 1)
                : QStringLiteral("pred vnosom %1 manjkajo vnosi %2–%3 (odstranjeni)")
                      .arg(name)
                      .arg(qint64(previousId) + 1)
                      .arg(qint64(rawId) - 1);
        else if (hashOf(e) != e.hash)
            problem = e.previousHash == previousHash
                ? QStringLiteral("vnos %1 je spremenjen").arg(name)
                : QStringLiteral("vnos %1 ni na svojem mestu v verigi (vstavljen izven vrstnega reda ali spremenjen)").arg(name);
        else if (e.previousHash != previousHash)
            problem = QStringLiteral("vnos %1 ne nadaljuje vnosa pred njim (vnos pred njim je spremenjen ali vnos %1 "
                                     "vstavljen izven vrstnega reda)")
                          .arg(name);
        // The walk stops at the first problem, leaving lastId and lastHash on the last entry that
        // passed.
        if (!problem.isEmpty()) {
            v.badEntry = name;
            v.problem = problem;
            return v;
        }
        previousId = rawId;
        previousHash = e.hash;
        v.lastId = e.id;
        v.lastHash = e.hash;
    }
    // An empty trail gives 0 entries and whole() is true.
    return v;
}

} // namespace rek2::db
