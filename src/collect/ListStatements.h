#pragma once
#include <QDate>
#include <QHash>
#include <QVariant>
#include <QList>
#include <QString>
#include <QStringList>

namespace rek2::db {
class Session;
}

// The statements of the collection tab's lists and the questions asked of a period without
// reading a list. They bind :DatumOd and :DatumDo (whole days).
namespace rek2::ListStatements {

// The period's analytic records in the order the summary rebuild groups them, with the
// columns it reads.
QString periodRecords();
// The analytic list: the period's records not yet in a file, with the rate of their income
// type; one line an entry. zbirId 0 without withZbirClause: no summary-id clause.
QStringList analytic(qint64 zbirId = 0, bool withZbirClause = false);
// The same records of one return in the same order, its id bound as :ID_REK2_ZBIR: one
// statement, prepared once, for every return of a run. Only the columns a file and the check
// before filing read: each value fetched is converted, a million records a day.
QString analyticOfReturn();
// The coupon lookup: the security's short name, the coupon's key and number.
QString couponLookup();
// Every coupon's number (STKPN) by its key (SFKPN), read now: the summary list's "Št. kupona" column.
QHash<qint64, QVariant> couponNumbers(db::Session& session);
// The summary list of the given ids (bound as :ZBIR0, ... by the caller), one line an entry.
QStringList summaryList(const QString& idPlaceholders);

// How many records the analytic list without a summary-id clause holds (counted, not read).
int countWaitingAnalytic(db::Session& session, const QDate& from, const QDate& to);
// Whether it holds any.
bool hasWaitingAnalytic(db::Session& session, const QDate& from, const QDate& to);

} // namespace rek2::ListStatements
