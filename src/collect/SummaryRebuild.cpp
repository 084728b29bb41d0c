#include "collect/SummaryRebuild.h"

#include <algorithm>
#include <vector>

#include "base/Error.h"
#include "base/Formats.h"
#include "context/RekContext.h"
#include "collect/ListStatements.h"
#include "db/Dataset.h"
#include "db/Query.h"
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

bool isCorrection(const QString& type)
{
    return type == QLatin1String("S") || type == QLatin1String("X");
}

// TLastGroup: the group key of the rebuild.
struct GroupKey {
    QString vrstaDoh;
    QString sfvp;
    QDateTime datumIzp;
    QDateTime datumPlc; // invalid: no tax-payment date
    qint64 sfkpn = 0;
    qint64 idZbir = 0;
};

struct GroupTotals {
    int rez = 0, nerez = 0;
    long double neto = 0, doh = 0, dohNerez = 0, tuj = 0, dav = 0, davZnz = 0, osnZnz = 0;
};

template<class Row>
GroupKey keyOf(const Row& in)
{
    GroupKey k;
    k.vrstaDoh = in.asString(QStringLiteral("SIF_VRSTE_DOH"));
    k.sfvp = in.asString(QStringLiteral("SFVP"));
    k.datumIzp = in.asDateTime(QStringLiteral("DATUM_IZP_DIV"));
    k.datumPlc = in.asDateTime(QStringLiteral("DATUM_PLC_DVK"));
    k.sfkpn = in.asInteger(QStringLiteral("SFKPN"));
    k.idZbir = in.asInteger(QStringLiteral("ID_REK2_ZBIR"));
    return k;
}

template<class Row>
bool sameGroup(const GroupKey& k, const Row& in)
{
    return in.asInteger(QStringLiteral("SFKPN")) == k.sfkpn
        && in.asString(QStringLiteral("SIF_VRSTE_DOH")) == k.vrstaDoh
        && in.asDateTime(QStringLiteral("DATUM_IZP_DIV")) == k.datumIzp
        && in.asDateTime(QStringLiteral("DATUM_PLC_DVK")) == k.datumPlc;
}

QString shortDate(const QDateTime& d)
{
    // An empty date shows as day zero, as the log has always shown it.
    return d.isValid() ? fmt::date(d) : QStringLiteral("30.12.1899");
}

void logKey(RekContext& ctx, const GroupKey& k)
{
    ctx.debugMessage(QStringLiteral("Nafilaj zbirni - podatki Vrsta Dohodka:") + k.vrstaDoh);
    ctx.debugMessage(QStringLiteral("Datum izplačila:") + shortDate(k.datumIzp));
    ctx.debugMessage(QStringLiteral("Datum plačila davka:") + shortDate(k.datumPlc));
    ctx.debugMessage(QStringLiteral("Šifra kupona:") + QString::number(k.sfkpn));
    ctx.debugMessage(QStringLiteral("VP:") + k.sfvp);
    ctx.debugMessage(QStringLiteral("ID_Zbirni:") + QString::number(k.idZbir));
}

template<class Row>
void addRecord(GroupTotals& t, const Row& in)
{
    const bool rez = in.asString(QStringLiteral("REZ")) == QLatin1String("R");
    const double bruto = in.asFloat(QStringLiteral("BRUTO"));
    const double obr = in.asFloat(QStringLiteral("DAV_ODT_OBR"));
    const double tuj = in.asFloat(QStringLiteral("DAV_ODT_ODB_TUJ"));
    const bool znizana = in.asString(QStringLiteral("ZNIZANASTOPNJA")) == QLatin1String("D");
    if (rez)
        ++t.rez;
    else
        ++t.nerez;
    t.neto += static_cast<long double>(r2(bruto)) - r2(obr) - r2(tuj);
    t.doh += bruto;
    if (!rez)
        t.dohNerez += bruto;
    t.tuj += tuj;
    t.dav += r2(obr);
    if (znizana) {
        t.davZnz += r2(obr);
        t.osnZnz += bruto;
    }
}

// The working summary records that a rebuild of the period writes anew: those of the period's
// days and those its records point at, unless they are cancellations or corrections ('S',
// 'X'), which are kept and only get their totals again. Decided from the tables, never from a
// list on screen.
const char* const kDerivedWhere =
    " WHERE (CORRECTIONTYPE IS NULL OR CORRECTIONTYPE NOT IN ('S','X')) AND ("
    " (DATUM_IZP>=:DatumOd AND DATUM_IZP<=:DatumDo AND (DATUM_PLC_DVK IS NULL OR DATUM_IZP=DATUM_PLC_DVK))"
    " OR (DATUM_PLC_DVK>=:DatumOd AND DATUM_PLC_DVK<=:DatumDo)"
    " OR ID_REK2_ZBIR IN (%1))";

