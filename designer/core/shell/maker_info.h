// What the designer says about its maker: the notice and contact lines of the About box and
// the addresses behind the web-site button and the Help menu's web pages. Each is a
// setting under the designer's General key, with the value below when it is not set; the
// two Help menu pages default to pages of the shipped help.
#pragma once

#include <string>

#include "orvasta/host.h"

namespace sestral::designer {

inline constexpr const char* kProgramVersion = "2.5.1111";
inline constexpr const char* kEditionText = "Standard Edition v2.5";
inline constexpr const char* kUpgradeCaption = "&Upgrade to the Professional Edition...";

struct MakerInfo {
    std::string notice;         // two lines
    std::string address;        // five lines: the MakerAddress setting's four, then the web site
    std::string webSite;
    std::string tipsAndTricks;  // Help > Tips and Tricks
    std::string upgrade;        // Help > upgrade item
};

MakerInfo loadMakerInfo(const orvasta::SettingsStore& settings, const std::string& helpFolder);

}  // namespace sestral::designer
