// The real clock: "now" and every wait go through orvasta::Clock, so that tests can put their
// own in its place (testing/manual_clock.h) and nothing waits in real time under test.
#pragma once

#include <cstdint>

#include "orvasta/host.h"

namespace sestral {

// Local civil time and UTC from the system, real sleeps.
class SystemClock : public orvasta::Clock {
public:
    orvasta::DateTime now() const override;
    std::int64_t utcSeconds() const override;
    std::int64_t monotonicMs() const override;
    void sleepMs(std::int64_t ms) override;
};

}  // namespace sestral
