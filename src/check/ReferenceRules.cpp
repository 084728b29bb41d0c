/*
 * Checks how a return refers to returns already filed and when it may be filed. filed looks up a
 * filed return by EDP number and caches each answer, found or not, in m_filed. references, form
 * and correctionKind use it for type D, type S and the correction kinds. repeatsFiled flags
 * waiting returns whose day, coupon and security already have a written form. duplicateEdp flags
 * history returns that share an EDP number.
 */
#include "check/Checker.h"
#include "base/Clock.h"

#include "base/Formats.h"
#include "collect/LateRecords.h"
#include "context/RekContext.h"
#include "db/Dataset.h"
#include "db/Query.h"

#include <cmath>
#include <cstdlib>

namespace rek2::check::detail {

namespace {

// Type S and the correction kinds both name a filed return in their reference.
bool refersToFiled(const QString& t) { return t == u"S" || isCorrectionKind(t); }

} // namespace

// Keys are trimmed and upper-cased to match upper(DURS_ID_DOK) in the query; an empty key returns
// no result without a query.
std::optional<Checker::Filed> Checker::filed(const QString& edp)
{
    const QString key = edp.trimmed().toUpper();
    if (key.isEmpty())
        return std::nullopt;
    const auto it = m_filed.constFind(key);
    if (it != m_filed.cend())
        return *it;
    db::Query q(m_ctx.session);
    q.setSql(QStringLiteral("select ID_REK2_ZBIR, SKUPAJ, DATUM_IZP, SFKPN from REK2_ZBIR_HST where upper(DURS_ID_DOK)=:REF "
                            "ORDER BY ID_REK2_ZBIR"));
    q.setVariable(QStringLiteral("REF"), key);
    q.execute();
    // When several history returns share the number, ORDER BY makes the one with the lowest id the
    // one used.
    std::optional<Filed> f;
    if (q.next())
        f = Filed{db::Dataset::integerOf(q.value(0)), db::Dataset::floatOf(q.value(1)),
                  db::Dataset::dateTimeOf(q.value(2)).date(), db::Dataset::integerOf(q.value(3))};
    q.close();
    // A miss is cached too, so each distinct number costs at most one query per checker.
    m_filed.insert(key, f);
    return f;
}

void Checker::references(const Return& r)
{
    const QString t = r.type;
    // Without a type no other reference rule is tried, so the method stops here.
    if (t.isEmpty()) {
        error(kRef, QStringLiteral("Tip dokumenta"), &r, {}, QStringLiteral("Zbirni nima tipa dokumenta."));
        return;
    }
    // Type D must point to a filed original with the same coupon and payout day.
    if (t == u"D") {
        if (r.ref.isEmpty()) {
            // Waiting, it waits for the original's number (the XML run skips it meanwhile);
            // written without one, the authority cannot match it.
            add(r.history ? Severity::Error : Severity::Warning, kRef, QStringLiteral("Original delnega plačila"), &r, {},
                QStringLiteral("Original kasnejšega plačila davka nima EDP številke."));
        } else if (const auto f = filed(r.ref); !f) {
            error(kRef, QStringLiteral("Original delnega plačila"), &r, {},
                  QStringLiteral("EDP številke originala ni med oddanimi zbirnimi."), QStringLiteral("referenca %1").arg(r.ref));
        } else if (f->payout != r.payout || f->sfkpn != r.sfkpn) {
            error(kRef, QStringLiteral("Original delnega plačila"), &r, {},
                  QStringLiteral("Referenca ne kaže na original istega kupona in dneva izplačila."),
                  QStringLiteral("referenca %1 (zbirni %2, izplačilo %3)").arg(r.ref).arg(f->id).arg(fmt::date(f->payout)));
        }
    }
    // For S and the corrections, a missing or unknown reference is reported. corrected then stays
    // empty, so correctionKind skips its amount rule.
    if (refersToFiled(t)) {
        std::optional<Filed> corrected;
        if (r.ref.isEmpty())
            error(kRef, QStringLiteral("Referenca popravka"), &r, {}, QStringLiteral("Storno ali popravek nima reference na oddani zbirni."));
        else if (!(corrected = filed(r.ref)))
            error(kRef, QStringLiteral("Referenca popravka"), &r, {},
                  QStringLiteral("CorrectionForDocument ni EDP številka oddanega zbirnega."), QStringLiteral("referenca %1").arg(r.ref));
        // Compared case-insensitively; an empty ref with a non-empty refAnalytic also differs.
        if (r.ref.compare(r.refAnalytic, Qt::CaseInsensitive) != 0)
            error(kRef, QStringLiteral("Referenca popravka"), &r, {},
                  QStringLiteral("CorrectionForAnaliticalData se razlikuje od CorrectionForDocument."),
                  QStringLiteral("%1 / %2").arg(r.ref, r.refAnalytic));
        if (isCorrectionKind(t))
            correctionKind(r, corrected);
    }
    // Only history returns with an EDP number are checked, and only when the payer's tax number is
    // set. With 12345678 the number must start with EDP-12345678-, in any case.
    if (r.history && !r.edp.isEmpty() && !m_ctx.settings.dvsIzp.trimmed().isEmpty()
        && !r.edp.startsWith(QStringLiteral("EDP-") + m_ctx.settings.dvsIzp.trimmed() + u'-', Qt::CaseInsensitive))
        add(Severity::Warning, kRef, QStringLiteral("EDP številka"), &r, {},
            QStringLiteral("EDP številka se ne začne z \"EDP-\" in davčno številko izplačevalca."), r.edp);
}

void Checker::form(const Return& r, const QDate& cutOver)
{
    // For S and the corrections, the payout day of the corrected return counts when it is known.
    QDate payout = r.payout;
    if (refersToFiled(r.type))
        if (const auto corrected = filed(r.ref); corrected && corrected->payout.isValid())
            payout = corrected->payout;
    // Payouts before the cut-over day, and returns without a valid day, pass without a finding.
    if (!payout.isValid() || payout < cutOver)
        return;
    add(Severity::Warning, kForm, QStringLiteral("Obrazec REK-O"), &r, {},
        QStringLiteral("Izplačilo dne %1: od %2 FURS izplačila sprejema na obrazcu REK-O, ne REK-2.")
            .arg(fmt::date(payout), fmt::date(cutOver)));
}

void Checker::correctionKind(const Return& r, const std::optional<Filed>& corrected)
{
    // Days are counted to the written date for a history return that has one, else to today, and
    // llabs ignores the direction. Without a valid payout, days is 0, so the within-30-days rules
    // apply.
    const QDate at = r.history && r.written.isValid() ? r.written.date() : Clock::currentDate();
    const qint64 days = r.payout.isValid() ? std::llabs(r.payout.daysTo(at)) : 0;
    const QString t = r.type;
    const QString values = QStringLiteral("tip %1; %2 dni od izplačila").arg(t).arg(days);
    // Beyond 365 days only this error is raised.
    if (days > 365) {
        error(kRef, QStringLiteral("Vrsta popravka"), &r, {}, QStringLiteral("Popravek več kot 365 dni po izplačilu ni mogoč."), values);
        return;
    }
    if (t == u"X")
        return; // its kind is worked out when it is written
    if (t == u"P" && days > 30)
        error(kRef, QStringLiteral("Vrsta popravka"), &r, {}, QStringLiteral("Popravek 'P' je le za popravke v 30 dneh."), values);
    if (t != u"P" && days <= 30)
        error(kRef, QStringLiteral("Vrsta popravka"), &r, {}, QStringLiteral("Popravek v 30 dneh je vrste 'P'."), values);
    // Past 30 days, a kind other than P must match the change in the amount to pay. 120.00 against
    // 100.00 filed gives diff 20 and expects I; a lower amount expects Z, and a gap under half a
    // cent expects A. Without a found corrected return this rule is skipped.
    if (t != u"P" && days > 30 && corrected) {
        const double diff = r2(r.skupaj) - r2(corrected->skupaj);
        const QString expected = std::fabs(diff) < 0.005 ? QStringLiteral("A") : diff > 0 ? QStringLiteral("I") : QStringLiteral("Z");
        if (expected != t)
            error(kRef, QStringLiteral("Vrsta popravka"), &r, {},
                  QStringLiteral("Vrsta popravka se ne ujema z razliko zneska za plačilo."),
                  QStringLiteral("tip %1, pričakovan %2; za plačilo %3, popravljeni %4").arg(t, expected, amt(r.skupaj), amt(corrected->skupaj)));
    }
}

void Checker::repeatsFiled(const QList<Return>& waiting)
{
    // An empty list returns before the repeating returns are read.
    if (waiting.isEmpty())
        return;
    QHash<qint64, LateRecords::RepeatedReturn> repeated;
    // Indexed by id, so each waiting return is matched with one lookup.
    for (const LateRecords::RepeatedReturn& r : LateRecords::repeatingFiled(m_ctx))
        repeated.insert(r.id, r);
    for (const Return& r : waiting) {
        const auto it = repeated.constFind(r.id);
        if (it == repeated.cend())
            continue;
        error(kRef, QStringLiteral("Dan in kupon že oddana"), &r, {},
              QStringLiteral("Za ta dan, kupon in VP je obrazec že zapisan; drugega originala ni mogoče oddati. "
                             "Pripravite popravek zapisanega zbirnega (rek2cli popravek ID; brez EDP številke ga vrne "
                             "v nabor), ki ta izplačila prevzame."),
              LateRecords::filedText(*it));
    }
}

void Checker::duplicateEdp(const QList<Return>& history)
{
    // Reads every EDP number held more than once across all of history, not only the period; the
    // query upper-cases the numbers.
    db::Query q(m_ctx.session);
    q.setSql(QStringLiteral("select upper(DURS_ID_DOK) AS EDP, COUNT(*) AS N FROM REK2_ZBIR_HST WHERE DURS_ID_DOK IS NOT NULL "
                            "GROUP BY upper(DURS_ID_DOK) HAVING COUNT(*) > 1"));
    q.execute();
    QHash<QString, int> twice;
    while (q.next())
        twice.insert(db::Dataset::stringOf(q.value(0)).trimmed(), int(db::Dataset::integerOf(q.value(1))));
    q.close();
    // The return's number is upper-cased so it matches the query's keys; the finding shows how
    // many returns hold it.
    for (const Return& r : history)
        if (!r.edp.isEmpty() && twice.contains(r.edp.toUpper()))
            error(kRef, QStringLiteral("EDP številka dvakrat"), &r, {}, QStringLiteral("Isto EDP številko ima več oddanih zbirnih."),
                  QStringLiteral("%1 (%2 zbirni)").arg(r.edp).arg(twice.value(r.edp.toUpper())));
}

void files(QList<Return>& history);
void days(const QList<Return>& waiting, const QList<Return>& history, const QDate& from, const QDate& to,
          QList<DayStatus>& out);

} // namespace rek2::check::detail
