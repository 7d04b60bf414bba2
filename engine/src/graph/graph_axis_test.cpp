/*
 * Checks ValueAxis three ways: against labels worked out by hand, against round-step rules swept
 * over many magnitudes, and against pixel mapping at and beyond the axis ends. The unit comes from
 * the axis top, not the data. For 0 to 99,000 the step is 20,000 and the fifth tick reaches
 * 100,000, so the labels switch to K. The sweep parses each label back to a number, so the label
 * text itself must carry the round step.
 */
#include "graph/graph_axis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "vbformat.h"

namespace orvasta {
namespace {

// Collects every tick's label from bottom to top, so one expectation compares a whole axis.
std::vector<std::string> labels(const ValueAxis& axis) {
    std::vector<std::string> out;
    for (int i = 0; i < axis.tickCount(); ++i) out.push_back(axis.label(i));
    return out;
}

TEST(ValueAxis, NumbersCarrySeparatorsAndLargeOnesAUnit) {
    struct Case {
        const char* name;
        double lo, hi;
        std::vector<std::string> labels;
        const char* unit;
    };
    // Worked case: for 0 to 5,348, a fifth of the span is 1,069.6, which normalises to 1.0696, so
    // the step is 2,000. ceil(2.674) then gives three steps, up to 6,000.
    const Case cases[] = {
        {"requests per day", 0, 5348, {"0", "2,000", "4,000", "6,000"}, ""},
        {"bytes per day", 0, 92e6, {"0", "20", "40", "60", "80", "100"}, "M"},
        {"a billion", 0, 1e9, {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}, "G"},
        {"thousands once the axis reaches 100,000", 0, 99000, {"0", "20", "40", "60", "80", "100"}, "K"},
        {"below 100,000 written out", 0, 42000, {"0", "10,000", "20,000", "30,000", "40,000", "50,000"}, ""},
        {"thousands of billions", 0, 1.5e12, {"0", "500", "1,000", "1,500"}, "G"},
        {"percent", 0, 8.9, {"0", "2", "4", "6", "8", "10"}, ""},
        {"fractions keep one form", 0, 1.3, {"0.0", "0.5", "1.0", "1.5"}, ""},
        {"small fractions", 0, 0.00007, {"0.00000", "0.00002", "0.00004", "0.00006", "0.00008"}, ""},
        {"below zero", -2, 7.5, {"-2", "0", "2", "4", "6", "8"}, ""},
        {"all zero", 0, 0, {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}, ""},
        {"not finite", -std::numeric_limits<double>::infinity(), std::nan(""), {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ValueAxis axis = ValueAxis::spanning(c.lo, c.hi);
        EXPECT_EQ(labels(axis), c.labels);
        EXPECT_EQ(axis.unit(), c.unit);
    }
}

// Over ranges of every magnitude: the axis holds zero and the values, the step between ticks
// is 1, 2 or 5 times a power of ten, read the same between every pair of labels, and the axis
// has between two and ten steps.
TEST(ValueAxis, TicksAreRoundStepsThatCoverTheValues) {
    // hi grows by a factor of 1.37 each pass, from 0.0013 to just below 1e13, so the sweep meets
    // every mantissa and every unit. A lo of minus a third of hi covers axes that cross zero.
    for (double hi = 0.0013; hi < 1e13; hi *= 1.37) {
        for (double lo : {0.0, -hi / 3}) {
            SCOPED_TRACE(std::to_string(lo) + " to " + std::to_string(hi));
            const ValueAxis axis = ValueAxis::spanning(lo, hi);
            EXPECT_LE(axis.min(), lo);
            EXPECT_GE(axis.max(), hi);
            ASSERT_GE(axis.tickCount(), 3);
            ASSERT_LE(axis.tickCount(), 11);
            const double unit = axis.unit().empty() ? 1 : axis.unit() == "K" ? 1e3 : axis.unit() == "M" ? 1e6 : 1e9;
            std::vector<double> read;
            // Labels are parsed in the axis unit and scaled back up, so a label that dropped a
            // needed decimal breaks the equal-step checks below.
            for (const std::string& label : labels(axis)) read.push_back(*sestral::valueToNumber(Value(label)) * unit);
            const double step = read[1] - read[0];
            // The small offset stops a log10 of an exact power of ten that lands just under a
            // whole number from yielding a mantissa of 10.
            const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
            EXPECT_TRUE(std::abs(mantissa - 1) < 1e-6 || std::abs(mantissa - 2) < 1e-6 || std::abs(mantissa - 5) < 1e-6)
                << step;
            for (std::size_t i = 1; i < read.size(); ++i) {
                EXPECT_NEAR(read[i] - read[i - 1], step, step * 1e-9);
                EXPECT_NEAR(read[i], axis.tick(static_cast<int>(i)), step * 1e-9);
            }
        }
    }
}

TEST(ValueAxis, PixelsRunFromEndToEndAndValuesBeyondStayAtTheEnds) {
    const ValueAxis axis = ValueAxis::spanning(0, 100);
    EXPECT_EQ(axis.pixel(axis.min(), 300, 50), 300);
    EXPECT_EQ(axis.pixel(axis.max(), 300, 50), 50);
    // The axis 0 to 100 has a step of 20. 50 lies halfway, so 300 plus round(0.5 × -250) gives
    // 175.
    EXPECT_EQ(axis.pixel(50, 300, 50), 175);
    EXPECT_EQ(axis.pixel(1e9, 300, 50), 50);
    EXPECT_EQ(axis.pixel(-5, 300, 50), 300);
    EXPECT_EQ(axis.pixel(std::nan(""), 300, 50), 300);
}

}  // namespace
}  // namespace orvasta
