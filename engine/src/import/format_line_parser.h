// The reading of a file whose layout is the run's format line (LogLayout::FormatLine): every
// line is read by the compiled LogFormatLine, which stands alone per line. The parser shares
// the compiled format with the run, so that an update compiles it once for all its files.
#pragma once

#include <memory>
#include <string_view>

#include "import/log_line_parser.h"

namespace orvasta {

class LogFormatLine;

class FormatLineParser : public LogLineParser {
public:
    explicit FormatLineParser(std::shared_ptr<const LogFormatLine> format);

    bool parse(ImportRun& run, std::string_view line, LogRequest& request) override;

private:
    std::shared_ptr<const LogFormatLine> m_format;
};

}  // namespace orvasta
