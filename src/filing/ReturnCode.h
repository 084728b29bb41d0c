#pragma once
#include "filing/FilingRows.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace rek2 {

class RekContext;

namespace filing_detail {

// The kind of a type "X" correction: from the days since the payout and, after 30 days,
// from the total of the filed return it corrects.
class CorrectionKind {
public:
    CorrectionKind(RekContext& ctx, QStringList& notices) : m_ctx(ctx), m_notices(notices) {}

    // "P", "I", "A" or "Z"; kCodeUndetermined when no kind follows (warned about).
    QString determine(const SummaryRow& z, qint64 id);

private:
    // SKUPAJ of the history summary record with the EDP number `reference`, read now: a number
    // entered a minute ago on another workstation counts.
    std::optional<double> filedReturnTotal(const QString& reference);
    void skip(qint64 id, const QString& reason);

    RekContext& m_ctx;
    QStringList& m_notices;
};

// The document-type code a waiting return is written with, and the worked-out kind of a
// correction; nullopt when the return is not written now (said to the clerk).
struct ReturnCode {
    QString code;
    QString workedOutKind;
};
std::optional<ReturnCode> codeOf(const SummaryRow& z, qint64 id, CorrectionKind& correctionKind, QStringList& notices);

} // namespace filing_detail
} // namespace rek2
