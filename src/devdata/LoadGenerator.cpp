/*
 * Generates one day's synthetic payouts on top of whatever the database already holds. run() makes
 * sure the reference rows exist and picks new keys above the current maxima. It then creates the
 * chosen shape's securities and coupons, then persons with contracts and their payouts, each
 * payout with its tax event. All of this goes through one HostWriter inside one transaction.
 * lateBookings() adds further payouts, on the same day, to contracts already paid that day. Every
 * draw comes from a QRandomGenerator seeded from the seed, so the same seed, day, shape and
 * starting data give the same rows.
 */
#include "devdata/LoadGenerator.h"
#include "base/Clock.h"

#include "base/Error.h"
#include "devdata/DemoData.h"
#include "devdata/HostWriter.h"
#include "db/Query.h"
#include "db/Session.h"
#include "db/Transaction.h"

#include <QRandomGenerator>
#include <QVector>
#include <cmath>

namespace rek2::devdata {

namespace {

qint64 maxKey(db::Session& session, const char* column, const char* table, qint64 floor)
{
    db::Query q(session);
    q.setSql(QStringLiteral("SELECT MAX(%1) FROM %2").arg(QLatin1String(column), QLatin1String(table)));
    q.execute();
    const qint64 v = q.next() ? qint64(q.value(0).toDouble()) : 0;
    return qMax(v, floor);
}

const char* const kFirstNames[] = {"Janez", "Marija", "Ana", "Franc", "Jožef", "Irena", "Mojca", "Andrej",
                                   "Špela", "Luka", "Žiga", "Tjaša", "Boštjan", "Urška", "Primož", "Maja"};
const char* const kSurnames[] = {"Novak", "Horvat", "Kovačič", "Krajnc", "Zupančič", "Potočnik", "Kovač",
                                 "Mlakar", "Kos", "Vidmar", "Božič", "Žagar", "Koželj", "Šuštaršič", "Čeh",
                                 "Štrukelj"};
const char* const kForeign[] = {"A", "HR", "D", "I"};

} // namespace

// A name's position in this list is the shape's enum value. shapeName() indexes the list and
// shapeByName() casts the index back, so both depend on this order.
QStringList LoadGenerator::shapeNames()
{
    return {QStringLiteral("mixed"), QStringLiteral("issuer"), QStringLiteral("spread"), QStringLiteral("correction")};
}

QString LoadGenerator::shapeName(Shape shape)
{
    return shapeNames().at(int(shape));
}

std::optional<LoadGenerator::Shape> LoadGenerator::shapeByName(const QString& name)
{
    // Matching ignores case and surrounding blanks: " Spread " finds index 2. An unknown name
    // gives no shape.
    const int i = shapeNames().indexOf(name.trimmed().toLower());
    if (i < 0)
        return std::nullopt;
    return Shape(i);
}

// An invalid date means yesterday by the program's clock.
LoadGenerator::LoadGenerator(int count, quint32 seed, QDate date, Shape shape)
    : m_count(count)
    , m_seed(seed)
    , m_date(date.isValid() ? date : Clock::currentDate().addDays(-1))
    , m_shape(shape)
{
}

namespace {

// Holds one coupon as the payout code needs it. interestEvent is the bond's interest-event key, or
// 0 for shares; the writer turns 0 into null.
struct Coupon {
    qint64 sfkpn, sfvp;
    bool interest;
    double perUnit;
    qint64 interestEvent;
};

// One payout of coupon c on the contract with its tax event; counts a tax paid later.
void bookPayout(HostWriter& w, QRandomGenerator& rng, const QDate& date, const Coupon& c, qint64 contract, bool resident,
                double fullRate, LoadGenerator::Result& r)
{
    HostWriter::Payout pay;
    pay.dan = date;
    pay.sfglvent = c.interest ? QStringLiteral("%") : QString();
    pay.iddoggot = c.interestEvent;
    // Lots are 1 to 40 units for bonds and 10 to 5009 for shares.
    pay.lot = c.interest ? 1 + rng.bounded(40u) : 10 + rng.bounded(5000u);
    pay.obrvlt = c.perUnit;
    pay.sfkpn = c.sfkpn;
    pay.sfvp = c.sfvp;
    pay.idpog = contract;
    pay.davekRazp = fullRate;
    // Non-residents' dividends are taxed at 15; residents, and all interest, at the full home
    // rate.
    pay.davekRazpObr = resident || c.interest ? fullRate : 15.0;
    // The tax is rounded to cents: 100 units at 1.20 and a rate of 27.5 give round(3300) / 100 =
    // 33.00.
    const double tax = std::round(pay.lot * c.perUnit * pay.davekRazpObr) / 100.0;
    const qint64 id = w.payout(pay);
    QDate zpd = date;
    // About one tax in ten is paid 3 to 10 days later. The draws come in a fixed order (lot, then
    // this roll, then the delay), so changing that order changes every later row for a given seed.
    if (rng.bounded(100u) < 10) {
        zpd = date.addDays(3 + int(rng.bounded(8u)));
        ++r.taxPaidLater;
    }
    w.taxEvent(id, date, zpd, tax, DemoData::taxEventType());
    ++r.payouts;
}

} // namespace

LoadGenerator::Result LoadGenerator::run(db::Session& session) const
{
    // A negative count is rejected before anything is written.
    if (m_count < 0)
        throw Error(QStringLiteral("Število oseb ne sme biti negativno."));
    QRandomGenerator rng(m_seed);
    Result r;
    // The day's rows are one unit of work: all of them, or none.
    db::Transaction unit(session);
    {
        // The reference rows are written in the same transaction as the day's rows.
        DemoData::ensureReferenceData(session);
        // New keys start above both the existing rows and the floors, so repeated runs append
        // instead of colliding.
        const qint64 firstPerson = maxKey(session, "SFOSB", "OSB", 999) + 1;
        const qint64 firstContract = maxKey(session, "IDPOG", "POG", 99999) + 1;
        const qint64 firstSecurity = maxKey(session, "SFVP", "SFVP", 899) + 1;
        const qint64 firstCoupon = maxKey(session, "SFKPN", "KPN", 899) + 1;
        r.firstIdDog = maxKey(session, "IDDOG", "DOG", 999999) + 1;
        HostWriter w(session, r.firstIdDog);
        // One rate applies to the whole day, for example 27.5 for any day from 2022 on.
        const double fullRate = DemoData::rate(m_date);

        // The securities of a home issuer (the firm itself keeps it simple), each with one
        // coupon: shares with a dividend coupon, bonds whose interest event carries the gross.
        QVector<Coupon> coupons;
        // Security and coupon keys grow together from coupons.size(); on an empty database the
        // first coupon is SFVP 900 with SFKPN 900. KRT is "LD" plus the security key, STKPN cycles
        // through 1, 2, 3, and the issuer is person 2. A bond also gets its interest event on the
        // day, and the payouts point to that event's key.
        auto addCoupon = [&](bool interest, double perUnit) {
            const qint64 sfvp = firstSecurity + coupons.size();
            const qint64 sfkpn = firstCoupon + coupons.size();
            const QString krt = QStringLiteral("LD%1").arg(sfvp);
            w.security(sfvp, krt, interest ? QStringLiteral("%") : QString(), 2);
            w.coupon(sfkpn, sfvp, 1 + int(coupons.size() % 3), interest ? QStringLiteral("O") : QStringLiteral("D"), perUnit);
            coupons.push_back({sfkpn, sfvp, interest, perUnit, interest ? w.interestEvent(sfvp, sfkpn, m_date, perUnit, 0.0) : 0});
        };
        switch (m_shape) {
        case Shape::LargeIssuer:
            addCoupon(false, 0.85);
            break;
        case Shape::Spread: {
            // The coupon count grows with the load but stays within 3 to 200: 10000 payouts give
            // 20 coupons, 100 give 3. Bonds pay 5.0 to 20.0 per unit and shares 0.15 to 2.15; for
            // example, i = 3 is a bond at 12.5.
            const int n = qBound(3, m_count / 500, 200);
            for (int i = 0; i < n; ++i) {
                const bool interest = i % 5 >= 3; // three shares, then two bonds
                addCoupon(interest, interest ? 5.0 + (i % 7) * 2.5 : 0.15 + (i % 11) * 0.2);
            }
            break;
        }
        case Shape::Mixed:
        case Shape::Correction:
            for (int i = 0; i < 3; ++i)
                addCoupon(i == 2, i == 2 ? 18.75 : (i == 0 ? 1.20 : 0.45));
            break;
        }

        // Tax numbers start at an even 7-digit value derived from the first person key, for
        // example 1002000 for person 1000. The start stays below 9000000, and taxNumber() moves
        // nextDvs past each number it hands out.
        int nextDvs = 1000000 + int(firstPerson % 4000000) * 2;
        struct Holder {
            qint64 contract;
            bool resident;
        };
        QVector<Holder> holders;
        // A person and its contract. A large issuer's non-residents have no Slovenian tax number.
        auto addPerson = [&](const HostWriter::Person* twin) {
            HostWriter::Person p;
            // Person and contract keys share the offset r.persons, so the nth new person owns the
            // nth new contract.
            p.sfosb = firstPerson + r.persons;
            p.sfsos = QStringLiteral("F");
            // About 95% of persons are residents ('S'). A twin keeps its model's country, names
            // and foreign number but gets new keys and a new address.
            const bool resident = twin ? twin->sfdrz == QLatin1String("S") : rng.bounded(100u) >= 5;
            p.sfdrz = twin ? twin->sfdrz : resident ? QStringLiteral("S") : QString::fromLatin1(kForeign[rng.bounded(4u)]);
            p.ime = twin ? twin->ime : QString::fromUtf8(kFirstNames[rng.bounded(quint32(std::size(kFirstNames)))]);
            p.nzv = twin ? twin->nzv : QString::fromUtf8(kSurnames[rng.bounded(quint32(std::size(kSurnames)))]);
            p.nsl = QStringLiteral("Cesta %1, 1000 Ljubljana").arg(1 + rng.bounded(300u));
            const bool withoutTaxNumber = m_shape == Shape::LargeIssuer && !resident;
            if (!withoutTaxNumber)
                p.dvs = DemoData::taxNumber(nextDvs, &nextDvs);
            if (!resident)
                p.dvstuj = twin ? twin->dvstuj : QString::number(10000000000LL + rng.bounded(quint32(2000000000)));
            w.person(p);
            const qint64 contract = firstContract + r.persons;
            w.contract(contract, p.sfosb);
            // Callers read the new holder through holders.back() right after this call.
            holders.push_back({contract, resident});
            ++r.persons;
            return p;
        };

        switch (m_shape) {
        case Shape::LargeIssuer:
            for (int i = 0; i < m_count; ++i) {
                HostWriter::Person p = addPerson(nullptr);
                // This shape has one share coupon, and every person gets exactly one payout on it.
                bookPayout(w, rng, m_date, coupons[0], holders.back().contract, holders.back().resident, fullRate, r);
                // One in fifty non-residents holds a second account under another person key
                // with the same identification number and name: one line of the return.
                if (!holders.back().resident && i + 1 < m_count && rng.bounded(50u) == 0) {
                    addPerson(&p);
                    bookPayout(w, rng, m_date, coupons[0], holders.back().contract, holders.back().resident, fullRate, r);
                    // The twin's payout is counted in i, which keeps persons and payouts at
                    // exactly m_count; the i + 1 < m_count test leaves room for it.
                    ++i;
                }
            }
            break;
        case Shape::Spread: {
            // There are fewer persons than payouts: 1000 payouts go to 600 persons, the first 600
            // one each and the other 400 to random persons, each on a random coupon. At least one
            // person is created even for zero payouts.
            const int persons = qMax(1, m_count * 6 / 10);
            for (int i = 0; i < persons; ++i)
                addPerson(nullptr);
            for (int i = 0; i < m_count; ++i) {
                // the first payouts give every person one; the rest go to persons at random
                const Holder& h = holders[i < persons ? i : int(rng.bounded(quint32(persons)))];
                bookPayout(w, rng, m_date, coupons[int(rng.bounded(quint32(coupons.size())))], h.contract, h.resident,
                           fullRate, r);
            }
            break;
        }
        case Shape::Mixed:
        case Shape::Correction:
            for (int i = 0; i < m_count; ++i) {
                addPerson(nullptr);
                const quint32 pickCoupon = rng.bounded(100u);
                // About 45% of payouts fall on the first share, 35% on the second and 20% on the
                // bond.
                bookPayout(w, rng, m_date, coupons[pickCoupon < 45 ? 0 : pickCoupon < 80 ? 1 : 2], holders.back().contract,
                           holders.back().resident, fullRate, r);
            }
            break;
        }
        w.finish();
        // The key range covers every DOG row written, interest events included. If nothing was
        // written, it ends one below firstIdDog.
        r.lastIdDog = w.nextIdDog() - 1;
        unit.commit();
    }
    return r;
}

LoadGenerator::Result LoadGenerator::lateBookings(db::Session& session, int count) const
{
    if (count < 0)
        throw Error(QStringLiteral("Število izplačil ne sme biti negativno."));
    // The seed is derived from m_seed, so these draws differ from run()'s for the same seed.
    QRandomGenerator rng(m_seed ^ 0x5eedu);
    Result r;
    // The day's rows are one unit of work: all of them, or none.
    db::Transaction unit(session);
    {
        struct Paid {
            qint64 contract, sfkpn, sfvp, interestEvent;
            double perUnit, razp, razpObr;
            bool interest;
        };
        QVector<Paid> paid;
        {
            db::Query q(session);
            // Reads only the day's ordinary payouts (SFPDG '='), in key order so the pick below is
            // repeatable. Earlier late bookings of the same day are among them.
            q.setSql(QStringLiteral("SELECT IDPOG, SFKPN, SFVP, IDDOGGOT, OBRVLT, DAVEKRAZP, DAVEKRAZPOBR, SFGLVENT FROM DOG"
                                    " WHERE DAN = :DAN AND SFPDG = '=' ORDER BY IDDOG"));
            q.setVariable(QStringLiteral("DAN"), m_date);
            q.execute();
            while (q.next())
                paid.push_back({qint64(q.value(0).toDouble()), qint64(q.value(1).toDouble()), qint64(q.value(2).toDouble()),
                                qint64(q.value(3).toDouble()), q.value(4).toDouble(), q.value(5).toDouble(),
                                q.value(6).toDouble(), q.value(7).toString() == QLatin1String("%")});
        }
        // With no payouts to copy from and count > 0 this throws; with count 0 nothing is written.
        if (paid.isEmpty() && count > 0)
            throw Error(QStringLiteral("Na dan %1 ni izplačil za naknadno knjiženje.").arg(m_date.toString(QStringLiteral("dd.MM.yyyy"))));
        r.firstIdDog = maxKey(session, "IDDOG", "DOG", 999999) + 1;
        HostWriter w(session, r.firstIdDog);
        // Spreads the picks evenly: 1000 payouts and 10 bookings give step 100 and indices 50,
        // 150, ..., 950. When count exceeds the number of payouts, step is 1 and the picks wrap
        // around.
        const qsizetype step = qMax<qsizetype>(1, paid.size() / qMax(1, count));
        for (int i = 0; i < count; ++i) {
            const Paid& p = paid[(i * step + step / 2) % paid.size()];
            HostWriter::Payout pay;
            pay.dan = m_date;
            pay.sfglvent = p.interest ? QStringLiteral("%") : QString();
            // Copies the original payout's coupon, contract, interest event and rates. A share's
            // null IDDOGGOT was read as 0 and is written back as null.
            pay.iddoggot = p.interestEvent;
            // Lots are smaller than in run(): 1 to 10 units for bonds and 1 to 200 for shares.
            pay.lot = p.interest ? 1 + rng.bounded(10u) : 1 + rng.bounded(200u);
            pay.obrvlt = p.perUnit;
            pay.sfkpn = p.sfkpn;
            pay.sfvp = p.sfvp;
            pay.idpog = p.contract;
            pay.davekRazp = p.razp;
            pay.davekRazpObr = p.razpObr;
            const double tax = std::round(pay.lot * p.perUnit * pay.davekRazpObr) / 100.0;
            const qint64 id = w.payout(pay);
            QDate zpd = m_date;
            // The tax timing matches run(): about one tax in ten is paid 3 to 10 days later.
            if (rng.bounded(100u) < 10) {
                zpd = m_date.addDays(3 + int(rng.bounded(8u)));
                ++r.taxPaidLater;
            }
            w.taxEvent(id, m_date, zpd, tax, DemoData::taxEventType());
            ++r.payouts;
        }
        w.finish();
        r.lastIdDog = w.nextIdDog() - 1;
        unit.commit();
    }
    return r;
}

} // namespace rek2::devdata
