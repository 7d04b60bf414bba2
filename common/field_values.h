// Readers and writers of database field values, which may be Null. Every row the system
// reads or writes passes through these, so Null, the empty text and the stored forms of
// Booleans (-1/0, "True"/"False") are told apart in one place.
#pragma once

#include <cstdint>
#include <string>

#include "orvasta/value.h"

namespace sestral {

using orvasta::Value;

// "" for Null (and Empty), else the value's text form (valueToText).
std::string NullToEmpty(const Value& v);

// 0 for Null, Empty and the empty text; else the value as a whole number, halves rounded to
// the even neighbour (2.5 gives 2, 3.5 gives 4), True as -1, a date as its serial day.
// Throws std::invalid_argument for text that is not a number (see valueToNumber) and
// std::out_of_range for a number beyond 64 bits.
std::int64_t NullToLong(const Value& v);

// "0" for Null, Empty and the empty text, else the value's text form.
std::string NullToZeroText(const Value& v);

// False for Null, for a value whose text form is "0" or "False" (without case: the number
// 0, the Boolean False, the texts "0", "false"); True for everything else, the empty text
// included.
bool FieldIsTrue(const Value& v);

// Null for the empty text (and Empty), else the value unchanged: text columns store "no
// text" as Null.
Value EmptyToNull(const Value& v);

// A check box's value: False only for 0 (and for Null and Empty, which read as unchecked);
// True for 1 (checked), 2 (greyed) and any other number. Throws std::invalid_argument for
// text that is not a number.
bool CheckValueToBoolean(const Value& v);

}  // namespace sestral
