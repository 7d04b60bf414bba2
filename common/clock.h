// The real clock, and a manual one for tests: "now" and every wait go through
// orvasta::Clock so that nothing waits in real time under test.
#pragma once

#include <cstdint>
#include <vector>

#include "orvasta/host.h"

namespace sestral {

// Local civil time from the system, real sleeps.
class SystemClock : public orvasta::Clock {
public:
    orvasta::DateTime now() const override;
    std::int64_t monotonicMs() const override;
    void sleepMs(std::int64_t ms) override;
};

// A clock that stands still until told otherwise; sleeping advances it at once and is
// recorded, so tests can check how long and how often code waited.
class ManualClock : public orvasta::Clock {
public:
    explicit ManualClock(orvasta::DateTime start = {}) : m_now(start) {}
    orvasta::DateTime now() const override { return orvasta::DateTime{m_now.seconds + m_ms / 1000}; }
    std::int64_t monotonicMs() const override { return m_ms; }
    void sleepMs(std::int64_t ms) override {
        m_sleeps.push_back(ms);
        m_ms += ms;
    }
    // Moves "now" without moving the monotonic reading.
    void set(orvasta::DateTime t) { m_now.seconds = t.seconds - m_ms / 1000; }
    void advanceMs(std::int64_t ms) { m_ms += ms; }
    const std::vector<std::int64_t>& sleeps() const { return m_sleeps; }

private:
    orvasta::DateTime m_now;
    std::int64_t m_ms = 0;
    std::vector<std::int64_t> m_sleeps;
};

}  // namespace sestral
