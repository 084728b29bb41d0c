/*
 * Drives the collection tab's two lists around the period held in datumOd and datumDo:
 * odsREK2_Zbir reads REK2_Zbir summaries and odsNabor reads REK2_ANAL analytic records. Each
 * action (collect, showPeriod, generateXml, showCopy, showImported, deleteSummary) calls a service
 * and then reloads the lists. refreshSummary reopens the summary list on the ids the service
 * returned, and refreshAnalytic reopens the analytic list, mostly on the summary list's current
 * id. The summary list's calculated fields come from m_summaryCalculation, which is cleared before
 * every reopen. An in-place refresh of the analytic list calls rebuildAfterAnalyticRefresh, which
 * does nothing while copyShown is set.
 */
#include "tab/CollectionTab.h"
#include "base/Clock.h"

#include "base/Formats.h"
#include "collect/CollectionService.h"
#include "collect/ListFields.h"
#include "collect/ListStatements.h"
#include "collect/SummaryRebuild.h"
#include "context/RekContext.h"
#include "db/Query.h"
#include "history/HistoryService.h"
#include "filing/XmlGeneration.h"

namespace rek2 {

namespace {
// Summary id field read by currentSummaryId, chosenIds and showCopy, and bound into the summary
// SQL under ZBIR.
const QString kZbirId = QStringLiteral("ID_REK2_ZBIR");
// Prefix of collect's numbered debug steps.
const QString kCollectPrefix = QStringLiteral("TfRek.bNaborClick: ");

// Joins ids for a debug line, e.g. {12, 15} gives "12, 15"; an empty list gives an empty string.
QString idText(const QList<qint64>& ids)
{
    QStringList parts;
    for (const qint64 id : ids)
        parts << QString::number(id);
    return parts.join(QStringLiteral(", "));
}
} // namespace

CollectionTab::CollectionTab(RekContext& ctx)
    : odsREK2_Zbir(ctx.session, QStringLiteral("odsREK2_Zbir"))
    , odsNabor(ctx.session, QStringLiteral("odsNabor"))
    , m_ctx(ctx)
{
    // A fresh tab's period is the single day before Clock's current date.
    const QDate yesterday = Clock::currentDate().addDays(-1);
    datumOd = datumDo = yesterday;
    setupLists();
}

CollectionTab::~CollectionTab() = default;

void CollectionTab::setupLists()
{
    db::Dataset& z = odsREK2_Zbir;
    // Initial statement over every summary; refreshSummary replaces it with an id-bound one before
    // each reopen.
    z.setSql(QStringLiteral(" select Z.*, Z.ROWID FROM REK2_Zbir Z "));
    z.setUpdateTable(QStringLiteral("REK2_ZBIR"));
    ListFields::declareSummary(z);
    // Each calculation pass hands the row to m_summaryCalculation with the context's settings and
    // session.
    z.setCalcFieldsHandler([this](db::Dataset& ds) { m_summaryCalculation.fill(ds, m_ctx.settings, m_ctx.session); });

    db::Dataset& a = odsNabor;
    a.setUpdateTable(QStringLiteral("REK2_ANAL"));
    ListFields::declareAnalytic(a);
    // Two fields beyond ListFields::declareAnalytic: STOPNJA, shown with the "#,##0.##" format,
    // and ZNIZANASTOPNJA.
    a.declareField(ListFields::field("STOPNJA", "Stopnja", db::FieldKind::Number, 0, 0, QStringLiteral("#,##0.##"), false));
    a.declareField(ListFields::field("ZNIZANASTOPNJA", "Znižana stopnja", db::FieldKind::Other, 15, 1));
    // A list refreshed in place (the grid's refresh command) rebuilds the summaries.
    QObject::connect(&a, &db::Dataset::afterRefresh, &a, [this] { rebuildAfterAnalyticRefresh(); });
}

// Only the analytic list is bound to the period; the summary list is bound to ids instead.
void CollectionTab::bindPeriod(db::Dataset& ds) const
{
    ds.setVariable(QStringLiteral("DatumOd"), datumOd);
    ds.setVariable(QStringLiteral("DatumDo"), datumDo);
}

void CollectionTab::closeLists()
{
    odsREK2_Zbir.close();
    odsNabor.close();
}

// A new start collapses the period to that one day; a caller wanting a longer range sets datumDo
// afterwards.
void CollectionTab::setPeriodStart(const QDate& newDate)
{
    datumOd = newDate;
    datumDo = newDate;
}

// Order matters: close, drop cached calculations so calculated fields are computed from the new
// rows, replace the SQL with one bound to `ids`, then open.
void CollectionTab::refreshSummary(const QList<qint64>& ids)
{
    db::Dataset& z = odsREK2_Zbir;
    z.close();
    m_summaryCalculation.forget();
    z.clearSql();
    for (const QString& line : ListStatements::summaryList(db::bindIdList(z, QStringLiteral("ZBIR"), ids)))
        z.addSqlLine(line);
    z.open();
}

// The list is closed before its SQL is rewritten, and the period is bound after the new lines and
// before open.
void CollectionTab::refreshAnalytic(qint64 zbirId, bool withZbirClause)
{
    db::Dataset& a = odsNabor;
    a.close();
    a.clearSql();
    for (const QString& line : ListStatements::analytic(zbirId, withZbirClause))
        a.addSqlLine(line);
    bindPeriod(a);
    a.open();
}

qint64 CollectionTab::currentSummaryId() const
{
    const db::Dataset& z = odsREK2_Zbir;
    // 0 stands for "no summary" in every caller: closed list, no current row, empty list or a null
    // id.
    if (!z.active() || z.recNo() < 0 || z.recordCount() == 0 || z.isNull(kZbirId))
        return 0;
    return z.asInteger(kZbirId);
}

void CollectionTab::showSummaryAnalytics()
{
    // With no current summary the analytic list is left as it was.
    const qint64 id = currentSummaryId();
    if (id != 0)
        refreshAnalytic(id, true);
}

int CollectionTab::countAnalytic()
{
    // Counted through ListStatements, without opening odsNabor.
    return ListStatements::countWaitingAnalytic(m_ctx.session, datumOd, datumDo);
}

CollectionResult CollectionTab::collect()
{
    // Both lists close first, so when nothing was collected (records 0) they stay closed.
    closeLists();
    const CollectionResult r = CollectionService::collect(m_ctx, datumOd, datumDo);
    if (r.records == 0)
        return r;
    // With records but no summary ids the summary list stays closed, and the else branch below
    // shows the analytic list without a summary clause.
    if (!r.summaryIds.isEmpty()) {
        refreshSummary(r.summaryIds);
        m_ctx.debugMessage(kCollectPrefix + QStringLiteral("5. SELECT FROM REK2_ZBIR (count=")
                           + QString::number(odsREK2_Zbir.recordCount()) + u')');
    }
    // Example: the service writes summaries 7 and 9; the list reopens on those, moves to the
    // first, and the analytic list shows its records while the log counts every waiting analytic
    // record of the period.
    if (odsREK2_Zbir.active() && odsREK2_Zbir.recordCount() > 0) {
        // The window shows the first summary's records: the whole list is only counted.
        m_ctx.debugMessage(kCollectPrefix + QStringLiteral("6. SELECT FROM REK2_DOG (count=")
                           + QString::number(countAnalytic()) + u')');
        odsREK2_Zbir.first();
        showSummaryAnalytics();
    } else {
        // Analytic list without a summary-id clause; its read count is logged.
        refreshAnalytic();
        m_ctx.debugMessage(kCollectPrefix + QStringLiteral("6. SELECT FROM REK2_DOG (count=")
                           + QString::number(odsNabor.recordCount()) + u')');
    }
    return r;
}

// Rebuilds the period's summaries and reloads both lists on the new ids.
void CollectionTab::showPeriod(bool withAnalytic)
{
    m_ctx.debugMessage(QStringLiteral("Nabor začetek od:") + fmt::date(datumOd) + QStringLiteral(" do:") + fmt::date(datumDo));
    int records = 0;
    odsREK2_Zbir.close();
    // The callback reports the period's record count; `records` stays 0 if the service never calls
    // it.
    const QList<qint64> ids = SummaryRebuild::rebuildPeriod(m_ctx, datumOd, datumDo, [&](int n) {
        records = n;
        if (n > 0)
            m_ctx.debugMessage(QStringLiteral("Nafilaj zbirni"));
    });
    // No records or no new ids: both lists end closed.
    if (records == 0 || ids.isEmpty()) {
        if (records > 0)
            m_ctx.debugMessage(QStringLiteral("Zbirni  nafilan!"));
        closeLists();
        return;
    }
    m_ctx.debugMessage(QStringLiteral("Zbirni ") + idText(ids) + QStringLiteral(" nafilan!"));
    refreshSummary(ids);
    m_ctx.debugMessage(QStringLiteral("Zbirni:") + odsREK2_Zbir.sql());
    m_ctx.debugMessage(QStringLiteral("Prikaz zbirnog!"));
    // Pending events run between showing the summary list and reading the analytic one.
    m_ctx.messages.processEvents();
    if (!withAnalytic) {
        odsNabor.close();
        return;
    }
    const qint64 id = currentSummaryId();
    // The refreshed summary list's current record decides the analytic clause; with id 0 the list
    // is read without one.
    refreshAnalytic(id, id != 0);
    m_ctx.debugMessage(QStringLiteral("Analitika:") + odsNabor.sql());
    m_ctx.debugMessage(QStringLiteral("Prikaz analitike!"));
}

// Walks every row by index, so the current record does not move. With `all` every id comes back in
// list order; otherwise only ids also in selection.ids, so chosen ids not in the list are dropped.
// A closed list or one without the id field gives an empty list.
QList<qint64> CollectionTab::chosenIds(const ReturnSelection& selection) const
{
    QList<qint64> ids;
    const db::Dataset& z = odsREK2_Zbir;
    const int idField = z.active() ? z.fieldIndex(kZbirId) : -1;
    if (idField >= 0)
        for (int r = 0; r < z.recordCount(); ++r) {
            const qint64 id = db::Dataset::integerOf(z.valueAt(r, idField));
            if (selection.all || selection.ids.contains(id))
                ids << id;
        }
    return ids;
}

QStringList CollectionTab::generateXml(const ReturnSelection& selection, const FilingConsent& consent)
{
    // The ids are taken before the run, from the list as it stands.
    const QList<qint64> ids = chosenIds(selection);
    XmlRunResult result;
    m_lastXmlFiles.clear();
    try {
        XmlGeneration::run(m_ctx, datumOd, datumDo, ids, result, consent);
    } catch (...) {
        m_lastXmlFiles = result.files;
        tellNotices(result.notices);
        // The analytic list shows what is still waiting, as a re-read does, and stands on the
        // record that failed (or after its last row).
        db::Dataset& a = odsNabor;
        try {
            if (a.active()) {
                a.close();
                a.open();
                // Looks up the failed record by ID_REK2_ANAL; when failedRecord is 0 or no longer
                // in the list, the last row is used.
                if (result.failedRecord == 0 || !a.locate(QStringLiteral("ID_REK2_ANAL"), double(result.failedRecord)))
                    a.last();
            }
        } catch (...) {
            // The run's own error is the one to report.
        }
        // Rethrows the run's original exception.
        throw;
    }
    m_lastXmlFiles = result.files;
    tellNotices(result.notices);
    // The lists close only when the run filed something.
    if (!result.filed.isEmpty())
        closeLists();
    return result.files;
}

// One message box per notice, in the run's order, each with a single button.
void CollectionTab::tellNotices(const QStringList& notices)
{
    // The run is over and its filing lock released: a box the clerk leaves open holds up no one.
    for (const QString& n : notices)
        m_ctx.messages.napaka(n, QStringLiteral("V redu"));
}

// Shows nothing unless copy.done(). Sets the copy's period and copyShown, which keeps
// rebuildAfterAnalyticRefresh from rebuilding over the copy.
void CollectionTab::showCopy(const CopyResult& copy)
{
    if (!copy.done())
        return;
    datumOd = copy.datumOd;
    datumDo = copy.datumDo;
    copyShown = true;
    refreshSummary(copy.listIds);
    // Moves the summary list onto the copy's own summary; the analytic list opens on
    // copy.summaryId whatever locate returns.
    odsREK2_Zbir.locate(kZbirId, double(copy.summaryId));
    refreshAnalytic(copy.summaryId, true);
}

void CollectionTab::showImported(const QList<qint64>& summaryIds)
{
    // An empty id list leaves both lists untouched.
    if (summaryIds.isEmpty())
        return;
    refreshSummary(summaryIds);
    const qint64 id = currentSummaryId();
    if (id != 0)
        refreshAnalytic(id, true);
}

QString CollectionTab::deleteSummaryQuestion() const
{
    const db::Dataset& z = odsREK2_Zbir;
    // Empty when the list stands on no summary; otherwise the question quotes the current record's
    // DATUM_IZP, SFVP and STKPN.
    if (currentSummaryId() == 0)
        return {};
    return QStringLiteral("Prosim potrdi brisanje zbirnega zapisa na dan: ")
        + fmt::date(z.asDateTime(QStringLiteral("DATUM_IZP"))) + QStringLiteral(" za VP:") + z.asString(QStringLiteral("SFVP"))
        + QStringLiteral(" Kupon:") + z.asString(QStringLiteral("STKPN")) + QStringLiteral("\r\n")
        + QStringLiteral(" in vseh pripadajočih analitičnih zapisov?");
}

// Returns false when there is no current summary or the service did not delete it; on success
// showPeriod rebuilds and reloads both lists.
bool CollectionTab::deleteSummary()
{
    const qint64 id = currentSummaryId();
    if (id == 0)
        return false;
    if (!SummaryRebuild::deleteSummary(m_ctx, id))
        return false;
    showPeriod();
    m_ctx.messages.processEvents();
    return true;
}

bool CollectionTab::summaryDeletable(bool gridHasFocus) const
{
    const db::Dataset& z = odsREK2_Zbir;
    // Needs grid focus and a current summary; the rest is decided by SummaryRebuild::deletable
    // from the record's DURS and correction fields.
    if (!gridHasFocus || currentSummaryId() == 0)
        return false;
    return SummaryRebuild::deletable(z.asString(QStringLiteral("DURS_ID_DOK")), z.asString(QStringLiteral("CORRECTIONTYPE")),
                                     z.asString(QStringLiteral("CORRECTIONFORDOCUMENT")),
                                     z.asString(QStringLiteral("CORRECTIONFORANALITICALDATA")));
}

void CollectionTab::rebuildAfterAnalyticRefresh()
{
    // While a history copy is shown, an in-place refresh rebuilds nothing.
    if (copyShown)
        return;
    odsREK2_Zbir.close();
    // Like showPeriod but without its messages. The analytic list is then read without a summary
    // clause, so it shows the whole period.
    int records = 0;
    const QList<qint64> ids = SummaryRebuild::rebuildPeriod(m_ctx, datumOd, datumDo, [&](int n) { records = n; });
    // No records: the summary list is already closed here, and the analytic list closes as well.
    if (records == 0) {
        odsNabor.close();
        return;
    }
    if (!ids.isEmpty())
        refreshSummary(ids);
    refreshAnalytic();
}

} // namespace rek2
