// Small text rules of the log import: the numeric value of a field, and the cuts to a number
// of characters and the blank trimming of the shared text helpers under the import's names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text_helpers.h"

namespace orvasta {

using sestral::cutChars;
using sestral::leftChars;
using sestral::trimBlanks;

// The numeric value of the start of a text, as the log fields are read: leading blanks and
// tabs skipped, an optional sign, digits, an optional decimal part and exponent; whatever
// follows is ignored, and a text without a number ("-", "", "abc") is 0.
double logNumber(std::string_view text);

}  // namespace orvasta
