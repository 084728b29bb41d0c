#pragma once
#include "collect/ListFields.h"
#include "db/Dataset.h"

#include <QDate>
#include <QList>
#include <QSet>
#include <QStringList>

namespace rek2 {

class RekContext;
struct CollectionResult;
struct CopyResult;
struct FilingConsent;
struct XmlRunResult;

// Which summary records of the list get a file: all of them, or those chosen.
struct ReturnSelection {
    bool all = true;
    QSet<qint64> ids;
    static ReturnSelection allRecords() { return {}; }
    static ReturnSelection only(QSet<qint64> chosen) { return {false, std::move(chosen)}; }
};

// The collection tab without widgets: its period, its summary and analytic lists and the
// coupon lookup, and what they show after each action. The actions themselves are the
// services' (collection, summary rebuild, XML run, history copy, import); this object hands
// them the period and the ids the clerk chose, and shows what they return. The window shows
// its lists; tests drive it as the window does.
class CollectionTab {
public:
    explicit CollectionTab(RekContext& ctx);
    ~CollectionTab();
    CollectionTab(const CollectionTab&) = delete;
    CollectionTab& operator=(const CollectionTab&) = delete;

    RekContext& ctx() { return m_ctx; }

    // "Datum od" .. "Datum do": whole days.
    QDate datumOd;
    QDate datumDo;
    // A history copy is shown: until the next start, an analytic list refreshed in place
    // leaves the summaries as the copy left them.
    bool copyShown = false;

    db::Dataset odsREK2_Zbir; // summary list
    db::Dataset odsNabor;     // analytic list

    // setPeriodStart: "Datum do" follows "Datum od".
    void setPeriodStart(const QDate& newDate);

    // "Prenos iz DOG" for the period, then the lists: the summaries written and the first
    // one's analytic records.
    CollectionResult collect();
    // "?": rebuilds the period's summaries and shows them. withAnalytic false leaves the
    // analytic list closed instead of showing the first summary's records.
    void showPeriod(bool withAnalytic = true);
    // "XML" for the list's records (all, or those chosen) of the period; the lists close when
    // anything was filed. Returns the files written.
    QStringList generateXml(const ReturnSelection& selection, const FilingConsent& consent);
    // The files the last "XML" filed, also when it ended with an error part way.
    const QStringList& lastXmlFiles() const { return m_lastXmlFiles; }
    // The ids of the list's records the selection takes, in the list's order.
    QList<qint64> chosenIds(const ReturnSelection& selection) const;
    // A history copy: its period, the copy and the cancellations and corrections waiting
    // for its day, standing on the copy with its analytic records.
    void showCopy(const CopyResult& copy);
    // After an import: the summaries rebuilt, standing on the first with its records.
    void showImported(const QList<qint64>& summaryIds);

    // The question asked before deleteSummary; empty when the list stands on no record.
    QString deleteSummaryQuestion() const;
    // Deletes the current summary record (the clerk has answered) and shows the period again.
    bool deleteSummary();
    // Whether SpeedButton6 may be enabled for the current summary record.
    bool summaryDeletable(bool gridHasFocus) const;

    // The lists.
    void refreshSummary(const QList<qint64>& ids);
    // Analytic list refresh; zbirId 0 without withZbirClause means no summary-id clause.
    void refreshAnalytic(qint64 zbirId = 0, bool withZbirClause = false);
    // The analytic list follows the summary list's current record.
    void showSummaryAnalytics();
    // The current summary record's id, 0 when none.
    qint64 currentSummaryId() const;
    // The analytic list without a summary-id clause: how many records (counted, not read).
    int countAnalytic();
    // An analytic list refreshed in place (the grid's refresh command) rebuilds the period's
    // summaries, except while a history copy is shown.
    void rebuildAfterAnalyticRefresh();

private:
    void setupLists();
    void bindPeriod(db::Dataset& ds) const;
    void closeLists();

    RekContext& m_ctx;
    ListFields::SummaryCalculation m_summaryCalculation;
    QStringList m_lastXmlFiles;
    void tellNotices(const QStringList& notices);
};

} // namespace rek2
