// The reading of one log file's lines in its layout (import/log_layout.h). An update makes one
// for each file it reads and hands it every line of that file in order, so that a layout whose
// lines depend on the lines before them (the directives of a W3C extended log) can keep what
// they said. This class reads the layouts whose lines stand alone: common/combined, TAB and
// the comma layout, as ParseLogLine does.
#pragma once

#include <cstdint>
#include <string_view>

#include "import/log_fingerprint.h"
#include "model/log_request.h"

namespace orvasta {

struct ImportRun;

class LogLineParser {
public:
    // `layout`: 1, 2 or 3, read by ParseLogLine; a class of its own for any other.
    explicit LogLineParser(std::int16_t layout) : m_layout(layout) {}
    virtual ~LogLineParser() = default;
    LogLineParser(const LogLineParser&) = delete;
    LogLineParser& operator=(const LogLineParser&) = delete;

    // Parses the next line of the file into the request, as ParseLogLine does; a line that
    // only tells how the lines after it are read leaves the request with LineStatus::Directive.
    virtual bool parse(ImportRun& run, std::string_view line, LogRequest& request);

    // Before reading goes on at `position` rather than at the data start: takes in what the
    // lines between `dataStart` and `position` tell of the lines after them, reading the file
    // through `read`.
    virtual void catchUp(const ReadBytesAt& read, std::int64_t dataStart, std::int64_t position);

    // The number of its layout (import/log_layout.h).
    std::int16_t layout() const { return m_layout; }

private:
    std::int16_t m_layout;
};

}  // namespace orvasta
