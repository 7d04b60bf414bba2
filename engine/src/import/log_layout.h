// The layouts of the text logs the update reads, and how a file's layout is recognised.
//
// Each file of an update has a layout of its own, recognised from its first lines unless its
// list entry gives one (the logs that discovery finds of the server whose logs are in the
// comma layout). Recognition looks at up to kRecognitionLines lines from the data start
// (blank lines passed over, within kRecognitionBytes):
//   - a W3C directive ("#Software:", "#Version:", "#Date:", "#Fields:") among the lines
//     beginning with "#" before the first other line makes the file W3C extended, and its
//     directive lines are passed over then;
//   - otherwise the first data line that reads as a request (or as a line of another service,
//     or one the exclusion settings leave out) in one of the other layouts gives the file's
//     layout. A line is tried first in the layout its form suggests (a TAB: TAB; a "," or ", "
//     at its end: the comma layout; else vhost_combined, then common/combined), then in the
//     others. A common log of IPv6 clients ("2001:db8::1 - - [") stays common, since the rest
//     of its line after the address does not read as combined;
//   - a file whose lines read in none of them is in no layout (NotALog). Its lines are not
//     read, and the update names it once, with its first line, as a warning. Only a line
//     that ended (at its line end, or cut at the limit), or one holding control bytes, can
//     show that: a file whose only line is one being written takes the layout its form
//     suggests.
// A file whose first lines are in a layout and whose later lines are not is read in that
// layout, each later line counted as it reads.
//
// A run that gives its LogLineFormat (the server's own format line) gives every listed file
// that layout (FormatLine) in place of recognition: a file whose lines do not fit it is read
// all the same, each line that does not fit counted unreadable with why (not named as a file
// in no layout): the user said what the file holds, and each line's reason shows where the
// format and the file part.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "import/log_line_parser.h"
#include "import/log_line_scan.h"
#include "orvasta/value.h"

namespace orvasta {

class LogFormatLine;

struct ImportRun;
struct LogFileProbe;

// The numbers are those of the run's LogFormat (1 to 3 as they always were).
enum class LogLayout : std::int16_t {
    NotALog = -1,       // recognised in none of the layouts below
    Unknown = 0,        // not known yet: recognised from the file's first lines
    Common = 1,         // common and combined (blank separated, quoted request)
    Tab = 2,            // TAB separated
    Comma = 3,          // the comma layout of the server with ODBC logging
    W3cExtended = 4,    // W3C extended: directives and the fields they name
    VhostCombined = 5,  // combined with the site and port in front
    FormatLine = 6,     // the run's LogLineFormat, as compiled (compileLineFormat)
};

constexpr int kRecognitionLines = 10;
constexpr std::int64_t kRecognitionBytes = 4 * 1024 * 1024;

// What the first lines of a file tell.
struct LayoutRecognition {
    LogLayout layout = LogLayout::Unknown;  // Unknown only for a file without data lines
    // The time of the first line in that layout that reads as a request (excluded or of another
    // service too); nullopt when none of the lines looked at does.
    std::optional<DateTime> firstRequest;
    // NotALog: the start of the file's first data line as a message may show it
    // (sestral::escapeForDisplay).
    std::string shownLine;
    // FormatLine: the compiled format line the file is read with; null for the run's own.
    std::shared_ptr<const LogFormatLine> format;
};

// Recognises the layout of the file whose data begin at `dataStart`, reading it through `read`.
// A `given` layout other than Unknown is taken as it is (and only the first request is looked
// for). Trial parses run the run's exclusion test, as the update's own parse does.
LayoutRecognition recognizeLogLayout(ImportRun& run, const ReadBytesAt& read, std::int64_t dataStart,
                                     LogLayout given = LogLayout::Unknown,
                                     std::shared_ptr<const LogFormatLine> givenFormat = nullptr);

// The parser of a file in that layout (Unknown reads as common/combined; FormatLine reads with
// `format`, or the run's LineFormat when that is null). The run's LogFormat is set to the
// layout's number: what the file read last was read as.
std::unique_ptr<LogLineParser> makeLogLineParser(ImportRun& run, LogLayout layout,
                                                 std::shared_ptr<const LogFormatLine> format = nullptr);

// Compiles the run's LogLineFormat into its LineFormat before an update lists its files (once:
// a format compiled from the same text is kept); a blank one leaves recognition as it is.
// False when the format cannot read a log: the run's message says why, and the update ends
// without reading anything.
bool compileLineFormat(ImportRun& run);

// The format line a log found in a web server's configuration names (its own LogFormat or
// log_format), compiled; formats compiled before in the run are kept by their text. Null when
// it cannot read a log: the diagnostics say why, and the file's layout is recognised.
std::shared_ptr<const LogFormatLine> compileFoundFormat(ImportRun& run, const std::string& text,
                                                       const std::string& shownName);

// False for a file that recognition found in no layout: the first time an update meets it,
// "<name> is not in a layout this system reads", with its first line, goes to the
// diagnostics and to the host as a warning, and the name to the update's counts.
bool inReadableLayout(ImportRun& run, const std::string& shownName, const LogFileProbe& probe);

}  // namespace orvasta
