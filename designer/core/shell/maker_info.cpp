/*
 * Reads the About box texts and the Help menu addresses from the designer's General settings key,
 * each with a built-in fallback. The two help pages fall back to files inside the given help
 * folder.
 */
#include "shell/maker_info.h"

#include "settings_keys.h"
#include "text_helpers.h"

namespace sestral::designer {

MakerInfo loadMakerInfo(const orvasta::SettingsStore& settings, const std::string& helpFolder) {
    const auto read = [&](const char* name, const std::string& fallback) {
        return settings.read(keys::kDesignerGeneralKey, name, fallback);
    };
    MakerInfo info;
    info.notice = read("MakerNotice", "Copyright Brellick Software.\nAll rights reserved.");
    info.address = read("MakerAddress",
                        "100 Example Avenue\nSpringfield 01234\n"
                        "Telephone +1 555 0100, fax +1 555 0101\nE-mail: sestral@example.com\n");
    // The web site is appended as the address's last line. The built-in address ends with a line
    // break, so the web line starts a line of its own.
    info.address += "Web: " + read("MakerWebSite", "http://www.example.com/");
    info.webSite = read("MakerWebSite", "http://www.example.com/");
    info.tipsAndTricks = read("TipsAndTricksPage", JoinPath(helpFolder, "tips-and-tricks.html"));
    info.upgrade = read("UpgradePage", JoinPath(helpFolder, "editions.html"));
    return info;
}

}  // namespace sestral::designer
