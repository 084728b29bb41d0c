#pragma once
#include <QStringList>

namespace rek2 {

class CollectionTab;

// Where the clerk stands on the collection tab: the current summary record and the row of
// its analytic list. A summary rebuild gives the summaries new ids, so the summary record
// is found again by its id or, failing that, by what makes it one return (coupon, income
// type, the two dates, document type).
struct ListPlace {
    qint64 summaryId = 0;
    QStringList summaryKey;
    int analyticRow = -1;

    static ListPlace of(CollectionTab& tab);
    // Moves the lists back: the summary record with its analytic list, and the analytic row
    // (the last one when the list got shorter). Nothing when the summary record is gone.
    void restore(CollectionTab& tab) const;
};

} // namespace rek2
