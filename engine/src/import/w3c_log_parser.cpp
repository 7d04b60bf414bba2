/*
 * Reads W3C extended logs line by line. parse hands every line that starts with "#" to
 * takeDirective, which keeps the field order of "#Fields" and the day of "#Date". Every other line
 * goes through ParseLineWith to readFields, which splits it with splitValues, maps each value to
 * the Field at its position and fills the LogRequest. The field list, the #Date day and the undone
 * quoted strings persist between calls, so a data line is read by the directives that came before
 * it. catchUp replays the directives before a position so that reading can resume in mid-file with
 * them in place.
 */
#include "import/w3c_log_parser.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "import/import_run.h"
#include "import/log_layout.h"
#include "import/log_line_scan.h"
#include "import/log_parser.h"
#include "import/log_reader.h"
#include "model/log_text.h"
#include "text_helpers.h"

namespace orvasta {

namespace {

using Field = W3cLogParser::Field;

// Field names compared without case; any name not listed reads as Field::Other, and the value at
// that position is passed over.
constexpr struct {
    std::string_view name;
    Field field;
} kFieldNames[] = {
    {"date", Field::Date},
    {"time", Field::Time},
    {"c-ip", Field::ClientIp},
    {"cs-username", Field::UserName},
    {"cs-method", Field::Method},
    {"cs-uri-stem", Field::UriStem},
    {"cs-uri-query", Field::UriQuery},
    {"sc-status", Field::Status},
    {"sc-bytes", Field::Bytes},
    {"time-taken", Field::TimeTaken},
    {"s-ip", Field::ServerIp},
    {"cs-host", Field::Host},
    {"s-sitename", Field::SiteName},
    {"cs(User-Agent)", Field::UserAgent},
    {"cs(Referer)", Field::Referrer},
    {"cs(Cookie)", Field::Cookie},
};

// Only isKnownDirective uses this list; takeDirective acts on "#Fields:" and "#Date:" alone.
constexpr std::string_view kKnownDirectives[] = {"#Software:", "#Version:", "#Date:", "#Fields:"};

// The reason text becomes the rejected line's Reason, as the tests expect, so these strings are
// matched exactly there.
[[noreturn]] void reject(const char* reason) {
    throw LogLineError(0, reason);
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Up to four digits and nothing else.
bool readDigits(std::string_view text, int& out) {
    // The four-digit limit keeps `out` at most 9999, so it cannot overflow; an empty text or any
    // non-digit fails, e.g. "0a".
    if (text.empty() || text.size() > 4) return false;
    out = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

// "2024-01-15".
std::optional<sestral::CivilTime> readDay(std::string_view text) {
    sestral::CivilTime day;
    // Dashes must sit at positions 4 and 7, and the day must be a real one: "2024-02-30" reads as
    // digits but fails isValidCivil.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !readDigits(text.substr(0, 4), day.year) ||
        !readDigits(text.substr(5, 2), day.month) || !readDigits(text.substr(8, 2), day.day) ||
        !sestral::isValidCivil(day))
        return std::nullopt;
    return day;
}

// "13:55:36", a fraction of a second after it passed over.
bool readTime(std::string_view text, sestral::CivilTime& t) {
    // Cuts at the first '.', so "10:00:01.250" becomes "10:00:01"; a text without a dot stays
    // whole. The hour, minute and second go into a CivilTime that already holds the day.
    text = text.substr(0, text.find('.'));
    return text.size() == 8 && text[2] == ':' && text[5] == ':' && readDigits(text.substr(0, 2), t.hour) &&
           readDigits(text.substr(3, 2), t.minute) && readDigits(text.substr(6, 2), t.second) &&
           sestral::isValidCivil(t);
}

}  // namespace

W3cLogParser::W3cLogParser() : LogLineParser(static_cast<std::int16_t>(LogLayout::W3cExtended)) {}

bool W3cLogParser::isKnownDirective(std::string_view line) {
    for (std::string_view directive : kKnownDirectives)
        if (sestral::beginsNoCase(line, directive)) return true;
    return false;
}

void W3cLogParser::takeDirective(std::string_view line) {
    if (sestral::beginsNoCase(line, "#Fields:")) {
        // A new #Fields replaces the whole list, and m_hasFields stays true from then on.
        m_fields.clear();
        m_hasFields = true;
        // 8 is the length of "#Fields:".
        std::string_view names = line.substr(8);
        while (!names.empty()) {
            while (!names.empty() && isBlank(names.front())) names.remove_prefix(1);
            std::size_t end = 0;
            while (end < names.size() && !isBlank(names[end])) ++end;
            // The end is reached only when blanks run to the end of the text.
            if (end == 0) break;
            Field field = Field::Other;
            for (const auto& known : kFieldNames)
                if (sestral::equalsNoCase(names.substr(0, end), known.name)) field = known.field;
            m_fields.push_back(field);
            names.remove_prefix(end);
        }
    } else if (sestral::beginsNoCase(line, "#Date:")) {
        // 6 is the length of "#Date:". Only the text up to the first blank or TAB is read, so
        // "2024-01-15 00:00:01" gives the day alone. An unreadable day resets m_day to nullopt, so
        // later lines without a date field are rejected.
        const std::string_view stamp = trimBlanks(line.substr(6));
        m_day = readDay(stamp.substr(0, stamp.find_first_of(" \t")));
    }
}

void W3cLogParser::splitValues(std::string_view line) {
    m_values.clear();
    m_unquoted.clear();
    // The separator is chosen per line. With any TAB present, TAB alone separates values, spaces
    // become part of the values, and two TABs in a row give an empty value.
    const char separator = line.find('\t') != std::string_view::npos ? '\t' : ' ';
    std::size_t at = 0;
    // The `<=` lets a TAB at the very end yield a last, empty value: for "a\t" the values are "a"
    // and "".
    while (at <= line.size()) {
        // Blanks: one or more between two values, and none counts at the ends.
        if (separator == ' ') {
            while (at < line.size() && line[at] == ' ') ++at;
            if (at == line.size()) break;
        }
        // A quoted value runs to the first quote not followed by another quote; each doubled pair
        // is stepped over and flagged.
        if (at < line.size() && line[at] == '"') {
            std::size_t end = at + 1;
            bool doubled = false;
            // For "Agent ""quoted"" (x)" the scan passes both pairs and stops at the final quote.
            while (end < line.size() && (line[end] != '"' || (end + 1 < line.size() && line[end + 1] == '"'))) {
                if (line[end] == '"') {
                    doubled = true;
                    ++end;
                }
                ++end;
            }
            std::string_view value = line.substr(at + 1, end - at - 1);
            if (doubled) {
                // A deque keeps the strings already added where they are when another is added, so
                // the views in m_values into earlier strings stay valid.
                std::string& plain = m_unquoted.emplace_back();
                for (std::size_t i = 0; i < value.size(); ++i) {
                    plain += value[i];
                    // Keeps the first quote of a pair and skips the second, so "" becomes ".
                    if (value[i] == '"') ++i;
                }
                value = plain;
            }
            m_values.push_back(value);
            // When there is no closing quote, end is the line size, and `at` passes it by one; the
            // clamp below then ends the loop.
            at = end + 1;
        } else {
            const std::size_t end = std::min(line.find(separator, at), line.size());
            m_values.push_back(line.substr(at, end - at));
            at = end;
        }
        // Whatever follows a closing quote up to the separator belongs to no value.
        at = line.find(separator, std::min(at, line.size()));
        if (at == std::string_view::npos) break;
        ++at;
    }
}

bool W3cLogParser::readFields(std::string_view line, LogRequest& r, std::int16_t timeBias) {
    if (!m_hasFields) reject("no #Fields directive before the line");
    splitValues(line);
    // Values beyond the named fields are ignored; too few values reject the line.
    if (m_values.size() < m_fields.size()) reject("fewer values than the #Fields directive names");
    // One slot per Field, set only for a known field with a value other than "" or "-". If a name
    // appears twice in #Fields, the later position wins.
    std::array<std::optional<std::string_view>, static_cast<std::size_t>(Field::Count)> v{};
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        const std::string_view value = m_values[i];
        if (m_fields[i] != Field::Other && !value.empty() && value != "-") v[static_cast<std::size_t>(m_fields[i])] = value;
    }
    auto value = [&](Field f) { return v[static_cast<std::size_t>(f)]; };

