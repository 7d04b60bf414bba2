/*
 * Implements VB-style Format for Value objects, together with the conversions it needs. vbFormat
 * first tries the named formats, then sends a pattern down the number path or the date path. The
 * number path runs splitSections, compileSection, then renderSection on an exact Decimal built
 * from the magnitude. The date path renders compileDatePattern tokens in vbFormatDate with
 * vbdate's calendar rules. Numbers travel as decimal digit strings with an exponent, so percent,
 * thousands scaling and rounding shift digits rather than doing floating-point arithmetic.
 * valueToText, valueToNumber, valueToDate and compareValues supply the conversions and ordering,
 * and no mutable state survives a call.
 */
#include "vbformat.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "dateparse.h"
#include "vbdate.h"

namespace sestral {

namespace {

// Every number text goes through to_chars/from_chars: unlike printf and strtod they ignore
// the process locale, which a GUI host may have set.

char lowerAscii(char c) {
    // Folds only ASCII letters, so UTF-8 bytes pass untouched and the locale plays no part.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

std::string lowerText(std::string s) {
    for (char& c : s) c = lowerAscii(c);
    return s;
}

bool startsWithNoCase(const std::string& s, size_t pos, const char* prefix) {
    // Only s is folded, so prefix must already be lower case.
    const size_t n = std::strlen(prefix);
    if (pos + n > s.size()) return false;
    for (size_t i = 0; i < n; ++i)
        if (lowerAscii(s[pos + i]) != prefix[i]) return false;
    return true;
}

std::string twoDigits(int n) {
    std::string s = std::to_string(n);
    // Pads to at least two digits: 5 gives "05", and 123 stays as it is.
    return s.size() < 2 ? "0" + s : s;
}

// ---------------------------------------------------------------------------------------
// Decimal digits of a magnitude: value = 0.d1d2d3... x 10^exp, no leading or trailing
// zero digits; no digits at all for zero.

struct Decimal {
    // Significant digits with no decimal point; after trim the first and last are non-zero.
    std::string digits;
    // Where the decimal point sits, counted from the left of digits: "12" with exp 3 is 120, with
    // exp 0 is 0.12, and with exp -1 is 0.012.
    int exp = 0;

    bool isZero() const { return digits.empty(); }

    void trim() {
        // Take "00120" with exp 3, which is 1.2. Dropping two leading zeros gives "120" with exp
        // 1, and dropping trailing zeros gives "12", the same value. All zeros become the empty
        // zero with exp 0.
        size_t lead = digits.find_first_not_of('0');
        if (lead == std::string::npos) {
            digits.clear();
            exp = 0;
            return;
        }
        digits.erase(0, lead);
        exp -= static_cast<int>(lead);
        digits.erase(digits.find_last_not_of('0') + 1);
    }

    // Rounds half away from zero to the given number of decimals.
    void roundTo(int decimals) {
        if (isZero()) return;
        // keep is how many leading digits survive. For digits "1005" with exp 1 (1.005) and 2
        // decimals, keep is 3, and the fourth digit '5' rounds "100" up to "101", which is 1.01.
        const long keep = static_cast<long>(exp) + decimals;
        if (keep >= static_cast<long>(digits.size())) return;
        // Here even the first dropped digit lies beyond the kept decimals, as with 0.0004 to 2
        // decimals, so the result is zero. keep == 0 can still round up: 0.005 becomes 0.01.
        if (keep < 0) {
            digits.clear();
            exp = 0;
            return;
        }
        const bool up = digits[static_cast<size_t>(keep)] >= '5';
        digits.resize(static_cast<size_t>(keep));
        if (up) {
            // The carry runs through trailing nines. When every kept digit was 9 the value gains a
            // digit: 9.95 to 1 decimal becomes "1" with exp 2, which is 10.
            long i = keep - 1;
            while (i >= 0 && digits[static_cast<size_t>(i)] == '9') {
                digits[static_cast<size_t>(i)] = '0';
                --i;
            }
            if (i < 0) {
                digits.insert(digits.begin(), '1');
                ++exp;
            } else {
                ++digits[static_cast<size_t>(i)];
            }
        }
        trim();
    }

    std::string integerDigits() const {
        // Pads with zeros when exp runs past the digits, so "12" with exp 4 is "1200". Values
        // below 1 have no integer digits.
        if (exp <= 0 || isZero()) return {};
        std::string s = digits.substr(0, std::min(digits.size(), static_cast<size_t>(exp)));
        s.append(static_cast<size_t>(exp) - s.size(), '0');
        return s;
    }

    char fractionDigit(int i) const {
        // Returns digit i after the point, or zero outside the stored digits. For 0.05 (digits
        // "5", exp -1), index 0 is '0' and index 1 is '5'.
        const long idx = static_cast<long>(exp) + i;
        if (idx < 0 || idx >= static_cast<long>(digits.size())) return '0';
        return digits[static_cast<size_t>(idx)];
    }
};

// At most 15 significant digits, the precision a stored double carries reliably; rounding
// then works on the decimal form the user sees (1.005 rounds up, not down).
Decimal decimalOf(double magnitude) {
    Decimal d;
    if (magnitude == 0 || !std::isfinite(magnitude)) return d;
    char buf[64];
    // Precision 14 in scientific form gives 15 significant digits as "d.ddd...e±XX". The first
    // digit and those after the point form digits, and exp is the printed exponent plus one for
    // the 0.d form. 1.005 yields "100500000000000" with exp 1, trimmed to "1005".
    auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, 14);
    std::string s(buf, res.ptr);
    const size_t e = s.find('e');
    d.digits = s.substr(0, 1) + s.substr(2, e - 2);
    d.exp = std::stoi(s.substr(e + 1)) + 1;
    d.trim();
    return d;
}

Decimal decimalOf(std::uint64_t magnitude) {
    Decimal d;
    // to_string gives every digit of an integer, so values past 15 digits keep full precision.
    d.digits = std::to_string(magnitude);
    d.exp = static_cast<int>(d.digits.size());
    d.trim();
    return d;
}

// ---------------------------------------------------------------------------------------
// Number patterns.

enum class Part { Integer, Fraction, Exponent };

struct NumToken {
    enum Kind { Literal, Digit, Point, Comma, Exponent } kind = Literal;
    std::string text;  // Literal: the text; Digit: "0" or "#"; Exponent: the sign "+" or "-"
    Part part = Part::Integer;
};

// Splits at ";" outside quotes and escapes.
std::vector<std::string> splitSections(const std::string& fmt) {
    // Starts with one section, so an empty pattern gives one empty section and n unquoted
    // semicolons give n + 1. Quote marks and backslash escapes stay in the section text because
    // compileSection reads them again.
    std::vector<std::string> sections(1);
    bool quoted = false;
    for (size_t i = 0; i < fmt.size(); ++i) {
        const char c = fmt[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '\\' && !quoted && i + 1 < fmt.size()) {
            sections.back() += c;
            sections.back() += fmt[++i];
            continue;
        } else if (c == ';' && !quoted) {
            sections.emplace_back();
            continue;
        }
        sections.back() += c;
    }
    return sections;
}

struct NumberSection {
    std::vector<NumToken> tokens;
    int percents = 0;
    int scaling = 0;  // commas after the last integer placeholder: divide by 1000 each
    bool grouping = false;
    bool scientific = false;
};

NumberSection compileSection(const std::string& s) {
    NumberSection sec;
    Part part = Part::Integer;
    bool seenDigit = false;
    // Adjacent literal text is merged into one token.
    auto literal = [&](const std::string& text) {
        if (!sec.tokens.empty() && sec.tokens.back().kind == NumToken::Literal)
            sec.tokens.back().text += text;
        else
            sec.tokens.push_back({NumToken::Literal, text, part});
    };
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            const size_t end = s.find('"', i + 1);
            // An unterminated quote takes the rest of the section as literal text.
            literal(s.substr(i + 1, (end == std::string::npos ? s.size() : end) - i - 1));
            i = end == std::string::npos ? s.size() : end;
        } else if (c == '\\') {
            if (i + 1 < s.size()) literal(std::string(1, s[++i]));
        } else if (c == '0' || c == '#') {
            sec.tokens.push_back({NumToken::Digit, std::string(1, c), part});
            seenDigit = true;
        } else if (c == '.' && part == Part::Integer) {
            sec.tokens.push_back({NumToken::Point, ".", part});
            part = Part::Fraction;
        } else if (c == ',' && part == Part::Integer && seenDigit) {
            sec.tokens.push_back({NumToken::Comma, ",", part});
        } else if (c == '%') {
            // Each % multiplies the value by 100 in renderSection and is also printed where it
            // stands.
            ++sec.percents;
            literal("%");
        } else if ((c == 'E' || c == 'e') && part != Part::Exponent && seenDigit && i + 1 < s.size() &&
                   (s[i + 1] == '+' || s[i + 1] == '-')) {
            sec.tokens.push_back({NumToken::Exponent, std::string(1, s[i + 1]), part});
            // The letter goes before the sign, so text holds the letter as written followed by "+"
            // or "-"; rendering uses both.
            sec.tokens.back().text.insert(sec.tokens.back().text.begin(), c);
            ++i;
            part = Part::Exponent;
            sec.scientific = true;
        } else {
            literal(std::string(1, c));
        }
    }
    // A comma with integer placeholders on both sides groups thousands; commas after the
    // last integer placeholder scale the number; both print nothing.
    size_t lastIntDigit = 0;
    bool anyIntDigit = false;
    for (size_t i = 0; i < sec.tokens.size(); ++i) {
        if (sec.tokens[i].kind == NumToken::Digit && sec.tokens[i].part == Part::Integer) {
            lastIntDigit = i;
            anyIntDigit = true;
        }
    }
    // "#,##0" has its comma before the last integer placeholder, so it groups. "0,," has two
    // commas after it and scales by 1,000,000. "#,##0," does both.
    for (size_t i = 0; i < sec.tokens.size(); ++i) {
        if (sec.tokens[i].kind != NumToken::Comma) continue;
        if (anyIntDigit && i < lastIntDigit)
            sec.grouping = true;
        else
            ++sec.scaling;
    }
    return sec;
}

