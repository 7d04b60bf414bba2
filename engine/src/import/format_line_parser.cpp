/*
 * Reads each line of a FormatLine-layout file by handing it to the shared compiled LogFormatLine;
 * parse returns exactly what that format's parse returns.
 */
#include "import/format_line_parser.h"

#include "import/log_format_line.h"
#include "import/log_layout.h"

namespace orvasta {

FormatLineParser::FormatLineParser(std::shared_ptr<const LogFormatLine> format)
    : LogLineParser(static_cast<std::int16_t>(LogLayout::FormatLine)), m_format(std::move(format)) {}

bool FormatLineParser::parse(ImportRun& run, std::string_view line, LogRequest& request) {
    return m_format->parse(run, line, request);
}

}  // namespace orvasta
