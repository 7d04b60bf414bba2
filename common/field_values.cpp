/*
 * Converts field values between Null, Empty, text and numbers. The readers fold Null, Empty and
 * the empty text into a default before handing anything else to valueToText or valueToNumber, and
 * they report unusable input by throwing.
 */
#include "field_values.h"

#include <cmath>
#include <stdexcept>

#include "vbformat.h"

namespace sestral {

namespace {

// Only a's ASCII capitals are lowered and b is taken as it stands, so b must be written in lower
// case; the result is true only when both strings end together.
bool equalsNoCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != b[i]) return false;
    }
    return i == a.size() && b[i] == '\0';
}

bool isBlankValue(const Value& v) {
    return v.isNull() || v.isEmpty() || (v.isText() && v.text().empty());
}

}  // namespace

std::string NullToEmpty(const Value& v) {
    return v.isNull() ? std::string() : valueToText(v);
}

std::int64_t NullToLong(const Value& v) {
    if (isBlankValue(v)) return 0;
    if (v.isInteger()) return v.integer();
    const auto number = valueToNumber(v);
    if (!number) throw std::invalid_argument("not a number: " + valueToText(v));
    // nearbyint follows the current rounding mode, which rounds halves to even by default: 2.5
    // gives 2 and -2.5 gives -2.
    const double rounded = std::nearbyint(*number);
    // 2^63 is exactly representable; everything at or above it does not fit.
    if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0))
        throw std::out_of_range("number too large: " + valueToText(v));
    return static_cast<std::int64_t>(rounded);
}

std::string NullToZeroText(const Value& v) {
    return isBlankValue(v) ? std::string("0") : valueToText(v);
}

bool FieldIsTrue(const Value& v) {
    if (v.isNull()) return false;
    const std::string text = valueToText(v);
    // Only the exact text "0" counts as false, so " 0" reads as true.
    return !(text == "0" || equalsNoCase(text, "false"));
}

Value EmptyToNull(const Value& v) {
    if (v.isEmpty() || (v.isText() && v.text().empty())) return Value::null();
    return v;
}

bool CheckValueToBoolean(const Value& v) {
    if (v.isNull() || v.isEmpty()) return false;
    const auto number = valueToNumber(v);
    if (!number) throw std::invalid_argument("not a check box value: " + valueToText(v));
    return *number != 0;
}

}  // namespace sestral
