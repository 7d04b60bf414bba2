#include "run/yield_throttle.h"

namespace orvasta {

bool YieldThrottle::due(std::int64_t nowMs) {
    if (m_started && nowMs >= m_lastMs && nowMs - m_lastMs < kYieldIntervalMs) return false;
    m_started = true;
    m_lastMs = nowMs;
    return true;
}

}  // namespace orvasta
