/*
 * Turns one log line into a LogRequest for the common/combined, TAB and comma layouts.
 * ParseLogLine passes ParseLineWith a callback that picks the field reader by layout number. Each
 * reader walks a FieldCursor through the line with NextLogField and the quoted-field helpers,
 * throwing LogLineError with a reason when the line cannot be read. Dates come from ParseLogDate
 * for common lines and from readStamp for TAB and comma lines, and only TAB times get the run's
 * TimeBias. FinishLogRequest tidies the agent and referrer, applies the exclusion test and
 * analyses what is kept.
 */
#include "import/log_parser.h"

#include <array>
#include <charconv>

#include "dateparse.h"
#include "datetime.h"
#include "import/import_run.h"
#include "import/request_analysis.h"
#include "model/log_text.h"
#include "run/engine_services.h"
#include "text_helpers.h"
#include "vbdate.h"

namespace orvasta {

namespace {

constexpr const char* kMissingField = "field missing";
constexpr const char* kFieldTooFar = kFieldBeyondLimit;

// Rejects the line with error code 0; the missing-field throws below carry
// LogLineError::kFieldMissing instead.
[[noreturn]] void reject(const char* reason) {
    throw LogLineError(0, reason);
}

// A field where "-" means no value.
void setDashField(OptText& field, std::optional<std::string_view> value) {
    if (value && *value != "-")
        field = std::string(*value);
    else
        field.reset();
}

// Moves the cursor past the next double quote; false (cursor unchanged) when there is none.
bool skipPastQuote(std::string_view line, FieldCursor& c) {
    // A cursor that has reached the line end finds no quote, and a quote whose next position
    // passes kMaxFieldPosition rejects the line.
    if (c.ended) return false;
    const std::size_t at = line.find('"', c.next);
    if (at == std::string_view::npos) return false;
    if (at + 1 > kMaxFieldPosition) reject(kFieldTooFar);
    c.next = at + 1;
    return true;
}

// The next quoted field, the cursor standing right after its opening quote: up to its closing
// quote (closingQuote), trimmed of blanks, nothing when empty. Without any closing quote the
// field is the rest of the line and the cursor ends; a required field then rejects the line.
std::optional<std::string> nextQuotedField(std::string_view line, FieldCursor& c, bool required) {
    if (c.ended) {
        if (required) throw LogLineError(LogLineError::kFieldMissing, kMissingField);
        return std::nullopt;
    }
    const std::size_t from = std::min(c.next, line.size());
    const std::size_t at = closingQuote(line, from);
    std::string_view text;
    // Without a closing quote, an optional field takes the rest of the line and ends the cursor.
    if (at == std::string_view::npos) {
        if (required) throw LogLineError(LogLineError::kFieldMissing, kMissingField);
        text = line.substr(from);
        c.ended = true;
        c.next = line.size();
    } else {
        if (at + 1 > kMaxFieldPosition) reject(kFieldTooFar);
        text = line.substr(from, at - from);
        c.next = at + 1;
    }
    text = trimBlanks(text);
    if (text.empty()) return std::nullopt;
    // Backslash escapes are undone only when a backslash is present, and a field that is blank
    // once unescaped reads as none.
    if (text.find('\\') == std::string_view::npos) return std::string(text);
    std::string unescaped = unescapeQuoted(text);
    if (trimBlanks(unescaped).empty()) return std::nullopt;
    return unescaped;
}

// The text of a quoted field, owned already; the overload of log_parser.h stays in view.
using orvasta::setField;
void setField(OptText& field, std::optional<std::string> value) { field = std::move(value); }

void setDashField(OptText& field, std::optional<std::string> value) {
    if (value && *value != "-")
        field = std::move(value);
    else
        field.reset();
}



// At most nine digits, blanks trimmed and no sign, so the largest value is 999999999, which int
// always holds.
bool parseUnsigned(std::string_view text, int& out) {
    text = trimBlanks(text);
    if (text.empty() || text.size() > 9) return false;
    int v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        v = v * 10 + (ch - '0');
    }
    out = v;
    return true;
}

// A missing field reads as 0; logNumber reads present text.
double numberOf(std::optional<std::string_view> field) {
    return field ? logNumber(*field) : 0.0;
}


// The date and time of a TAB or comma line. The date reader takes a time alone as a time on
// its day zero; a log line without its date is damaged, not a request of that day.
std::optional<DateTime> readStamp(const std::string& text) {
    // Any stamp falling within the first day after kZeroDate is refused: "17:54:13" alone parses
    // to that day and so reads as no date.
    const auto when = sestral::parseDate(text);
    if (when && when->seconds >= sestral::kZeroDate.seconds &&
        when->seconds < sestral::kZeroDate.seconds + sestral::kSecondsPerDay)
        return std::nullopt;
    return when;
}

// TAB order is stamp, client, domain, realm, user, method, URL, referrer, e-mail name, agent,
// status, bytes, then an optional delay. Each required field must be followed by a TAB (see
// NextLogField), so the bytes field needs a TAB after it.
void parseTab(std::string_view line, LogRequest& r, std::int16_t timeBias) {
    FieldCursor c;
    auto field = [&](bool required) { return NextLogField(line, c, '\t', required); };

    const auto stamp = field(true);
    const auto utc = stamp ? readStamp(std::string(*stamp)) : std::nullopt;
    if (!utc) reject("unreadable date");
    // The stamp is moved by TimeBias minutes: a bias of 60 adds 3600 seconds.
    r.Date = DateTime{utc->seconds + std::int64_t{timeBias} * 60};

    setField(r.IP, field(true));
    const auto domain = field(true);
    // A "-" domain becomes an empty string rather than no value, unlike the other fields.
    if (domain)
        r.Domain = *domain == "-" ? std::string() : std::string(*domain);
    setField(r.Realm, field(true));
    setField(r.User_Name, field(true));
    setField(r.Request_Type, field(true));
    setField(r.URL, field(true));
    setField(r.Source_URL, field(true));
    setField(r.Email_Name, field(true));
    setField(r.Client, field(true));
    r.HTTPStatus = wholeNumberOf(field(true));
    r.Bytes = wholeNumberOf(field(true));
    // The delay is divided by 1000: "15" gives 0.015.
    if (const auto delay = field(false)) r.Delay = logNumber(*delay) / 1000.0;
}

// False when the line is not a request of the web service.
bool parseComma(std::string_view line, LogRequest& r) {
    // Comma order is client, user, date, time, service, computer name, domain, delay, bytes
    // received, bytes sent, status, system status, method and URL. The optional fields after them
    // are told apart by how many there are.
    FieldCursor c;
    auto field = [&](bool required) { return NextLogField(line, c, ',', required); };

    setField(r.IP, field(true));
    setDashField(r.User_Name, field(true));

    std::string stamp = std::string(field(true).value_or(""));
    stamp += ' ';
    stamp += field(true).value_or("");
    std::string service;
    // A service name written after the time with a blank instead of a comma:
    // "5:54:13 PM W3SVC" reads as "5:54:13PM" and service W3SVC.
    if (const std::size_t p = stamp.find(" W3SVC"); p != std::string::npos) {
        if (p < 3) reject("unreadable date");
        stamp = stamp.substr(0, p - 3) + stamp.substr(p - 2, 2);
        service = "W3SVC";
    } else {
        service = std::string(field(true).value_or(""));
    }
    const auto when = readStamp(stamp);
    if (!when) reject("unreadable date");
    r.Date = *when;
    // A line of another service returns false once its date is set; the fields after the service
    // are not read.
    if (!isWebService(service)) return false;

    field(true);  // computer name
    setField(r.Domain, field(true));
    r.Delay = numberOf(field(true)) / 1000.0;
    field(true);  // bytes received
    r.Bytes = wholeNumberOf(field(true));
    r.HTTPStatus = wholeNumberOf(field(true));
    field(true);  // system status
    setField(r.Request_Type, field(true));
    setField(r.URL, field(true));

    // A "-" after the URL ends the request. A fifteenth field with no comma after it ends the line
    // and is the query.
    const auto fifteenth = field(false);
    if (fifteenth && *fifteenth == "-") return true;
    if (c.ended) {
        setField(r.Application_Argument, fifteenth);
        return true;
    }
    // The fifteenth field is an agent, and more fields follow.
    setDashField(r.Client, fifteenth);
    // An MSIE 3 agent on Windows 95 holds a comma of its own, so the next field is joined back
    // onto it.
    if (r.Client && r.Client->find("MSIE 3") != std::string::npos && r.Client->find("Windows 95;") != std::string::npos) {
        *r.Client += ',';
        *r.Client += field(false).value_or("");
    }
    const auto referrer = field(false);
    setDashField(r.Source_URL, referrer);
    // Example: ", /a.htm, q=1," has only the trailing comma after q=1. The referrer read is then
    // empty and ends the line, so q=1 moves from the agent to the query.
    if (c.ended) {
        // A standard line with its trailing comma: the fifteenth field was the query.
        r.Application_Argument = r.Client;
        r.Client.reset();
        r.Source_URL.reset();
        return true;
    }
    const auto first = field(false);
    const auto second = field(false);
    // With two more fields they are the cookie and the query; with one, it is the query.
    if (!c.ended) {
        setDashField(r.Cookie, first);
        setField(r.Application_Argument, second);
    } else {
        setField(r.Application_Argument, first);
    }
    return true;
}

}  // namespace