// Digits for a run of placeholders read as a whole number: at least as many as the
// placeholders from the first "0" on.
struct IntegerField {
    std::string digits;
    int placeholders = 0;
    bool grouping = false;
};

IntegerField integerField(const NumberSection& sec, Part part, std::string digits) {
    IntegerField f;
    f.grouping = part == Part::Integer && sec.grouping;
    // firstZero is the index, among this part's placeholders, of the first '0'; from there on
    // every placeholder must show a digit.
    int firstZero = -1;
    for (const auto& t : sec.tokens) {
        if (t.kind != NumToken::Digit || t.part != part) continue;
        if (t.text == "0" && firstZero < 0) firstZero = f.placeholders;
        ++f.placeholders;
    }
    // "#00" needs 2 digits, so 5 shows as "05". "##" needs none, so a zero integer part prints
    // nothing.
    const size_t minDigits = firstZero < 0 ? 0 : static_cast<size_t>(f.placeholders - firstZero);
    if (digits.size() < minDigits) digits.insert(0, minDigits - digits.size(), '0');
    f.digits = std::move(digits);
    return f;
}

// Emits digit positions [from, to] counted from the right (to >= from), with separators.
void emitDigits(std::string& out, const IntegerField& f, long from, long to) {
    // Position p counts from the right, with 0 as the ones digit, and positions beyond the digits
    // are skipped. With grouping, a comma follows each digit whose position is a non-zero multiple
    // of 3, so "1234567" prints "1,234,567".
    const long n = static_cast<long>(f.digits.size());
    for (long p = to; p >= from; --p) {
        if (p >= n) continue;
        out += f.digits[static_cast<size_t>(n - 1 - p)];
        if (f.grouping && p > 0 && p % 3 == 0) out += ',';
    }
}

