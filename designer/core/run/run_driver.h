// The report run and the database update: a fresh engine object per command, the stored
// settings copied into it, its calls made one after another on the designer's one thread
// while the progress window shows how far it is, the outcome reported, the engine released.
//
// The engine yields to the host's event loop while it works (the factory's host context
// carries the yield); the windows' 100 ms timer then calls pollProgress(), which shows the
// engine's status or, once the user has cancelled, sets the engine's Cancel.
//
// Messages go through Prompts: the scheduler service and a run without a display get
// prompts that log them and take the default answer. An exception of the engine or the
// report database leaves the driver with its windows put back (timer stopped, progress
// window closed, main window no longer busy) and the engine released; the command that
// called it catches it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvasta/kestrom32.h"
#include "run/progress.h"
#include "shell/prompts.h"
#include "reportdb/report_records.h"

namespace sestral::designer {

struct DesignerSession;

// What the run driver does to the windows around it, the progress window's among them.
class RunWindows : public ProgressWindow {
public:
    // The main window's busy state with its controls locked.
    virtual void setMainBusy(bool busy) = 0;
    virtual void processEvents() = 0;
    virtual void repaintMain() = 0;
    virtual void bringMainToFront() = 0;
    // The Options dialog on its Log File tab.
    virtual void openOptionsOnLogFileTab() = 0;
    virtual void openInBrowser(const std::string& target) = 0;
};

using EngineFactory = std::function<std::unique_ptr<orvasta::Kestrom32>()>;

// Shows the engine's status in the progress window, or the element being run (an empty name
// when none is). Errors of the engine's properties are passed over: progress never stops a
// call.
void showEngineProgress(ProgressWindow& window, orvasta::Kestrom32& engine, const std::string& element = "",
                        std::int32_t elementIndex = 0);
// One tick of the progress poll over an engine call: the progress shown while the window is
// loaded; once the user has closed it, the engine is told to stop and the timer stops.
void pollEngineProgress(ProgressWindow& window, orvasta::Kestrom32* engine, const std::string& element = "",
                        std::int32_t elementIndex = 0);

struct RunOutcome {
    enum class Result {
        Ran,           // every element ran and every output was finished
        NotFound,      // no report of that name
        BadFileName,   // an output name with "/" inside an at-sign field
        NoTimePeriod,  // the report has no time period
        Stopped,       // an element returned a message
        Cancelled,     // the user cancelled
    };
    Result result = Result::NotFound;
    std::string message;  // of Stopped
    // What the run could not do and went on without (the engine's runWarnings: log files its
    // update could not read, deliveries that failed); shown after the run.
    std::vector<std::string> warnings;
};

inline constexpr const char* kWorkingText = "Working...";
inline constexpr const char* kNoLogFileRunQuestion = "No log file has been selected.  Would you like to select one now?";
inline constexpr const char* kNoLogFileUpdateQuestion =
    "Either no log file has been selected or the specified log file(s) could not be found.  Would you like to "
    "select a log file now?";
// The main window's status line after a run the user cancelled: the outputs are left as the
// last finished run wrote them.
inline constexpr const char* kRunCancelledStatus = "Report run cancelled; the previous report was kept.";
inline constexpr const char* kUpdateQuestion = "Are you sure you want to update the database now?";

// What an update made of the lines it read, a line each, for the message shown after it:
// lines read, stored, excluded and unreadable always, the other outcomes and the number of
// log files that could not be read when there are any.
std::string updateCountsText(const orvasta::UpdateCounts& counts);

class RunDriver {
public:
    // The session, prompts and windows must outlive the driver.
    RunDriver(DesignerSession& session, Prompts& prompts, RunWindows& windows, EngineFactory makeEngine);

    // Runs the report; afterwards opens its page in the browser when showOutput is set,
    // nothing stopped it and the report wrote a web page that is a file (isPageToOpen).
    RunOutcome ExecuteReport(const std::string& name, bool showOutput = true);

    // Asks first; nothing (and no engine) when the user says No. Otherwise the engine's text.
    // A success is shown with the update's counts, with the warning icon when the engine has
    // warnings of the run (listed log files it could not read, lines none of which it could).
    std::optional<std::string> RunDatabaseUpdate();

    // The progress timer's tick.
    void pollProgress();
    // Updates the progress window from the engine's status and the element being run.
    void ShowEngineProgress();
    // The user pressed Cancel or closed the progress window.
    void userCancelled() { m_userCancelled = true; }
    // The main window closes during a call: the engine is told to stop at once.
    void cancelNow();

    bool running() const { return m_engine != nullptr; }
    bool cancelled() const { return m_userCancelled; }
    const ElementSettings& element() const { return m_element; }
    std::int32_t currentElementIndex() const { return m_currentElementIndex; }

private:
    class CallScope;

    // Loads and shows the progress window at "Working..." and starts its timer.
    void startProgress();
    // One report (or one server's report) through the engine; returns its message.
    std::string runOneServer(const std::string& name, const std::string& server);
    void reportRunMessage(const std::string& message);
    std::vector<std::string> serverNames(const ReportSettings& report);

    DesignerSession& m_session;
    Prompts& m_prompts;
    RunWindows& m_windows;
    EngineFactory m_makeEngine;

    std::unique_ptr<orvasta::Kestrom32> m_engine;
    bool m_userCancelled = false;
    std::int32_t m_currentElementIndex = 0;
    ElementSettings m_element;  // the element run last; its Name is empty during an update
};

}  // namespace sestral::designer
