/*
 * Maps the help topic texts that windows pass to viewer requests, and context numbers to page
 * files. helpRequest splits off a trailing tab number, matches the remaining word without case,
 * and derives the context by offsetting that number per window. helpPageFile looks the context up
 * by linear search in the fixed table from helpContextPages.
 */
#include "shell/help_topics.h"

#include <cmath>

#include "preferences/setting_text.h"
#include "text_helpers.h"

namespace sestral::designer {

namespace {

// Remaps the Database Manager's pages 1 to 4 and 8; any other page, 0 included, keeps its own
// number.
int databaseManagerContext(int page) {
    switch (page) {
        case 1: return 4;
        case 2: return 28;
        case 3: return 29;
        case 4: return 35;
        case 8: return 22;
        default: return page;
    }
}

}  // namespace

HelpRequest helpRequest(std::string_view topic) {
    // A number is looked for only after the last blank, and not when that blank is the text's
    // first character.
    const std::size_t blank = topic.rfind(' ');
    int n = 0;
    if (blank != std::string_view::npos && blank >= 1)
        n = static_cast<int>(std::nearbyint(leadingNumber(topic.substr(blank + 1))));
    std::string_view word = topic;
    // A missing, zero or negative number leaves the whole text as the word, so "Design 0" and
    // "Design x" are looked up whole and match nothing.
    if (n > 0)
        word = topic.substr(0, blank);
    else
        n = 0;

    const auto is = [&](std::string_view name) { return equalsNoCase(word, name); };
    const auto context = [](int number) { return HelpRequest{HelpCommand::Context, number}; };
    // Contents and Search ignore any number, so "Contents 3" still shows the contents.
    if (is("Contents") || is("Search")) return {HelpCommand::Contents, 0};
    // Worked: "Preferences 4" gives 4 + 7 = 11, and "Preferences 5" gives 5 + 25 = 30.
    if (is("Preferences")) return context(n < 5 ? n + 7 : n + 25);
    if (is("Main")) return context(1);
    if (is("Properties")) return context(n == 4 ? 32 : n + 16);
    // Worked: "Design 5" gives 16, and "Design 6" gives 26.
    if (is("Design")) return context(n < 6 ? n + 11 : n + 20);
    if (is("Database Manager")) return context(databaseManagerContext(n));
    if (is("Report Scheduler")) return context(2);
    if (is("Overview")) return context(40);
    if (is("Event Types")) return context(42);
    if (is("Edit Schedule")) return context(n == 1 ? 3 : 41);
    if (is("Import")) return context(25);
    if (is("End")) return {HelpCommand::Quit, 0};
    // An unknown word gives the default request: command None with context 0.
    return {};
}

const std::vector<HelpContextPage>& helpContextPages() {
    // Built once, on the first call. A context missing from this table makes helpPageFile return
    // "".
    static const std::vector<HelpContextPage> pages = {
        {1, "main-window.html"},
        {2, "event-scheduler.html"},
        {3, "event-time.html"},
        {8, "options-general.html"},
        {9, "options-log-file.html"},
        {10, "options-database.html"},
        {11, "options-updates.html"},
        {12, "design-outline.html"},
        {13, "design-format.html"},
        {14, "design-filter.html"},
        {15, "design-output.html"},
        {16, "design-options.html"},
        {17, "properties-general.html"},
        {18, "properties-definition.html"},
        {19, "properties-options.html"},
        {22, "database-manager-tools.html"},
        {25, "import.html"},
        {26, "design-log-file.html"},
        {27, "design-database.html"},
        {29, "database-manager-site-names.html"},
        {30, "options-advanced.html"},
        {40, "overview.html"},
        {41, "event-database.html"},
        {42, "event-types.html"},
    };
    return pages;
}

std::string helpPageFile(int context) {
    for (const HelpContextPage& page : helpContextPages())
        if (page.context == context) return page.file;
    return "";
}

}  // namespace sestral::designer
