// Settings are texts: Booleans "True"/"False", numbers in decimal. These read them back the
// way a Boolean or a number conversion of the text does, and say when the text is neither.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sestral::designer {

// "True" and "False" (without case) and any number (non-zero is True); nothing otherwise.
std::optional<bool> booleanFromText(std::string_view text);
// A number (blanks around it allowed), rounded to the nearest whole; nothing for anything
// else or a number beyond 64 bits.
std::optional<std::int64_t> wholeNumberFromText(std::string_view text);
const char* booleanText(bool value);

// The number a text begins with, as a number conversion that stops at the first character
// it cannot take reads it: blanks before it skipped, a sign and a decimal fraction allowed
// ("31st day of the month" gives 31); 0 when the text begins with none.
double leadingNumber(std::string_view text);

}  // namespace sestral::designer
