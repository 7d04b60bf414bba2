// When the host's event loop is next due to run during long work.
#pragma once

#include <cstdint>

namespace orvasta {

// The host's event loop runs at most once per interval, however often workers report.
inline constexpr std::int64_t kYieldIntervalMs = 50;

// Decides when a throttled callback is due, on a monotonic millisecond reading. The first
// call is always due; a reading that goes backwards (another clock) counts as due.
class YieldThrottle {
public:
    bool due(std::int64_t nowMs);
    // The callback ran at nowMs outside the throttle: the next is due an interval later.
    void ranAt(std::int64_t nowMs);

private:
    bool m_started = false;
    std::int64_t m_lastMs = 0;
};

}  // namespace orvasta