// What a clerk typed on a summary record that the rebuild does not compute: the authorised
// representative. Kept by group (type, coupon, income type, payout and tax-payment day) and
// given to the record the rebuild writes for the same group.
struct TypedFields {
    QVariant naziv, naslov, poobDvs;
};
QString typedKey(const QString& type, qint64 sfkpn, const QString& vrstaDoh, const QDate& izp, const QDate& plc)
{
    return QStringList{type.trimmed(), QString::number(sfkpn), vrstaDoh, izp.toString(Qt::ISODate), plc.toString(Qt::ISODate)}
        .join(u'|');
}

// The derived summaries a rebuild deletes: their ids, the typed fields they carried, and how
// many analytic records point at each (in the period or not).
struct DerivedSummaries {
    QHash<QString, TypedFields> typed;
    QHash<qint64, qint64> records; // id -> analytic records pointing at it
};

// Deletes the derived summaries of the period; returns what they were.
DerivedSummaries deleteDerivedSummaries(RekContext& ctx, const QDate& from, const QDate& to,
                                        const QVector<qint64>& referenced)
{
    DerivedSummaries out;
    db::Query q(ctx.session);
    const QString ids = db::bindIdList(q, QStringLiteral("R"), referenced);
    q.setSql(QStringLiteral("SELECT CORRECTIONTYPE, SFKPN, SIF_VRSTE_DOH, DATUM_IZP, DATUM_PLC_DVK, NAZIV, "
                            "NASLOV, POOB_DVS, ID_REK2_ZBIR FROM REK2_ZBIR")
             + QString::fromLatin1(kDerivedWhere).arg(ids));
    q.setVariable(QStringLiteral("DatumOd"), from);
    q.setVariable(QStringLiteral("DatumDo"), to);
    q.execute();
    QVector<qint64> derived;
    while (q.next()) {
        derived << db::Dataset::integerOf(q.value(8));
        if (q.value(5).isNull() && q.value(6).isNull() && q.value(7).isNull())
            continue;
        out.typed.insert(typedKey(q.value(0).toString(), db::Dataset::integerOf(q.value(1)), q.value(2).toString(),
                                  db::Dataset::dateTimeOf(q.value(3)).date(), db::Dataset::dateTimeOf(q.value(4)).date()),
                         {q.value(5), q.value(6), q.value(7)});
    }
    q.close();
    if (!derived.isEmpty()) {
        for (qint64 id : std::as_const(derived))
            out.records.insert(id, 0);
        db::Query c(ctx.session);
        c.setSql(QStringLiteral("SELECT ID_REK2_ZBIR, COUNT(*) AS N FROM REK2_ANAL WHERE ID_REK2_ZBIR IN (")
                 + db::bindIdList(c, QStringLiteral("Z"), derived) + QStringLiteral(") GROUP BY ID_REK2_ZBIR"));
        c.execute();
        while (c.next())
            out.records.insert(db::Dataset::integerOf(c.value(0)), db::Dataset::integerOf(c.value(1)));
        c.close();
    }
    db::Query d(ctx.session);
    d.setSql(QStringLiteral("DELETE FROM REK2_ZBIR") + QString::fromLatin1(kDerivedWhere).arg(db::bindIdList(d, QStringLiteral("R"), referenced)));
    d.setVariable(QStringLiteral("DatumOd"), from);
    d.setVariable(QStringLiteral("DatumDo"), to);
    d.execute();
    ctx.debugMessage(QStringLiteral("Zbrisanih zbirnih:") + QString::number(d.rowsProcessed()));
    return out;
}

// The type of a working summary record kept by the rebuild ('S' or 'X'); empty when the
// record is none.
QString keptType(RekContext& ctx, qint64 id)
{
    if (id == 0)
        return {};
    db::Query q(ctx.session);
    q.setSql(QStringLiteral("SELECT CORRECTIONTYPE FROM REK2_ZBIR WHERE ID_REK2_ZBIR=:ID"));
    q.setVariable(QStringLiteral("ID"), double(id));
    q.execute();
    const QString type = q.next() ? q.value(0).toString().trimmed() : QString();
    q.close();
    return isCorrection(type) ? type : QString();
}

