#pragma once
#include "edit/AnalyticEditing.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace rek2::db {
class Dataset;
}

namespace rek2 {

class CollectionTab;

// The collection tab's editing of analytic records: what opens in the details dialog, the
// new record's defaults, the deletion of the analytic list's current record, and the summary
// rebuild that ends every change so both lists show the new totals.
class TabEditing {
public:
    using DeleteOutcome = edit::AnalyticEditing::DeleteOutcome;
    using DeleteResult = edit::AnalyticEditing::DeleteResult;

    // Summary double click: a cancellation ("S") is never opened for editing.
    static bool summaryOpenable(const CollectionTab& tab);
    // Analytic double click: moves the summary list onto the record's summary; false when
    // there is none there or it is a cancellation.
    static bool analyticOpenable(CollectionTab& tab);

    // The new record's defaults: "Datum od" at midnight and the security and coupon of the
    // analytic list's current row (an empty code and 0 when the list is closed or empty).
    // Opens the analytic list (without a summary id) when it is closed.
    struct NewRecordSource {
        QDateTime date;
        QString security;
        qint64 coupon = 0;
    };
    static NewRecordSource prepareNewRecord(CollectionTab& tab);

    // After the dialog: with `rebuild`, the period's summaries are rebuilt and the summary
    // list is read again with the new ids; the analytic list is refreshed on the summary of
    // the record `idRek2Anal` (when it is still in the period) and returns to that record,
    // else to `fallbackRow` when it is still there.
    static void afterEdit(CollectionTab& tab, bool rebuild, const QVariant& idRek2Anal, int fallbackRow);

    // The question the caller asks before deleteAnalytic; empty when the analytic list stands
    // on no record (nothing to ask).
    static QString deleteQuestion(const CollectionTab& tab);
    // The caller has asked: deletes the analytic list's current record (see
    // edit::AnalyticEditing::deleteAnalytic). After a deletion the period's summaries are
    // rebuilt, or, when the period has no analytic record left, every summary record of the
    // list but the cancellations and corrections ("S", "X") is removed.
    static DeleteResult deleteAnalytic(CollectionTab& tab);

    // The amounts of a summary record that the rebuild computes from its analytic records
    // ("Po nižji stopnji (264.čl)", "Za plačilo"): the details dialog lets the clerk type them,
    // but every rebuild ("?", an edited line, a collection) writes them anew. Read before the
    // dialog, they tell afterwards which typed amounts the next rebuild will not keep.
    static QVariantList rebuiltAmounts(const db::Dataset& summaries);
    // The clerk's notice of amounts typed on the current summary record (changed since
    // `before`) that the next rebuild replaces; empty when none was changed.
    static QString rebuiltAmountsNotice(const QVariantList& before, const db::Dataset& summaries);

    // The analytic list again, on the summary list's current id when it is not zero.
    static void reReadAnalytic(CollectionTab& tab, const QString& logPrefix);
};

} // namespace rek2
