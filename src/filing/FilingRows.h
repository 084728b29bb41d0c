#pragma once
// Pieces the steps of the XML run share; internal to rek2filing.
#include "db/Dataset.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

namespace rek2 {

namespace db {
class Query;
}

namespace filing_detail {

// A summary record as the run reads it from REK2_ZBIR (or REK2_ZBIR_HST), with the coupon's
// number STKPN; column names in upper case.
using SummaryRow = QHash<QString, QVariant>;

inline QString field(const SummaryRow& z, const char* name) { return db::Dataset::stringOf(z.value(QString::fromLatin1(name))); }
inline double amountOf(const SummaryRow& z, const char* name) { return db::Dataset::floatOf(z.value(QString::fromLatin1(name))); }
inline QDate dayOf(const SummaryRow& z, const char* name) { return db::Dataset::dateTimeOf(z.value(QString::fromLatin1(name))).date(); }

// A whole number in decimal, as a tax number is; nullopt for anything else.
std::optional<int> parseInt(const QString& text);

// The coupon's number of a summary record, as the coupon lookup gives it (a coupon of a
// security the host knows), read with the record: a coupon booked a minute ago has it too.
extern const char* const kSummarySelect;

// The rows of an executed statement, read to its end; the statement is closed.
QList<SummaryRow> readRows(db::Query& q);

// "REK2_" security "_" coupon "_" type "_" id "_" income type "_" payout day [ "_" tax-payment day ].
QString baseFileName(const SummaryRow& z, qint64 id);

// Makes the renames and removals of a folder durable.
void syncFolder(const QString& folder);

} // namespace filing_detail
} // namespace rek2
