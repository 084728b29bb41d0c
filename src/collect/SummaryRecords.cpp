/*
 * Writes one period's summary records during a rebuild. deleteDerivedSummaries first reads the
 * summaries the rebuild replaces, which are those of the period's days or the referenced ids
 * except kept 'S'/'X' records. It keeps the representative fields typed on them, keyed by
 * typedKey, counts the analytic records pointing at each, and then deletes them. For each group,
 * keptType says whether its records point at a kept cancellation or correction. writeGroupSummary
 * then either updates that record's computed columns or inserts a new record whose type comes from
 * newType, carrying over the typed fields saved for the same key. The deletion has to come first:
 * the typed map is built from it, and a new record of the period would match the same WHERE
 * clause.
 */
#include "collect/SummaryRecords.h"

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

namespace rek2::summary {

namespace {

// The comparison is exact, so a padded value is not a correction; keptType trims before asking.
bool isCorrection(const QString& type)
{
    return type == QLatin1String("S") || type == QLatin1String("X");
}

QString shortDate(const QDateTime& d)
{
    // An empty date shows as day zero, as the log has always shown it.
    return d.isValid() ? fmt::date(d) : QStringLiteral("30.12.1899");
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

// deleteDerivedSummaries builds this key and writeGroupSummary looks it up, so both must join the
// same fields in the same order. The type is trimmed because a stored CORRECTIONTYPE may be
// padded. An invalid date gives an empty part, so a group with no tax-payment day ends in "|".
QString typedKey(const QString& type, qint64 sfkpn, const QString& vrstaDoh, const QDate& izp, const QDate& plc)
{
    return QStringList{type.trimmed(), QString::number(sfkpn), vrstaDoh, izp.toString(Qt::ISODate), plc.toString(Qt::ISODate)}
        .join(u'|');
}

// The type of a new summary record and the filed original it refers to ('D').
QString newType(RekContext& ctx, const GroupKey& k, QVariant& ref)
{
    ctx.debugMessage(QStringLiteral("DatumPlcDvk:") + shortDate(k.datumPlc));
    ctx.debugMessage(QStringLiteral("DatumIzp:") + shortDate(k.datumIzp));
    ctx.debugMessage(QStringLiteral("FDanZacetka:") + ctx.settings.danZacetka);
    QString type;
    // A group with no tax-payment day, or one paid no later than payout, is an original 'O'. If it
    // is paid later, it is still 'O' when the start day falls after payout and on or before
    // payment, and otherwise it is a partial 'D'. For example, payout on day 10 and payment on day
    // 20 give 'O' with start day 15 and 'D' with start day 5.
    if (!k.datumPlc.isValid() || k.datumPlc <= k.datumIzp) {
        type = QStringLiteral("O");
    } else {
        const QDate start = fmt::parseDate(ctx.settings.danZacetka);
        // This is only reached for groups paid after payout, so an unparsable start-day setting
        // fails only those groups.
        if (!start.isValid())
            throw Error(QStringLiteral("'%1' is not a valid date").arg(ctx.settings.danZacetka));
        // Midnight of the start day, so that it compares with the key's date-times.
        const QDateTime s(start, QTime(0, 0));
        type = (s > k.datumIzp && s <= k.datumPlc) ? QStringLiteral("O") : QStringLiteral("D");
    }
    ctx.debugMessage(QStringLiteral("CORRECTIONTYPE:") + type);
    // Only a partial 'D' looks for the filed original it refers to.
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
    // Only the first matching history row is read. With no row, or an empty DURS_ID_DOK, ref stays
    // null and the INSERT leaves out both correction-for columns.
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
    // DAV_ODT is DOH times the rate in percent, without rounding: DOH 1000 at rate 25 gives 250.
    // SKUPAJ is the group's own tax total t.dav rounded by r2, not DAV_ODT. ZAPST_DEL is 2 only
    // for 'D'. DAV_OSN equals DOH.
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
    // The tax-payment day is set only when valid. On the UPDATE of a kept record, an invalid day
    // leaves the stored column as it is, because the column is then missing from the SET list.
    if (k.datumPlc.isValid())
        c.insert(QStringLiteral("DATUM_PLC_DVK"), k.datumPlc);
    return c;
}

} // namespace

// Empty dates are logged through shortDate like the others.
void logKey(RekContext& ctx, const GroupKey& k)
{
    ctx.debugMessage(QStringLiteral("Nafilaj zbirni - podatki Vrsta Dohodka:") + k.vrstaDoh);
    ctx.debugMessage(QStringLiteral("Datum izplačila:") + shortDate(k.datumIzp));
    ctx.debugMessage(QStringLiteral("Datum plačila davka:") + shortDate(k.datumPlc));
    ctx.debugMessage(QStringLiteral("Šifra kupona:") + QString::number(k.sfkpn));
    ctx.debugMessage(QStringLiteral("VP:") + k.sfvp);
    ctx.debugMessage(QStringLiteral("ID_Zbirni:") + QString::number(k.idZbir));
}

DerivedSummaries deleteDerivedSummaries(RekContext& ctx, const QDate& from, const QDate& to,
                                        const QVector<qint64>& referenced)
{
    DerivedSummaries out;
    db::Query q(ctx.session);
    // The referenced ids are bound as variables, and the returned placeholder list fills %1. The
    // DELETE binds the same list again, so both statements match the same rows.
    const QString ids = db::bindIdList(q, QStringLiteral("R"), referenced);
    q.setSql(QStringLiteral("SELECT CORRECTIONTYPE, SFKPN, SIF_VRSTE_DOH, DATUM_IZP, DATUM_PLC_DVK, NAZIV, "
                            "NASLOV, POOB_DVS, ID_REK2_ZBIR FROM REK2_ZBIR")
             + QString::fromLatin1(kDerivedWhere).arg(ids));
    q.setVariable(QStringLiteral("DatumOd"), from);
    q.setVariable(QStringLiteral("DatumDo"), to);
    q.execute();
    QVector<qint64> derived;
    while (q.next()) {
        // Every matched id is collected, including those with nothing typed on them, so that all
        // of them get a record count.
        derived << db::Dataset::integerOf(q.value(8));
        // A row whose three representative fields are all null has nothing to carry over. A later
        // row with the same typedKey replaces an earlier one in the hash.
        if (q.value(5).isNull() && q.value(6).isNull() && q.value(7).isNull())
            continue;
        out.typed.insert(typedKey(q.value(0).toString(), db::Dataset::integerOf(q.value(1)), q.value(2).toString(),
                                  db::Dataset::dateTimeOf(q.value(3)).date(), db::Dataset::dateTimeOf(q.value(4)).date()),
                         {q.value(5), q.value(6), q.value(7)});
    }
    q.close();
    // Each derived id is first entered with 0, so one that no analytic record points at still
    // appears. The count query then overwrites those that have records, counting REK2_ANAL rows in
    // or out of the period.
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
    // The DELETE runs only after both reads, with the same WHERE clause and dates. The number of
    // rows it removes goes to the debug log.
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
    // Id 0 means the group's records point at no summary, so no query is made.
    if (id == 0)
        return {};
    db::Query q(ctx.session);
    q.setSql(QStringLiteral("SELECT CORRECTIONTYPE FROM REK2_ZBIR WHERE ID_REK2_ZBIR=:ID"));
    q.setVariable(QStringLiteral("ID"), double(id));
    q.execute();
    // A missing row, or any type other than 'S' or 'X', gives an empty result, and the caller then
    // writes a new record.
    const QString type = q.next() ? q.value(0).toString().trimmed() : QString();
    q.close();
    return isCorrection(type) ? type : QString();
}

qint64 writeGroupSummary(RekContext& ctx, const GroupKey& k, const QString& kept, const GroupTotals& t,
                         const QHash<QString, TypedFields>& typed, qint64 sameId, SummaryRebuild::Rates& rates)
{
    ctx.debugMessage(QStringLiteral("Filanje v zbirni."));
    // For a kept record, only the computed columns are set, so its type, correction references and
    // typed fields stay. Because the kept type is passed on, ZAPST_DEL is 1 for it.
    if (!kept.isEmpty()) {
        ctx.debugMessage(QStringLiteral("Zbirni obstaja, samo popravek vrednosti ...."));
        QVariantHash c = computedColumns(ctx, k, t, kept, rates);
        QStringList sets;
        for (auto it = c.cbegin(); it != c.cend(); ++it)
            sets << it.key() + QStringLiteral("=:") + it.key();
        // The id is added after the SET list is built, so it only feeds the WHERE clause.
        c.insert(QStringLiteral("ID_REK2_ZBIR"), double(k.idZbir));
        ctx.session.execute(QStringLiteral("UPDATE REK2_ZBIR SET ") + sets.join(QStringLiteral(", "))
                                + QStringLiteral(" WHERE ID_REK2_ZBIR=:ID_REK2_ZBIR"),
                            c);
        ctx.debugMessage(QStringLiteral("Zbirni nafilan."));
        return k.idZbir;
    }
    ctx.debugMessage(QStringLiteral("Zbirni ne obstaja, INSERT ...."));
    // Reusing sameId keeps the analytic records' pointers valid. Without one, a fresh id is drawn.
    const qint64 id = sameId != 0 ? sameId : SummaryRebuild::getNewID(ctx, QStringLiteral("Zbirni"));
    ctx.debugMessage(QStringLiteral("ID_REK2_ZBIR:") + QString::number(id));
    QVariant ref;
    const QString type = newType(ctx, k, ref);
    QVariantHash c = computedColumns(ctx, k, t, type, rates);
    c.insert(QStringLiteral("ID_REK2_ZBIR"), double(id));
    c.insert(QStringLiteral("CORRECTIONTYPE"), type);
    c.insert(QStringLiteral("CORRECTIONFORDOCUMENT"), ref);
    c.insert(QStringLiteral("CORRECTIONFORANALITICALDATA"), ref);
    // The lookup uses the type just decided, so typed fields saved under another type for the same
    // coupon and days are not carried over.
    const auto it = typed.constFind(typedKey(type, k.sfkpn, k.vrstaDoh, k.datumIzp.date(), k.datumPlc.date()));
    if (it != typed.cend()) {
        ctx.debugMessage(QStringLiteral("Vpisani podatki pooblaščenca ostanejo."));
        c.insert(QStringLiteral("NAZIV"), it->naziv);
        c.insert(QStringLiteral("NASLOV"), it->naslov);
        c.insert(QStringLiteral("POOB_DVS"), it->poobDvs);
    }
    QStringList cols, marks;
    for (auto i = c.cbegin(); i != c.cend(); ++i) {
        // Null values, such as a missing ref or an untyped field, are not named in the INSERT at
        // all.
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

} // namespace rek2::summary
