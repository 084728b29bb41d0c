#pragma once
#include <QHash>
#include <QDate>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>

namespace rek2 {

namespace db { class Dataset; }
class RekContext;

// Two-decimal rounding with ties to even on the quotient (x / 0.01).
double r2(double x);

// The summary rebuild: the period's analytic records grouped into summary records.
class SummaryRebuild {
public:
    // NafilajZbirni over the records of `input` for the period from..to: returns the ids written.
    static QList<qint64> nafilajZbirni(RekContext& ctx, db::Dataset& input, const QDate& from, const QDate& to);
    // The rebuild of the summaries of the period from..to from its analytic records, read
    // forward once and not kept. Which summaries stay (cancellations, corrections, those with
    // references) is read from the tables. afterRead is told how many records were read before
    // anything is written; with none, nothing is written and the ids are empty. `drawn`: summary
    // ids drawn from the sequence for this rebuild by the collection that wrote records
    // pointing at them; a group all of whose records point at one of them keeps it.
    static QList<qint64> rebuildPeriod(RekContext& ctx, const QDate& from, const QDate& to,
                                       const std::function<void(int records)>& afterRead = {},
                                       const QSet<qint64>& drawn = {});
    // GetStopnja: the rate in percent, 0 when none.
    static double getStopnja(RekContext& ctx, qint64 sfkpn, const QString& sfvp, const QDate& dan);
    // getStopnja, each coupon and day asked once for one piece of work (a rebuild, a check
    // run): a day of many returns has few coupons.
    class Rates {
    public:
        double of(RekContext& ctx, qint64 sfkpn, const QString& sfvp, const QDate& dan);

    private:
        QHash<QString, double> m_known;
    };
    // GetNewID: "Analitika" or any other kind (a summary id).
    static qint64 getNewID(RekContext& ctx, const QString& kind);
    // Deletes working summary record `id` with its analytic records and their event links, in
    // one unit of work, when `deletable` allows it (the caller has asked the clerk). Returns
    // whether it was deleted.
    static bool deleteSummary(RekContext& ctx, qint64 id);
    // Whether a working summary record may be deleted: none with an EDP number; one with
    // references only when it is a prepared cancellation or correction (type "S" or "X").
    static bool deletable(const QString& edp, const QString& type, const QString& correctionFor,
                          const QString& correctionForAnalytic);
};

} // namespace rek2
