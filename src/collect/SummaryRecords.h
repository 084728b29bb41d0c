#pragma once
// The rebuild's writing of one period's summary records: the derived summaries deleted and
// what a clerk typed on them, the type a kept return has, and one group's record written.
#include "collect/SummaryGroups.h"

#include <QDate>
#include <QHash>
#include <QVariant>

namespace rek2 {
class RekContext;
}

namespace rek2::summary {

// What a clerk typed on a summary record that the rebuild does not compute: the authorised
// representative. Kept by group (type, coupon, income type, payout and tax-payment day) and
// given to the record the rebuild writes for the same group.
struct TypedFields {
    QVariant naziv, naslov, poobDvs;
};

// The derived summaries a rebuild deletes: their ids, the typed fields they carried, and how
// many analytic records point at each (in the period or not).
struct DerivedSummaries {
    QHash<QString, TypedFields> typed;
    QHash<qint64, qint64> records; // id -> analytic records pointing at it
};

// The group's key in the debug log.
void logKey(RekContext& ctx, const GroupKey& k);
// Deletes the derived summaries of the period; returns what they were.
DerivedSummaries deleteDerivedSummaries(RekContext& ctx, const QDate& from, const QDate& to,
                                        const QVector<qint64>& referenced);
// The type of a working summary record kept by the rebuild ('S' or 'X'); empty when the
// record is none.
QString keptType(RekContext& ctx, qint64 id);
// One group's summary record: a kept cancellation or correction gets its totals again; any
// other group a new record, under `sameId` when the group's records already made up a derived
// summary of that id. Returns the record's id.
qint64 writeGroupSummary(RekContext& ctx, const GroupKey& k, const QString& kept, const GroupTotals& t,
                         const QHash<QString, TypedFields>& typed, qint64 sameId, SummaryRebuild::Rates& rates);

} // namespace rek2::summary