// Common order is client, a second field that goes into Domain, user, bracketed stamp and zone,
// quoted request, status, bytes, then optional quoted referrer, agent and cookie.
void ParseCommonFields(std::string_view line, LogRequest& r) {
    FieldCursor c;
    auto field = [&](char sep, bool required) { return NextLogField(line, c, sep, required); };

    setField(r.IP, field(' ', true));
    setDashField(r.Domain, field(' ', true));
    setDashField(r.User_Name, field(' ', true));

    // "[10/Oct/1997:13:55:36 -0700]": the bracket is skipped, the zone is read over.
    if (c.ended) reject(kMissingField);
    // The byte after the user field's blank is passed over as the bracket.
    ++c.next;
    if (c.next > kMaxFieldPosition) reject(kFieldTooFar);
    const std::string_view stamp = field(' ', true).value_or("");
    const std::size_t colon = stamp.find(':');
    if (colon == std::string_view::npos) reject("unreadable date");
    // The stamp is split at its first colon into "10/Oct/1997" and "13:55:36". The zone is taken
    // by the next read, up to the request's opening quote, and never applied.
    r.Date = ParseLogDate(stamp.substr(0, colon), stamp.substr(colon + 1));
    field('"', true);

    // The request is read inside its quotes only; status and bytes follow the closing quote.
    if (c.ended) reject(kMissingField);
    const std::size_t close = closingQuote(line, c.next);
    if (close == std::string_view::npos) reject("request without its closing quote");
    if (close + 1 > kMaxFieldPosition) reject(kFieldTooFar);
    const std::string_view request = line.substr(c.next, close - c.next);
    if (request.find('\\') == std::string_view::npos)
        splitRequest(request, r);
    else
        splitRequest(unescapeQuoted(request), r);
    // Blanks after the closing quote are passed over so that the status is the next field.
    c.next = close + 1;
    while (c.next < line.size() && line[c.next] == ' ') ++c.next;
    // The status needs a blank after it, as every required field needs its separator, while the
    // bytes may end the line.
    r.HTTPStatus = wholeNumberOf(field(' ', true));
    r.Bytes = wholeNumberOf(field(' ', false));

    // Referrer, agent and cookie are each found from the next double quote; a line that stops
    // before one keeps what was read so far.
    if (c.ended || !skipPastQuote(line, c)) return;
    setField(r.Source_URL, nextQuotedField(line, c, true));
    if (!skipPastQuote(line, c)) return;
    setField(r.Client, nextQuotedField(line, c, false));
    if (c.ended || !skipPastQuote(line, c)) return;  // an agent without its closing quote has no cookie
    setDashField(r.Cookie, nextQuotedField(line, c, false));
}

