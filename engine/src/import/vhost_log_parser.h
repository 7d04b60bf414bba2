// Combined lines that begin with the site and port the request came to ("www.example.com:443
// 192.0.2.7 - - [10/Oct/1997:13:55:36 -0700] "GET / HTTP/1.1" 200 512 "-" "Agent"), as a
// server writes one log for all the sites it serves. The site without its port is the
// request's Domain, so that each site is a domain of its own; the identity field after the
// address is dropped. The rest of the line is read as a combined line (ParseCommonFields).
#pragma once

#include <string_view>

#include "import/log_line_parser.h"

namespace orvasta {

class VhostLogParser : public LogLineParser {
public:
    VhostLogParser();

    bool parse(ImportRun& run, std::string_view line, LogRequest& request) override;
};

}  // namespace orvasta
