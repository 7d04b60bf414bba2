// The clock of tests: "now" stands still until told otherwise, and sleeping advances it at
// once and is recorded, so tests can check how long and how often code waited and nothing
// waits in real time.
#pragma once

#include <cstdint>
#include <vector>

#include "orvasta/host.h"

namespace sestral::test {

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

    // UTC is "now" less the zone offset, which starts at 0 (as if the zone were UTC).
    std::int64_t utcSeconds() const override { return now().seconds - m_zoneOffset; }
    // The machine goes to another zone offset (seconds east of UTC), as a change of TZ or of
    // daylight saving does: UTC goes on as it was and "now" moves by the difference.
    void setZoneOffset(std::int64_t secondsEast) {
        m_now.seconds += secondsEast - m_zoneOffset;
        m_zoneOffset = secondsEast;
    }

private:
    orvasta::DateTime m_now;
    std::int64_t m_ms = 0;
    std::int64_t m_zoneOffset = 0;
    std::vector<std::int64_t> m_sleeps;
};

}  // namespace sestral::test
