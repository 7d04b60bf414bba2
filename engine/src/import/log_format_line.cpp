/*
 * Reads web-server access-log lines by a log format written with Apache's %-directives or nginx's
 * $variables. compile takes either a whole configuration directive or the format text alone,
 * decides whose syntax it is, and splits it into a head literal and a list of steps, each a field
 * with the literal that follows it. assignFields then turns repeated claims on a field into skips
 * and refuses formats that cannot be read. read matches a line against the head and steps, storing
 * each field into a LogRequest or into LineParts; only after the whole line does it set the date,
 * the request and the forwarded address. Any misfit is thrown as LogLineError through reject, and
 * parse runs read inside ParseLineWith.
 */
#include "import/log_format_line.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "datetime.h"
#include "import/log_parser.h"
#include "model/log_text.h"
#include "text_helpers.h"

namespace orvasta {

namespace {

constexpr const char* kTextDiffers = "text between fields differs from the format";
constexpr const char* kEndsEarly = "line ends before the format does";
constexpr const char* kEndDiffers = "line does not end as the format does";
constexpr const char* kUnreadableDate = "unreadable date";
constexpr const char* kAddressWithBlank = "address holds a blank: the line does not fit the format";
constexpr const char* kStatusNotNumber = "status is not a number: the line does not fit the format";
constexpr const char* kSizeNotNumber = "size is not a number: the line does not fit the format";

constexpr std::size_t npos = std::string_view::npos;

// read and every helper it calls report a line that does not fit by throwing from here, so no
// partial result is returned.
[[noreturn]] void reject(const char* reason) {
    throw LogLineError(0, reason);
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimAll(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether the text begins with the word (any case) and a blank.
bool startsWithWord(std::string_view text, std::string_view word) {
    // The size must exceed the word's so that a blank can follow it; "LogFormat" alone, or
    // "LogFormatX", is not taken as the directive.
    return text.size() > word.size() && sestral::equalsNoCase(text.substr(0, word.size()), word) &&
           isBlank(text[word.size()]);
}

// A backslash escape inside a quoted configuration word or a bare format: the quote, a
// backslash, \t, \n and \r stand for themselves; any other backslash stays as written.
std::size_t unescapeConfigChar(std::string_view text, std::size_t at, std::string& out) {
    if (at + 1 < text.size()) {
        switch (text[at + 1]) {
        case '"':
        case '\'':
        case '\\': out += text[at + 1]; return at + 2;
        case 't': out += '\t'; return at + 2;
        case 'n': out += '\n'; return at + 2;
        case 'r': out += '\r'; return at + 2;
        default: break;
        }
    }
    // An unknown escape or a backslash at the very end keeps the backslash, and the next character
    // is then copied on its own, so "\d" stays "\d".
    out += '\\';
    return at + 1;
}

// Undoes unescapeConfigChar's escapes across a whole text; compile uses it for a bare Apache
// format that still carries the escapes of its quotes.
std::string unescapeConfig(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] == '\\')
            at = unescapeConfigChar(text, at, out);
        else
            out += text[at++];
    }
    return out;
}

// The words of a configuration directive up to its ";" or its end: quoted words (single or
// double quotes, with backslash escapes) and bare ones. False when a quote is not closed.
bool configWords(std::string_view text, std::vector<std::string>& words) {
    std::size_t at = 0;
    while (true) {
        while (at < text.size() && isBlank(text[at])) ++at;
        // A ";" outside quotes ends the directive, so any text after it is never read.
        if (at >= text.size() || text[at] == ';') return true;
        std::string word;
        const char quote = text[at];
        if (quote == '"' || quote == '\'') {
            ++at;
            while (at < text.size() && text[at] != quote) {
                if (text[at] == '\\')
                    at = unescapeConfigChar(text, at, word);
                else
                    word += text[at++];
            }
            if (at >= text.size()) return false;
            ++at;
        } else {
            while (at < text.size() && !isBlank(text[at]) && text[at] != ';') word += text[at++];
        }
        words.push_back(std::move(word));
    }
}

// Whether the whole text is one quoted word.
bool isOneQuotedWord(std::string_view text) {
    if (text.size() < 2 || (text.front() != '"' && text.front() != '\'')) return false;
    for (std::size_t at = 1; at < text.size();) {
        if (text[at] == '\\') {
            // An escape pair is stepped over whole, so an escaped quote does not end the word.
            at += 2;
        } else {
            // The first unescaped matching quote must be the last character, so "\"a\" \"b\"" is
            // two words and gives false.
            if (text[at] == text.front()) return at + 1 == text.size();
            ++at;
        }
    }
    return false;
}

// nginx's default escaping of a quote and a backslash (\x22, \x5C) undone; every other \xHH
// stays as written.
std::string unescapeHex(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        // All four characters of \xHH must lie inside the text; at moves three here and one more
        // by the loop.
        if (text[at] == '\\' && at + 3 < text.size() && text[at + 1] == 'x') {
            const std::string_view code = text.substr(at + 2, 2);
            if (code == "22") {
                out += '"';
                at += 3;
                continue;
            }
            if (code == "5C" || code == "5c") {
                out += '\\';
                at += 3;
                continue;
            }
        }
        out += text[at];
    }
    return out;
}

