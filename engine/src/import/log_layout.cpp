/*
 * Chooses the layout of a log file and builds the line parser for it. The chosen layout can be
 * given, a W3C directive at the file's head, or the first layout a data line reads in, tried in
 * the order that line's form suggests. A file whose lines read in no layout is judged not a log
 * and keeps its first line for the message. A user's format line is compiled once into the run and
 * recompiled only when its text changes. A format line found in a server's configuration is
 * compiled once per distinct text, and a refused one is cached as null.
 */
#include "import/log_layout.h"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>

#include "import/compressed_input.h"
#include "import/file_notes.h"
#include "import/format_line_parser.h"
#include "import/import_run.h"
#include "import/log_file_match.h"
#include "import/log_format_line.h"
#include "import/log_reader.h"
#include "import/vhost_log_parser.h"
#include "import/w3c_log_parser.h"
#include "model/log_text.h"
#include "run/progress.h"
#include "text_helpers.h"

namespace orvasta {

namespace {

// How much of a first line a message shows.
constexpr std::size_t kShownLineBytes = 200;

// The layouts a line is tried in, the one its form suggests first.
std::array<LogLayout, 4> trialOrder(std::string_view line) {
    // A tab anywhere suggests the TAB layout first.
    if (line.find('\t') != std::string_view::npos)
        return {LogLayout::Tab, LogLayout::VhostCombined, LogLayout::Common, LogLayout::Comma};
    // A trailing comma, with or without one blank after it, suggests the comma layout first.
    if (line.ends_with(",") || line.ends_with(", "))
        return {LogLayout::Comma, LogLayout::VhostCombined, LogLayout::Common, LogLayout::Tab};
    return {LogLayout::VhostCombined, LogLayout::Common, LogLayout::Tab, LogLayout::Comma};
}

// Whether the parse of a line read it as a line of the layout.
bool reads(const LogRequest& r) {
    // A directive line counts as not read, so a "#" line never settles a layout or gives the first
    // request.
    return r.Status != LineStatus::Rejected && r.Status != LineStatus::Directive;
}

bool hasControlBytes(std::string_view raw) {
    return std::any_of(raw.begin(), raw.end(), [](char c) { return isControl(static_cast<unsigned char>(c)); });
}

// At most kShownLineBytes (200) bytes, escaped for display; "..." marks a longer line cut.
std::string shownLine(std::string_view raw) {
    std::string shown = sestral::escapeForDisplay(raw.substr(0, kShownLineBytes));
    if (raw.size() > kShownLineBytes) shown += "...";
    return shown;
}

std::unique_ptr<LogLineParser> parserOf(const ImportRun& run, LogLayout layout,
                                        const std::shared_ptr<const LogFormatLine>& format = nullptr) {
    switch (layout) {
    case LogLayout::FormatLine:
        // A format given for this file wins over the run's own format line; with neither, the
        // layout cannot be read.
        if (!format && !run.LineFormat) throw std::logic_error("a file in the format line's layout without a format line");
        return std::make_unique<FormatLineParser>(format ? format : run.LineFormat);
    case LogLayout::W3cExtended: return std::make_unique<W3cLogParser>();
    case LogLayout::VhostCombined: return std::make_unique<VhostLogParser>();
    case LogLayout::Tab:
    case LogLayout::Comma: return std::make_unique<LogLineParser>(static_cast<std::int16_t>(layout));
    // Every other layout, Unknown included, gets the common parser.
    default: return std::make_unique<LogLineParser>(static_cast<std::int16_t>(LogLayout::Common));
    }
}

}  // namespace

std::unique_ptr<LogLineParser> makeLogLineParser(ImportRun& run, LogLayout layout,
                                                 std::shared_ptr<const LogFormatLine> format) {
    std::unique_ptr<LogLineParser> parser = parserOf(run, layout, format);
    // The run records the parser's own layout, which for an Unknown layout is Common.
    run.LogFormat = parser->layout();
    return parser;
}

LayoutRecognition recognizeLogLayout(ImportRun& run, const ReadBytesAt& read, std::int64_t dataStart,
                                     LogLayout given, std::shared_ptr<const LogFormatLine> givenFormat) {
    LayoutRecognition found;
    found.layout = given;
    found.format = std::move(givenFormat);
    // Only the first kRecognitionBytes from the data's start are scanned.
    LogLineScan scan(read, dataStart, dataStart + kRecognitionBytes);
    std::unique_ptr<LogLineParser> fileParser;  // once the layout is known: the file's own
    std::string_view raw;
    std::string line;
    std::string firstRaw;
    LogRequest r;
    bool judged = false;  // a whole line read in no layout
    bool pastDirectives = false;  // a line not beginning with "#" was met
    LogLayout suggested = LogLayout::Unknown;
    // Only data lines count towards kRecognitionLines; blank lines and W3C directives are passed
    // over uncounted.
    for (int dataLines = 0; dataLines < kRecognitionLines && scan.next(raw);) {
        line.assign(raw);
        makeValidUtf8(line);
        if (trimBlanks(line).empty()) continue;
        const bool directive = line.front() == '#';
        // W3C is recognised only by a known directive before the first data line, and only when no
        // layout was given.
        if (!fileParser && found.layout == LogLayout::Unknown && !pastDirectives && directive &&
            W3cLogParser::isKnownDirective(line))
            found.layout = LogLayout::W3cExtended;
        pastDirectives = pastDirectives || !directive;
        // Built once, the first time a layout is known, and kept for the following lines.
        if (!fileParser && found.layout != LogLayout::Unknown) fileParser = parserOf(run, found.layout, found.format);
        if (fileParser) {
            // The layout is known: the first line that reads in it gives the first request.
            fileParser->parse(run, line, r);
            if (reads(r)) {
                found.firstRequest = r.Date;
                return found;
            }
        }
        // W3C directives are not data lines and are never tried in the other layouts.
        if (directive && found.layout == LogLayout::W3cExtended) continue;
        ++dataLines;
        // With a known layout, a line that does not read in it is not tried elsewhere: the given
        // layout stands.
        if (fileParser) continue;
        // The first data line kept as read (before UTF-8 repair) for the message of a file that is
        // not a log.
        if (firstRaw.empty()) firstRaw = raw;
        const std::array<LogLayout, 4> order = trialOrder(line);
        for (const LogLayout layout : order) {
            parserOf(run, layout)->parse(run, line, r);
            if (!reads(r)) continue;
            found.layout = layout;
            found.firstRequest = r.Date;
            return found;
        }
        // The suggestion of the first unread line is kept for a file that may still be written on.
        if (suggested == LogLayout::Unknown) suggested = order[0];
        // A line that may still be written on shows nothing, unless it holds what no line of a
        // log holds.
        if (scan.lastEnd() != LogLineScan::End::FileEnd || hasControlBytes(raw)) judged = true;
    }
    // A given or W3C layout is kept even when no line read in it; firstRequest stays unset.
    if (found.layout != LogLayout::Unknown) return found;
    if (judged) {
        found.layout = LogLayout::NotALog;
        found.shownLine = shownLine(firstRaw);
    } else if (suggested != LogLayout::Unknown) {
        // No line settled anything: the first line's suggestion is kept, with VhostCombined taken
        // as Common.
        found.layout = suggested == LogLayout::VhostCombined ? LogLayout::Common : suggested;
    }
    return found;
}

bool compileLineFormat(ImportRun& run) {
    // A format of blanks alone means no format line: nothing to compile, and success.
    if (run.LogLineFormat.find_first_not_of(" \t\r\n") == std::string::npos) {
        run.LineFormat.reset();
        return true;
    }
    // Already compiled from the same text: nothing to do.
    if (run.LineFormat && run.LineFormatText == run.LogLineFormat) return true;
    // Cleared before compiling, so a refused text leaves the run with no format line.
    run.LineFormat.reset();
    std::string error;
    std::optional<LogFormatLine> format = LogFormatLine::compile(run.LogLineFormat, error);
    if (!format) {
        const std::string text = "The database could not be updated: its log line format cannot read a log. " + error +
                                 "\r\nCheck the log line format in the Log File tab of the Options dialog box, or of "
                                 "the report's design.";
        // The refusal goes both to the diagnostics and to the user, and the update stops with
        // false.
        diagnose(run, "dbUpdate", text);
        ShowMessage(run, "Log Line Format", text);
        return false;
    }
    run.LineFormat = std::make_shared<const LogFormatLine>(std::move(*format));
    run.LineFormatText = run.LogLineFormat;
    return true;
}

std::shared_ptr<const LogFormatLine> compileFoundFormat(ImportRun& run, const std::string& text,
                                                       const std::string& shownName) {
    // Refused texts are cached as null too, so each is diagnosed once per run.
    if (const auto known = run.FoundFormats.find(text); known != run.FoundFormats.end()) return known->second;
    std::string error;
    std::optional<LogFormatLine> format = LogFormatLine::compile(text, error);
    std::shared_ptr<const LogFormatLine> compiled;
    if (format)
        compiled = std::make_shared<const LogFormatLine>(std::move(*format));
    else
        diagnose(run, "dbUpdate",
                 sestral::escapeForDisplay(shownName) + ": the format line its server's configuration gives cannot read a log (" +
                     error + "); its layout is recognised from its first lines");
    run.FoundFormats.emplace(text, compiled);
    return compiled;
}

bool inReadableLayout(ImportRun& run, const std::string& shownName, const LogFileProbe& probe) {
    // Only a file judged not a log is refused; an Unknown layout passes.
    if (probe.recognised.layout != LogLayout::NotALog) return true;
    noteNotInLayout(run, shownName, probe.recognised.shownLine);
    return false;
}

}  // namespace orvasta