// Returns the first `closing` that is not escaped, counting the backslashes just before it back to
// `from`; an odd count escapes it. In a\"b the quote is escaped, and in a\\"b it closes. When
// every one is escaped, the first is returned.
std::size_t closingQuote(std::string_view line, std::size_t from, std::string_view closing) {
    const std::size_t first = findText(line, from, closing);
    for (std::size_t at = first; at != std::string_view::npos; at = findText(line, at + 1, closing)) {
        std::size_t backslashes = 0;
        while (at - backslashes > from && line[at - backslashes - 1] == '\\') ++backslashes;
        if (backslashes % 2 == 0) return at;
    }
    return first;
}

std::string unescapeQuoted(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) ++i;
        out += text[i];
    }
    return out;
}

// "GET /a b.htm HTTP/1.0" gives method GET and URL "/a b.htm", because the URL runs to the last
// blank. A blank inside the URL is kept, and a request of only two words keeps its second word as
// the URL.
void splitRequest(std::string_view request, LogRequest& r) {
    request = trimBlanks(request);
    if (request.empty()) return;
    const std::size_t firstEnd = request.find(' ');
    r.Request_Type = std::string(request.substr(0, firstEnd));
    if (firstEnd == std::string_view::npos) return;
    std::string_view rest = trimBlanks(request.substr(firstEnd));
    const std::size_t lastStart = rest.rfind(' ');
    if (lastStart != std::string_view::npos) rest = trimBlanks(rest.substr(0, lastStart));  // the protocol goes
    r.URL = std::string(rest);
}