// Reads exactly count decimal digits from at; out keeps its value when the text is too short or
// holds a non-digit.
bool readDigits(std::string_view text, std::size_t at, std::size_t count, int& out) {
    if (at + count > text.size()) return false;
    int v = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
    }
    out = v;
    return true;
}

// "10/Oct/2000:13:55:36 -0700", with or without its brackets: the zone is read over, as the
// common layout reads it.
DateTime readLocalTime(std::string_view value) {
    value = trimBlanks(value);
    if (!value.empty() && value.front() == '[') value.remove_prefix(1);
    // Cutting at the first blank drops the zone: "[10/Oct/2000:13:55:36 -0700]" becomes
    // "10/Oct/2000:13:55:36", which is split at its first colon into "10/Oct/2000" and "13:55:36".
    value = value.substr(0, value.find(' '));
    if (!value.empty() && value.back() == ']') value.remove_suffix(1);
    const std::size_t colon = value.find(':');
    if (colon == npos) reject(kUnreadableDate);
    return ParseLogDate(value.substr(0, colon), value.substr(colon + 1));
}

// The latest time an epoch value may name; readEpochTime refuses any count of seconds past it. It
// is made once, on first use.
DateTime latestTime() {
    static const DateTime latest = sestral::makeDateTime(9999, 12, 31, 23, 59, 59);
    return latest;
}

// "2000-10-10T13:55:36-07:00" (a fraction of a second read over; "Z", "+hh:mm", "+hhmm" or no
// zone at all, which is UTC) as UTC.
DateTime readIsoTime(std::string_view value) {
    value = trimBlanks(value);
    sestral::CivilTime t;
    // The layout is fixed at 19 characters, with digits at 0–3, 5–6, 8–9, 11–12, 14–15 and 17–18.
    // A blank may stand for the T, and the civil date and time must be valid.
    if (value.size() < 19 || !readDigits(value, 0, 4, t.year) || value[4] != '-' || !readDigits(value, 5, 2, t.month) ||
        value[7] != '-' || !readDigits(value, 8, 2, t.day) || (value[10] != 'T' && value[10] != ' ') ||
        !readDigits(value, 11, 2, t.hour) || value[13] != ':' || !readDigits(value, 14, 2, t.minute) ||
        value[16] != ':' || !readDigits(value, 17, 2, t.second) || !sestral::isValidCivil(t))
        reject(kUnreadableDate);
    std::string_view zone = value.substr(19);
    if (!zone.empty() && zone.front() == '.') {
        zone.remove_prefix(1);
        while (!zone.empty() && zone.front() >= '0' && zone.front() <= '9') zone.remove_prefix(1);
    }
    std::int64_t offset = 0;
    if (zone == "Z" || zone.empty()) {
    } else if (zone.front() == '+' || zone.front() == '-') {
        int hours = 0, minutes = 0;
        // "+07:00" is six characters with its colon at 3, so minutes are read from 4; "+0700" is
        // five, with minutes from 3; any other length is refused.
        const bool colon = zone.size() == 6 && zone[3] == ':';
        if (!(zone.size() == 5 || colon) || !readDigits(zone, 1, 2, hours) ||
            !readDigits(zone, colon ? 4 : 3, 2, minutes))
            reject(kUnreadableDate);
        offset = (hours * 60 + minutes) * 60;
        if (zone.front() == '-') offset = -offset;
    } else {
        reject(kUnreadableDate);
    }
    // The offset is subtracted to reach UTC: for "13:55:36-07:00" the offset is -25200 seconds,
    // giving 20:55:36.
    return DateTime{sestral::makeDateTime(t).seconds - offset};
}

