// The numbering of a graph's value axis: where its ticks stand and how their numbers read.
//
// Ticks are round: a step of 1, 2 or 5 times a power of ten, the axis running from a whole
// number of steps at or below the smallest value (and zero) to one at or above the largest.
// Numbers carry thousands separators and as many decimals as the step needs, the same on
// every tick. Once the axis reaches 100,000 they are written in thousands, millions or
// billions, and the unit ("K", "M" or "G") is shown once beside the axis.
#pragma once

#include <string>

namespace orvasta {

class ValueAxis {
public:
    // The axis for values from lo to hi; zero is always on it, and values that are all zero
    // get an axis from 0 to 1. Values that are not finite count as zero.
    static ValueAxis spanning(double lo, double hi);

    double min() const { return tick(0); }
    double max() const { return tick(m_steps); }
    int tickCount() const { return m_steps + 1; }
    // Tick i from the bottom (0) to the top (tickCount() - 1).
    double tick(int i) const;
    // The number of tick i in the axis unit.
    std::string label(int i) const;
    // "", "K", "M" or "G".
    const std::string& unit() const { return m_unit; }

    // The pixel of a value on an axis that runs from pixel `from` (min) to `to` (max); values
    // beyond the axis stay at its ends.
    int pixel(double v, int from, int to) const;

private:
    // The step is m_mantissa (1, 2 or 5) times ten to m_exponent; the ticks are m_first,
    // m_first + 1, ... m_first + m_steps times the step.
    int m_mantissa = 1;
    int m_exponent = 0;
    double m_first = 0;
    int m_steps = 1;
    int m_unitExponent = 0;  // 0, 3, 6 or 9
    std::string m_unit;
    std::string m_format;
};

}  // namespace orvasta
