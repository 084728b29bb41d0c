#pragma once
#include "base/Clock.h"

namespace rek2::test {

// A clock standing at a given time for as long as it lives: the program's dated behaviour
// (days since a payout, a return's age, the default period) sees this time instead of today's.
class MockClock : public Clock {
public:
    explicit MockClock(const QDateTime& at)
        : m_at(at)
    {
        setInstance(this);
    }
    explicit MockClock(const QDate& day)
        : MockClock(QDateTime(day, QTime(10, 0)))
    {
    }
    ~MockClock() override { setInstance(nullptr); }

    void advanceDays(int days) { m_at = m_at.addDays(days); }

protected:
    QDateTime now() const override { return m_at; }

private:
    QDateTime m_at;
};

} // namespace rek2::test