// "971211336.123": seconds since 1970 in UTC, the fraction read over.
DateTime readEpochTime(std::string_view value) {
    value = trimBlanks(value);
    std::size_t digits = 0;
    std::int64_t seconds = 0;
    // At most 12 digits are read, which keeps seconds far inside int64; a 13th digit then fails
    // the check below, as it is not a ".".
    while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9' && digits < 12)
        seconds = seconds * 10 + (value[digits++] - '0');
    if (digits == 0 || (digits < value.size() && value[digits] != '.') || seconds > latestTime().seconds)
        reject(kUnreadableDate);
    return DateTime{seconds};
}

// The first entry of an X-Forwarded-For list when it is an IPv4 or IPv6 address.
std::optional<std::string_view> forwardedAddress(std::string_view value) {
    // Only the text before the first comma is tried, so a list of several addresses gives its
    // first entry.
    value = trimBlanks(value.substr(0, value.find(',')));
    char text[INET6_ADDRSTRLEN];
    // inet_pton needs a NUL-ended copy; a value as long as INET6_ADDRSTRLEN or longer is refused
    // before copying.
    if (value.empty() || value.size() >= sizeof text) return std::nullopt;
    std::memcpy(text, value.data(), value.size());
    text[value.size()] = '\0';
    unsigned char address[sizeof(struct in6_addr)];
    // The view returned points into the line's text, not into the local buffer.
    if (inet_pton(AF_INET, text, address) == 1 || inet_pton(AF_INET6, text, address) == 1) return value;
    return std::nullopt;
}

}  // namespace

// One compiled directive: the field it feeds, how its end is found in a line, and the number its
// value is divided by to give seconds, which only Delay directives set to other than 1.
struct LogFormatLine::Directive {
    Field field = Field::Skip;
    Span span = Span::Plain;
    double divisor = 1;
};

// What a line gives that is put together once the whole line is read.
struct LogFormatLine::LineParts {
    // Which of the three time forms held the time; if it stays Skip, read rejects the line.
    Field timeField = Field::Skip;
    std::string_view time, request, method, path, query, forwarded;
    // Set when a whole request line was read; method, path and query are then not used.
    bool requestLine = false;
};

// Reads one Apache directive from its "%" and leaves at just past it. Unknown letters, headers and
// units give a Skip directive, whose text is read over and not stored. error is set only for a "{"
// without its "}" or a format that ends inside the directive.
LogFormatLine::Directive LogFormatLine::apacheDirective(std::string_view text, std::size_t& at, std::string& error) {
    struct Letter {
        char letter;
        Field field;
        Span span;
    };
    static constexpr Letter kLetters[] = {
        {'h', Field::Address, Span::Plain},  {'a', Field::Address, Span::Plain},
        {'l', Field::Identity, Span::Plain}, {'u', Field::User, Span::Plain},
        {'t', Field::TimeLocal, Span::Bracketed}, {'r', Field::Request, Span::Plain},
        {'s', Field::Status, Span::Plain},   {'b', Field::Bytes, Span::Plain},
        {'B', Field::Bytes, Span::Plain},    {'O', Field::Bytes, Span::Plain},
        {'v', Field::Domain, Span::Host},    {'V', Field::Domain, Span::Host},
        {'U', Field::Path, Span::Path},      {'q', Field::Query, Span::Plain},
        {'m', Field::Method, Span::Plain},   {'H', Field::Protocol, Span::Plain},
    };
    struct Header {
        std::string_view name;
        Field field;
    };
    static constexpr Header kHeaders[] = {
        {"Referer", Field::Referrer},
        {"User-Agent", Field::Agent},
        {"Cookie", Field::Cookie},
        {"X-Forwarded-For", Field::Forwarded},
    };
    struct Unit {
        std::string_view name;
        double perSecond;
    };
    static constexpr Unit kUnits[] = {{"", 1}, {"s", 1}, {"ms", 1e3}, {"us", 1e6}};

    ++at;  // the %
    // Status conditions ("!200,304") and the < and > of a redirected request are read over.
    std::string_view argument;
    bool hasArgument = false;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '!' || c == ',' || c == '<' || c == '>' || (c >= '0' && c <= '9')) {
            ++at;
        } else if (c == '{') {
            const std::size_t close = text.find('}', at);
            if (close == npos) {
                error = "The log format has a { without its }.";
                return {};
            }
            // The braced argument, e.g. "Referer" in %{Referer}i or "ms" in %{ms}T.
            argument = text.substr(at + 1, close - at - 1);
            hasArgument = true;
            at = close + 1;
        } else {
            break;
        }
    }
    if (at >= text.size()) {
        error = "The log format ends inside a directive.";
        return {};
    }
    const char letter = text[at++];
    if (letter == '^') {  // %{...}^ti, %{...}^to: trailers
        at = std::min(at + 2, text.size());
        return {};
    }
    if (letter == 'i') {
        for (const Header& h : kHeaders)
            if (sestral::equalsNoCase(argument, h.name)) return {h.field, Span::Plain, 1};
        return {};
    }
    // %D is written in microseconds, so dividing by 1e6 gives seconds.
    if (letter == 'D') return {Field::Delay, Span::Plain, 1e6};
    if (letter == 'T') {
        // %T alone and %{s}T are seconds, %{ms}T milliseconds and %{us}T microseconds.
        for (const Unit& u : kUnits)
            if (argument == u.name) return {Field::Delay, Span::Plain, u.perSecond};
        return {};
    }
    if (letter == 't' && hasArgument) return {};  // a time of a form of its own
    for (const Letter& l : kLetters)
        if (l.letter == letter) return {l.field, l.span, 1};
    return {};
}

