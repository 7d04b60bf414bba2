#include "import/vhost_log_parser.h"

#include "import/log_layout.h"
#include "import/log_parser.h"

namespace orvasta {

VhostLogParser::VhostLogParser() : LogLineParser(static_cast<std::int16_t>(LogLayout::VhostCombined)) {}

std::optional<std::string_view> VhostLogParser::siteOf(std::string_view line) {
    const std::string_view first = line.substr(0, line.find(' '));
    const std::size_t colon = first.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == first.size()) return std::nullopt;
    for (char c : first.substr(colon + 1))
        if (c < '0' || c > '9') return std::nullopt;
    return first.substr(0, colon);
}

bool VhostLogParser::parse(ImportRun& run, std::string_view line, LogRequest& request) {
    return ParseLineWith(run, line, request, [](std::string_view text, LogRequest& r) {
        const std::optional<std::string_view> site = siteOf(text);
        const std::size_t blank = text.find(' ');
        if (!site || blank == std::string_view::npos) throw LogLineError(0, "no site and port before the address");
        ParseCommonFields(text.substr(blank + 1), r);
        r.Domain = std::string(*site);
        return true;
    });
}

}  // namespace orvasta
