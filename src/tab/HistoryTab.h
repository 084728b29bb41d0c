#pragma once
#include "collect/ListFields.h"
#include "db/Dataset.h"
#include "history/HistoryService.h"

#include <QDate>
#include <QList>

namespace rek2 {

class RekContext;

// The history tab without widgets: the filed returns of a date range (odsPregled) and the
// history analytic records of the return last shown (odsPregledA), as the tab's grids and tree
// show them. What changes a return is HistoryService's, called with the return's id; after a
// change this object shows the lists again.
class HistoryTab {
public:
    explicit HistoryTab(RekContext& ctx);
    HistoryTab(const HistoryTab&) = delete;
    HistoryTab& operator=(const HistoryTab&) = delete;

    db::Dataset& summaryList() { return m_summary; }
    db::Dataset& analyticList() { return m_analytic; }
    HistoryService& service() { return m_service; }

    // "?": the range's returns. The summary list stands on its first row.
    QList<HistoryReturn> show(const QDate& from, const QDate& to);
    const QList<HistoryReturn>& returns() const { return m_returns; }
    QList<HistoryNode> tree() const { return historylist::tree(m_returns); }
    int rowOfNodeText(const QString& text) const { return historylist::rowOfNodeText(m_returns, text); }
    int latestCorrection(int row) const { return historylist::latestCorrection(m_returns, row); }
    // Whether a row of the list refers to this row's EDP number.
    bool isCorrected(int row) const;

    // Cell click: follows the corrections from `row`, moves the summary list there and fills
    // the analytic list with its history analytic records. Returns the row it stands on.
    int showAnalytics(int row);

    // The service's actions by id, with the lists shown again after a stored number.
    EdpResult enterEdp(qint64 id, const QString& number);
    QString spreadEdp(qint64 id);
    qint64 latestCorrectionOf(qint64 id) { return m_service.latestCorrectionOf(id); }
    CopyResult copy(qint64 id, CopyKind kind) { return m_service.copy(id, kind); }

private:
    void edpShown(qint64 id, const QString& edp);

    RekContext& m_ctx;
    HistoryService m_service;
    db::Dataset m_summary;
    db::Dataset m_analytic;
    QList<HistoryReturn> m_returns;
    ListFields::SummaryCalculation m_summaryCalculation;
};

} // namespace rek2
