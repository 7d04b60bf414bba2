// Opening a report's page, or a web address, in the user's web browser: the Browser
// preference when it is set, else the desktop's opener (xdg-open). The target is always one
// argument of an argument vector; nothing goes through a shell.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sestral::designer {

// Starts a program without waiting for it. False when it could not be started. A program
// that ends with a failure soon after it started (a browser that cannot open a window, an
// opener that finds no browser) is told later through `failedSoon`, from the event loop.
class ProgramStarter {
public:
    virtual ~ProgramStarter() = default;
    virtual bool start(const std::vector<std::string>& arguments, std::function<void()> failedSoon = {}) = 0;
};

inline constexpr const char* kDesktopOpener = "xdg-open";
inline constexpr std::size_t kMaxBrowserTarget = 1000;

inline constexpr const char* kNoBrowserMessage =
    "Either the HTML output file does not exist (usually because the specified file name was invalid) or no web "
    "browser has been selected.  Please confirm the HTML file name in the Output tab of the report or choose a "
    "browser from the Options dialog in the Tools menu.";
inline constexpr const char* kBrowserFailedMessage =
    "The web browser could not be launched.  Please confirm that the value of Web Browser in the Options dialog "
    "box is correct.";

// A target as the browser gets it: a web address (any "scheme:" in front) and an absolute
// path stay as they are; a relative path ("./r.htm", "../r.htm", "r.htm") is taken from the
// program's data folder, never from the working directory.
std::string browserTarget(const std::string& target, const std::string& programFolder);

// The argument vector that opens the target with the Browser preference: the preference is
// the program when it names an existing file, else its words are the program and its
// arguments; the target comes last.
std::vector<std::string> browserCommand(const std::string& browser, const std::string& target);

enum class BrowserOutcome { Opened, TooLong, NoBrowser, BrowserFailed };

// Opens the target. A target of more than kMaxBrowserTarget characters is not opened. With
// the Browser preference set that program is started; without it a local file that does
// not exist, or an opener that cannot be started, gives NoBrowser. A program that started
// but soon ended with a failure is told later through `failedLater` with the outcome it
// stands for (BrowserFailed for the preference's program, NoBrowser for the opener).
BrowserOutcome launchBrowser(const std::string& target, const std::string& browser, const std::string& programFolder,
                             ProgramStarter& starter, std::function<void(BrowserOutcome)> failedLater = {});

// The message for the user after an outcome, "" when there is none.
std::string browserOutcomeMessage(BrowserOutcome outcome);

// Whether a report's output is a web page that may be opened after a run: a local file
// named .htm or .html. Anything else a report names is left for the user to open.
bool isHtmlOutput(const std::string& path);

// Whether the page a run names is there to be shown: a regular file, or a link to one. A
// FIFO, a device or a socket is never handed to the browser (it would wait on it, or read
// away what another program was to read), nor is a page the run could not write.
bool isPageToOpen(const std::string& page, const std::string& programFolder);

}  // namespace sestral::designer
