/*
 * Builds the day-by-day status of a period for the check. Every day that has payouts or returns
 * between from and to gets its payout count, how many of those the collection took, the returns
 * waiting for XML, and the returns written and filed with an EDP number. The counts come from one
 * grouped query over the staged period payouts and from the two return lists, merged into a map
 * keyed by day so that days come out in date order. Each day then gets a state text, and past days
 * with missing collection or no written return add warnings.
 */
#include "check/Checker.h"
#include "base/Clock.h"

#include "base/Formats.h"
#include "collect/CollectionStatements.h"
#include "collect/PeriodPayouts.h"
#include "context/RekContext.h"
#include "db/Dataset.h"
#include "db/Query.h"

#include <QMap>

namespace rek2::check::detail {

void Checker::days(const QList<Return>& waiting, const QList<Return>& history, const QDate& from, const QDate& to,
                   QList<DayStatus>& out)
{
    QMap<QDate, DayStatus> byDay;
    // at creates a day's entry on first use and stamps its date, so a day seen only in the return
    // lists still gets a status.
    const auto at = [&byDay](const QDate& d) -> DayStatus& {
        DayStatus& s = byDay[d];
        s.day = d;
        return s;
    };
    // Payouts to natural persons (and, in T2S mode, to non-residents) of the countries the
    // collection takes, as it takes them.
    const QString person = m_ctx.settings.hasBrutoDiv ? QStringLiteral("P.SFOSB") : QStringLiteral("NVL(D.SFOSBDVK, P.SFOSB)");
    const QString filter = m_ctx.settings.t2s && !m_ctx.settings.hasBrutoDiv ? QStringLiteral("(O.SFSOS='F' OR O.SFDRZ <> 'S')")
                                                                              : QStringLiteral("O.SFSOS='F'");
    // From the period's payouts staged and measured (PeriodPayouts): joined to the coupons
    // straight from the host, a day the server's statistics did not know yet was taken for a
    // few rows and compared with every coupon.
    const PeriodPayouts::Scope stage(m_ctx.session, m_ctx.settings, from, to, false);
    db::Query q(m_ctx.session);
    // Per day, N counts the payouts and C counts those whose IDDOG already has a row in REK2_DOG,
    // which is taken as collected.
    q.setSql(QStringLiteral("select D.DAN, COUNT(*) AS N, SUM(CASE WHEN EXISTS (select L.ID_DOG FROM REK2_DOG L WHERE L.ID_DOG=D.IDDOG) "
                            "THEN 1 ELSE 0 END) AS C FROM %4 D, POG P, OSB O, KPN K WHERE P.IDPOG=D.IDPOG AND O.SFOSB=%1 AND %2 "
                            "AND K.SFKPN=D.SFKPN%3 GROUP BY D.DAN")
                 .arg(person, filter, CollectionStatements::selectedCountries(m_ctx.settings),
                      QString::fromLatin1(CollectionStatements::kPeriodPayouts)));
    q.execute();
    while (q.next()) {
        DayStatus& s = at(db::Dataset::dateTimeOf(q.value(0)).date());
        s.payouts = int(db::Dataset::integerOf(q.value(1)));
        s.collected = int(db::Dataset::integerOf(q.value(2)));
    }
    q.close();
    // Returns count on their reported day (the tax payment of a later payment, else the payout)
    // and only when that day lies within from..to.
    for (const Return& r : waiting)
        if (r.day() >= from && r.day() <= to)
            ++at(r.day()).waiting;
    const int limit = ReturnCheck::edpDays(m_ctx);
    const QDate today = Clock::currentDate();
    for (const Return& r : history) {
        if (r.day() < from || r.day() > to)
            continue;
        DayStatus& s = at(r.day());
        ++s.written;
        // A written return without an EDP number warns once its writing is more than edpDays days
        // before today; a record without CAS raises no warning.
        if (!r.edp.isEmpty())
            ++s.filed;
        else if (r.written.isValid() && r.written.date().daysTo(today) > limit)
            add(Severity::Warning, kDays, QStringLiteral("Brez EDP številke"), &r, {},
                QStringLiteral("Zbirni je zapisan več kot %1 dni, a še nima EDP številke.").arg(limit),
                QStringLiteral("zapisan %1").arg(fmt::date(r.written.date())));
    }
    for (DayStatus& s : byDay) {
        // The first state that applies wins: 10 payouts, 10 collected, 0 waiting, 2 written and 1
        // filed give "brez EDP številke".
        if (s.collected < s.payouts)
            s.state = s.collected == 0 ? QStringLiteral("ni prenesen") : QStringLiteral("delno prenesen");
        else if (s.waiting > 0)
            s.state = QStringLiteral("čaka na XML");
        else if (s.written > s.filed)
            s.state = QStringLiteral("brez EDP številke");
        else if (s.written > 0)
            s.state = QStringLiteral("oddan");
        else
            s.state = QStringLiteral("brez zbirnih");
        // Only days before today warn. The same f serves both rules; the second one overwrites
        // rule, message and values after the first has been appended.
        if (s.day < today) {
            Finding f;
            f.severity = Severity::Warning;
            f.area = kDays;
            f.day = s.day;
            f.record = QStringLiteral("dan %1").arg(fmt::date(s.day));
            if (s.collected < s.payouts) {
                f.rule = QStringLiteral("Neprenesena izplačila");
                f.message = QStringLiteral("Izplačila dneva niso vsa prenesena.");
                f.values = QStringLiteral("izplačil %1; prenesenih %2").arg(s.payouts).arg(s.collected);
                findings << f;
            }
            // A day with payouts or waiting returns but no written return warns even when it is
            // fully collected.
            if ((s.payouts > 0 || s.waiting > 0) && s.written == 0) {
                f.rule = QStringLiteral("Dan brez zapisanega zbirnega");
                f.message = QStringLiteral("Dan ima izplačila, a nobenega zapisanega zbirnega.");
                f.values = QStringLiteral("izplačil %1; čakajočih zbirnih %2").arg(s.payouts).arg(s.waiting);
                findings << f;
            }
        }
        // Every day in byDay is appended to out, in date order, whatever its state.
        out << s;
    }
}

} // namespace rek2::check::detail
