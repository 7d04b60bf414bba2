/*
 * Hands each line to ParseLogLine with the layout number it was made with; catch-up does nothing,
 * as these layouts' lines stand alone.
 */
#include "import/log_line_parser.h"

#include "import/log_parser.h"

namespace orvasta {

bool LogLineParser::parse(ImportRun& run, std::string_view line, LogRequest& request) {
    return ParseLogLine(run, line, request, m_layout);
}

void LogLineParser::catchUp(const ReadBytesAt&, std::int64_t, std::int64_t) {}

}  // namespace orvasta
