// The help router's map: a topic text that a window passes ("Main", "Design 3", ...) to a
// request of the help viewer, and a context number to the page that shows it.
//
// A topic text is a word, or a word, one blank and the number of the current tab (from 1).
// The context numbers are the help's stable topic numbers; each has a page in the shared
// help folder, except those of windows that are not written yet, which show the index.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sestral::designer {

enum class HelpCommand {
    Context,   // show the page of `context`
    Contents,  // show the contents and index
    Quit,      // close the viewer
    None,      // a topic no window passes: nothing is shown
};

struct HelpRequest {
    HelpCommand command = HelpCommand::None;
    int context = 0;

    friend bool operator==(const HelpRequest&, const HelpRequest&) = default;
};

HelpRequest helpRequest(std::string_view topic);

// The page of the contents and index.
inline constexpr const char* kHelpIndexPage = "index.html";

// The file name of a context's page, "" for a context without one.
std::string helpPageFile(int context);

// The contexts the windows can ask for, each with its page's file name.
struct HelpContextPage {
    int context;
    const char* file;
};
const std::vector<HelpContextPage>& helpContextPages();

// The folder of the help pages inside the shared-data folder.
inline constexpr const char* kHelpFolder = "help";

}  // namespace sestral::designer
