// Parsing one log line into a LogRequest: the three text layouts, the date and referrer
// clean-up, and the common end that every line and ODBC row passes (exclusion test and the
// first analysis stage).
//
// Layouts: 1 common/combined (blank separated, quoted request, referrer, agent, cookie),
// 2 TAB separated (time in UTC, made local with the engine's TimeBias), 3 the comma layout
// of the web server with ODBC logging. Dates of layouts 2 and 3 are read by the system's one
// date reader (sestral::parseDate: year-first or month/day/year, US English); a time
// without its date rejects the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "model/log_request.h"
#include "orvasta/value.h"

namespace orvasta {

struct ImportRun;

// A line that cannot be read as a request; the text says why.
class LogLineError : public std::runtime_error {
public:
    static constexpr int kFieldMissing = 2001;
    LogLineError(int number, const char* reason) : std::runtime_error(reason), m_number(number), m_reason(reason) {}
    int number() const { return m_number; }
    const char* reason() const { return m_reason; }

private:
    int m_number;
    const char* m_reason;
};

// Where the next field of a line starts. Once a field ran to the end of the line the cursor
// has ended, and every further field is missing (a line is never read again from its start).
struct FieldCursor {
    std::size_t next = 0;  // byte offset of the next field
    bool ended = false;
};

// Separators found beyond this 1-based position make the line unreadable, as they always have
// for the stored data of this system.
constexpr std::size_t kMaxFieldPosition = 32767;
inline constexpr const char* kFieldBeyondLimit = "separator beyond position 32767";

// The next field up to the separator: trimmed of blanks, nothing when empty. Without the
// separator the field is the rest of the line and the cursor ends. Throws LogLineError when
// the field is required and the separator is missing (2001), when the cursor had already
// ended and the field is required, and when the separator lies beyond kMaxFieldPosition.
std::optional<std::string_view> NextLogField(std::string_view line, FieldCursor& cursor, char separator, bool required);

// The date of the common layout: "10/Oct/1997" (day, English month abbreviation in any case,
// year) and "13:55:36". Throws LogLineError for a text that does not read as a real date
// and time, an unknown month and a year past 9999 included.
DateTime ParseLogDate(std::string_view dateText, std::string_view timeText);

// Where a quoted field that starts at `from` ends: the first `closing` text whose leading quote
// is not escaped by a backslash (two backslashes stand for one); without one, the first
// `closing` of all, where such a field has always ended. npos when there is none.
std::size_t closingQuote(std::string_view line, std::size_t from, std::string_view closing = "\"");

// The text of a quoted field with the server's escapes of a quote and of a backslash undone;
// every other backslash stays as written (the server writes a control byte as \x16).
std::string unescapeQuoted(std::string_view text);

// The words of a request ("GET /a b.htm HTTP/1.0") into Request_Type and URL: the first is the
// method, the last the protocol when there are three or more, the text between them the URL;
// missing words give no value. Junk such as "HELP" or the bytes of a TLS handshake is kept as
// the method.
void splitRequest(std::string_view text, LogRequest& request);

// The whole-number value of a status or size field (logNumber; none is 0). Throws LogLineError
// for a number no 64-bit count holds.
std::int64_t wholeNumberOf(std::optional<std::string_view> field);

// The text of a field into a request's value: none when the field has none.
void setField(OptText& field, std::optional<std::string_view> value);

// Cleans the request's referrer in place: "-" or blank gives none; the text is cut before a
// "#" (at most 255 characters); "FILE:..." (any case) becomes "From a file (e.g. a bookmark)";
// an explicit ":80" after the host is removed.
void ParseReferrer(LogRequest& request);

// Whether a service name of the comma layout or of the logging table is the web service:
// "W3SVC" alone or followed by the number of its site ("W3SVC1"), in any case.
bool isWebService(std::string_view service);

// Parses one line in the given layout (1, 2 or 3) into the request, which is cleared first.
// True when the line is a request that is not excluded; request.Status tells excluded lines,
// lines of another service and rejected lines apart, and request.Reason why a line was
// rejected. Errors of the exclusion test or the analysis are not caught. The engine's
// TimeBias comes from the run's services.
//
// Layout 1: the request is read inside its quotes only (first word the method, last the
// protocol when there are three or more, the words between them the URL) and status and
// bytes follow its closing quote. A quoted field ends at a quote not escaped by a backslash
// (falling back to the first quote when there is none) and is stored with the escapes of a
// quote and of a backslash undone.
bool ParseLogLine(ImportRun& run, std::string_view line, LogRequest& request, std::int16_t layout);

// The common end of a parsed line or ODBC row: empty or "-" agent cleared, referrer cleaned,
// exclusion test, first analysis stage. True when the request is not excluded.
bool FinishLogRequest(ImportRun& run, LogRequest& request);

// The fields of a common or combined line into the request (layout 1 as ParseLogLine reads
// it), without the common end. Throws LogLineError for a line that is not such a request.
void ParseCommonFields(std::string_view line, LogRequest& request);

// The frame of every text layout: the request is cleared, `readFields(line, request)` reads
// the fields of a line that is not empty (throwing LogLineError for a line that is not a
// request, returning false for a line of another service of the server), and a request read
// gets the common end (FinishLogRequest). Returns as ParseLogLine does.
template <class ReadFields>
bool ParseLineWith(ImportRun& run, std::string_view line, LogRequest& request, ReadFields&& readFields) {
    request.clear();
    try {
        if (line.empty()) throw LogLineError(0, "empty line");
        if (!readFields(line, request)) {
            request.Status = LineStatus::NotWebRequest;
            return false;
        }
    } catch (const LogLineError& e) {
        request.Status = LineStatus::Rejected;
        request.Reason = e.reason();
        return false;
    }
    return FinishLogRequest(run, request);
}

// Minutes to add to UTC for the machine's local time, as the engine took it when it was
// made; 0 for a run without an engine.
std::int16_t timeBiasOf(const ImportRun& run);

}  // namespace orvasta
