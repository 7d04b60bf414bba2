// The bounds of a custom report period, as the engine's period rule and the designer's custom
// period dialog both read them: each bound is a date, or a whole number of days counted from
// today (-3 three days ago, 0 today).
#pragma once

#include <optional>

#include "orvasta/value.h"

namespace sestral {

// The date of a bound that is one: a date value, or a text the date parser reads.
std::optional<orvasta::DateTime> customPeriodDate(const orvasta::Value& bound);

// Leaves a date as it is and replaces any other bound by the day its number of days from
// today gives, written "yyyy-mm-dd" (so at 00:00:00); today may be any moment of the day.
// False, with the bound unchanged, when it is neither a date nor a number, or when that day
// falls outside the years a date can hold (100..9999): such an offset is a typing slip, not
// a period.
bool resolveCustomPeriodBound(orvasta::Value& bound, orvasta::DateTime today);

}  // namespace sestral
