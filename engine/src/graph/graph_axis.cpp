#include "graph/graph_axis.h"

#include <algorithm>
#include <cmath>

#include "vbformat.h"

namespace orvasta {

namespace {

// Ten to a whole power, exact for the powers a double holds exactly.
double powerOfTen(int exponent) { return std::pow(10.0, exponent); }

// The axis is divided into about this many steps: fewer, wider ones where round steps
// allow no closer fit.
constexpr double kSteps = 5;

// From this magnitude on, the numbers are written in a unit.
constexpr double kUnitsFrom = 100000;

}  // namespace

ValueAxis ValueAxis::spanning(double lo, double hi) {
    if (!std::isfinite(lo)) lo = 0;
    if (!std::isfinite(hi)) hi = 0;
    lo = std::min(lo, 0.0);
    hi = std::max(hi, 0.0);
    if (!(hi > lo)) hi = lo + 1;

    ValueAxis axis;
    // Divided before the difference is taken, so opposite extremes cannot overflow.
    const double raw = hi / kSteps - lo / kSteps;
    axis.m_exponent = static_cast<int>(std::floor(std::log10(raw)));
    const double norm = raw / powerOfTen(axis.m_exponent);
    if (norm <= 1) {
        axis.m_mantissa = 1;
    } else if (norm <= 2) {
        axis.m_mantissa = 2;
    } else if (norm <= 5) {
        axis.m_mantissa = 5;
    } else {
        axis.m_mantissa = 1;
        ++axis.m_exponent;
    }
    const double step = axis.m_mantissa * powerOfTen(axis.m_exponent);
    axis.m_first = std::floor(lo / step + 1e-9);
    const double last = std::ceil(hi / step - 1e-9);
    axis.m_steps = std::max(1, static_cast<int>(last - axis.m_first));

    const double largest = std::max(std::abs(axis.min()), std::abs(axis.max()));
    if (largest >= kUnitsFrom) {
        static const char* const kUnits[] = {"K", "M", "G"};
        const int thousands = std::clamp(static_cast<int>(std::floor(std::log10(largest) / 3)), 1, 3);
        axis.m_unitExponent = 3 * thousands;
        axis.m_unit = kUnits[thousands - 1];
    }
    const int decimals = std::max(0, axis.m_unitExponent - axis.m_exponent);
    axis.m_format = decimals > 0 ? "#,##0." + std::string(static_cast<std::size_t>(decimals), '0') : "#,##0";
    return axis;
}

double ValueAxis::tick(int i) const {
    // Whole multiples of the mantissa, scaled by a power of ten once: 0.1 + 0.2 drift stays out.
    const double multiple = (m_first + i) * m_mantissa;
    return m_exponent >= 0 ? multiple * powerOfTen(m_exponent) : multiple / powerOfTen(-m_exponent);
}

std::string ValueAxis::label(int i) const {
    const double multiple = (m_first + i) * m_mantissa;
    const int exponent = m_exponent - m_unitExponent;
    const double inUnit = exponent >= 0 ? multiple * powerOfTen(exponent) : multiple / powerOfTen(-exponent);
    return sestral::vbFormatNumber(inUnit, m_format);
}

int ValueAxis::pixel(double v, int from, int to) const {
    const double lo = min(), hi = max();
    const double t = (std::clamp(std::isfinite(v) ? v : 0.0, lo, hi) - lo) / (hi - lo);
    return from + static_cast<int>(std::lround(t * (to - from)));
}

}  // namespace orvasta