LogFormatLine::Directive LogFormatLine::nginxVariable(std::string_view text, std::size_t& at) {
    struct Variable {
        std::string_view name;
        Field field;
        Span span;
    };
    static constexpr Variable kVariables[] = {
        {"remote_addr", Field::Address, Span::Plain},
        {"remote_user", Field::User, Span::Plain},
        {"time_local", Field::TimeLocal, Span::Zoned},
        {"time_iso8601", Field::TimeIso, Span::Plain},
        {"msec", Field::TimeEpoch, Span::Plain},
        {"request", Field::Request, Span::Plain},
        {"status", Field::Status, Span::Plain},
        {"body_bytes_sent", Field::Bytes, Span::Plain},
        {"bytes_sent", Field::Bytes, Span::Plain},
        {"http_referer", Field::Referrer, Span::Plain},
        {"http_user_agent", Field::Agent, Span::Plain},
        {"http_cookie", Field::Cookie, Span::Plain},
        {"http_x_forwarded_for", Field::Forwarded, Span::Plain},
        {"host", Field::Domain, Span::Host},
        {"server_name", Field::Domain, Span::Host},
        {"request_time", Field::Delay, Span::Plain},
        {"request_method", Field::Method, Span::Plain},
        {"request_uri", Field::PathAndQuery, Span::Plain},
        {"uri", Field::Path, Span::Path},
        {"document_uri", Field::Path, Span::Path},
        {"args", Field::Query, Span::Plain},
        {"query_string", Field::Query, Span::Plain},
        {"is_args", Field::Skip, Span::QuestionMark},
        {"server_protocol", Field::Protocol, Span::Plain},
    };
    ++at;  // the $
    std::string_view name;
    // compile sends only a "$" followed by a name character, or by a "{" with a "}" later in the
    // format, so text[at] exists and close is found.
    if (text[at] == '{') {
        const std::size_t close = text.find('}', at);
        name = text.substr(at + 1, close - at - 1);
        at = close + 1;
    } else {
        const std::size_t start = at;
        while (at < text.size() && isNameChar(text[at])) ++at;
        name = text.substr(start, at - start);
    }
    // Names match in any case; an unknown variable gives a Skip directive.
    for (const Variable& v : kVariables)
        if (sestral::equalsNoCase(name, v.name)) return {v.field, v.span, 1};
    return {};
}

