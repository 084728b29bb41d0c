#include "collect/SummaryRebuild.h"
#include "collect/SummaryRecords.h"

#include <algorithm>
#include <vector>

#include "base/Error.h"
#include "base/Formats.h"
#include "context/RekContext.h"
#include "collect/ListStatements.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "db/AuditTrail.h"
#include "db/FilingLock.h"
#include "db/Transaction.h"

#include <QHash>
#include <QSet>

#include <cmath>

namespace rek2 {

double r2(double x)
{
    // The quotient in extended precision, rounded half to even (the default rounding mode).
    const long double q = static_cast<long double>(x) / static_cast<long double>(0.01);
    // rintl: nearbyintl rounds the same way but saves and restores the floating-point
    // environment on every call, which the check and the rebuild pay for every record.
    return static_cast<double>(std::rintl(q) * static_cast<long double>(0.01));
}

namespace {

using namespace summary;

// A dataset's rows from the first, without moving its cursor.
class DatasetRows {
public:
    explicit DatasetRows(const db::Dataset& ds) : m_ds(ds) {}
    bool next() { return ++m_row < m_ds.recordCount(); }
    QString asString(const QString& f) const { return db::Dataset::stringOf(value(f)); }
    double asFloat(const QString& f) const { return db::Dataset::floatOf(value(f)); }
    qint64 asInteger(const QString& f) const { return db::Dataset::integerOf(value(f)); }
    QDateTime asDateTime(const QString& f) const { return db::Dataset::dateTimeOf(value(f)); }

private:
    QVariant value(const QString& f) const { return m_ds.valueAt(m_row, m_ds.fieldIndex(f)); }
    const db::Dataset& m_ds;
    int m_row = -1;
};

// A query's rows, read forward; a column by its first occurrence, as a dataset names it.
class QueryRows {
public:
    explicit QueryRows(db::Query& q) : m_q(q)
    {
        for (int c = m_q.columnCount() - 1; c >= 0; --c)
            m_columns.insert(m_q.columnName(c), c);
    }
    bool next() { return m_q.next(); }
    QString asString(const QString& f) const { return db::Dataset::stringOf(value(f)); }
    double asFloat(const QString& f) const { return db::Dataset::floatOf(value(f)); }
    qint64 asInteger(const QString& f) const { return db::Dataset::integerOf(value(f)); }
    QDateTime asDateTime(const QString& f) const { return db::Dataset::dateTimeOf(value(f)); }

private:
    QVariant value(const QString& f) const
    {
        // The grouping asks for the same dozen names (literals) for every record: found by
        // the text's address before its hash is computed. The names kept hold their texts,
        // so an address seen again is the same text.
        for (const auto& [name, column] : m_recent)
            if (name.constData() == f.constData() && name.size() == f.size())
                return m_q.value(column);
        const auto it = m_columns.constFind(f);
        if (it == m_columns.constEnd())
            throw Error(QStringLiteral("Polje '%1' ne obstaja").arg(f));
        if (m_recent.size() < 32)
            m_recent.push_back({f, *it});
        return m_q.value(*it);
    }
    db::Query& m_q;
    QHash<QString, int> m_columns;
    mutable QList<QPair<QString, int>> m_recent;
};

// The id a group's summary keeps: that of a derived summary all of whose records are in the
// group, so that a rebuild of an unchanged day rewrites no record and a late collection only
// the late records. 0: the group gets a new id.
qint64 sameSummaryId(const PendingGroup& g, const DerivedSummaries& derived, QSet<qint64>& taken)
{
    QHash<qint64, qint64> inGroup;
    for (qint64 id : g.currentIds)
        if (id != 0 && derived.records.contains(id))
            ++inGroup[id];
    for (qint64 id : g.currentIds) {
        const auto it = inGroup.constFind(id);
        if (it == inGroup.cend() || taken.contains(id) || derived.records.value(id) != *it)
            continue;
        taken.insert(id);
        return id;
    }
    return 0;
}

// The id drawn for a group's return by the collection that wrote its records, when every record
// of the group points at it: no summary and no other record has it, since it came from the
// sequence for this group. 0: none.
qint64 drawnSummaryId(const PendingGroup& g, const QSet<qint64>& drawn, QSet<qint64>& taken)
{
    if (g.currentIds.isEmpty())
        return 0;
    const qint64 id = g.currentIds.first();
    if (!drawn.contains(id) || taken.contains(id))
        return 0;
    for (const qint64 other : g.currentIds)
        if (other != id)
            return 0;
    taken.insert(id);
    return id;
}

// A return's records to be pointed at it, as runs of consecutive ids and the ids left over. A
// collection numbers the day's records in the order of their returns, so a return's records are
// mostly one run: one indexed range instead of a list of a thousand ids per statement. A run holds
// every id between its ends, so its range names no record of another return.
struct RecordRuns {
    QList<std::pair<qint64, qint64>> ranges;
    QVector<qint64> single;
};
RecordRuns runsOf(QVector<qint64> ids)
{
    constexpr qsizetype kShortestRange = 8;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    RecordRuns runs;
    for (qsizetype i = 0; i < ids.size();) {
        qsizetype j = i + 1;
        while (j < ids.size() && ids[j] == ids[j - 1] + 1)
            ++j;
        if (j - i >= kShortestRange)
            runs.ranges.append({ids[i], ids[j - 1]});
        else
            runs.single.append(ids.mid(i, j - i));
        i = j;
    }
    return runs;
}

// Writes the summaries of the groups (deleting the derived ones first) and points the
// analytic records at them; returns the ids written.
QList<qint64> writeGroups(RekContext& ctx, const PeriodGroups& period, const QDate& from, const QDate& to,
                          const QSet<qint64>& drawn = {})
{
    QList<qint64> groupIds;
    ctx.debugMessage(QStringLiteral("Nafilaj zbirni - Brisanje!"));

    // The deletion of the derived summaries, the new summaries and the analytic records'
    // references are one unit: a failure leaves the summaries that were there before.
    db::Transaction unit(ctx.session);
    // A group holding a kept cancellation's or correction's records is that return, whichever
    // of its records the list gives first (late payouts that joined a waiting correction sort
    // beside its lines).
    // The type found is kept with the group: the rebuild below deletes no 'S' or 'X' record.
    QVector<GroupKey> keys;
    QStringList keptTypes;
    keys.reserve(period.groups.size());
    for (const PendingGroup& g : period.groups) {
        GroupKey k = g.key;
        QString kept = keptType(ctx, k.idZbir);
        if (kept.isEmpty()) {
            QSet<qint64> tried{k.idZbir, 0};
            for (const qint64 id : g.currentIds) {
                if (tried.contains(id))
                    continue;
                tried.insert(id);
                kept = keptType(ctx, id);
                if (!kept.isEmpty()) {
                    k.idZbir = id;
                    break;
                }
            }
        }
        keys << k;
        keptTypes << kept;
    }
    QVector<qint64> referenced;
    for (const GroupKey& k : keys)
        if (k.idZbir != 0 && !referenced.contains(k.idZbir))
            referenced << k.idZbir;
    const DerivedSummaries derived = deleteDerivedSummaries(ctx, from, to, referenced);

    QSet<qint64> taken;
    SummaryRebuild::Rates rates;
    for (int gi = 0; gi < period.groups.size(); ++gi) {
        const PendingGroup& g = period.groups[gi];
        logKey(ctx, keys[gi]);
        if (!g.written)
            break;
        qint64 same = sameSummaryId(g, derived, taken);
        if (same == 0)
            same = drawnSummaryId(g, drawn, taken);
        groupIds << writeGroupSummary(ctx, keys[gi], keptTypes[gi], g.totals, derived.typed, same, rates);
    }
    ctx.debugMessage(QStringLiteral("Popravek REK2_ANAL na prave zbirne."));

    for (int gi = 0; gi < groupIds.size(); ++gi) {
        const PendingGroup& g = period.groups[gi];
        // Only the records that do not point at their summary yet.
        QVector<qint64> moved;
        for (int i = 0; i < g.analIds.size(); ++i)
            if (g.currentIds[i] != groupIds[gi])
                moved << g.analIds[i];
        const RecordRuns runs = runsOf(std::move(moved));
        const auto update = [&](db::Query& q) {
            q.setVariable(QStringLiteral("ID_REK2_ZBIR"), double(groupIds[gi]));
            try {
                q.execute();
            } catch (...) {
                ctx.debugMessage(QStringLiteral("Update neuspešan."));
                throw;
            }
            ctx.debugMessage(QStringLiteral("SQL:") + q.sql());
            ctx.debugMessage(QStringLiteral("Update uspešan. Popravljenih vrstica:") + QString::number(q.rowsProcessed()));
        };
        for (const auto& [first, last] : runs.ranges) {
            db::Query q(ctx.session);
            q.setSql(QStringLiteral(" UPDATE REK2_ANAL SET ID_REK2_ZBIR=:ID_REK2_ZBIR WHERE\n ID_REK2_ANAL BETWEEN :OD AND :DO "));
            q.setVariable(QStringLiteral("OD"), double(first));
            q.setVariable(QStringLiteral("DO"), double(last));
            update(q);
        }
        for (int i = 0; i < runs.single.size(); i += 1000) {
            db::Query q(ctx.session);
            const QString list = db::bindIdList(q, QStringLiteral("A"), runs.single.mid(i, 1000));
            q.setSql(QStringLiteral(" UPDATE REK2_ANAL SET ID_REK2_ZBIR=:ID_REK2_ZBIR WHERE\n ID_REK2_ANAL IN (") + list
                     + QStringLiteral(") "));
            update(q);
        }
    }
    db::AuditEntry entry;
    entry.action = QStringLiteral("ZBIRNI");
    entry.description = QStringLiteral("Obnova zbirnih zapisov obdobja");
    entry.from = from;
    entry.to = to;
    entry.records = period.records;
    entry.returns = groupIds.size();
    entry.details = db::AuditTrail::detailsOf({{QStringLiteral("prej_zbirnih"), int(derived.records.size())}});
    db::AuditTrail::append(ctx.session, entry);
    unit.commit();
    return groupIds;
}

} // namespace

QList<qint64> SummaryRebuild::nafilajZbirni(RekContext& ctx, db::Dataset& input, const QDate& from, const QDate& to)
{
    const db::FilingLock lock(ctx.session, QStringLiteral("Nafilaj zbirni"));
    DatasetRows rows(input);
    // A list on screen may be older than the tables: every record is pointed at its summary,
    // and every summary gets a new number.
    return writeGroups(ctx, groupRecords(rows, false), from, to);
}

QList<qint64> SummaryRebuild::rebuildPeriod(RekContext& ctx, const QDate& from, const QDate& to,
                                            const std::function<void(int records)>& afterRead,
                                            const QSet<qint64>& drawn)
{
    // The period's records read forward: they are grouped as they come and not kept (the
    // period can hold a large issuer's whole holder base).
    const db::FilingLock lock(ctx.session, QStringLiteral("Nafilaj zbirni"));
    PeriodGroups period;
    {
        db::Query q(ctx.session);
        q.setSql(ListStatements::periodRecords());
        q.setVariable(QStringLiteral("DatumOd"), from);
        q.setVariable(QStringLiteral("DatumDo"), to);
        q.execute();
        QueryRows rows(q);
        period = groupRecords(rows, true);
        q.close();
    }
    if (afterRead)
        afterRead(period.records);
    if (period.records == 0)
        return {};
    return writeGroups(ctx, period, from, to, drawn);
}

double SummaryRebuild::getStopnja(RekContext& ctx, qint64 sfkpn, const QString& sfvp, const QDate& dan)
{
    QString tip = QStringLiteral("D");
    db::Query q(ctx.session);
    q.setSql(QStringLiteral("SELECT SFOBR FROM KPN WHERE SFKPN=:SFKPN"));
    q.setVariable(QStringLiteral("SFKPN"), double(sfkpn));
    q.execute();
    if (q.next()) {
        tip = q.value(0).toString();
    } else {
        q.setSql(QStringLiteral("SELECT CASE SFGLVENT WHEN '%' THEN 'O' ELSE 'D' END  FROM SFVP WHERE KRT=:KRT"));
        q.clearVariables();
        q.setVariable(QStringLiteral("KRT"), sfvp);
        q.execute();
        if (q.next())
            tip = q.value(0).toString();
    }
    if (tip != QLatin1String("D") && tip != QLatin1String("O"))
        tip = QStringLiteral("D");
    q.setSql(QStringLiteral("SELECT STOPNJA FROM DVK_STP WHERE SFDRZ='S' AND\n"
                            "DAN=(SELECT MAX(DAN) FROM DVK_STP WHERE SFDRZ='S' AND DAN<=:DAN AND TIP=:TIP) AND TIP=:TIP"));
    q.clearVariables();
    q.setVariable(QStringLiteral("DAN"), dan);
    q.setVariable(QStringLiteral("TIP"), tip);
    q.execute();
    return q.next() ? q.value(0).toDouble() : 0.0;
}

double SummaryRebuild::Rates::of(RekContext& ctx, qint64 sfkpn, const QString& sfvp, const QDate& dan)
{
    const QString key = QString::number(sfkpn) + u'|' + sfvp + u'|' + dan.toString(Qt::ISODate);
    const auto it = m_known.constFind(key);
    if (it != m_known.cend())
        return *it;
    return *m_known.insert(key, getStopnja(ctx, sfkpn, sfvp, dan));
}

qint64 SummaryRebuild::getNewID(RekContext& ctx, const QString& kind)
{
    const bool db2 = ctx.settings.tipBaze == QLatin1String("DB2");
    const bool anal = kind == QLatin1String("Analitika");
    QString sql;
    if (db2)
        sql = anal ? QStringLiteral("SELECT NEXTVAL FOR ID_REK2_ANAL_SEQ AS NewId FROM SYSIBM.SYSDUMMY1")
                   : QStringLiteral("SELECT NEXTVAL FOR ID_REK2_ZBIR_SEQ AS NewId FROM SYSIBM.SYSDUMMY1");
    else
        sql = anal ? QStringLiteral("select ID_REK2_ANAL_SEQ.NEXTVAL AS NewId from dual")
                   : QStringLiteral("select ID_REK2_ZBIR_SEQ.NEXTVAL AS NewId from dual");
    db::Query q(ctx.session);
    q.setSql(sql);
    q.execute();
    if (!q.next())
        throw Error(QStringLiteral("Zaporedje ni vrnilo vrednosti"));
    return qRound64(q.value(QStringLiteral("NewId")).toDouble());
}

bool SummaryRebuild::deleteSummary(RekContext& ctx, qint64 id)
{
    // Whether it may go is read under the lock from the record itself, not from a list that
    // another workstation may have made stale.
    const db::FilingLock lock(ctx.session, QStringLiteral("Brisanje zbirnega"));
    db::Query r(ctx.session);
    r.setSql(QStringLiteral("SELECT DURS_ID_DOK, CORRECTIONTYPE, CORRECTIONFORDOCUMENT, CORRECTIONFORANALITICALDATA "
                            "FROM REK2_ZBIR WHERE ID_REK2_ZBIR = :ID"));
    r.setVariable(QStringLiteral("ID"), double(id));
    r.execute();
    if (!r.next())
        return false;
    const bool may = deletable(r.value(0).toString(), r.value(1).toString(), r.value(2).toString(), r.value(3).toString());
    r.close();
    if (!may)
        return false;
    const QVariantHash binds{{QStringLiteral("ID"), double(id)}};
    db::Transaction unit(ctx.session);
    ctx.debugMessage(QStringLiteral("Brisanje zbirne ID:") + QString::number(id));
    int n = ctx.session.execute(QStringLiteral(" DELETE FROM REK2_DOG WHERE ID_REK2_ANAL IN (SELECT ID_REK2_ANAL FROM REK2_ANAL WHERE ID_REK2_ZBIR = :ID ) "), binds);
    ctx.debugMessage(QStringLiteral("Zbrisano iz REK2_DOG:") + QString::number(n));
    n = ctx.session.execute(QStringLiteral(" DELETE FROM REK2_ANAL WHERE ID_REK2_ZBIR = :ID "), binds);
    ctx.debugMessage(QStringLiteral("Zbrisano analitike:") + QString::number(n));
    const int records = n;
    ctx.session.execute(QStringLiteral("DELETE FROM REK2_ZBIR WHERE ID_REK2_ZBIR = :ID"), binds);
    ctx.debugMessage(QStringLiteral("Zbrisana zbirna ID:") + QString::number(id));
    db::AuditEntry entry;
    entry.action = QStringLiteral("BRISANJE");
    entry.description = QStringLiteral("Brisanje zbirnega zapisa z analitiko");
    entry.summaryId = id;
    entry.records = records;
    entry.returns = 1;
    db::AuditTrail::append(ctx.session, entry);
    unit.commit();
    return true;
}

bool SummaryRebuild::deletable(const QString& edp, const QString& type, const QString& correctionFor,
                               const QString& correctionForAnalytic)
{
    if (!edp.trimmed().isEmpty())
        return false;
    // A cancellation or correction prepared and never written is withdrawn this way; the
    // filed return it refers to stays as it was.
    const QString t = type.trimmed();
    if (t == u"S" || t == u"X")
        return true;
    return correctionFor.trimmed().isEmpty() && correctionForAnalytic.trimmed().isEmpty();
}

} // namespace rek2
