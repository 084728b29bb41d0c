/*
 * Static helpers around the analytic details dialog of the collection tab. They decide whether a
 * double click opens a record, give a new record's defaults, and after the dialog or a deletion
 * rebuild the summaries and put both lists back on the edited record. rebuiltAmounts is read
 * before the dialog and rebuiltAmountsNotice after it, to tell the clerk which typed amounts a
 * rebuild will overwrite.
 */
#include "tab/TabEditing.h"

#include "collect/SummaryRebuild.h"
#include "context/RekContext.h"
#include "db/Query.h"
#include "tab/CollectionTab.h"

namespace rek2 {

namespace {

const QString kZbirId = QStringLiteral("ID_REK2_ZBIR");
const QString kAnalId = QStringLiteral("ID_REK2_ANAL");
const QString kCorrectionType = QStringLiteral("CORRECTIONTYPE");

// A current record: open list, non-negative recNo and at least one row.
bool hasCurrent(const db::Dataset& ds) { return ds.active() && ds.recNo() >= 0 && ds.recordCount() > 0; }

// The summary an analytic record belongs to now (0: none, or the record is gone).
qint64 summaryOf(db::Session& session, const QVariant& idRek2Anal)
{
    // Asks the database rather than the list, because after a rebuild the record's summary may not
    // be the one the list shows; returns 0 when the record no longer exists.
    db::Query q(session);
    q.setSql(QStringLiteral("SELECT ID_REK2_ZBIR FROM REK2_ANAL WHERE ID_REK2_ANAL = :ID"));
    q.setVariable(QStringLiteral("ID"), idRek2Anal);
    q.execute();
    return q.next() ? qRound64(q.value(0).toDouble()) : 0;
}

} // namespace

bool TabEditing::summaryOpenable(const CollectionTab& tab)
{
    const db::Dataset& z = tab.odsREK2_Zbir;
    // The type is trimmed, so "S " is also refused.
    return hasCurrent(z) && z.asString(kCorrectionType).trimmed() != u"S";
}

bool TabEditing::analyticOpenable(CollectionTab& tab)
{
    db::Dataset& a = tab.odsNabor;
    db::Dataset& z = tab.odsREK2_Zbir;
    if (!hasCurrent(a) || !z.active())
        return false;
    // Moves the summary list's current record as a side effect; false when the record's summary is
    // not in the list.
    if (!z.locate(kZbirId, a.value(kZbirId)))
        return false;
    return z.asString(kCorrectionType).trimmed() != u"S";
}

TabEditing::NewRecordSource TabEditing::prepareNewRecord(CollectionTab& tab)
{
    NewRecordSource s;
    // Midnight of the period's start.
    s.date = tab.datumOd.startOfDay();
    db::Dataset& a = tab.odsNabor;
    if (a.active()) {
        if (hasCurrent(a)) {
            s.security = a.asString(QStringLiteral("SFVP"));
            s.coupon = a.asInteger(QStringLiteral("SFKPN"));
        }
    } else {
        // A closed list is opened without a summary clause; the security and coupon then stay
        // empty and 0.
        tab.refreshAnalytic();
    }
    return s;
}

void TabEditing::afterEdit(CollectionTab& tab, bool rebuild, const QVariant& idRek2Anal, int fallbackRow)
{
    db::Dataset& a = tab.odsNabor;
    db::Dataset& z = tab.odsREK2_Zbir;
    if (rebuild) {
        // Rebuilds the summaries, reads the summary list with their new ids and the
        // analytic list of its first record.
        tab.showPeriod();
    }
    qint64 zbirId = tab.currentSummaryId();
    // When the edited record's summary is found in the summary list, the analytic list is read on
    // it; otherwise the current summary is used.
    if (idRek2Anal.isValid() && !idRek2Anal.isNull()) {
        const qint64 own = summaryOf(tab.ctx().session, idRek2Anal);
        if (own != 0 && z.active() && z.locate(kZbirId, double(own)))
            zbirId = own;
    }
    // After a rebuild that left the summary list closed (nothing rebuilt), the analytic list is
    // not read.
    if (!rebuild || z.active())
        tab.refreshAnalytic(zbirId, zbirId != 0);
    if (!a.active() || a.isEmpty())
        return;
    // The edited record itself first, then fallbackRow when still in range, else the first row.
    if (idRek2Anal.isValid() && !idRek2Anal.isNull() && a.locate(kAnalId, idRek2Anal))
        return;
    if (fallbackRow >= 0 && fallbackRow < a.recordCount())
        a.setRecNo(fallbackRow);
    else
        a.first();
}

QString TabEditing::deleteQuestion(const CollectionTab& tab)
{
    return hasCurrent(tab.odsNabor) ? QStringLiteral("Prosim potrdi brisanje analitike?") : QString();
}

TabEditing::DeleteResult TabEditing::deleteAnalytic(CollectionTab& tab)
{
    db::Dataset& a = tab.odsNabor;
    // Without a current record a default DeleteResult comes back and nothing is deleted.
    if (!hasCurrent(a))
        return {};
    RekContext& ctx = tab.ctx();
    const DeleteResult outcome = edit::AnalyticEditing::deleteAnalytic(ctx, db::Dataset::integerOf(a.value(kAnalId)));
    // Any outcome but Deleted returns without touching the lists.
    if (outcome.outcome != DeleteOutcome::Deleted)
        return outcome;

    db::Dataset& z = tab.odsREK2_Zbir;
    int records = 0;
    // With records but no new ids the summary list is not re-read.
    const QList<qint64> ids = SummaryRebuild::rebuildPeriod(ctx, tab.datumOd, tab.datumDo, [&](int n) { records = n; });
    if (records > 0) {
        if (!ids.isEmpty())
            tab.refreshSummary(ids);
    } else if (z.active()) {
        // Nothing of the period is left to rebuild from: the list's summaries go, but the
        // prepared cancellations and corrections.
        edit::AnalyticEditing::deleteUnfiledSummaries(ctx, tab.chosenIds({}));
        // Reopened with its current SQL so the deleted summaries leave the list.
        z.close();
        z.open();
        if (z.recordCount() > 0)
            z.first();
    }
    reReadAnalytic(tab, QStringLiteral("po brisanju analitike:"));
    return outcome;
}

namespace {
// Each field paired with its label; both functions below walk this table in the same order.
const std::pair<const char*, const char*> kRebuiltAmounts[] = {
    {"DAV_ZNZ_STP", "Po nižji stopnji (264.čl)"},
    {"SKUPAJ", "Za plačilo"},
};
} // namespace

QVariantList TabEditing::rebuiltAmounts(const db::Dataset& summaries)
{
    QVariantList values;
    const bool on = hasCurrent(summaries);
    for (const auto& [field, label] : kRebuiltAmounts) {
        // Only the values are collected here; the labels are used by the notice.
        Q_UNUSED(label);
        values << (on ? summaries.value(QString::fromLatin1(field)) : QVariant());
    }
    return values;
}

QString TabEditing::rebuiltAmountsNotice(const QVariantList& before, const db::Dataset& summaries)
{
    const QVariantList after = rebuiltAmounts(summaries);
    QStringList changed;
    int i = 0;
    for (const auto& [field, label] : kRebuiltAmounts) {
        Q_UNUSED(field);
        const QVariant& b = before.value(i);
        const QVariant& a = after.value(i++);
        // Changed when nullness differs or the amounts differ by 0.005 or more: 10.00 against
        // 10.004 is unchanged, 10.00 against 10.01 is changed. A `before` list that is too short
        // gives a null value for the missing entries.
        if (b.isNull() != a.isNull() || qAbs(b.toDouble() - a.toDouble()) >= 0.005)
            changed << QStringLiteral("»%1«").arg(QString::fromUtf8(label));
    }
    if (changed.isEmpty())
        return {};
    return QStringLiteral("Vpisani znesek %1 je shranjen, vendar ga bo naslednji preračun zbirnih (»?«, urejanje "
                          "analitike, prenos) izračunal znova iz analitičnih zapisov in vpisane vrednosti ne bo ohranil. "
                          "Za trajno spremembo popravite analitične zapise.")
        .arg(changed.join(QStringLiteral(" in ")));
}

// Re-reads the analytic list on the current summary, or without a summary clause when there is
// none, and logs its SQL after `logPrefix`.
void TabEditing::reReadAnalytic(CollectionTab& tab, const QString& logPrefix)
{
    const qint64 id = tab.currentSummaryId();
    tab.refreshAnalytic(id, id != 0);
    tab.ctx().debugMessage(logPrefix + tab.odsNabor.sql());
}

} // namespace rek2