std::string renderSection(const NumberSection& sec, Decimal value, bool negative, bool autoMinus) {
    // Percent and scaling only move the decimal point: 0.1234 under "0.00%" becomes exactly 12.34,
    // and one scaling comma turns 1500 into 1.5. A zero value keeps exp 0, so later steps see a
    // clean zero.
    value.exp += 2 * sec.percents - 3 * sec.scaling;
    if (value.isZero()) value.exp = 0;

    // lastFractionZero is the 1-based index of the last '0' fraction placeholder; fraction digits
    // after it show only when non-zero.
    int fractionPlaceholders = 0, lastFractionZero = 0;
    for (const auto& t : sec.tokens) {
        if (t.kind == NumToken::Digit && t.part == Part::Fraction) {
            ++fractionPlaceholders;
            if (t.text == "0") lastFractionZero = fractionPlaceholders;
        }
    }

    int exponent = 0;
    if (sec.scientific) {
        int intPlaces = 0;
        for (const auto& t : sec.tokens)
            if (t.kind == NumToken::Digit && t.part == Part::Integer) ++intPlaces;
        intPlaces = std::max(intPlaces, 1);
        if (!value.isZero()) {
            // The integer placeholders fix how many digits stand before the point, and the rest
            // goes to the exponent. 12345 under "0.00E+00" has exp 5, which gives exponent 4 and
            // mantissa 1.2345, rounded to 1.23.
            exponent = value.exp - intPlaces;
            value.exp = intPlaces;
            value.roundTo(fractionPlaceholders);
            // Rounding can add a digit, as 9.996 to two decimals becomes 10.00. The extra place
            // moves into the exponent, giving 1.00 with one more power of ten.
            if (value.exp > intPlaces) {
                exponent += value.exp - intPlaces;
                value.exp = intPlaces;
            }
        }
    } else {
        value.roundTo(fractionPlaceholders);
    }

    IntegerField integer = integerField(sec, Part::Integer, value.integerDigits());
    // The exponent field gets only the magnitude; its sign is written by the Exponent token.
    IntegerField expField = integerField(sec, Part::Exponent, std::to_string(std::abs(exponent)));
    std::string fraction;
    for (int i = 0; i < fractionPlaceholders; ++i) fraction += value.fractionDigit(i);
    size_t keptFraction = fraction.size();
    // Trailing zero digits past the last '0' placeholder are dropped, so "0.0#" shows 1.5 as "1.5"
    // and 1 as "1.0".
    while (keptFraction > static_cast<size_t>(lastFractionZero) && fraction[keptFraction - 1] == '0')
        --keptFraction;

    std::string out;
    // The automatic minus is left out in two cases. One is a value that rounds to zero, so -0.001
    // under "0.00" prints "0.00". The other is a negative section, which supplies its own sign.
    if (negative && autoMinus && !value.isZero()) out += '-';
    int intIndex = 0, fracIndex = 0, expIndex = 0;
    bool integerShown = false;
    for (const auto& t : sec.tokens) {
        switch (t.kind) {
            case NumToken::Literal:
                out += t.text;
                break;
            case NumToken::Comma:
                break;
            case NumToken::Point:
                // A section with no integer placeholders, such as ".00", still shows the integer
                // digits before the point: 12.5 gives "12.50" and 0.5 gives ".50".
                if (integer.placeholders == 0 && !integerShown) {
                    emitDigits(out, integer, 0, static_cast<long>(integer.digits.size()) - 1);
                    integerShown = true;
                }
                out += '.';
                break;
            case NumToken::Exponent:
                // Writes the letter as written, then '-' for a negative exponent. '+' appears only
                // when the pattern asked for it, so "E-" shows positive exponents unsigned.
                out += t.text[0];
                if (exponent < 0)
                    out += '-';
                else if (t.text[1] == '+')
                    out += '+';
                break;
            case NumToken::Digit: {
                if (t.part == Part::Fraction) {
                    // Fraction placeholders print digit by digit; dropped trailing zeros print
                    // nothing.
                    if (static_cast<size_t>(fracIndex) < keptFraction) out += fraction[static_cast<size_t>(fracIndex)];
                    ++fracIndex;
                    break;
                }
                IntegerField& f = t.part == Part::Integer ? integer : expField;
                int& index = t.part == Part::Integer ? intIndex : expIndex;
                const long position = f.placeholders - 1 - index;
                // The first placeholder also shows the digits that have no placeholder.
                const long highest = index == 0 ? std::max<long>(position, static_cast<long>(f.digits.size()) - 1)
                                                : position;
                // "0" on 1234 gives position 0 and highest 3, so all four digits appear at the one
                // placeholder. "00" on 5, padded to "05", prints '0' and then '5'.
                emitDigits(out, f, position, highest);
                ++index;
                integerShown = true;
                break;
            }
        }
    }
    return out;
}

