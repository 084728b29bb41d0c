#pragma once
#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace rek2::db {
class Session;
}

namespace rek2::devdata {

// A large payout day for measuring the collection, in one of the shapes a firm meets.
// Deterministic for a seed on an empty database; on a database that already holds host
// rows the new rows take keys after the existing ones. Missing reference rows (countries,
// rates, the firm, settings) are added first. Every payout has its tax withheld, about
// 90 % paid on the payout day and the rest 3 to 10 days later.
class LoadGenerator {
public:
    enum class Shape {
        // `count` natural persons (about 5 % non-residents), two dividend coupons and one bond
        // interest coupon of a home issuer, one payout per person.
        Mixed,
        // A large issuer's dividend day: one share, one dividend coupon, `count` holders paid
        // once each. About 5 % are non-residents without a Slovenian tax number, recognised by
        // their identification number and name (common names repeat; a few holders appear
        // twice under two person keys with the same identification number and name).
        LargeIssuer,
        // A spread day: `count` payouts of many securities (one per 500 payouts, 3 to 200),
        // dividends and bond interest, to about 0.6 * `count` persons, some paid on several
        // coupons and a few twice on the same coupon.
        Spread,
        // The data of a correction day: the mixed day (the benchmark collects and files it,
        // takes the returns back and collects the day again with late bookings).
        Correction,
    };
    static QStringList shapeNames();               // "mixed", "issuer", "spread", "correction"
    static QString shapeName(Shape shape);
    static std::optional<Shape> shapeByName(const QString& name);

    struct Result {
        int persons = 0;
        int payouts = 0;
        int taxPaidLater = 0;
        qint64 firstIdDog = 0;
        qint64 lastIdDog = 0;
    };

    // count: persons of the mixed and issuer days, payouts of the spread day.
    // date: the payout day; invalid means yesterday.
    LoadGenerator(int count, quint32 seed = 1, QDate date = {}, Shape shape = Shape::Mixed);

    const QDate& date() const { return m_date; }
    Shape shape() const { return m_shape; }

    // Inserts everything in one transaction; throws rek2::Error (and writes nothing) on failure.
    Result run(db::Session& session) const;

    // Late bookings: `count` more payouts of the day, booked after it was collected, each to
    // a holder already paid on that day (every k-th payout of the day, the same coupon,
    // contract and rates, with its own tax event; some of them taxed later). One transaction.
    Result lateBookings(db::Session& session, int count) const;

private:
    int m_count;
    quint32 m_seed;
    QDate m_date;
    Shape m_shape;
};

} // namespace rek2::devdata