void setField(OptText& field, std::optional<std::string_view> value) {
    if (value)
        field = std::string(*value);
    else
        field.reset();
}

// A number beyond about ±9.2e18, past what int64 holds, rejects the line, and the negated test
// catches NaN as well. The fraction is cut off: 2326.9 gives 2326.
std::int64_t wholeNumberOf(std::optional<std::string_view> field) {
    const double d = numberOf(field);
    if (!(d > -9.2e18 && d < 9.2e18)) reject("number out of range");
    return static_cast<std::int64_t>(d);
}

// "W3SVC" in any case, followed only by digits: "W3SVC1" and "w3svc" are web services, while
// "W3SVC1a" and "MSFTPSVC1" are not.
bool isWebService(std::string_view service) {
    constexpr std::string_view kWeb = "W3SVC";
    if (service.size() < kWeb.size() || !sestral::equalsNoCase(service.substr(0, kWeb.size()), kWeb)) return false;
    for (char ch : service.substr(kWeb.size()))
        if (ch < '0' || ch > '9') return false;
    return true;
}

// Reads a leading number and ignores what follows it: "15ms" gives 15, "-2.5e3x" gives -2500, "3e"
// gives 3, and text with no digits gives 0. A plus sign is dropped because from_chars does not
// take one.
double logNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const std::size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t digitsFrom = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    std::size_t digits = i - digitsFrom;
    if (i < text.size() && text[i] == '.') {
        ++i;
        const std::size_t fraction = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        digits += i - fraction;
    }
    if (digits == 0) return 0.0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        const std::size_t expDigits = j;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        if (j > expDigits) i = j;
    }
    std::string_view number = text.substr(start, i - start);
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    double value = 0;
    std::from_chars(number.data(), number.data() + number.size(), value);
    return value;
}

// A required field must end at the separator. The text after the last separator is consumed but
// still counts as missing, so "a<TAB>b" yields a but throws for a required b.
std::optional<std::string_view> NextLogField(std::string_view line, FieldCursor& c, char separator, bool required) {
    if (c.ended) {
        if (required) throw LogLineError(LogLineError::kFieldMissing, kMissingField);
        return std::nullopt;
    }
    const std::size_t from = std::min(c.next, line.size());
    const std::size_t at = line.find(separator, from);
    std::string_view text;
    if (at == std::string_view::npos) {
        text = line.substr(from);
        c.ended = true;
        c.next = line.size();
        if (required) throw LogLineError(LogLineError::kFieldMissing, kMissingField);
    } else {
        if (at + 1 > kMaxFieldPosition) throw LogLineError(0, kFieldTooFar);
        text = line.substr(from, at - from);
        c.next = at + 1;
    }
    text = trimBlanks(text);
    if (text.empty()) return std::nullopt;
    return text;
}