// Skips quoted text and escaped characters; an unterminated quote ends the scan with false.
bool hasDigitPlaceholder(const std::string& fmt) {
    for (size_t i = 0; i < fmt.size(); ++i) {
        const char c = fmt[i];
        if (c == '"') {
            const size_t end = fmt.find('"', i + 1);
            if (end == std::string::npos) return false;
            i = end;
        } else if (c == '\\') {
            ++i;
        } else if (c == '0' || c == '#') {
            return true;
        }
    }
    return false;
}

// Looks for date letters in either case outside quotes and escapes. "t" counts only as part of
// "ttttt", and "a" only as part of an AM/PM marker.
bool hasDateLetters(const std::string& fmt) {
    for (size_t i = 0; i < fmt.size(); ++i) {
        const char c = lowerAscii(fmt[i]);
        if (c == '"') {
            const size_t end = fmt.find('"', i + 1);
            if (end == std::string::npos) return false;
            i = end;
        } else if (c == '\\') {
            ++i;
        } else if (std::strchr("dmyhnswqc", c) != nullptr || startsWithNoCase(fmt, i, "ttttt") ||
                   startsWithNoCase(fmt, i, "am/pm") || startsWithNoCase(fmt, i, "a/p") ||
                   startsWithNoCase(fmt, i, "ampm")) {
            return true;
        }
    }
    return false;
}

// Picks the section for the sign of the number and renders it; magnitude and sign apart so
// that integers keep every digit.
std::string formatMagnitude(const Decimal& magnitude, bool negative, const std::string& fmt,
                            const std::string& general) {
    // A pattern holds up to four sections: positive and default, negative, zero, and null. The
    // null section is read only by formatAsNumber.
    const std::vector<std::string> sections = splitSections(fmt);
    const std::string* chosen = &sections[0];
    bool autoMinus = true;
    // The zero section applies only to an exact zero before rounding, so a value that merely
    // rounds to zero stays in the first or negative section. A chosen negative or zero section
    // writes its own sign, so the automatic minus is switched off.
    if (magnitude.isZero() && sections.size() >= 3 && !sections[2].empty()) {
        chosen = &sections[2];
        autoMinus = false;
    } else if (negative && sections.size() >= 2 && !sections[1].empty()) {
        chosen = &sections[1];
        autoMinus = false;
    }
    // An empty chosen section, such as the first section of ";x" for a positive number, falls back
    // to the general text.
    if (chosen->empty()) return general;
    return renderSection(compileSection(*chosen), magnitude, negative, autoMinus);
}

std::string generalNumberText(double d) {
    if (d == 0) return "0";
    char buf[64];
    // General form with 15 significant digits chooses fixed or exponent notation by itself. The
    // exponent letter is then upper-cased, so 1e20 prints as "1E+20".
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 15);
    std::string s(buf, res.ptr);
    for (char& c : s)
        if (c == 'e') c = 'E';
    return s;
}

