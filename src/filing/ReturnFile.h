#pragma once
#include "base/SafeFile.h"
#include "filing/FilingRows.h"

#include <QDate>
#include <QString>

#include <optional>

namespace rek2 {

class RekContext;
struct FilingConsent;
struct XmlRunResult;

namespace check {
class ReturnLinesCheck;
}

namespace filing_detail {

struct FiledForm;
struct ReturnCode;

// A return whose file is written and which waits to be filed with its unit.
struct PendingReturn {
    qint64 id = 0;
    QString fileName; // final name, "….xml"
    QString workedOutKind;
    QString tmlPath;
    QString xmlPath;
    FileIdentity written; // the file written under tmlPath
    int confirmedErrors = 0; // errors of the check that the clerk (or --force) let through
};

// Writes one return's whole file under its temporary name and checks each record as it writes
// it (the check before filing: a return with errors leaves only when they were confirmed);
// returns what its unit files, or nothing for a return refused.
std::optional<PendingReturn> writeReturn(RekContext& ctx, const SummaryRow& z, qint64 id, const ReturnCode& code,
                                         const QString& folder, const QDate& from, const QDate& to, const FiledForm& form,
                                         check::ReturnLinesCheck& check, const FilingConsent& consent, XmlRunResult& result);

} // namespace filing_detail
} // namespace rek2
