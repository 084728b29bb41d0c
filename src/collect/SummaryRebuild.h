#pragma once
#include <QDate>
#include <QString>

#include <functional>

namespace rek2 {

namespace db { class Dataset; }
class RekContext;

// Two-decimal rounding with ties to even on the quotient (x / 0.01).
double r2(double x);

// The summary rebuild and the collection tab's "?" and delete buttons.
class SummaryRebuild {
public:
    // NafilajZbirni: returns the ids written, "a, b, c".
    static QString nafilajZbirni(RekContext& ctx, db::Dataset& input);
    // The rebuild of the period's summaries from its analytic records (periodReadSql: the
    // records of odsNaborREK2 in its order, read forward once; the records are not kept and
    // odsNaborREK2 is closed).
    // afterRead is told how many records were read before anything is written; with none,
    // nothing is written and the ids are empty.
    static QString rebuildPeriod(RekContext& ctx, const std::function<void(int records)>& afterRead = {});
    static QString periodReadSql();
    // GetStopnja: the rate in percent, 0 when none.
    static double getStopnja(RekContext& ctx, qint64 sfkpn, const QString& sfvp, const QDate& dan);
    // GetNewID: "Analitika" or any other kind (a summary id).
    static qint64 getNewID(RekContext& ctx, const QString& kind);
    // "?": rebuilds the period's summaries and fills both lists.
    // withAnalytic false: the analytic list is left closed instead of showing the first
    // summary's records (for a caller that reads the records itself, as rek2cli's xml).
    static void showPeriod(RekContext& ctx, bool withAnalytic = true);
    // The question the caller asks before deleteSummary: the summary list's current record
    // and its analytic records; empty when the list stands on none.
    static QString deleteQuestion(RekContext& ctx);
    // Deletes the summary list's current record with its analytic records (the caller has
    // asked); returns whether it was deleted.
    static bool deleteSummary(RekContext& ctx);
    // Whether a working summary record may be deleted: none with an EDP number; one with
    // references only when it is a prepared cancellation or correction (type "S" or "X").
    static bool deletable(const QString& edp, const QString& type, const QString& correctionFor,
                          const QString& correctionForAnalytic);
    // An analytic list refreshed in place rebuilds the period's summaries (not after a
    // history copy of this run).
    static void rebuildAfterAnalyticRefresh(RekContext& ctx);
};

} // namespace rek2