// ---------------------------------------------------------------------------------------
// Date patterns.

struct DateToken {
    enum Kind { Literal, Letters, AmPm } kind = Literal;
    std::string text;  // Literal: the text; Letters: the token in lower case; AmPm: as written
};

std::vector<DateToken> compileDatePattern(const std::string& fmt) {
    std::vector<DateToken> tokens;
    auto literal = [&](const std::string& text) {
        if (!tokens.empty() && tokens.back().kind == DateToken::Literal)
            tokens.back().text += text;
        else
            tokens.push_back({DateToken::Literal, text});
    };
    // The longest token of each letter, longest first.
    static const std::vector<std::string> kLetterTokens = {
        "dddddd", "ddddd", "dddd", "ddd", "dd", "d", "mmmm", "mmm", "mm", "m", "yyyy", "yy", "y",
        "ww",     "w",     "q",    "hh",  "h",  "nn", "n",   "ss",   "s",  "ttttt", "c"};
    size_t i = 0;
    while (i < fmt.size()) {
        const char c = fmt[i];
        if (c == '"') {
            const size_t end = fmt.find('"', i + 1);
            literal(fmt.substr(i + 1, (end == std::string::npos ? fmt.size() : end) - i - 1));
            i = end == std::string::npos ? fmt.size() : end + 1;
            continue;
        }
        if (c == '\\') {
            if (i + 1 < fmt.size()) literal(std::string(1, fmt[i + 1]));
            // i moves past the escaped character; for a lone trailing backslash it moves past the
            // end, and the loop stops.
            i += 2;
            continue;
        }
        bool matched = false;
        // AM/PM markers are tried before the letter tokens and keep their written case in the
        // token.
        for (const char* marker : {"am/pm", "ampm", "a/p"}) {
            if (startsWithNoCase(fmt, i, marker)) {
                const size_t n = std::strlen(marker);
                tokens.push_back({DateToken::AmPm, fmt.substr(i, n)});
                i += n;
                matched = true;
                break;
            }
        }
        if (matched) continue;
        // kLetterTokens lists longer runs first, so "dddd" is one token rather than four "d"s, and
        // "mmm" is not read as "mm" plus "m".
        for (const auto& token : kLetterTokens) {
            if (startsWithNoCase(fmt, i, token.c_str())) {
                tokens.push_back({DateToken::Letters, token});
                i += token.size();
                matched = true;
                break;
            }
        }
        if (matched) continue;
        literal(std::string(1, c));
        ++i;
    }
    return tokens;
}

std::string shortDate(const CivilTime& c) {
    // Month/day/year without padding, for example "4/17/1997".
    return std::to_string(c.month) + "/" + std::to_string(c.day) + "/" + std::to_string(c.year);
}

std::string longTime(const CivilTime& c) {
    // Hours 0 and 12 both show as 12.
    const int h12 = c.hour % 12 == 0 ? 12 : c.hour % 12;
    return std::to_string(h12) + ":" + twoDigits(c.minute) + ":" + twoDigits(c.second) +
           (c.hour < 12 ? " AM" : " PM");
}

std::string generalDateText(orvasta::DateTime t) {
    const CivilTime c = toCivil(t);
    // A value on the zero date is a time without a date and shows only the time; a date at
    // midnight shows only the date.
    const bool timeOnly = dayNumber(t) == kZeroDateDays;
    if (timeOnly) return longTime(c);
    std::string s = shortDate(c);
    if (secondsOfDay(t) != 0) s += " " + longTime(c);
    return s;
}

// ---------------------------------------------------------------------------------------
// Named formats.

struct NamedFormat {
    const char* name;
    const char* pattern;  // nullptr: handled apart
};

// Matched against the whole pattern in lower case. An entry with a pattern is formatted as if the
// caller had written that pattern; nullptr entries are handled one by one in vbFormat.
const NamedFormat kNamedFormats[] = {
    {"general number", nullptr},
    {"currency", "$#,##0.00;($#,##0.00)"},
    {"fixed", "0.00"},
    {"standard", "#,##0.00"},
    {"percent", "0.00%"},
    {"scientific", "0.00E+00"},
    {"yes/no", nullptr},
    {"true/false", nullptr},
    {"on/off", nullptr},
    {"general date", nullptr},
    {"long date", "dddd, mmmm d, yyyy"},
    {"medium date", "dd-mmm-yy"},
    {"short date", "m/d/yyyy"},
    {"long time", "h:nn:ss AM/PM"},
    {"medium time", "hh:nn AM/PM"},
    {"short time", "hh:nn"},
};

bool isDateKind(const Value& v) {
    return v.isDate();
}

// A value as a number for number patterns: text that does not read as one stays text.
std::optional<double> numberForPattern(const Value& v) {
    return valueToNumber(v);
}

