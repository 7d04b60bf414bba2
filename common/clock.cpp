/*
 * Reads the system's time: now() shifts time_t by the local zone's offset so it counts civil
 * seconds, utcSeconds() keeps time_t as it is, and monotonicMs() uses steady_clock, which changes
 * to the wall clock do not move.
 */
#include "clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace sestral {

orvasta::DateTime SystemClock::now() const {
    std::time_t t = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&t, &local);
    // tm_gmtoff turns UTC seconds into local civil seconds.
    return orvasta::DateTime{static_cast<std::int64_t>(t) + local.tm_gmtoff};
}

std::int64_t SystemClock::utcSeconds() const { return static_cast<std::int64_t>(std::time(nullptr)); }

std::int64_t SystemClock::monotonicMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SystemClock::sleepMs(std::int64_t ms) {
    // Zero or negative waits return at once.
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace sestral
