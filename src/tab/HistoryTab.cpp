/*
 * Holds the history tab's two datasets and the returns that historylist::open gives for a date
 * range. Row numbers pass between the cached m_returns and the summary list, so both must come
 * from the same show call. Changes go through HistoryService by id; edpShown then refreshes the
 * open lists and patches the cached returns.
 */
#include "tab/HistoryTab.h"

#include "context/RekContext.h"

namespace rek2 {

HistoryTab::HistoryTab(RekContext& ctx)
    : m_ctx(ctx), m_service(ctx), m_summary(ctx.session, QStringLiteral("odsPregled")),
      m_analytic(ctx.session, QStringLiteral("odsPregledA"))
{
    historylist::declareSummary(m_summary, m_ctx, m_summaryCalculation);
    historylist::declareAnalytic(m_analytic);
}

QList<HistoryReturn> HistoryTab::show(const QDate& from, const QDate& to)
{
    // Cached calculations are dropped before the reopen so calculated fields come from the new
    // range.
    m_summaryCalculation.forget();
    m_returns = historylist::open(m_summary, m_ctx, from, to);
    return m_returns;
}

bool HistoryTab::isCorrected(int row) const
{
    return row >= 0 && row < m_returns.size() && m_returns[row].corrected;
}

int HistoryTab::showAnalytics(int row)
{
    // An out-of-range row returns -1 and leaves both lists as they are.
    if (row < 0 || row >= m_returns.size())
        return -1;
    // The grids follow the list once, when it stands where it ends up.
    m_summary.disableControls();
    row = latestCorrection(row);
    m_summary.setRecNo(row);
    try {
        historylist::openLines(m_analytic, m_returns[row]);
    } catch (...) {
        // Controls are re-enabled before rethrowing so a failed read does not leave the grids
        // detached.
        m_summary.enableControls();
        throw;
    }
    m_summary.enableControls();
    return row;
}

EdpResult HistoryTab::enterEdp(qint64 id, const QString& number)
{
    const EdpResult r = m_service.enterEdp(id, number);
    // The cache gets the trimmed number, e.g. " 123 " is stored as "123".
    if (r.ok())
        edpShown(id, number.trimmed());
    return r;
}

QString HistoryTab::spreadEdp(qint64 id)
{
    const QString edp = m_service.spreadEdp(id);
    if (!edp.isEmpty())
        edpShown(id, edp);
    return edp;
}

void HistoryTab::edpShown(qint64 id, const QString& edp)
{
    if (m_summary.active())
        m_summary.refresh();
    if (m_analytic.active())
        m_analytic.refresh();
    // Every cached return with that id gets the new number.
    for (HistoryReturn& r : m_returns)
        if (r.id == id)
            r.edp = edp;
}

} // namespace rek2