std::string formatAsNumber(const Value& v, const std::string& fmt) {
    if (v.isNull()) {
        const auto sections = splitSections(fmt);
        // A Null value uses the fourth section when there is one, rendered as zero with no minus;
        // otherwise it prints nothing.
        if (sections.size() >= 4) return renderSection(compileSection(sections[3]), Decimal{}, false, false);
        return {};
    }
    if (v.isEmpty()) return {};
    // Integers and booleans take the integer overload, so every digit is kept; True counts as -1.
    if (v.isInteger()) return vbFormatNumber(v.integer(), fmt);
    if (v.isBoolean()) return vbFormatNumber(static_cast<std::int64_t>(v.boolean() ? -1 : 0), fmt);
    const auto number = numberForPattern(v);
    // Text that does not read as a number comes back unchanged.
    if (!number) return valueToText(v);
    return vbFormatNumber(*number, fmt);
}

std::string formatAsDate(const Value& v, const std::string& fmt, int firstDayOfWeek) {
    if (v.isNull() || v.isEmpty()) return {};
    std::optional<orvasta::DateTime> date;
    if (v.isText()) {
        // Text is read as a date first and only then as a serial number, while other kinds convert
        // through valueToDate. Anything that yields no date prints as its text.
        date = parseDate(v.text());
        if (!date) {
            if (auto n = valueToNumber(v)) date = fromSerial(*n);
        }
    } else {
        date = valueToDate(v);
    }
    if (!date) return valueToText(v);
    return vbFormatDate(*date, fmt, firstDayOfWeek);
}

int sign(long double x) {
    return x < 0 ? -1 : (x > 0 ? 1 : 0);
}

}  // namespace

std::string vbFormatNumber(double number, const std::string& fmt) {
    if (!std::isfinite(number)) return generalNumberText(number);
    if (fmt.empty()) return generalNumberText(number);
    // Magnitude and sign are passed separately, and the general text is the fallback for an empty
    // chosen section.
    return formatMagnitude(decimalOf(std::fabs(number)), number < 0, fmt, generalNumberText(number));
}

std::string vbFormatNumber(std::int64_t number, const std::string& fmt) {
    if (fmt.empty()) return std::to_string(number);
    // -(number + 1) + 1 avoids negating the most negative int64, which has no positive
    // counterpart. -9223372036854775808 becomes 9223372036854775807, then 1 is added in unsigned
    // arithmetic.
    const std::uint64_t magnitude =
        number < 0 ? static_cast<std::uint64_t>(-(number + 1)) + 1 : static_cast<std::uint64_t>(number);
    return formatMagnitude(decimalOf(magnitude), number < 0, fmt, std::to_string(number));
}

std::string vbFormatDate(orvasta::DateTime t, const std::string& fmt, int firstDayOfWeek) {
    // Normalized up front, so a bad first day throws even when the pattern has no week letters.
    const int firstDay = normalizeFirstDay(firstDayOfWeek);
    const std::vector<DateToken> tokens = compileDatePattern(fmt);
    // One AM/PM marker anywhere in the pattern switches every h and hh to the 12-hour clock.
    bool twelveHour = false;
    for (const auto& tok : tokens)
        if (tok.kind == DateToken::AmPm) twelveHour = true;

    const CivilTime c = toCivil(t);
    const int hour = twelveHour ? (c.hour % 12 == 0 ? 12 : c.hour % 12) : c.hour;
    std::string out;
    bool afterHour = false;  // the last token that was not literal text was h or hh
    for (const auto& tok : tokens) {
        if (tok.kind == DateToken::Literal) {
            out += tok.text;
            continue;
        }
        if (tok.kind == DateToken::AmPm) {
            const std::string lower = lowerText(tok.text);
            // "ampm" prints "AM" or "PM". "am/pm" and "a/p" print the part before or after the
            // slash as written, so the pattern's case decides the output's case.
            if (lower == "ampm") {
                out += c.hour < 12 ? "AM" : "PM";
            } else if (lower == "am/pm") {
                out += c.hour < 12 ? tok.text.substr(0, 2) : tok.text.substr(3, 2);
            } else {
                out += c.hour < 12 ? tok.text.substr(0, 1) : tok.text.substr(2, 1);
            }
            afterHour = false;
            continue;
        }
        const std::string& k = tok.text;
        // "m" and "mm" mean minutes directly after "h" or "hh", with only literal text between,
        // and months elsewhere, so "h:mm" shows minutes. "yy" keeps the last two digits of the
        // year in 0..99. "w" and "ww" use the normalized first day.
        if (k == "d") out += std::to_string(c.day);
        else if (k == "dd") out += twoDigits(c.day);
        else if (k == "ddd") out += weekdayName(weekday(t), true);
        else if (k == "dddd") out += weekdayName(weekday(t));
        else if (k == "ddddd") out += shortDate(c);
        else if (k == "dddddd") out += weekdayName(weekday(t)) + ", " + monthName(c.month) + " " +
                                       std::to_string(c.day) + ", " + std::to_string(c.year);
        else if (k == "m") out += std::to_string(afterHour ? c.minute : c.month);
        else if (k == "mm") out += twoDigits(afterHour ? c.minute : c.month);
        else if (k == "mmm") out += monthName(c.month, true);
        else if (k == "mmmm") out += monthName(c.month);
        else if (k == "y") out += std::to_string(dayOfYear(t));
        else if (k == "yy") out += twoDigits(((c.year % 100) + 100) % 100);
        else if (k == "yyyy") out += std::to_string(c.year);
        else if (k == "q") out += std::to_string((c.month - 1) / 3 + 1);
        else if (k == "w") out += std::to_string(weekdayFrom(t, firstDay));
        else if (k == "ww") out += std::to_string(weekOfYear(t, firstDay));
        else if (k == "h") out += std::to_string(hour);
        else if (k == "hh") out += twoDigits(hour);
        else if (k == "n") out += std::to_string(c.minute);
        else if (k == "nn") out += twoDigits(c.minute);
        else if (k == "s") out += std::to_string(c.second);
        else if (k == "ss") out += twoDigits(c.second);
        else if (k == "ttttt") out += longTime(c);
        else if (k == "c") out += generalDateText(t);
        // Set after every letter token, so any other letter token between h and m makes m a month
        // again.
        afterHour = k == "h" || k == "hh";
    }
    return out;
}

