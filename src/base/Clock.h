#pragma once
#include <QDate>
#include <QDateTime>

namespace rek2 {

// The time the program stamps records and log lines with and counts days from (the days since
// a payout, since a return was written, the default period). Tests put a fixed clock in its
// place, so that what depends on the day does not depend on the day they run.
class Clock {
public:
    static QDateTime currentDateTime();
    static QDate currentDate();

    virtual ~Clock() = default;
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;

protected:
    Clock() = default;
    virtual QDateTime now() const;
    // The clock asked from now on; nullptr: the system's again.
    static void setInstance(const Clock* clock);
};

} // namespace rek2
