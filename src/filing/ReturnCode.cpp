/*
 * Decides the document-type code a waiting summary return is written with. codeOf refuses a return
 * that lacks a reference to the original or a type, and passes any type but X straight through.
 * For X it asks CorrectionKind, which picks the kind from the days since payout and, after 30
 * days, from the total of the filed return found in history. A return that cannot be settled is
 * reported in the shared notice list and not written.
 */
#include "filing/ReturnCode.h"
#include "base/Clock.h"

#include "context/RekContext.h"
#include "db/Query.h"

#include <climits>
#include <cmath>
#include <cstdlib>

namespace rek2::filing_detail {

namespace {

const QString kCodeUndetermined;

} // namespace

QString CorrectionKind::determine(const SummaryRow& z, qint64 id)
{
    const QDate payout = dayOf(z, "DATUM_IZP");
    // An invalid payout date counts as the largest distance. It never yields P, and it ends at the
    // over-365-days skip once the reference is found.
    const int days = payout.isValid() ? int(std::llabs(payout.daysTo(Clock::currentDate()))) : INT_MAX;
    if (days <= 30)
        return QStringLiteral("P");
    const QString reference = field(z, "CORRECTIONFORDOCUMENT");
    // The reference is checked before the age, so a return older than 365 days whose reference is
    // not in history is skipped for that reason. It gets two notices: the lookup failure and the
    // skip.
    const std::optional<double> filedTotal = filedReturnTotal(reference.trimmed());
    if (!filedTotal) {
        m_notices << QStringLiteral("Ne obstaja v sistemu Zbirni zapis sa DURS_DOK_ID:") + reference;
        skip(id, QStringLiteral("popravljeni dokument ni med zgodovinskimi zapisi"));
        return kCodeUndetermined;
    }
    if (days > 365) {
        skip(id, QStringLiteral("od izplačila je minilo več kot 365 dni"));
        return kCodeUndetermined;
    }
    // Totals are amounts of two decimals: equal within half a cent.
    const double diff = amountOf(z, "SKUPAJ") - *filedTotal;
    // Example: with a filed total of 100.00, SKUPAJ 100.004 gives a difference of 0.004 and A,
    // SKUPAJ 120.00 gives I, and 95.00 gives Z.
    if (std::fabs(diff) < 0.005)
        return QStringLiteral("A");
    return diff > 0 ? QStringLiteral("I") : QStringLiteral("Z");
}

std::optional<double> CorrectionKind::filedReturnTotal(const QString& reference)
{
    if (reference.isEmpty())
        return std::nullopt;
    db::Query q(m_ctx.session);
    // The match ignores case, and when several records share one number, the one with the lowest
    // ID_REK2_ZBIR is read.
    q.setSql(QStringLiteral("select SKUPAJ from REK2_ZBIR_HST where upper(DURS_ID_DOK)=upper(:REF) ORDER BY ID_REK2_ZBIR"));
    q.setVariable(QStringLiteral("REF"), reference);
    q.execute();
    if (!q.next())
        return std::nullopt;
    const double total = db::Dataset::floatOf(q.value(0));
    q.close();
    return total;
}

void CorrectionKind::skip(qint64 id, const QString& reason)
{
    m_notices << QStringLiteral("Vrste popravka za zbirni %1 ni mogoče določiti (%2). "
                                "Datoteka XML ni kreirana, zbirni ostane v delovnih tabelah.")
                     .arg(id)
                     .arg(reason);
    m_ctx.debugMessage(QStringLiteral("Zbirni %1 preskočen: %2.").arg(id).arg(reason));
}

std::optional<ReturnCode> codeOf(const SummaryRow& z, qint64 id, CorrectionKind& correctionKind, QStringList& notices)
{
    const QString type = field(z, "CORRECTIONTYPE").trimmed();
    // Any type but O needs the EDP number of the original or of its analytic data. An empty type
    // also fails here when both are empty, so it gets this notice rather than the one below.
    if (type != u"O" && field(z, "CORRECTIONFORDOCUMENT").trimmed().isEmpty()
        && field(z, "CORRECTIONFORANALITICALDATA").trimmed().isEmpty()) {
        notices << QStringLiteral("Zbirni %1: za dokument ne obstaja EDP številka originala. Vnesite EDP številko "
                                  "originalnega dokumenta v polje \"Ref. na zbirni\" zbirnega %1.")
                       .arg(id);
        return std::nullopt;
    }
    // A return without a document type would be refused by the authority.
    if (type.isEmpty()) {
        notices << QStringLiteral("Zbirni %1 nima tipa dokumenta. Datoteka XML ni kreirana.").arg(id);
        return std::nullopt;
    }
    if (type != u"X")
        return ReturnCode{type, {}};
    const QString kind = correctionKind.determine(z, id);
    // determine has already reported why no kind follows.
    if (kind.isEmpty())
        return std::nullopt;
    // For X, the worked-out kind also becomes the written code; for other types, workedOutKind
    // stays empty.
    return ReturnCode{kind, kind};
}

} // namespace rek2::filing_detail