std::string vbFormat(const Value& v, const std::string& fmt, int firstDayOfWeek) {
    // An empty pattern gives the plain text of the value.
    if (fmt.empty()) return valueToText(v);

    const std::string name = lowerText(fmt);
    for (const auto& named : kNamedFormats) {
        if (name != named.name) continue;
        // Entries with a pattern recurse with it, and the pattern then takes the classification
        // path below.
        if (named.pattern != nullptr) return vbFormat(v, named.pattern, firstDayOfWeek);
        if (v.isNull() || v.isEmpty()) return {};
        if (name == "general date") {
            if (v.isText()) {
                auto d = parseDate(v.text());
                // For general date, text is parsed as a date and returned as it stands when it is
                // not one; other kinds convert through valueToDate.
                return d ? generalDateText(*d) : v.text();
            }
            auto d = valueToDate(v);
            return d ? generalDateText(*d) : valueToText(v);
        }
        if (name == "general number") {
            // General number shows a date as its serial number and a boolean as -1 or 0.
            if (v.isDate()) return generalNumberText(toSerial(v.date()));
            if (v.isBoolean()) return v.boolean() ? "-1" : "0";
            if (v.isText()) {
                auto n = valueToNumber(v);
                return n ? generalNumberText(*n) : v.text();
            }
            return valueToText(v);
        }
        // Yes/No, True/False and On/Off test the value as a number, with any non-zero counting as
        // yes. Text that is not a number is returned unchanged.
        auto n = valueToNumber(v);
        if (!n) return valueToText(v);
        const bool yes = *n != 0;
        if (name == "yes/no") return yes ? "Yes" : "No";
        if (name == "true/false") return yes ? "True" : "False";
        return yes ? "On" : "Off";
    }

    // A digit placeholder makes a number pattern. Failing that, date letters or a date value make
    // a date pattern. Anything else, such as "%" or plain text, renders as a number pattern made
    // of literal text.
    if (hasDigitPlaceholder(fmt)) return formatAsNumber(v, fmt);
    if (hasDateLetters(fmt) || isDateKind(v)) return formatAsDate(v, fmt, firstDayOfWeek);
    return formatAsNumber(v, fmt);
}

std::string valueToText(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Empty:
        case Value::Kind::Null:
            return {};
        case Value::Kind::Text:
            return v.text();
        case Value::Kind::Integer:
            return std::to_string(v.integer());
        case Value::Kind::Double:
            return generalNumberText(v.real());
        case Value::Kind::Boolean:
            // Booleans print as words here, while number conversions give -1 and 0.
            return v.boolean() ? "True" : "False";
        case Value::Kind::Date:
            return generalDateText(v.date());
    }
    return {};
}

