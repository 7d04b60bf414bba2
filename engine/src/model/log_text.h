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

// Where `text` (not empty) first stands in `line` from `from` on; npos when nowhere. The search
// for the end of a field, made for the few bytes that separate the fields of a log line.
inline std::size_t findText(std::string_view line, std::size_t from, std::string_view text) {
    if (text.size() == 1) return line.find(text.front(), from);
    for (std::size_t at = line.find(text.front(), from); at != std::string_view::npos;
         at = line.find(text.front(), at + 1)) {
        if (line.size() - at < text.size()) break;
        std::size_t i = 1;
        while (i < text.size() && line[at + i] == text[i]) ++i;
        if (i == text.size()) return at;
    }
    return std::string_view::npos;
}

}  // namespace orvasta
