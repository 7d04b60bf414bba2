/*
 * Converts Values for assignment to typed engine properties and gives access to a property table
 * by name. Each ORVASTA_PROPERTY line of properties.def becomes a PropertyInfo holding the name, a
 * type letter, the run and element copy rules, a reset flag and a getter and setter lambda; the
 * setter converts through letAs to the field's type. findProperty builds a map on first use that
 * ignores ASCII case, and getProperty and setProperty throw kUnknownProperty for a name it lacks.
 * Failed conversions throw EngineError for a type mismatch, an overflow or an invalid use of Null.
 */
#include "run/properties.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <unordered_map>

#include "datetime.h"
#include "orvasta/engine_error.h"

namespace orvasta {

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lowerAscii(c);
    return out;
}

[[noreturn]] void typeMismatch() { throw EngineError(errors::kTypeMismatch, "Type mismatch"); }
[[noreturn]] void overflow() { throw EngineError(errors::kOverflow, "Overflow"); }
[[noreturn]] void invalidNull() { throw EngineError(errors::kInvalidUseOfNull, "Invalid use of Null"); }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Only spaces and tabs are trimmed; other whitespace makes parseNumber reject the text.
std::string_view trimBlanksAndTabs(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// A decimal number with optional sign, fraction and exponent, blanks around it allowed.
// Strict on purpose: no thousands separators, currency signs or hexadecimal forms.
std::optional<double> parseNumber(std::string_view text) {
    // Examples: " -1.5e3 " gives -1500 and "+.5" gives 0.5, while "." is rejected (no mantissa
    // digit) and "1e" is rejected (no exponent digit).
    std::string_view s = trimBlanksAndTabs(text);
    size_t i = 0;
    auto digits = [&] {
        size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        return i - start;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t mantissa = digits();
    if (i < s.size() && s[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (digits() == 0) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    // The text is copied so strtod gets a terminated string; the grammar is already checked, so
    // strtod reads the whole text.
    return std::strtod(std::string(s).c_str(), nullptr);
}

// A date as a count of days since 1899-12-30, the time as the fraction. Before that day the
// fraction still counts forward within the day, so the value is negative day minus fraction.
double dateSerial(DateTime d) {
    static const std::int64_t kEpochDay = sestral::daysFromCivil(1899, 12, 30);
    const std::int64_t day = sestral::dayNumber(d) - kEpochDay;
    const double fraction = sestral::secondsOfDay(d) / 86400.0;
    return day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
}

// The number a value stands for in an assignment to a numeric property.
double numberOf(const Value& v) {
    switch (v.kind()) {
    // Empty counts as 0 and True as -1. Null throws, and text that does not parse strictly is a
    // type mismatch.
    case Value::Kind::Empty: return 0;
    case Value::Kind::Null: invalidNull();
    case Value::Kind::Integer: return static_cast<double>(v.integer());
    case Value::Kind::Double: return v.real();
    case Value::Kind::Boolean: return v.boolean() ? -1 : 0;
    case Value::Kind::Date: return dateSerial(v.date());
    case Value::Kind::Text:
        if (auto n = parseNumber(v.text())) return *n;
        typeMismatch();
    }
    typeMismatch();
}

template <typename T>
T letInteger(const Value& v) {
    // Integers are range-checked exactly, without going through double. Other values are rounded
    // half to even: 2.5 gives 2 and 3.5 gives 4, and for int16 32767.5 rounds to 32768, which
    // overflows.
    if (v.isInteger()) {
        const std::int64_t n = v.integer();
        if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max()) overflow();
        return static_cast<T>(n);
    }
    // nearbyint in the default rounding mode rounds half to even, as a variant assignment does.
    const double n = std::nearbyint(numberOf(v));
    // The comparison is negated so that a NaN, which fails both tests, also counts as overflow.
    if (!(n >= std::numeric_limits<T>::min() && n <= std::numeric_limits<T>::max())) overflow();
    return static_cast<T>(n);
}

std::string twoDigits(int n) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

// A date as the fixed US short date, with the time "h:nn:ss AM/PM" when it is not midnight;
// 1899-12-30 (day zero) prints as the time alone.
std::string dateText(DateTime d) {
    const sestral::CivilTime c = sestral::toCivil(d);
    const bool dayZero = c.year == 1899 && c.month == 12 && c.day == 30;
    const bool midnight = c.hour == 0 && c.minute == 0 && c.second == 0;
    std::string out;
    if (!dayZero || midnight)
        out = std::to_string(c.month) + "/" + std::to_string(c.day) + "/" + std::to_string(c.year);
    if (!midnight) {
        if (!out.empty()) out += ' ';
        // Hour 0 prints as 12 AM and hour 12 as 12 PM.
        const int hour12 = c.hour % 12 == 0 ? 12 : c.hour % 12;
        out += std::to_string(hour12) + ":" + twoDigits(c.minute) + ":" + twoDigits(c.second) +
               (c.hour < 12 ? " AM" : " PM");
    }
    return out;
}

// Up to 15 significant digits, exponent form as "1E+20" / "1E-05".
std::string doubleText(double d) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15G", d);
    return buf;
}

// Maps the type named in properties.def to its conversion; a Value property takes the value
// unchanged.
template <typename T>
T letAs(const Value& v);
template <>
bool letAs<bool>(const Value& v) { return letBoolean(v); }
template <>
std::int16_t letAs<std::int16_t>(const Value& v) { return letInt16(v); }
template <>
std::int32_t letAs<std::int32_t>(const Value& v) { return letInt32(v); }
template <>
std::string letAs<std::string>(const Value& v) { return letText(v); }
template <>
Value letAs<Value>(const Value& v) { return v; }

// These names let the macro paste the def file's words (copy, force, skip, none, no, reset, keep)
// into identifiers.
constexpr RunCopy kRun_copy = RunCopy::Copy;
constexpr RunCopy kRun_force = RunCopy::Force;
constexpr RunCopy kRun_skip = RunCopy::Skip;
constexpr RunCopy kRun_none = RunCopy::None;
constexpr ElementCopy kElement_copy = ElementCopy::Copy;
constexpr ElementCopy kElement_force = ElementCopy::Force;
constexpr ElementCopy kElement_no = ElementCopy::No;
constexpr bool kReset_reset = true;
constexpr bool kReset_keep = false;

// The type letter is the first character of the type token's spelling.
const PropertyInfo kTable[] = {
#define ORVASTA_PROPERTY(Name, Type, Default, Run, Element, Reset, Set)                             \
    {#Name,                                                                                         \
     static_cast<PropertyType>(#Type[0]),                                                           \
     kRun_##Run,                                                                                    \
     kElement_##Element,                                                                            \
     kReset_##Reset,                                                                                \
     [](const Properties& p) { return Value(p.Name); },                                             \
     [](Properties& p, const Value& v) { p.Name = letAs<ORVASTA_PROPERTY_TYPE_##Type>(v); }},
#include "orvasta/properties.def"
#undef ORVASTA_PROPERTY
};

const PropertyInfo& requireProperty(std::string_view name) {
    const PropertyInfo* info = findProperty(name);
    if (!info)
        throw EngineError(errors::kUnknownProperty,
                          "Object doesn't support this property or method: " + std::string(name));
    return *info;
}

}  // namespace

// "true" and "false" are accepted in any ASCII case with blanks around them; any other text must
// parse as a number. For example, " TRUE " gives true, "0.0" gives false and "yes" is a type
// mismatch.
bool letBoolean(const Value& v) {
    if (v.isBoolean()) return v.boolean();
    if (v.isText()) {
        const std::string word = lowerAscii(trimBlanksAndTabs(v.text()));
        if (word == "true") return true;
        if (word == "false") return false;
    }
    return numberOf(v) != 0;
}

std::int16_t letInt16(const Value& v) { return letInteger<std::int16_t>(v); }
std::int32_t letInt32(const Value& v) { return letInteger<std::int32_t>(v); }

// Null throws and Empty gives "". Booleans give "True" or "False", and dates use the US short form
// of dateText.
std::string letText(const Value& v) {
    switch (v.kind()) {
    case Value::Kind::Empty: return {};
    case Value::Kind::Null: invalidNull();
    case Value::Kind::Text: return v.text();
    case Value::Kind::Integer: return std::to_string(v.integer());
    case Value::Kind::Double: return doubleText(v.real());
    case Value::Kind::Boolean: return v.boolean() ? "True" : "False";
    case Value::Kind::Date: return dateText(v.date());
    }
    typeMismatch();
}

std::span<const PropertyInfo> propertyTable() { return kTable; }

const PropertyInfo* findProperty(std::string_view name) {
    static const auto byName = [] {
        std::unordered_map<std::string, const PropertyInfo*> map;
        // emplace keeps the first entry when two names differ only in case.
        for (const PropertyInfo& info : kTable) map.emplace(lowerAscii(info.name), &info);
        return map;
    }();
    auto it = byName.find(lowerAscii(name));
    return it == byName.end() ? nullptr : it->second;
}

// The getter copies the field into a new Value.
Value getProperty(const Properties& props, std::string_view name) {
    return requireProperty(name).get(props);
}

void setProperty(Properties& props, std::string_view name, const Value& value) {
    requireProperty(name).set(props, value);
}

}  // namespace orvasta
