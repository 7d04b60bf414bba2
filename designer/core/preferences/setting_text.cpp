#include "preferences/setting_text.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "text_helpers.h"
#include "vbformat.h"

namespace sestral::designer {

std::optional<bool> booleanFromText(std::string_view text) {
    const std::string_view trimmed = trimBlanks(text);
    if (equalsNoCase(trimmed, "True")) return true;
    if (equalsNoCase(trimmed, "False")) return false;
    if (const auto n = valueToNumber(orvasta::Value(std::string(trimmed)))) return *n != 0;
    return std::nullopt;
}

std::optional<std::int64_t> wholeNumberFromText(std::string_view text) {
    const auto n = valueToNumber(orvasta::Value(std::string(text)));
    if (!n || !std::isfinite(*n) || std::fabs(*n) >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(std::nearbyint(*n));
}

const char* booleanText(bool value) { return value ? "True" : "False"; }

double leadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t end = i;
    if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
    bool digits = false;
    while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.')) {
        digits = digits || text[end] != '.';
        ++end;
    }
    if (!digits) return 0;
    return std::strtod(std::string(text.substr(i, end - i)).c_str(), nullptr);
}

}  // namespace sestral::designer