// The type of a new summary record and the filed original it refers to ('D').
QString newType(RekContext& ctx, const GroupKey& k, QVariant& ref)
{
    ctx.debugMessage(QStringLiteral("DatumPlcDvk:") + shortDate(k.datumPlc));
    ctx.debugMessage(QStringLiteral("DatumIzp:") + shortDate(k.datumIzp));
    ctx.debugMessage(QStringLiteral("FDanZacetka:") + ctx.settings.danZacetka);
    QString type;
    if (!k.datumPlc.isValid() || k.datumPlc <= k.datumIzp) {
        type = QStringLiteral("O");
    } else {
        const QDate start = fmt::parseDate(ctx.settings.danZacetka);
        if (!start.isValid())
            throw Error(QStringLiteral("'%1' is not a valid date").arg(ctx.settings.danZacetka));
        const QDateTime s(start, QTime(0, 0));
        type = (s > k.datumIzp && s <= k.datumPlc) ? QStringLiteral("O") : QStringLiteral("D");
    }
    ctx.debugMessage(QStringLiteral("CORRECTIONTYPE:") + type);
    if (type != QLatin1String("D"))
        return type;
    db::Query h(ctx.session);
    h.setSql(QStringLiteral("select Z.*, Z.ROWID FROM REK2_Zbir_HST Z\nwhere Z.SIF_VRSTE_DOH=:SifVrsDoh\n"
                            "AND Z.DATUM_IZP=:DatumIzp\nAND Z.SFVP=:SFVP\nAND Z.SFKPN=:SFKPN"));
    h.setVariable(QStringLiteral("SifVrsDoh"), k.vrstaDoh);
    h.setVariable(QStringLiteral("DatumIzp"), k.datumIzp.date());
    h.setVariable(QStringLiteral("SFVP"), k.sfvp);
    h.setVariable(QStringLiteral("SFKPN"), double(k.sfkpn));
    h.execute();
    ctx.debugMessage(QStringLiteral("Provera ali je zbirni delni od originala:") + h.sql());
    ctx.debugMessage(QStringLiteral("Parametri SifVrsDoh:") + k.vrstaDoh);
    ctx.debugMessage(QStringLiteral("Parametri DatumIzp:") + shortDate(k.datumIzp));
    ctx.debugMessage(QStringLiteral("Parametri SFVP:") + k.sfvp);
    ctx.debugMessage(QStringLiteral("Parametri SFKPN:") + QString::number(k.sfkpn));
    if (h.next()) {
        const QString edp = h.value(QStringLiteral("DURS_ID_DOK")).toString();
        if (!edp.isEmpty()) {
            ctx.debugMessage(QStringLiteral("Popravek CORRECTIONFORDOCUMENT in CORRECTIONFORANALITICALDATA na ") + edp);
            ref = edp;
        }
    }
    h.close();
    return type;
}

// The columns the rebuild computes from a group's records.
QVariantHash computedColumns(RekContext& ctx, const GroupKey& k, const GroupTotals& t, const QString& type,
                             SummaryRebuild::Rates& rates)
{
    const double doh = double(t.doh);
    const double stopnja = rates.of(ctx, k.sfkpn, k.sfvp, k.datumIzp.date());
    QVariantHash c{
        {QStringLiteral("SIF_VRSTE_DOH"), k.vrstaDoh},
        {QStringLiteral("MESEC_LETO"), fmt::monthYear(k.datumIzp.date())},
        {QStringLiteral("DATUM_IZP"), k.datumIzp},
        {QStringLiteral("ZAPST_DEL"), type == QLatin1String("D") ? 2.0 : 1.0},
        {QStringLiteral("STZAP_REZ"), double(t.rez)},
        {QStringLiteral("STZAP_NEREZ"), double(t.nerez)},
        {QStringLiteral("NETO"), double(t.neto)},
        {QStringLiteral("DOH"), doh},
        {QStringLiteral("DOH_NEREZ"), double(t.dohNerez)},
        {QStringLiteral("DOH_BREZ_DAVODT"), 0.0},
        {QStringLiteral("DAV_OSN"), doh - 0.0},
        {QStringLiteral("STOPNJA"), stopnja},
        {QStringLiteral("DAV_ODT"), doh * (stopnja / 100.0)},
        {QStringLiteral("DAV_TUJ"), double(t.tuj)},
        {QStringLiteral("DAV_ZNZ_STP_LES"), 0.0},
        {QStringLiteral("DAV_ZNZ_STP"), double(t.davZnz)},
        {QStringLiteral("DAV_ZNZ_OSN"), double(t.osnZnz)},
        {QStringLiteral("SKUPAJ"), r2(double(t.dav))},
        {QStringLiteral("VPL_PODRACUN"), ctx.settings.vplPodrcn},
        {QStringLiteral("SFVP"), k.sfvp},
        {QStringLiteral("SFKPN"), double(k.sfkpn)},
    };
    if (k.datumPlc.isValid())
        c.insert(QStringLiteral("DATUM_PLC_DVK"), k.datumPlc);
    return c;
}

