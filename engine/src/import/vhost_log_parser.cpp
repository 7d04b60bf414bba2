#include "import/vhost_log_parser.h"

#include <optional>

#include "import/log_layout.h"
#include "import/log_parser.h"

namespace orvasta {

namespace {

// The site of a line's first field (the text before its first blank): the field without the
// ":" and digits that must end it; nullopt when it does not end so.
std::optional<std::string_view> siteOf(std::string_view first) {
    const std::size_t colon = first.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == first.size()) return std::nullopt;
    for (char c : first.substr(colon + 1))
        if (c < '0' || c > '9') return std::nullopt;
    return first.substr(0, colon);
}

}  // namespace

VhostLogParser::VhostLogParser() : LogLineParser(static_cast<std::int16_t>(LogLayout::VhostCombined)) {}

bool VhostLogParser::parse(ImportRun& run, std::string_view line, LogRequest& request) {
    return ParseLineWith(run, line, request, [](std::string_view text, LogRequest& r) {
        const std::size_t blank = text.find(' ');
        const std::optional<std::string_view> site =
            blank == std::string_view::npos ? std::nullopt : siteOf(text.substr(0, blank));
        if (!site) throw LogLineError(0, "no site and port before the address");
        ParseCommonFields(text.substr(blank + 1), r);
        r.Domain = std::string(*site);
        return true;
    });
}

}  // namespace orvasta