    // A date field takes precedence over the #Date day, so an unreadable date field rejects the
    // line even when a #Date was seen.
    std::optional<sestral::CivilTime> when = value(Field::Date) ? readDay(*value(Field::Date)) : m_day;
    if (!when) reject(value(Field::Date) ? "unreadable date" : "no date: neither a date field nor a #Date directive");
    if (!value(Field::Time) || !readTime(*value(Field::Time), *when)) reject("unreadable time");
    // The bias is in minutes: with 120, 23:30 on 15 Jan becomes 01:30 on 16 Jan.
    r.Date = DateTime{sestral::makeDateTime(*when).seconds + std::int64_t{timeBias} * 60};
    // This returns before any other field is set; the tests expect such a line, e.g. site
    // MSFTPSVC1, to end as NotWebRequest.
    if (const auto site = value(Field::SiteName); site && !isWebService(*site)) return false;

    setField(r.IP, value(Field::ClientIp));
    setField(r.User_Name, value(Field::UserName));
    setField(r.Request_Type, value(Field::Method));
    setField(r.URL, value(Field::UriStem));
    setField(r.Application_Argument, value(Field::UriQuery));
    r.HTTPStatus = wholeNumberOf(value(Field::Status));
    r.Bytes = wholeNumberOf(value(Field::Bytes));
    // time-taken is in milliseconds: 1500 gives a Delay of 1.5.
    if (const auto taken = value(Field::TimeTaken)) r.Delay = logNumber(*taken) / 1000.0;
    // s-ip is preferred; cs-host is used only when s-ip is absent or "-".
    setField(r.Domain, value(Field::ServerIp) ? value(Field::ServerIp) : value(Field::Host));
    setField(r.Client, value(Field::UserAgent));
    if (r.Client) std::replace(r.Client->begin(), r.Client->end(), '+', ' ');
    setField(r.Source_URL, value(Field::Referrer));
    setField(r.Cookie, value(Field::Cookie));
    return true;
}

bool W3cLogParser::parse(ImportRun& run, std::string_view line, LogRequest& request) {
    // Any line starting with '#' is a directive, even an unknown one. The request is cleared and
    // never reaches ParseLineWith.
    if (!line.empty() && line.front() == '#') {
        request.clear();
        takeDirective(line);
        request.Status = LineStatus::Directive;
        return false;
    }
    // The bias is read from the run before the lambda, and the lambda captures it by reference.
    const std::int16_t timeBias = timeBiasOf(run);
    return ParseLineWith(run, line, request,
                         [&](std::string_view text, LogRequest& r) { return readFields(text, r, timeBias); });
}

void W3cLogParser::catchUp(const ReadBytesAt& read, std::int64_t dataStart, std::int64_t position) {
    LogLineScan scan(read, dataStart, position);
    std::string_view raw;
    std::string line;
    while (scan.next(raw)) {
        // Data lines are skipped; only directives change the parser's state.
        if (raw.empty() || raw.front() != '#') continue;
        // Each directive is copied into `line` so that makeValidUtf8 can change it before
        // takeDirective reads it.
        line.assign(raw);
        makeValidUtf8(line);
        takeDirective(line);
    }
}

}  // namespace orvasta