// Reads "10/Oct/1997" as day, English three-letter month name in any case, and year. A two-digit
// year below 30 is 20xx and any other is 19xx: 97 gives 1997 and 05 gives 2005.
DateTime ParseLogDate(std::string_view dateText, std::string_view timeText) {
    static constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::size_t s1 = dateText.find('/');
    const std::size_t s2 = s1 == std::string_view::npos ? s1 : dateText.find('/', s1 + 1);
    if (s2 == std::string_view::npos) reject("unreadable date");
    int day = 0, year = 0, month = 0;
    if (!parseUnsigned(dateText.substr(0, s1), day) || !parseUnsigned(dateText.substr(s2 + 1), year))
        reject("unreadable date");
    const std::string_view name = trimBlanks(dateText.substr(s1 + 1, s2 - s1 - 1));
    for (std::size_t i = 0; i < months.size(); ++i)
        if (sestral::equalsNoCase(name, months[i])) month = static_cast<int>(i) + 1;
    if (month == 0) reject("unknown month");
    if (year < 100) year += year < 30 ? 2000 : 1900;
    // The calendar of the stored dates ends with 9999; a longer year is a damaged line.
    if (year > 9999) reject("unreadable date");

    // hh:mm:ss
    sestral::CivilTime t{year, month, day, 0, 0, 0};
    const std::size_t c1 = timeText.find(':');
    const std::size_t c2 = c1 == std::string_view::npos ? c1 : timeText.find(':', c1 + 1);
    if (c2 == std::string_view::npos || !parseUnsigned(timeText.substr(0, c1), t.hour) ||
        !parseUnsigned(timeText.substr(c1 + 1, c2 - c1 - 1), t.minute) ||
        !parseUnsigned(timeText.substr(c2 + 1), t.second))
        reject("unreadable time");
    // Each part only had to be at most nine digits, so whether the values make a real date and
    // time is left to isValidCivil.
    if (!sestral::isValidCivil(t)) reject("impossible date or time");
    return sestral::makeDateTime(t);
}

void ParseReferrer(LogRequest& r) {
    if (!r.Source_URL) return;
    const std::string_view trimmed = trimBlanks(*r.Source_URL);
    if (trimmed.empty() || trimmed == "-") {
        r.Source_URL.reset();
        return;
    }
    std::string& s = *r.Source_URL;
    if (const std::size_t hash = s.find('#'); hash != std::string::npos) s = std::string(leftChars(std::string_view(s).substr(0, hash), 255));
    if (s.size() >= 5 && sestral::equalsNoCase(std::string_view(s).substr(0, 5), "FILE:")) s = "From a file (e.g. a bookmark)";
    if (const std::size_t p = s.find("//"); p != std::string::npos) {
        const std::size_t slash = s.find('/', p + 2);
        if (slash != std::string::npos && slash - (p + 2) >= 3 && std::string_view(s).substr(slash - 3, 3) == ":80")
            s.erase(slash - 3, 3);
    }
}

std::int16_t timeBiasOf(const ImportRun& run) {
    return run.services().importConstants().TimeBias;
}

// Drops a blank or "-" agent and tidies the referrer. When the exclusion test holds, the request
// is marked Excluded and false is returned; otherwise it is analysed with kStageKeys, marked
// Accepted, and true is returned.
bool FinishLogRequest(ImportRun& run, LogRequest& r) {
    if (r.Client) {
        const std::string_view agent = trimBlanks(*r.Client);
        if (agent.empty() || agent == "-") r.Client.reset();
    }
    if (r.Source_URL) ParseReferrer(r);
    if (IsRequestExcluded(run, r)) {
        r.Status = LineStatus::Excluded;
        return false;
    }
    AnalyzeRequest(run, r, kStageKeys);
    r.Status = LineStatus::Accepted;
    return true;
}

// Layout 1 is common/combined, 2 is TAB and 3 is comma, and any other number rejects the line. Of
// the three readers, only the comma reader can report a line that is not a request.
bool ParseLogLine(ImportRun& run, std::string_view line, LogRequest& r, std::int16_t layout) {
    return ParseLineWith(run, line, r, [&](std::string_view text, LogRequest& request) {
        switch (layout) {
        case 1: ParseCommonFields(text, request); return true;
        case 2: parseTab(text, request, timeBiasOf(run)); return true;
        case 3: return parseComma(text, request);
        default: reject("unknown log layout");
        }
    });
}

}  // namespace orvasta
