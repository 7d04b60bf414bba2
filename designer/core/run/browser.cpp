/*
 * Turns a report's page or a web address into the argument vector that opens it, and starts that
 * vector through a ProgramStarter. browserTarget resolves the target first. launchBrowser then
 * picks the Browser preference's command or the desktop opener and maps the start result to a
 * BrowserOutcome. browserOutcomeMessage turns that outcome into text for the user.
 */
#include "run/browser.h"

#include <cctype>
#include <filesystem>

#include "paths.h"
#include "reportdb/report_names.h"
#include "text_helpers.h"

namespace sestral::designer {

namespace {

// "http:", "file:", "mailto:" ...: a letter, then letters, digits, "+", "-" or ".", then ":".
bool isWebAddress(const std::string& target) {
    if (target.empty() || !std::isalpha(static_cast<unsigned char>(target[0]))) return false;
    for (std::size_t i = 1; i < target.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(target[i]);
        if (c == ':') return i > 1;  // a single letter is not a scheme
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    // A target with no colon is never a web address.
    return false;
}

bool endsWithNoCase(const std::string& text, std::string_view ending) {
    // The size check comes first so substr never starts before the text.
    return text.size() >= ending.size() && equalsNoCase(std::string_view(text).substr(text.size() - ending.size()), ending);
}

}  // namespace

std::string browserTarget(const std::string& target, const std::string& programFolder) {
    if (target.empty() || isWebAddress(target) || target[0] == '/') return target;
    // Only one leading "./" is dropped, so "./r.htm" with folder "/data" gives "/data/r.htm",
    // while "../" stays in the path.
    return paths::anchorPath(programFolder, target.rfind("./", 0) == 0 ? target.substr(2) : target);
}

std::vector<std::string> browserCommand(const std::string& browser, const std::string& target) {
    std::vector<std::string> arguments;
    std::error_code ec;
    const std::string program(trimBlanks(browser));
    // A whole preference naming a file is one argument even with blanks in it. Otherwise "firefox
    // --new-window" splits into two words, and the empty word from the double blank is dropped.
    // With the error code, a path that cannot be checked counts as not a file instead of throwing.
    if (std::filesystem::is_regular_file(program, ec)) {
        arguments.push_back(program);
    } else {
        for (std::string& word : SplitText(program, ' '))
            if (!word.empty()) arguments.push_back(std::move(word));
    }
    arguments.push_back(target);
    return arguments;
}

BrowserOutcome launchBrowser(const std::string& target, const std::string& browser, const std::string& programFolder,
                             ProgramStarter& starter, std::function<void(BrowserOutcome)> failedLater) {
    // Counted in characters, not bytes, and before any resolving.
    if (characterCount(target) > kMaxBrowserTarget) return BrowserOutcome::TooLong;
    const std::string resolved = browserTarget(target, programFolder);
    // An unset failedLater gives the starter an empty callback. A set one is copied into the
    // callback so it outlives this call.
    const auto later = [&failedLater](BrowserOutcome outcome) -> std::function<void()> {
        if (!failedLater) return {};
        return [failedLater, outcome] { failedLater(outcome); };
    };
    if (!std::string_view(trimBlanks(browser)).empty())
        return starter.start(browserCommand(browser, resolved), later(BrowserOutcome::BrowserFailed))
                   ? BrowserOutcome::Opened
                   : BrowserOutcome::BrowserFailed;
    std::error_code ec;
    // Web addresses skip the existence check; a missing local file starts nothing.
    if (!isWebAddress(resolved) && !std::filesystem::exists(resolved, ec)) return BrowserOutcome::NoBrowser;
    return starter.start({kDesktopOpener, resolved}, later(BrowserOutcome::NoBrowser)) ? BrowserOutcome::Opened
                                                                                       : BrowserOutcome::NoBrowser;
}

std::string browserOutcomeMessage(BrowserOutcome outcome) {
    switch (outcome) {
        case BrowserOutcome::NoBrowser: return kNoBrowserMessage;
        case BrowserOutcome::BrowserFailed: return kBrowserFailedMessage;
        case BrowserOutcome::Opened:
        case BrowserOutcome::TooLong: break;
    }
    // Opened and TooLong have no message.
    return "";
}

bool isHtmlOutput(const std::string& path) {
    if (path.empty() || isWebAddress(path)) return false;
    return endsWithNoCase(path, ".htm") || endsWithNoCase(path, ".html");
}

bool isPageToOpen(const std::string& page, const std::string& programFolder) {
    std::error_code ec;
    // is_regular_file follows links, so a link to a page counts; an error gives false.
    return std::filesystem::is_regular_file(browserTarget(page, programFolder), ec);
}

}  // namespace sestral::designer
