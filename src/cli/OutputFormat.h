#pragma once
#include <QDate>
#include <QList>
#include <QStringList>
#include <QTextStream>
#include <QVariant>
#include <optional>

namespace rek2 {

class RekContext;
namespace check { struct CheckResult; }
namespace db { struct StoredAuditEntry; }

// --format of rek2cli's listing commands: a header line and ISO dates (YYYY-MM-DD).
//   tsv   fields separated by tabs (a tab or line end inside a field becomes a blank)
//   csv   RFC 4180: separated by commas, a field with a comma, quote or line end quoted
//   json  an array of objects keyed by the header; numbers as numbers, empty dates as null
enum class OutputFormat { Tsv, Csv, Json };

std::optional<OutputFormat> outputFormatByName(const QString& name);

struct OutputTable {
    QStringList header;
    QList<QVariantList> rows; // QDate, numbers, strings, bool

    void write(QTextStream& out, OutputFormat format) const;
};

// Working summary records `ids` (as collect, show and import write them), in the order the
// collection tab lists them.
OutputTable summaries(RekContext& ctx, const QList<qint64>& ids);
// The history returns of the range, as `history` lists them.
OutputTable historyReturns(RekContext& ctx, const QDate& from, const QDate& to);
// The files `xml` wrote.
OutputTable writtenFiles(const QStringList& files);
// The findings of `check`, one a row.
OutputTable checkFindings(const check::CheckResult& result);
// The status of the payout days (`check --stanje`).
OutputTable dayStatuses(const check::CheckResult& result);
// Entries of the audit trail (`audit`), one a row; the time with its seconds.
OutputTable auditEntries(const QList<db::StoredAuditEntry>& entries);

} // namespace rek2
