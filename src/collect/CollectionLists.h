#pragma once
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace rek2 {

class RekContext;
namespace db { class Session; }

// The collection tab's lists: the summary list, the analytic list, the period's
// analytic records and the coupon lookup, with their fields and refreshes.
class CollectionLists {
public:
    // Declares the fields (labels, widths, formats, visibility) and statements of the datasets.
    static void setup(RekContext& ctx);
    // Analytic list refresh; zbirId 0 means no summary-id clause.
    static void refreshAnalytic(RekContext& ctx, qint64 zbirId = 0, bool withZbirClause = false);
    // The number of records the analytic list shows without a summary-id clause (counted, not read).
    static int countAnalytic(RekContext& ctx);
    // Whether the analytic list without a summary-id clause shows any record (asked, not read).
    static bool hasAnalytic(RekContext& ctx);
    static bool hasAnalytic(db::Session& session, const QDate& from, const QDate& to);
    // The analytic list's statement, one line an entry (binds :DatumOd and :DatumDo); zbirId 0
    // means no summary-id clause, as in refreshAnalytic.
    static QStringList analyticSql(qint64 zbirId = 0, bool withZbirClause = false);
    // The ids of a list "a, b, c".
    static QList<qint64> idsOf(const QString& idList);
    // The coupon lookup's statement: the security's short name, the coupon's key and number.
    static QString couponLookupSql();
    // Summary list refresh with an id list "a, b, c" (bound, not spliced).
    static void refreshSummary(RekContext& ctx, const QString& idList);
    // Re-reads odsNaborREK2 for the period.
    static void reReadPeriod(RekContext& ctx);
    // dtpDatumOdChange: "Datum do" follows "Datum od".
    static void dtpDatumOdChange(RekContext& ctx, const QDate& newDate);
    // The analytic list follows the summary list's current record.
    static void showSummaryAnalytics(RekContext& ctx);
    // Whether SpeedButton6 may be enabled for the current summary record.
    static bool summaryDeletable(RekContext& ctx, bool gridHasFocus);
};

} // namespace rek2