std::optional<double> valueToNumber(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Empty:
            // Empty counts as 0, but Null has no number.
            return 0.0;
        case Value::Kind::Null:
            return std::nullopt;
        case Value::Kind::Integer:
            return static_cast<double>(v.integer());
        case Value::Kind::Double:
            return v.real();
        case Value::Kind::Boolean:
            return v.boolean() ? -1.0 : 0.0;
        case Value::Kind::Date:
            return toSerial(v.date());
        case Value::Kind::Text:
            break;
    }
    const std::string& s = v.text();
    // Only spaces and tabs are trimmed, and blank text is no number.
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return std::nullopt;
    size_t e = s.find_last_not_of(" \t") + 1;

    std::string clean;
    size_t i = b;
    // A plus sign is dropped because from_chars does not accept one.
    if (s[i] == '+' || s[i] == '-') {
        if (s[i] == '-') clean += '-';
        ++i;
    }
    // Integer digits, commas allowed only between groups of three.
    size_t groupLen = 0;
    bool sawComma = false, anyDigit = false;
    for (; i < e && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == ','); ++i) {
        if (s[i] == ',') {
            // groupLen counts digits since the last comma. The first group may hold 1 to 3 digits
            // and each later one exactly 3, so "1,234" passes while "12,34", "1234,567" and ",123"
            // fail. The check after the loop catches a short last group such as "1,23".
            if (groupLen == 0 || (sawComma && groupLen != 3) || (!sawComma && groupLen > 3)) return std::nullopt;
            sawComma = true;
            groupLen = 0;
            continue;
        }
        clean += s[i];
        ++groupLen;
        anyDigit = true;
    }
    if (sawComma && groupLen != 3) return std::nullopt;
    // The point may have digits on one side only: "5." and ".5" pass, while "." fails at the
    // anyDigit check.
    if (i < e && s[i] == '.') {
        clean += '.';
        for (++i; i < e && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
            clean += s[i];
            anyDigit = true;
        }
    }
    if (!anyDigit) return std::nullopt;
    if (i < e && (s[i] == 'e' || s[i] == 'E')) {
        clean += 'e';
        ++i;
        if (i < e && (s[i] == '+' || s[i] == '-')) clean += s[i++];
        bool expDigit = false;
        for (; i < e && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
            clean += s[i];
            expDigit = true;
        }
        // An exponent must have digits, and anything left after the number rejects the text.
        if (!expDigit) return std::nullopt;
    }
    if (i != e) return std::nullopt;

    double result = 0;
    // from_chars ignores the locale, and a value outside the range of double is reported as an
    // error, which gives no number.
    auto res = std::from_chars(clean.data(), clean.data() + clean.size(), result);
    if (res.ec != std::errc() || res.ptr != clean.data() + clean.size()) return std::nullopt;
    return result;
}

std::optional<orvasta::DateTime> valueToDate(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Empty:
            // Empty is the zero date and numbers are serial days, so True (-1) is 1899-12-29.
            // Serials outside fromSerial's range give nothing.
            return kZeroDate;
        case Value::Kind::Null:
            return std::nullopt;
        case Value::Kind::Text:
            return parseDate(v.text());
        case Value::Kind::Date:
            return v.date();
        case Value::Kind::Integer:
            return fromSerial(static_cast<double>(v.integer()));
        case Value::Kind::Double:
            return fromSerial(v.real());
        case Value::Kind::Boolean:
            return fromSerial(v.boolean() ? -1.0 : 0.0);
    }
    return std::nullopt;
}

int compareValues(const Value& a, const Value& b, TextCompare mode) {
    // Null sorts below everything and equals only Null.
    if (a.isNull() || b.isNull()) return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    // Empty compares as "" against text and as 0 against numbers.
    const bool aText = a.isText() || (a.isEmpty() && b.isText());
    const bool bText = b.isText() || (b.isEmpty() && a.isText());
    if (aText && bText) {
        const std::string empty;
        const std::string& x = a.isText() ? a.text() : empty;
        const std::string& y = b.isText() ? b.text() : empty;
        // Ignoring case folds only ASCII letters and compares bytes as unsigned; a shorter text
        // that is a prefix of the other sorts first.
        if (mode == TextCompare::IgnoreCase) {
            const size_t n = std::min(x.size(), y.size());
            for (size_t i = 0; i < n; ++i) {
                const auto cx = static_cast<unsigned char>(lowerAscii(x[i]));
                const auto cy = static_cast<unsigned char>(lowerAscii(y[i]));
                if (cx != cy) return cx < cy ? -1 : 1;
            }
            return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
        }
        const int r = x.compare(y);
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    // Text against a number: the text is the greater.
    if (aText != bText) return aText ? 1 : -1;

    // Both number-like. Whole numbers compare exactly; anything else as long double.
    auto whole = [](const Value& v, std::int64_t& out) {
        if (v.isInteger()) out = v.integer();
        else if (v.isBoolean()) out = v.boolean() ? -1 : 0;
        else if (v.isEmpty()) out = 0;
        else return false;
        return true;
    };
    std::int64_t x = 0, y = 0;
    // Integers, booleans and Empty compare exactly as int64, which keeps apart large integers that
    // a double would merge.
    if (whole(a, x) && whole(b, y)) return x < y ? -1 : (x > y ? 1 : 0);
    auto real = [&](const Value& v) -> long double {
        std::int64_t w = 0;
        if (whole(v, w)) return static_cast<long double>(w);
        if (v.isDouble()) return v.real();
        // By elimination the remaining kind is a date, compared by its serial number.
        return toSerial(v.date());
    };
    // NaN (never stored, but computable) sits below every other number and equals itself,
    // so that sorts keep a strict order.
    const long double ra = real(a), rb = real(b);
    if (std::isnan(ra) || std::isnan(rb)) return std::isnan(ra) == std::isnan(rb) ? 0 : (std::isnan(ra) ? -1 : 1);
    return sign(ra - rb);
}

}  // namespace sestral
