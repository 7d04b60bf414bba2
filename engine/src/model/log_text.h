// Small text rules of the log import: cutting to a number of characters, the numeric value
// of a field, blank trimming.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text_helpers.h"

namespace orvasta {

// The first n characters (UTF-8 characters, not bytes) of the text; all of it when shorter.
inline std::string_view leftChars(std::string_view text, std::size_t n) {
    if (text.size() <= n) return text;  // n bytes hold at most n characters
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == n) return text.substr(0, i);
            ++chars;
        }
    }
    return text;
}

// Cuts the text in place to n characters.
inline void cutChars(std::string& text, std::size_t n) {
    if (text.size() > n) text.resize(leftChars(text, n).size());
}

using sestral::trimBlanks;

// The numeric value of the start of a text, as the log fields are read: leading blanks and
// tabs skipped, an optional sign, digits, an optional decimal part and exponent; whatever
// follows is ignored, and a text without a number ("-", "", "abc") is 0.
double logNumber(std::string_view text);

}  // namespace orvasta
