/*
 * Runs a report, or a database update, through an engine made fresh by the factory for each call.
 * ExecuteReport checks the output names, configures the engine, anchors the output paths in the
 * data folder, starts the progress window, and calls runOneServer once for each virtual server.
 * Each runOneServer call configures and runs every element in turn. CallScope restores the windows
 * and drops the engine however the call ends. While an engine exists, pollProgress and cancelNow
 * reach it through m_engine. The current element's name and index are stored in members so that
 * the progress display can show them.
 */
#include "run/run_driver.h"

#include "run/browser.h"
#include "run/engine_config.h"
#include "paths.h"
#include "reportdb/report_catalogue.h"
#include "shell/session.h"
#include "text_helpers.h"
#include "vbformat.h"

namespace sestral::designer {

namespace {

using orvasta::texts::kNoLogFile;
using orvasta::texts::kUserCancel;

std::string multiDomainNotice(std::size_t servers) {
    return "This report will generate " + std::to_string(servers) +
           " distinct reports, one for each of your domains (virtual servers).  When all the reports are done, "
           "Sestral will show you the last report.  The other reports can be found in the same folder as the one "
           "that will be displayed.  The file name of each report contains the name of that virtual domain.";
}

// The engine separates the lines of its texts with CR LF; a message box and a log line want LF.
std::string withLineFeeds(const std::string& text) { return ReplaceAll(text, "\r\n", "\n"); }

// Formats with thousands separators, for example 1234567 as "1,234,567".
std::string count(std::int64_t n) { return vbFormatNumber(n, "#,##0"); }

}  // namespace

// The four line counts are always listed. The two rarer ones appear only when above zero, and the
// two file lists only when not empty, each given as a count of entries.
std::string updateCountsText(const orvasta::UpdateCounts& counts) {
    const orvasta::LogLineCounts& c = counts.lines;
    // Each label says whether it counts lines or files: the last one counts files.
    std::string text = "Lines read: " + count(c.read) + "\nLines stored: " + count(c.stored) +
                       "\nLines excluded: " + count(c.excluded) + "\nUnreadable lines: " + count(c.rejected);
    if (c.notWebRequests > 0) text += "\nLines that are not web requests: " + count(c.notWebRequests);
    if (c.notNewer > 0) text += "\nLines older than the requests stored before: " + count(c.notNewer);
    // The update's own text names each of them and why.
    if (!counts.unread.empty())
        text += "\nLog files that could not be read: " + count(static_cast<std::int64_t>(counts.unread.size()));
    if (!counts.waitingForLineEnd.empty())
        text += "\nLast lines waiting for their line end: " +
                count(static_cast<std::int64_t>(counts.waitingForLineEnd.size()));
    return text;
}

// One engine call sequence: puts the windows back and releases the engine however it ends,
// an exception included.
class RunDriver::CallScope {
public:
    // The destructor stops the timer first, so that no poll can see the unloaded window and take
    // it for a user's cancel. It unloads the window only if it is still loaded, because the normal
    // path may have unloaded it already. The engine is reset last.
    explicit CallScope(RunDriver& driver) : m_driver(driver) {}
    ~CallScope() {
        m_driver.m_windows.stopProgressTimer();
        if (m_driver.m_windows.progressLoaded()) m_driver.m_windows.unloadProgress();
        m_driver.m_windows.setMainBusy(false);
        m_driver.m_engine.reset();
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    RunDriver& m_driver;
};

RunDriver::RunDriver(DesignerSession& session, Prompts& prompts, RunWindows& windows, EngineFactory makeEngine)
    : m_session(session), m_prompts(prompts), m_windows(windows), m_makeEngine(std::move(makeEngine)) {}

// Clears both cancel flags. Setting one report of 0 reports and the working text means the first
// view shows that text until the engine reports its own status. The timer starts only after the
// window is shown.
void RunDriver::startProgress() {
    m_userCancelled = false;
    m_engine->setCancel(false);
    m_engine->setLocalOutput(true);
    m_windows.loadProgress();
    m_engine->setNumReports(1);
    m_engine->setReportCount(0);
    m_engine->setReportName(kWorkingText);
    m_windows.showProgress();
    m_windows.processEvents();
    m_windows.processEvents();
    m_windows.startProgressTimer();
}

// Returns the default outcome when there is no report database or no such report. A bad file name
// is refused before the main window goes busy and before any engine exists.
RunOutcome RunDriver::ExecuteReport(const std::string& name, bool showOutput) {
    RunOutcome outcome;
    ReportDatabase* reports = m_session.reports.get();
    if (!reports || !ReportExists(*reports, name)) {
        m_windows.setMainBusy(false);
        return outcome;
    }
    if (!CheckOutputFileNames(*reports, name)) {
        m_prompts.message(kSlashInSubstitutionMessage, Icon::Critical);
        outcome.result = RunOutcome::Result::BadFileName;
        return outcome;
    }

    m_windows.setMainBusy(true);
    // The scope is declared before the engine is made, so every return below still restores the
    // windows and drops the engine.
    CallScope scope(*this);
    m_engine = m_makeEngine();
    m_engine->setDisplayStatus(-1);

    ReportSettings report;
    if (!ConfigureEngineReport(*reports, name, *m_engine, false, m_session.preferences, &report)) {
        outcome.result = RunOutcome::Result::NoTimePeriod;
        return outcome;
    }

    // Output names without a folder of their own are written into the data folder.
    const std::string& folder = m_session.dataFolder;
    const std::string html = m_engine->OutputHTMLFile();
    if (findNoCase(html, "ftp://") != 0)
        m_engine->setOutputHTMLFile(html.empty() ? JoinPath(folder, "output.htm") : paths::anchorPath(folder, html));
    if (!m_engine->OutputPlainFile().empty())
        m_engine->setOutputPlainFile(paths::anchorPath(folder, m_engine->OutputPlainFile()));
    if (m_engine->DatabaseFile().empty()) m_engine->setDatabaseFile("SESTRAL.QXD");

    startProgress();

    std::string message;
    // A non-empty message from one server, or a cancel, stops the loop. Later servers are not run,
    // and that server's report is not ended.
    for (const std::string& server : serverNames(report)) {
        message = runOneServer(name, server);
        // A message, or a cancel, ends the run: no further server's output is begun.
        if (!message.empty() || m_userCancelled) break;
    }

    if (!message.empty()) {
        m_windows.setMainBusy(false);
        reportRunMessage(message);
    }
    // The run went on without what they name: the user hears of it all the same.
    outcome.warnings = m_engine->runWarnings();
    // Warnings are not shown after a cancel, but they are still returned in the outcome.
    if (!outcome.warnings.empty() && !m_userCancelled) {
        m_windows.setMainBusy(false);
        std::string text;
        for (const std::string& w : outcome.warnings) text += (text.empty() ? "" : "\n\n") + withLineFeeds(w);
        m_prompts.message(text, Icon::Exclamation);
    }
    // The window is unloaded here, so CallScope's destructor later finds it unloaded and only
    // stops the timer and releases the engine.
    m_windows.stopProgressTimer();
    m_windows.setMainBusy(false);
    m_windows.unloadProgress();
    m_windows.processEvents();
    m_windows.repaintMain();
    m_windows.processEvents();

    // A cancel takes priority over a message: the run is reported as Cancelled even when
    // RunElement also returned text.
    if (m_userCancelled) {
        outcome.result = RunOutcome::Result::Cancelled;
    } else if (!message.empty()) {
        outcome.result = RunOutcome::Result::Stopped;
        outcome.message = message;
    } else {
        outcome.result = RunOutcome::Result::Ran;
        const std::string page = m_engine->LastOutputHTMLFile();
        // The last output page opens only if HTML output is on, the caller asked for it, and the
        // page passes both checks.
        if (report.OutputHTML && showOutput && isHtmlOutput(page) && isPageToOpen(page, m_session.dataFolder))
            m_windows.openInBrowser(page);
    }
    m_windows.processEvents();
    m_windows.repaintMain();
    return outcome;
}

// A single empty name means one pass without setDomain. For the list "siteA,,siteB" the empty
// entry is dropped, which leaves two servers and brings up the notice once, unless the session is
// in service mode or the user was already warned.
std::vector<std::string> RunDriver::serverNames(const ReportSettings& report) {
    if (!report.AutoDomain) return {""};
    const std::string list = report.Domain.empty() ? m_engine->GetDomains() : report.Domain;
    std::vector<std::string> servers;
    for (std::string& server : SplitText(list, ','))
        if (!server.empty()) servers.push_back(std::move(server));
    if (servers.size() > 1 && !m_session.serviceMode && !m_session.preferences.WarnedMultiDomain) {
        m_prompts.message(multiDomainNotice(servers.size()), Icon::Information);
        m_session.preferences.WarnedMultiDomain = true;
    }
    // An empty or all-empty domain list still gives one pass without a domain.
    if (servers.empty()) servers.push_back("");
    return servers;
}

// Element indexes start at 1 for the progress view. BeginElement comes before the element's
// settings, and the progress display is refreshed before RunElement.
std::string RunDriver::runOneServer(const std::string& name, const std::string& server) {
    orvasta::Kestrom32& engine = *m_engine;
    if (!server.empty()) engine.setDomain(server);
    const std::int32_t id = engine.BeginReport(name);
    const std::vector<std::string> elements = GetElementNames(*m_session.reports, name);
    engine.setNumElements(static_cast<std::int32_t>(elements.size()));
    engine.setCallingAppPath(m_session.dataFolder);

    std::string message;
    for (std::size_t j = 0; j < elements.size() && !m_userCancelled; ++j) {
        m_currentElementIndex = static_cast<std::int32_t>(j + 1);
        engine.BeginElement(id);
        ConfigureEngineElement(*m_session.reports, name, elements[j], engine, m_element);
        ShowEngineProgress();
        m_windows.processEvents();
        m_windows.processEvents();
        message = engine.RunElement(id);
        if (!message.empty()) break;
    }
    // A cancel that the progress timer has not passed on yet still reaches the report's end,
    // which then keeps the previous report.
    if (m_userCancelled) engine.setCancel(true);
    // EndReport is called only when no element returned a message. After a cancel it is still
    // called, with the engine's cancel flag set.
    if (message.empty()) engine.EndReport(id);
    return message;
}

// The no-log-file message asks whether to open the log-file options. Any other message is shown
// unless it is the cancel text or the user cancelled.
void RunDriver::reportRunMessage(const std::string& message) {
    if (equalsNoCase(message, kNoLogFile)) {
        if (m_prompts.message(kNoLogFileRunQuestion, Icon::Critical, Buttons::YesNo, Answer::No) == Answer::Yes)
            m_windows.openOptionsOnLogFileTab();
    } else if (!equalsNoCase(message, kUserCancel) && !m_userCancelled) {
        m_prompts.message(withLineFeeds(message), Icon::Critical);
    }
}

// Returns nothing when the user declines or no report database is open. Otherwise it returns the
// engine's message, which may be empty.
std::optional<std::string> RunDriver::RunDatabaseUpdate() {
    if (m_prompts.message(kUpdateQuestion, Icon::Question, Buttons::YesNo, Answer::No) != Answer::Yes)
        return std::nullopt;
    if (!m_session.reports) return std::nullopt;

    m_windows.setMainBusy(true);
    std::string message;
    orvasta::UpdateCounts counts;
    std::vector<std::string> warnings;
    {
        CallScope scope(*this);
        m_engine = m_makeEngine();
        m_engine->setDisplayStatus(-1);
        ConfigureEngineReport(*m_session.reports, "", *m_engine, true, m_session.preferences);
        if (m_engine->OutputHTMLFile().empty())
            m_engine->setOutputHTMLFile(JoinPath(m_session.dataFolder, "output.htm"));
        // With no element name, progressView shows the engine's own status throughout the update.
        m_element.Name.clear();
        startProgress();

        message = m_engine->UpdateDatabase();
        counts = m_engine->lastUpdateCounts();
        warnings = m_engine->runWarnings();
        m_windows.stopProgressTimer();
        m_windows.unloadProgress();
        m_windows.repaintMain();
        m_windows.setMainBusy(false);
        m_windows.bringMainToFront();
    }

    if (equalsNoCase(message, kNoLogFile)) {
        if (m_prompts.message(kNoLogFileUpdateQuestion, Icon::Critical, Buttons::YesNo, Answer::No) == Answer::Yes)
            m_windows.openOptionsOnLogFileTab();
    } else if (!equalsNoCase(message, kUserCancel) && !m_userCancelled) {
        // A failed update shows only its message. A successful one adds the counts, and shows the
        // exclamation icon when the engine left warnings.
        if (!orvasta::texts::updateSucceeded(message)) {
            m_prompts.message(withLineFeeds(message), Icon::Information);
        } else {
            // The update went on without something (log files it could not read, lines none of
            // which it could read): the engine's warnings of the run say so.
            m_prompts.message(withLineFeeds(message) + "\n\n" + updateCountsText(counts),
                              warnings.empty() ? Icon::Information : Icon::Exclamation);
        }
    }
    m_windows.repaintMain();
    return message;
}

// Does nothing once the window is closed or unloaded, and swallows any exception so that a display
// update never stops the engine call.
void showEngineProgress(ProgressWindow& window, orvasta::Kestrom32& engine, const std::string& element,
                        std::int32_t elementIndex) {
    if (!window.progressLoaded()) return;
    try {
        ProgressView view;
        if (progressView(element, elementIndex, engine.NumElements(), engine.ReportName(), engine.ReportCount(),
                         engine.NumReports(), view))
            window.showProgressView(view);
    } catch (...) {
        // A progress update never stops the call.
    }
}

// A closed window while an engine exists sets the engine's cancel flag. With or without an engine,
// the timer is stopped so that no later tick repeats this.
void pollEngineProgress(ProgressWindow& window, orvasta::Kestrom32* engine, const std::string& element,
                        std::int32_t elementIndex) {
    if (window.progressLoaded()) {
        if (engine) showEngineProgress(window, *engine, element, elementIndex);
        return;
    }
    if (engine) engine->setCancel(true);
    window.stopProgressTimer();
}

// m_engine is null outside a call, in which case a tick on a closed window only stops the timer.
void RunDriver::pollProgress() { pollEngineProgress(m_windows, m_engine.get(), m_element.Name, m_currentElementIndex); }

void RunDriver::ShowEngineProgress() {
    if (m_engine) showEngineProgress(m_windows, *m_engine, m_element.Name, m_currentElementIndex);
}

// The flag stops the element loop in runOneServer and the server loop in ExecuteReport, and it
// makes the outcome Cancelled.
void RunDriver::cancelNow() {
    m_userCancelled = true;
    if (m_engine) m_engine->setCancel(true);
    if (m_windows.progressLoaded()) m_windows.unloadProgress();
}

}  // namespace sestral::designer
