#pragma once
#include "filing/FilingRows.h"

#include <QList>

namespace rek2 {

namespace db {
class Session;
}

namespace filing_detail {

// The waiting returns among `ids`; an Error naming those that are none.
QList<SummaryRow> requireWaiting(db::Session& s, const QList<qint64>& ids);

} // namespace filing_detail
} // namespace rek2
