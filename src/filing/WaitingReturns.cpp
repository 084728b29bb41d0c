/*
 * Turns a list of return ids into their rows from REK2_ZBIR, the working table of returns waiting
 * to be filed, and refuses the whole list with one Error when any id is not there. Rows are read
 * in bounded chunks and then put back in the caller's order.
 */
#include "filing/WaitingReturns.h"

#include "base/Error.h"
#include "db/Query.h"

#include <QSet>
#include <QStringList>

namespace rek2::filing_detail {

namespace {

// The waiting returns among `ids`, in the order of `ids`; the ids that are none.
QList<SummaryRow> waitingReturns(db::Session& s, const QList<qint64>& ids, QList<qint64>& missing)
{
    QHash<qint64, SummaryRow> byId;
    // Ids are bound at most 500 per statement; 1200 ids take three queries of 500, 500 and 200.
    constexpr int kChunk = 500;
    for (int from = 0; from < ids.size(); from += kChunk) {
        db::Query q(s);
        q.setSql(QString::fromLatin1(kSummarySelect) + QStringLiteral(" FROM REK2_ZBIR Z WHERE Z.ID_REK2_ZBIR IN (")
                 + db::bindIdList(q, QStringLiteral("Z"), ids.mid(from, kChunk)) + QStringLiteral(")"));
        q.execute();
        for (const SummaryRow& r : readRows(q))
            byId.insert(db::Dataset::integerOf(r.value(QStringLiteral("ID_REK2_ZBIR"))), r);
    }
    QList<SummaryRow> rows;
    QSet<qint64> seen;
    // The result follows the order of ids; a repeated id gives one row, or one missing entry,
    // only.
    for (qint64 id : ids) {
        if (seen.contains(id))
            continue;
        seen.insert(id);
        const auto it = byId.constFind(id);
        if (it == byId.cend())
            missing << id;
        else
            rows << *it;
    }
    return rows;
}

} // namespace

QList<SummaryRow> requireWaiting(db::Session& s, const QList<qint64>& ids)
{
    QList<qint64> missing;
    const QList<SummaryRow> returns = waitingReturns(s, ids, missing);
    if (missing.isEmpty())
        return returns;
    QStringList names;
    for (qint64 id : std::as_const(missing))
        names << QString::number(id);
    // The Error lists every missing id at once, and no row is returned in that case.
    throw Error(QStringLiteral("Zbirni %1 ne čaka na oddajo (ni med delovnimi zapisi, morda je že oddan). "
                               "Osvežite seznam; datoteke XML niso bile kreirane.")
                    .arg(names.join(QStringLiteral(", "))));
}

} // namespace rek2::filing_detail
