/*
 * Table tests of the field readers. Each failing case prints the value's text, and further checks
 * cover the throws for text that is no number and for numbers beyond 64 bits.
 */
#include "field_values.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "datetime.h"
#include "vbformat.h"

namespace sestral {
namespace {

// Empty, the empty text and 0.5 are all true, because their text forms are neither "0" nor
// "false"; " 0" is true because the match is exact.
TEST(FieldValues, FieldIsTrue) {
    struct Case {
        Value v;
        bool expected;
    } cases[] = {
        {Value::null(), false}, {Value(0), false},    {Value(0.0), false},   {Value("0"), false},
        {Value("false"), false}, {Value("FALSE"), false}, {Value(false), false}, {Value(true), true},
        {Value(-1), true},      {Value("1"), true},   {Value("Yes"), true},  {Value(""), true},
        {Value(" 0"), true},    {Value(0.5), true},   {Value(), true},
    };
    for (const auto& c : cases) EXPECT_EQ(FieldIsTrue(c.v), c.expected) << "'" << valueToText(c.v) << "'";
}

// "" reads as 0 but " " throws, because only the empty text counts as blank; "1,234" shows that
// valueToNumber accepts grouping; 17 April 1997 is serial day 35537.
TEST(FieldValues, NullToLongConvertsOrFails) {
    struct Case {
        Value v;
        std::int64_t expected;
    } cases[] = {
        {Value::null(), 0}, {Value(""), 0},     {Value(), 0},         {Value(42), 42},
        {Value("17"), 17},  {Value(" -3 "), -3}, {Value("1,234"), 1234}, {Value(2.5), 2},
        {Value(3.5), 4},    {Value(-2.5), -2},  {Value(true), -1},    {Value(std::int64_t{5000000000}), 5000000000},
        {Value(sestral::makeDateTime(1997, 4, 17)), 35537},
    };
    for (const auto& c : cases) EXPECT_EQ(NullToLong(c.v), c.expected) << "'" << valueToText(c.v) << "'";
    EXPECT_THROW(NullToLong(Value("abc")), std::invalid_argument);
    EXPECT_THROW(NullToLong(Value(" ")), std::invalid_argument);
    // 1e19 lies past 2^63, about 9.22e18, so it is out of range.
    EXPECT_THROW(NullToLong(Value(1e19)), std::out_of_range);
}

TEST(FieldValues, TextReadersAndWriters) {
    EXPECT_EQ(NullToEmpty(Value::null()), "");
    EXPECT_EQ(NullToEmpty(Value(12)), "12");
    EXPECT_EQ(NullToEmpty(Value(false)), "False");
    EXPECT_EQ(NullToZeroText(Value("")), "0");
    EXPECT_EQ(NullToZeroText(Value::null()), "0");
    EXPECT_EQ(NullToZeroText(Value("x")), "x");

    EXPECT_TRUE(EmptyToNull(Value("")).isNull());
    EXPECT_TRUE(EmptyToNull(Value()).isNull());
    EXPECT_TRUE(EmptyToNull(Value::null()).isNull());
    EXPECT_EQ(EmptyToNull(Value("x")), Value("x"));
    // The number 0 is not the empty text, so it comes back unchanged.
    EXPECT_EQ(EmptyToNull(Value(0)), Value(0));
}

TEST(FieldValues, CheckValueToBoolean) {
    EXPECT_FALSE(CheckValueToBoolean(Value(0)));
    EXPECT_TRUE(CheckValueToBoolean(Value(1)));
    EXPECT_TRUE(CheckValueToBoolean(Value(2)));
    EXPECT_TRUE(CheckValueToBoolean(Value("1")));
    EXPECT_FALSE(CheckValueToBoolean(Value::null()));
    // Text that is no number throws rather than reading as unchecked.
    EXPECT_THROW(CheckValueToBoolean(Value("x")), std::invalid_argument);
}

}  // namespace
}  // namespace sestral
