/*
 * Clock::currentDateTime asks the clock set by setInstance, or the system's clock while none is
 * set.
 */
#include "base/Clock.h"

#include <atomic>

namespace rek2 {

namespace {

class SystemClock : public Clock {
};

const SystemClock systemClock;
// Atomic, so a swap and a read never tear.
std::atomic<const Clock*> current{nullptr};

} // namespace

QDateTime Clock::now() const { return QDateTime::currentDateTime(); }

void Clock::setInstance(const Clock* clock) { current.store(clock); }

QDateTime Clock::currentDateTime()
{
    const Clock* clock = current.load();
    return (clock ? clock : static_cast<const Clock*>(&systemClock))->now();
}

QDate Clock::currentDate() { return currentDateTime().date(); }

} // namespace rek2