std::optional<LogFormatLine> LogFormatLine::compile(std::string_view text, std::string& error) {
    error.clear();
    // What the text holds: the format, whose it is when the text says so, and nginx's escaping.
    std::string format;
    std::optional<bool> nginx;
    // nginx's own default when no escape= is written.
    std::string escape = "default";
    bool bare = false;  // not inside the quotes of the configuration
    text = trimAll(text);
    if (startsWithWord(text, "LogFormat") || startsWithWord(text, "log_format")) {
        nginx = startsWithWord(text, "log_format");
        std::vector<std::string> words;
        // startsWithWord ensured a blank follows the keyword, so the search finds one.
        // log_format's words are its name, an optional escape=, and format strings joined with
        // nothing between; LogFormat's first word is the format.
        if (!configWords(text.substr(text.find_first_of(" \t\r\n")), words)) {
            error = "The log format has a quote that is not closed.";
            return std::nullopt;
        }
        std::size_t w = 0;
        if (*nginx) {
            ++w;  // the format's name
            if (w < words.size() && words[w].rfind("escape=", 0) == 0) escape = words[w++].substr(7);
            for (; w < words.size(); ++w) format += words[w];
        } else if (!words.empty()) {
            format = words[0];  // a nickname may follow
        }
    } else {
        // A text that is no directive but opens with escape= can only be nginx's.
        if (text.rfind("escape=", 0) == 0) {
            nginx = true;
            // With no blank, find_first_of gives npos and min turns it into the text's end.
            const std::size_t end = std::min(text.find_first_of(" \t\r\n"), text.size());
            escape = std::string(text.substr(7, end - 7));
            text = trimAll(text.substr(end));
        }
        // One quoted word is unquoted and unescaped by configWords; anything else is taken as the
        // format written bare.
        if (isOneQuotedWord(text)) {
            std::vector<std::string> words;
            configWords(text, words);
            format = words.empty() ? std::string() : words[0];
        } else {
            format = std::string(text);
            bare = true;
        }
    }

    if (!nginx) {
        // Whose directives the text holds more of: Apache's %x or nginx's $name.
        int percent = 0, dollar = 0;
        // "%%" is a literal percent and is stepped over; a "$" counts only before a name character
        // or "{". E.g. "%h $x %t" gives percent 2 and dollar 1, so Apache.
        for (std::size_t at = 0; at + 1 < format.size(); ++at) {
            if (format[at] == '%') {
                if (format[at + 1] != '%') ++percent;
                ++at;
            } else if (format[at] == '$' && (isNameChar(format[at + 1]) || format[at + 1] == '{')) {
                ++dollar;
            }
        }
        // A tie, including a format with neither kind, is taken as Apache's.
        nginx = dollar > percent;
        // A bare Apache format copied from inside its quotes keeps their escapes (\").
        if (!*nginx && bare && format.find('\\') != std::string::npos) format = unescapeConfig(format);
    }

    LogFormatLine f;
    f.m_nginx = *nginx;
    if (f.m_nginx) {
        // The escape word is checked only for nginx formats.
        if (escape == "default") {
            f.m_escape = Escape::Hex;
        } else if (escape == "json") {
            f.m_escape = Escape::Backslash;
        } else if (escape == "none") {
            f.m_escape = Escape::None;
        } else {
            error = "The log format's escape=" + sestral::escapeForDisplay(escape) +
                    " is none of default, json and none.";
            return std::nullopt;
        }
    }
    if (trimAll(format).empty()) {
        error = "The log format is empty.";
        return std::nullopt;
    }

    std::string literal;
    // Literal text gathers until a directive, then becomes the head when no step exists yet, or
    // else the text after the step before.
    for (std::size_t at = 0; at < format.size();) {
        const char c = format[at];
        const bool apache = !f.m_nginx && c == '%';
        // A "$" with no name and no closed brace after it stays literal text.
        const bool variable = f.m_nginx && c == '$' && at + 1 < format.size() &&
                              (isNameChar(format[at + 1]) ||
                               (format[at + 1] == '{' && format.find('}', at) != std::string::npos));
        if (apache && at + 1 < format.size() && format[at + 1] == '%') {
            literal += '%';
            at += 2;
            continue;
        }
        if (!apache && !variable) {
            literal += c;
            ++at;
            continue;
        }
        const std::size_t start = at;
        const Directive d = apache ? apacheDirective(format, at, error) : nginxVariable(format, at);
        // Only apacheDirective sets error.
        if (!error.empty()) return std::nullopt;
        (f.m_steps.empty() ? f.m_head : f.m_steps.back().after) = std::move(literal);
        literal.clear();
        // The step keeps its directive's own text, for error messages and for joining merged
        // skips.
        f.m_steps.push_back({{}, d.field, d.span, d.divisor, format.substr(start, at - start)});
    }
    while (!literal.empty() && literal.back() == ' ') literal.pop_back();  // lines are read without trailing blanks
    (f.m_steps.empty() ? f.m_head : f.m_steps.back().after) = std::move(literal);
    // Duplicate claims and unreadable layouts are settled only once every step is known.
    if (!f.assignFields(error)) return std::nullopt;
    return f;
}