// NafilajTrenutni: writes the summary record of one group and returns its id. A kept
// cancellation or correction gets its totals again; any other group a new record, under
// `sameId` when the group's records already made up a derived summary of that id.
qint64 nafilajTrenutni(RekContext& ctx, const GroupKey& k, const QString& kept, const GroupTotals& t,
                       const QHash<QString, TypedFields>& typed, qint64 sameId, SummaryRebuild::Rates& rates)
{
    ctx.debugMessage(QStringLiteral("Filanje v zbirni."));
    if (!kept.isEmpty()) {
        ctx.debugMessage(QStringLiteral("Zbirni obstaja, samo popravek vrednosti ...."));
        QVariantHash c = computedColumns(ctx, k, t, kept, rates);
        QStringList sets;
        for (auto it = c.cbegin(); it != c.cend(); ++it)
            sets << it.key() + QStringLiteral("=:") + it.key();
        c.insert(QStringLiteral("ID_REK2_ZBIR"), double(k.idZbir));
        ctx.session.execute(QStringLiteral("UPDATE REK2_ZBIR SET ") + sets.join(QStringLiteral(", "))
                                + QStringLiteral(" WHERE ID_REK2_ZBIR=:ID_REK2_ZBIR"),
                            c);
        ctx.debugMessage(QStringLiteral("Zbirni nafilan."));
        return k.idZbir;
    }
    ctx.debugMessage(QStringLiteral("Zbirni ne obstaja, INSERT ...."));
    const qint64 id = sameId != 0 ? sameId : SummaryRebuild::getNewID(ctx, QStringLiteral("Zbirni"));
    ctx.debugMessage(QStringLiteral("ID_REK2_ZBIR:") + QString::number(id));
    QVariant ref;
    const QString type = newType(ctx, k, ref);
    QVariantHash c = computedColumns(ctx, k, t, type, rates);
    c.insert(QStringLiteral("ID_REK2_ZBIR"), double(id));
    c.insert(QStringLiteral("CORRECTIONTYPE"), type);
    c.insert(QStringLiteral("CORRECTIONFORDOCUMENT"), ref);
    c.insert(QStringLiteral("CORRECTIONFORANALITICALDATA"), ref);
    const auto it = typed.constFind(typedKey(type, k.sfkpn, k.vrstaDoh, k.datumIzp.date(), k.datumPlc.date()));
    if (it != typed.cend()) {
        ctx.debugMessage(QStringLiteral("Vpisani podatki pooblaščenca ostanejo."));
        c.insert(QStringLiteral("NAZIV"), it->naziv);
        c.insert(QStringLiteral("NASLOV"), it->naslov);
        c.insert(QStringLiteral("POOB_DVS"), it->poobDvs);
    }
    QStringList cols, marks;
    for (auto i = c.cbegin(); i != c.cend(); ++i) {
        if (i.value().isNull())
            continue;
        cols << i.key();
        marks << u':' + i.key();
    }
    ctx.session.execute(QStringLiteral("INSERT INTO REK2_ZBIR (") + cols.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (")
                            + marks.join(QStringLiteral(", ")) + u')',
                        c);
    ctx.debugMessage(QStringLiteral("Zbirni nafilan."));
    return id;
}

} // namespace

namespace {

// One group of the rebuild: its key, its totals and its analytic records.
struct PendingGroup {
    GroupKey key;
    GroupTotals totals;
    QVector<qint64> analIds;
    QVector<qint64> currentIds; // each record's summary id as read (0: none)
    bool written = true; // a last group without an income type is not written
};

struct PeriodGroups {
    int records = 0;
    QVector<PendingGroup> groups;
};

// The analytic records, in the list's order, grouped: one pass, nothing of a record is kept
// but its id and, when `summaryIdsRead` (read from the tables now, not from a list shown
// earlier), the summary id it points at.
template<class Row>
PeriodGroups groupRecords(Row& in, bool summaryIdsRead)
{
    PeriodGroups out;
    while (in.next()) {
        ++out.records;
        if (out.groups.isEmpty() || !sameGroup(out.groups.last().key, in)) {
            out.groups.push_back(PendingGroup{});
            out.groups.last().key = keyOf(in);
        }
        PendingGroup& g = out.groups.last();
        g.analIds << in.asInteger(QStringLiteral("ID_REK2_ANAL"));
        g.currentIds << (summaryIdsRead ? in.asInteger(QStringLiteral("ID_REK2_ZBIR")) : 0);
        addRecord(g.totals, in);
    }
    if (!out.groups.isEmpty() && out.groups.last().key.vrstaDoh.isEmpty())
        out.groups.last().written = false;
    return out;
}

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
        groupIds << nafilajTrenutni(ctx, keys[gi], keptTypes[gi], g.totals, derived.typed, same, rates);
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
    ctx.session.execute(QStringLiteral("DELETE FROM REK2_ZBIR WHERE ID_REK2_ZBIR = :ID"), binds);
    ctx.debugMessage(QStringLiteral("Zbrisana zbirna ID:") + QString::number(id));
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