bool LogFormatLine::assignFields(std::string& error) {
    // Each directive claims what it feeds; one that finds its field taken by a directive named
    // before it is read and skipped. The request line and its parts exclude each other.
    enum : unsigned {
        // One bit for each thing a line can fill.
        kAddress = 1u << 0, kForwarded = 1u << 1, kUser = 1u << 2, kDomain = 1u << 3, kTime = 1u << 4,
        kRequestLine = 1u << 5, kMethod = 1u << 6, kPath = 1u << 7, kQuery = 1u << 8, kProtocol = 1u << 9,
        kStatus = 1u << 10, kBytes = 1u << 11, kReferrer = 1u << 12, kAgent = 1u << 13, kCookie = 1u << 14,
        kDelay = 1u << 15,
    };
    constexpr unsigned kWholeRequest = kRequestLine | kMethod | kPath | kQuery | kProtocol;
    // A step whose test bits are already taken becomes Skip; otherwise it takes its take bits. %U
    // then %r: %U takes kPath and kRequestLine, %r tests kWholeRequest and is skipped; %r then %U
    // skips %U the same way. $request_uri takes kQuery, so a later $args is skipped.
    struct Claim {
        unsigned test, take;
    };
    auto claimOf = [](Field field) -> Claim {
        switch (field) {
        case Field::Skip:
        // Identity claims nothing here; it is settled after all claims, by whether a site was
        // named.
        case Field::Identity: return {0, 0};
        case Field::Address: return {kAddress, kAddress};
        case Field::Forwarded: return {kForwarded, kForwarded};
        case Field::User: return {kUser, kUser};
        case Field::Domain: return {kDomain, kDomain};
        case Field::TimeLocal:
        case Field::TimeIso:
        case Field::TimeEpoch: return {kTime, kTime};
        case Field::Request: return {kWholeRequest, kWholeRequest};
        case Field::Method: return {kMethod, kMethod | kRequestLine};
        case Field::Path: return {kPath, kPath | kRequestLine};
        case Field::PathAndQuery: return {kPath, kPath | kQuery | kRequestLine};
        case Field::Query: return {kQuery, kQuery | kRequestLine};
        case Field::Protocol: return {kProtocol, kProtocol | kRequestLine};
        case Field::Status: return {kStatus, kStatus};
        case Field::Bytes: return {kBytes, kBytes};
        case Field::Referrer: return {kReferrer, kReferrer};
        case Field::Agent: return {kAgent, kAgent};
        case Field::Cookie: return {kCookie, kCookie};
        case Field::Delay: return {kDelay, kDelay};
        }
        return {0, 0};
    };
    unsigned taken = 0;
    for (Step& s : m_steps) {
        const Claim c = claimOf(s.field);
        if (taken & c.test)
            s.field = Field::Skip;
        else
            taken |= c.take;
    }
    // %l is stored where the common layout stores it, unless the format names the site.
    for (Step& s : m_steps)
        if (s.field == Field::Identity) s.field = (taken & kDomain) ? Field::Skip : Field::Domain;

    // A format that can give no time or no path cannot fill a request, so it is refused here
    // rather than line by line.
    if (!(taken & kTime)) {
        error = m_nginx ? "The log format has no time: name $time_local, $time_iso8601 or $msec."
                        : "The log format has no time: name %t.";
        return false;
    }
    if (!(taken & kPath)) {
        error = m_nginx ? "The log format has no request: name $request, $request_uri or $uri."
                        : "The log format has no request: name %r or %U.";
        return false;
    }

    // Skipped fields one against the other are one field.
    for (std::size_t i = 0; i + 1 < m_steps.size();) {
        Step& s = m_steps[i];
        const Step& next = m_steps[i + 1];
        // Only plain skips with no text between them merge; e.g. two unknown directives side by
        // side become one skip, ended by the text after the second.
        if (s.after.empty() && s.field == Field::Skip && s.span == Span::Plain && next.field == Field::Skip &&
            next.span == Span::Plain) {
            s.name += next.name;
            s.after = next.after;
            m_steps.erase(m_steps.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        } else {
            ++i;
        }
    }
    for (std::size_t i = 0; i + 1 < m_steps.size(); ++i) {
        const Span span = m_steps[i].span;
        // After merging, any field with no text after it, except the last, must end by its own
        // form: a path at "?", a host at "/", an optional "?". E.g. "$host$uri" is accepted and
        // "%s%b" is not.
        if (m_steps[i].after.empty() && span != Span::Path && span != Span::Host && span != Span::QuestionMark) {
            error = "The log format has two fields with nothing between them to tell where the first ends: " +
                    sestral::escapeForDisplay(m_steps[i].name + m_steps[i + 1].name) + ".";
            return false;
        }
    }
    return true;
}

// Gives where field i, starting at from, ends in the line. runEnd caches, for a run of fields
// written side by side, where its last field ends; read clears it once the run is over.
std::size_t LogFormatLine::fieldEnd(std::string_view line, std::size_t i, std::size_t from, std::size_t& runEnd) const {
    const Step& step = m_steps[i];
    const std::string& next = step.after;
    const bool last = i + 1 == m_steps.size();
    if (next.empty()) {
        if (last) return line.size();
        // A field written against the next one: ends by its own form, inside the run of such
        // fields, which ends where the last of them does.
        if (runEnd == npos) {
            // j is the run's last field: the first with text after it, or the last step. Its end
            // bounds every field of the run.
            std::size_t j = i + 1;
            while (m_steps[j].after.empty() && j + 1 < m_steps.size()) ++j;
            std::size_t unused = npos;
            runEnd = fieldEnd(line, j, from, unused);
        }
        switch (step.span) {
        case Span::Path: return std::min(line.find('?', from), runEnd);
        case Span::Host: return std::min(line.find('/', from), runEnd);
        // The optional "?" takes one character only when one is there.
        case Span::QuestionMark: return from < runEnd && line[from] == '?' ? from + 1 : from;
        default: return runEnd;  // not compiled
        }
    }
    std::size_t start = from;
    // A site given as an IPv6 address ("[2001:db8::1]:443") holds the ":" that may end it.
    const bool bracketedHost = step.span == Span::Host && from < line.size() && line[from] == '[';
    // For a bracketed time, or a site in brackets, the search for the next text starts at the "]",
    // so a blank or ":" inside the brackets does not end the field. E.g. "[10/Oct/2000:13:55:36
    // -0700]" followed by " " ends at its closing bracket.
    if (step.span == Span::Bracketed || bracketedHost) {
        if (const std::size_t close = line.find(']', from); close != npos) start = close;
    } else if (step.span == Span::Zoned && next.front() == ' ') {
        if (const std::size_t blank = line.find(' ', from); blank != npos) start = blank + 1;
    }
    const std::size_t end =
        next.front() == '"' && m_escape != Escape::None ? closingQuote(line, start, next) : findText(line, start, next);
    if (end == npos) reject(kEndsEarly);
    if (end + 1 > kMaxFieldPosition) reject(kFieldBeyondLimit);
    // The last field's text must end the line exactly, so trailing text that the format does not
    // hold refuses the line.
    if (last && end + next.size() != line.size()) reject(kEndDiffers);
    return end;
}

// An empty value or "-" means none. A value is unescaped only when it holds a backslash, as hex
// for nginx's default and through unescapeQuoted otherwise. A value that unescapes to blanks also
// means none.
void LogFormatLine::setText(OptText& field, std::string_view value) const {
    value = trimBlanks(value);
    if (value.empty() || value == "-") {
        field.reset();
    } else if (m_escape == Escape::None || value.find('\\') == npos) {
        field.emplace(value);
    } else {
        std::string text = m_escape == Escape::Hex ? unescapeHex(value) : unescapeQuoted(value);
        if (trimBlanks(text).empty())
            field.reset();
        else
            field = std::move(text);
    }
}

void LogFormatLine::store(const Step& step, std::string_view value, LogRequest& r, LineParts& parts) const {
    // A field runs up to the text that follows it, so a format that does not fit the line
    // shows as a value no server writes there: an address with a blank, a number that is not
    // one. Such a line is not read.
    auto number = [](std::string_view v, const char* notNumber) {
        v = trimBlanks(v);
        // An absent number, empty or "-", is stored as 0.
        if (v.empty() || v == "-") return std::int64_t{0};
        if (!std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) reject(notNumber);
        return wholeNumberOf(v);
    };
    switch (step.field) {
    case Field::Skip:
    case Field::Identity:
    // These are read over and not stored.
    case Field::Protocol: break;
    case Field::Address:
        if (const std::string_view v = trimBlanks(value); v.empty())
            r.IP.reset();
        else if (v.find(' ') != npos)
            reject(kAddressWithBlank);
        else
            r.IP.emplace(v);
        break;
    // The forwarded list is applied only after the whole line, so it can replace an address read
    // in any order.
    case Field::Forwarded: parts.forwarded = value; break;
    case Field::User: setText(r.User_Name, value); break;
    case Field::Domain: setText(r.Domain, value); break;
    case Field::TimeLocal:
    case Field::TimeIso:
    case Field::TimeEpoch:
        // The time is kept as text and read after the line, by the form of the field that held it.
        parts.timeField = step.field;
        parts.time = value;
        break;
    case Field::Request:
        parts.requestLine = true;
        parts.request = value;
        break;
    case Field::Method: parts.method = value; break;
    case Field::Path:
    case Field::PathAndQuery: parts.path = value; break;
    case Field::Query: parts.query = value; break;
    case Field::Status: r.HTTPStatus = number(value, kStatusNotNumber); break;
    case Field::Bytes: r.Bytes = number(value, kSizeNotNumber); break;
    case Field::Referrer: setText(r.Source_URL, value); break;
    case Field::Agent: setText(r.Client, value); break;
    case Field::Cookie: setText(r.Cookie, value); break;
    case Field::Delay:
        // The value is divided to seconds, e.g. %D "1500" with divisor 1e6 gives 0.0015.
        if (const std::string_view v = trimBlanks(value); !v.empty() && v != "-") r.Delay = logNumber(v) / step.divisor;
        break;
    }
}

void LogFormatLine::read(std::string_view line, LogRequest& r, std::int16_t timeBias) const {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
    LineParts parts;
    std::size_t at = 0;
    std::size_t runEnd = npos;
    // The head literal must open the line exactly.
    if (line.substr(0, m_head.size()) != m_head) reject(kTextDiffers);
    at = m_head.size();
    // The text after each field is where the search that ended the field found it.
    for (std::size_t i = 0; i < m_steps.size(); ++i) {
        const Step& step = m_steps[i];
        const std::size_t end = fieldEnd(line, i, at, runEnd);
        // Once a run of side-by-side fields ends, its cached end must not bound the next run.
        if (!step.after.empty() || i + 1 == m_steps.size()) runEnd = npos;
        store(step, line.substr(at, end - at), r, parts);
        // The next field starts past this one and the text that follows it.
        at = end + step.after.size();
    }

    switch (parts.timeField) {
    case Field::TimeLocal: r.Date = readLocalTime(parts.time); break;
    // timeBias is in minutes and shifts only ISO and epoch times; e.g. 60 adds 3600 seconds. Local
    // times are left as ParseLogDate reads them.
    case Field::TimeIso: r.Date = DateTime{readIsoTime(parts.time).seconds + std::int64_t{timeBias} * 60}; break;
    case Field::TimeEpoch: r.Date = DateTime{readEpochTime(parts.time).seconds + std::int64_t{timeBias} * 60}; break;
    default: reject(kUnreadableDate);
    }

    if (parts.requestLine) {
        // A request line is unescaped whole before splitRequest splits it.
        if (m_escape == Escape::None || parts.request.find('\\') == npos)
            splitRequest(parts.request, r);
        else
            splitRequest(m_escape == Escape::Hex ? unescapeHex(parts.request) : unescapeQuoted(parts.request), r);
    } else {
        setText(r.Request_Type, parts.method);
        setText(r.URL, parts.path);
        std::string_view query = trimBlanks(parts.query);
        // A query given with its "?" (as $is_args$args may read) loses it, and is joined to the
        // path only when both are present: "/a" and "?b=1" give "/a?b=1".
        if (!query.empty() && query.front() == '?') query.remove_prefix(1);
        OptText argument;
        setText(argument, query);
        if (r.URL && argument) {
            *r.URL += '?';
            *r.URL += *argument;
        }
    }

    // The forwarded address replaces the one read only when the list's first entry is an IPv4 or
    // IPv6 address.
    if (!parts.forwarded.empty())
        if (const auto client = forwardedAddress(parts.forwarded)) r.IP.emplace(*client);
}

bool LogFormatLine::parse(ImportRun& run, std::string_view line, LogRequest& r) const {
    // read reports failure only by throwing, so the reader always returns true; each line is read
    // with the run's time bias.
    return ParseLineWith(run, line, r, [&](std::string_view text, LogRequest& request) {
        read(text, request, timeBiasOf(run));
        return true;
    });
}

}  // namespace orvasta
