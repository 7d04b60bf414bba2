/*
 * Tests of the run driver, which drive report runs and database updates against a recording engine
 * and fake windows and prompts, then compare what each records. The fixture's factory hands the
 * driver a fresh engine object per command that forwards every call to one shared YieldingEngine,
 * so the log of calls and property values survives across runs and the factory's call count shows
 * whether an engine was made at all. The YieldingEngine hook runs inside each element run, which
 * is where a test acts as the user would while the engine yields: pressing Cancel, closing the
 * progress window, ticking the timer, or throwing.
 */
#include "run/run_driver.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>

#include "run/engine_config.h"
#include "recording_engine.h"
#include "reportdb/report_catalogue.h"
#include "report_fixture.h"
#include "scripted_prompts.h"
#include "shell/session.h"
#include "testing/temp_dir.h"
#include "text_helpers.h"

namespace sestral::designer {
namespace {

using orvasta::Value;
using test::RecordingEngine;
using test::ReportFixture;
using test::ScriptedPrompts;
using Names = std::vector<std::string>;

// The recording engine, with a hook that runs while an element runs: there the tests act as
// the user does while the engine yields.
class YieldingEngine : public RecordingEngine {
public:
    // Counts before the hook so that the hook's argument is the 1-based number of the element now
    // running; a hook that throws stops the forwarded call before the recording engine records
    // anything for that element.
    std::string RunElement(std::int32_t id) override {
        ++elementsRun;
        if (duringElement) duringElement(elementsRun);
        return RecordingEngine::RunElement(id);
    }
    std::function<void(int)> duringElement;
    int elementsRun = 0;
};

// The windows, as a record of what the driver did to them.
class FakeWindows : public RunWindows {
public:
    // Busy and idle are both recorded so a test can see the order of the busy state relative to
    // the progress window and the message shown.
    void setMainBusy(bool busy) override { events.push_back(busy ? "busy" : "idle"); }
    void processEvents() override {}
    void repaintMain() override {}
    void bringMainToFront() override {}
    void loadProgress() override {
        loaded = true;
        events.push_back("load progress");
    }
    void showProgress() override { events.push_back("show progress"); }
    void unloadProgress() override {
        loaded = false;
        events.push_back("unload progress");
    }
    bool progressLoaded() const override { return loaded; }
    void showProgressView(const ProgressView& view) override { views.push_back(view); }
    void startProgressTimer() override {
        timer = true;
        events.push_back("timer on");
    }
    // Records "timer off" only when the timer was running, so a second stop from the driver's
    // cleanup leaves no extra event.
    void stopProgressTimer() override {
        if (timer) events.push_back("timer off");
        timer = false;
    }
    void openOptionsOnLogFileTab() override { events.push_back("options"); }
    void openInBrowser(const std::string& target) override { opened.push_back(target); }

    Names events;
    std::vector<ProgressView> views;
    Names opened;
    bool loaded = false;
    bool timer = false;
};

class RunDriverTest : public ::testing::Test {
protected:
    // Report Five ends up with five elements: the one CreateReport gives it, plus elements 2 to 5
    // saved with sequences 2 to 5. Its HTML output is set to a relative name, so the driver has to
    // join it onto the session's data folder "/data".
    RunDriverTest() {
        session.dataFolder = "/data";
        session.reports = std::move(f.reports);
        EXPECT_EQ(CreateReport(*session.reports, "Five").status, CreatedReport::Status::Created);
        for (int i = 2; i <= 5; ++i) {
            ElementSettings e;
            e.Name = "Element " + std::to_string(i);
            e.Sequence = static_cast<std::int16_t>(i);
            e.ElementType = 3;
            e.Report = "Totals";
            SaveElement(*session.reports, "Five", e.Name, e);
        }
        setReport([](ReportSettings& r) { r.OutputHTMLFile = "five.htm"; });
    }

    // Reads, changes and saves Five's stored settings, as the designer would, so the next
    // ExecuteReport copies the changed values into the engine.
    void setReport(const std::function<void(ReportSettings&)>& change) {
        ReportSettings r;
        ASSERT_TRUE(LoadReportSettings(*session.reports, "Five", r));
        change(r);
        SaveReportSettings(*session.reports, "Five", r);
    }

    // The engine's method calls in order (BeginReport with its name), with the values given
    // to the named properties among them.
    Names calls(const Names& properties = {}) const {
        // Methods are listed bare and properties as name=value, so a test can pick out only the
        // properties it cares about. BeginReport is the one method shown with its value: an entry
        // named BeginReport with the value "Five" becomes "BeginReport=Five".
        static const Names methods = {"BeginReport", "BeginElement", "RunElement", "EndReport", "UpdateDatabase",
                                      "GetDomains"};
        Names out;
        for (const RecordingEngine::Entry& entry : engine.log) {
            const bool method = std::find(methods.begin(), methods.end(), entry.name) != methods.end();
            const bool property = std::find(properties.begin(), properties.end(), entry.name) != properties.end();
            if (method && entry.name != "BeginReport")
                out.push_back(entry.name);
            else if (method || property)
                out.push_back(entry.name + "=" + valueText(entry.value));
        }
        return out;
    }
    // Gives booleans as true or false so property values compare as plain text; any other kind of
    // value shows as "?".
    static std::string valueText(const Value& v) {
        if (v.isBoolean()) return v.boolean() ? "true" : "false";
        if (v.isText()) return v.text();
        if (v.isInteger()) return std::to_string(v.integer());
        return "?";
    }

    // A page the run wrote, on disk: the browser is only handed a page that is there.
    std::string writtenPage(const std::string& name) const {
        // A real file in the temporary folder, because the driver checks on disk that the page is
        // a file before opening it.
        const std::string page = pages.file(name);
        sestral::test::writeFile(page, "<html></html>");
        return page;
    }

    sestral::test::TempDir pages;
    ReportFixture f;
    DesignerSession session;
    ScriptedPrompts prompts;
    FakeWindows windows;
    // The hook and any settings made here apply to every engine object the driver makes, since
    // each one forwards to this one.
    YieldingEngine engine;  // outlives each run's engine object, which forwards to it
    int enginesMade = 0;
    // Counts factory calls, so a test can show that a report rejected before running made no
    // engine.
    RunDriver driver{session, prompts, windows, [this] {
                         ++enginesMade;
                         return test::forwardTo(engine);
                     }};
};

// One element's worth of engine calls; a run of n elements repeats it n times.
const Names kElementRun = {"BeginElement", "RunElement"};

Names repeat(const Names& part, int times) {
    Names out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), part.begin(), part.end());
    return out;
}

Names operator+(Names a, const Names& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The lowercase name still finds Five, and BeginReport gets the name exactly as passed. The stored
// output name is given first and then replaced by its full path under the data folder. The
// progress fields are reset before BeginReport, and NumElements is 5. The window events include
// two idles: one when the engine work ends and one more from the cleanup after the progress window
// unloads. The last progress view names element 5 of 5.
TEST_F(RunDriverTest, ARunCallsTheEngineInOrderAndOpensThePageItWrote) {
    const std::string page = writtenPage("five.htm");
    engine.setLastOutputHTMLFile(page);
    const RunOutcome outcome = driver.ExecuteReport("five");
    EXPECT_EQ(outcome.result, RunOutcome::Result::Ran);
    EXPECT_EQ(calls({"DisplayStatus", "Cancel", "LocalOutput", "NumReports", "ReportCount", "ReportName",
                     "NumElements", "CallingAppPath", "OutputHTMLFile", "DatabaseFile"}),
              Names({"DisplayStatus=-1", "OutputHTMLFile=five.htm", "DatabaseFile=", "OutputHTMLFile=/data/five.htm",
                     "DatabaseFile=SESTRAL.QXD", "Cancel=false", "LocalOutput=true", "NumReports=1",
                     "ReportCount=0", "ReportName=Working...", "BeginReport=five", "NumElements=5",
                     "CallingAppPath=/data"}) +
                  repeat(kElementRun, 5) + Names{"EndReport"});
    EXPECT_EQ(windows.events, Names({"busy", "load progress", "show progress", "timer on", "timer off", "idle",
                                     "unload progress", "idle"}));
    EXPECT_EQ(windows.opened, Names{page});
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_FALSE(driver.running());
    ASSERT_FALSE(windows.views.empty());
    EXPECT_EQ(windows.views.back(), (ProgressView{"Element 5", 5, 5}));
}

// The message comes from the third element, so three element runs appear and EndReport is never
// called. The message is shown with the Critical icon, and no page opens even though the engine
// reports an HTML file.
TEST_F(RunDriverTest, AMessageFromTheThirdOfFiveElementsEndsTheRunWithoutEndReportOrBrowser) {
    engine.elementResults = {"", "", "The log database is busy."};
    engine.setLastOutputHTMLFile("/data/five.htm");
    const RunOutcome outcome = driver.ExecuteReport("Five");
    EXPECT_EQ(outcome.result, RunOutcome::Result::Stopped);
    EXPECT_EQ(outcome.message, "The log database is busy.");
    EXPECT_EQ(calls(), Names{"BeginReport=Five"} + repeat(kElementRun, 3));
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, "The log database is busy.");
    EXPECT_EQ(prompts.shown[0].icon, Icon::Critical);
    EXPECT_TRUE(windows.opened.empty());
    // The busy state ends before the message shows.
    EXPECT_EQ(windows.events, Names({"busy", "load progress", "show progress", "timer on", "idle", "timer off", "idle",
                                     "unload progress", "idle"}));
}

// What the run went on without (a log file its update could not read, a mail not sent) is
// shown after it with the warning icon, before the page opens: the report itself ran.
TEST_F(RunDriverTest, WarningsOfTheRunAreShownAfterItAndTheReportStillRuns) {
    // The first warning uses the engine's CRLF line ends. In the message shown they become "\n",
    // and the two warnings are joined by a blank line into one message with the Exclamation icon.
    // The page still opens because the run itself ended as Ran.
    const std::string page = writtenPage("five.htm");
    engine.setLastOutputHTMLFile(page);
    engine.warnings = {std::string(orvasta::texts::kUpdateNotEveryFileRead) +
                           "\r\n/logs/access.log: Permission denied\r\nWhat the other log files hold is stored.",
                       "The report was not sent by e-mail to anna@site.test: the mail server refused it."};
    const RunOutcome outcome = driver.ExecuteReport("Five");
    EXPECT_EQ(outcome.result, RunOutcome::Result::Ran);
    EXPECT_EQ(outcome.warnings, engine.warnings);
    EXPECT_EQ(calls(), Names{"BeginReport=Five"} + repeat(kElementRun, 5) + Names{"EndReport"});
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, std::string(orvasta::texts::kUpdateNotEveryFileRead) +
                                         "\n/logs/access.log: Permission denied\nWhat the other log files hold is "
                                         "stored.\n\nThe report was not sent by e-mail to anna@site.test: the mail "
                                         "server refused it.");
    EXPECT_EQ(prompts.shown[0].icon, Icon::Exclamation);
    EXPECT_EQ(windows.opened, Names{page});

    // The user who cancelled is told nothing more.
    prompts = {};
    // The warnings are still set for this run, so an empty prompt list shows that a cancelled run
    // skips them rather than that there were none to show.
    engine.duringElement = [&](int) { driver.userCancelled(); };
    EXPECT_EQ(driver.ExecuteReport("Five").result, RunOutcome::Result::Cancelled);
    EXPECT_TRUE(prompts.shown.empty());
}

// Every case ends as Stopped, because the element returned a message. The no-log-file text is
// replaced by the run's own question, and a Yes opens the Options dialog on its Log File tab. The
// cancel text from the engine shows nothing at all.
TEST_F(RunDriverTest, MessagesOfTheEngineAreShownOrTurnedIntoTheirQuestion) {
    struct Case {
        const char* name;
        std::string message;
        std::deque<Answer> answers;
        Names shown;
        Names events;
    };
    const std::string noLog(orvasta::texts::kNoLogFile);
    const Case cases[] = {
        {"no log file, Yes", noLog, {Answer::Yes}, {kNoLogFileRunQuestion}, {"options"}},
        {"no log file, No", noLog, {Answer::No}, {kNoLogFileRunQuestion}, {}},
        {"cancelled by the engine", "USER_CANCEL", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The prompts and window events are reset for each case, so a question or an "options"
        // event from an earlier case cannot satisfy this one.
        prompts = {};
        windows.events.clear();
        engine.elementResults = {c.message};
        prompts.answers = c.answers;
        EXPECT_EQ(driver.ExecuteReport("Five").result, RunOutcome::Result::Stopped);
        EXPECT_EQ(prompts.texts(), c.shown);
        // Only the presence of "options" is checked, since the other events repeat the ordinary
        // run sequence already covered above.
        const bool options = std::find(windows.events.begin(), windows.events.end(), "options") != windows.events.end();
        EXPECT_EQ(options, !c.events.empty());
    }
}

TEST_F(RunDriverTest, CancelDuringAnElementEndsTheRunBeforeTheNextOneAndShowsNothing) {
    // Two servers with the notice already given, so no prompt can appear. The cancel lands in the
    // second element of the first server.
    setReport([](ReportSettings& r) {
        r.AutoDomain = true;
        r.Domain = "siteA, siteB";
    });
    session.preferences.WarnedMultiDomain = true;
    engine.setLastOutputHTMLFile("/data/five.htm");
    engine.duringElement = [&](int n) {
        if (n != 2) return;
        // The user presses Cancel: the window closes; the next tick tells the engine.
        driver.userCancelled();
        windows.unloadProgress();
        driver.pollProgress();
    };
    const RunOutcome outcome = driver.ExecuteReport("Five");
    EXPECT_EQ(outcome.result, RunOutcome::Result::Cancelled);
    EXPECT_TRUE(engine.Cancel());
    // The report's own Domain comes first, from its settings; the second server is never begun.
    EXPECT_EQ(calls({"Domain"}), Names({"Domain=siteA, siteB", "Domain=siteA", "BeginReport=Five"}) + repeat(kElementRun, 2) +
                                     Names{"EndReport"});
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_TRUE(windows.opened.empty());
    EXPECT_FALSE(windows.timer);
}

// The report's Domain list is split on commas with the spaces trimmed, and empty names are
// dropped. An empty list asks the engine through GetDomains. Each server gets its own BeginReport
// through EndReport. With no servers the report still runs once, which is why the expected
// EndReport count is max(1, servers). The notice is shown, and WarnedMultiDomain set, only when
// two or more servers run.
TEST_F(RunDriverTest, AutoDomainRunsOncePerServerAndTellsAboutItOnce) {
    struct Case {
        const char* name;
        std::string domain;   // the report's list; empty: the engine's
        std::string engines;  // what GetDomains gives
        Names domainsSet;
        bool notice;
    };
    const Case cases[] = {
        {"the report's list", "siteA, siteB", "", {"Domain=siteA", "Domain=siteB"}, true},
        {"the database's list", "", "siteA,siteB", {"GetDomains", "Domain=siteA", "Domain=siteB"}, true},
        {"empty names dropped", ", siteA,", "", {"Domain=siteA"}, false},
        {"no servers at all", "", "", {"GetDomains"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setReport([&](ReportSettings& r) {
            r.AutoDomain = true;
            r.Domain = c.domain;
        });
        // The log is cleared so that counting EndReport sees only this case's run.
        engine.log.clear();
        engine.domains = c.engines;
        prompts = {};
        session.preferences.WarnedMultiDomain = false;
        EXPECT_EQ(driver.ExecuteReport("Five").result, RunOutcome::Result::Ran);
        Names seen;
        for (const std::string& call : calls({"Domain"}))
            if (call == "GetDomains" || call.rfind("Domain=", 0) == 0) seen.push_back(call);
        // The first is the report's own Domain, which its settings give the engine.
        seen.erase(seen.begin());
        EXPECT_EQ(seen, c.domainsSet);
        // Counts the Domain= entries left. For example, the second case leaves GetDomains, siteA
        // and siteB, which gives two servers and so two EndReports.
        const long servers = std::count_if(seen.begin(), seen.end(), [](const std::string& s) { return s != "GetDomains"; });
        const Names names = engine.names();
        EXPECT_EQ(std::count(names.begin(), names.end(), "EndReport"), std::max(1L, servers));
        EXPECT_EQ(prompts.shown.size(), c.notice ? 1u : 0u);
        EXPECT_EQ(session.preferences.WarnedMultiDomain, c.notice);
    }
    // Told once: the next run says nothing.
    setReport([](ReportSettings& r) { r.Domain = "siteA, siteB"; });
    prompts = {};
    session.preferences.WarnedMultiDomain = true;
    driver.ExecuteReport("Five");
    EXPECT_TRUE(prompts.shown.empty());
}

// A relative name is joined onto the data folder, and one that starts with "/" is kept. An empty
// HTML name becomes output.htm in the data folder, while an empty plain name stays empty. A name
// with a scheme before "://" is passed unchanged, including the text after the space.
TEST_F(RunDriverTest, OutputNamesAreTakenFromTheDataFolder) {
    struct Case {
        const char* html;
        const char* plain;
        const char* htmlGiven;
        const char* plainGiven;
    };
    const Case cases[] = {
        {"", "", "/data/output.htm", ""},
        {"r.htm", "r.rtf", "/data/r.htm", "/data/r.rtf"},
        {"out/r.htm", "/srv/r.rtf", "/data/out/r.htm", "/srv/r.rtf"},
        {"/srv/web/r.htm", "", "/srv/web/r.htm", ""},
        {"FTP://host/r.htm user", "", "FTP://host/r.htm user", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        setReport([&](ReportSettings& r) {
            r.OutputHTMLFile = c.html;
            r.OutputPlainFile = c.plain;
        });
        driver.ExecuteReport("Five");
        // lastSet is used because OutputHTMLFile is set twice in each run, first to the stored
        // name and then to the full one.
        EXPECT_EQ(engine.lastSet("OutputHTMLFile").text(), c.htmlGiven);
        EXPECT_EQ(engine.OutputPlainFile(), c.plainGiven);
    }
}

// An unknown name fails before any prompt or engine. A "/" inside the at-sign field is rejected
// with its message before an engine is made, as enginesMade still at 0 shows. The dashes in the
// second name pass that check, so the empty time period is what stops that run. Even then no
// engine method is called and the main window ends idle.
TEST_F(RunDriverTest, ReportsThatCannotRunMakeNoEngineOrSayWhy) {
    EXPECT_EQ(driver.ExecuteReport("Nothing").result, RunOutcome::Result::NotFound);
    EXPECT_TRUE(prompts.shown.empty());

    setReport([](ReportSettings& r) { r.OutputHTMLFile = "r@mm/dd/yy@.htm"; });
    EXPECT_EQ(driver.ExecuteReport("Five").result, RunOutcome::Result::BadFileName);
    EXPECT_EQ(prompts.texts(), Names{kSlashInSubstitutionMessage});
    EXPECT_EQ(enginesMade, 0);

    setReport([](ReportSettings& r) {
        r.OutputHTMLFile = "r@mm-dd-yy@.htm";
        r.TimePeriod = "";
    });
    EXPECT_EQ(driver.ExecuteReport("Five").result, RunOutcome::Result::NoTimePeriod);
    EXPECT_EQ(calls(), Names{});
    EXPECT_EQ(windows.events.back(), "idle");
    EXPECT_FALSE(driver.running());
}

TEST_F(RunDriverTest, OnlyAWebPageIsOpenedAndOnlyWhenAsked) {
    struct Case {
        const char* page;
        bool outputHtml;
        bool show;
        bool opened;
    };
    // The extension check ignores case (.HTML opens). No page opens when showOutput is false, when
    // HTML output is off, or when the file has another extension.
    const Case cases[] = {
        {"five.htm", true, true, true},   {"FIVE.HTML", true, true, true},
        {"five.htm", true, false, false}, {"five.htm", false, true, false},
        {"five.desktop", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        setReport([&](ReportSettings& r) { r.OutputHTML = c.outputHtml; });
        engine.setLastOutputHTMLFile(writtenPage(c.page));
        windows.opened.clear();
        driver.ExecuteReport("Five", c.show);
        EXPECT_EQ(windows.opened.size(), c.opened ? 1u : 0u);
    }
}

// The browser gets a page only when a file is there after the run: on a FIFO it would wait
// (or take what another program was to read), on a page the run could not write it shows
// "not found". The run's warnings neither stop nor cause the opening.
TEST_F(RunDriverTest, OnlyAPageThatIsAFileIsHandedToTheBrowser) {
    // Binding creates a socket file at the path, and the file stays after close. At most sun_path
    // minus one bytes are copied, so the zeroed address keeps its ending zero.
    const auto socketAt = [](const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(s);
    };
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        bool opened;
    };
    // A link counts when it leads to a regular file. Every other kind of path, or no file at all,
    // is never handed to the browser.
    const Case cases[] = {
        {"a page", [](const std::string& p) { sestral::test::writeFile(p, "<html></html>"); }, true},
        {"a link to a page",
         [this](const std::string& p) { ::symlink(writtenPage("target.htm").c_str(), p.c_str()); }, true},
        {"nothing (the page could not be written)", [](const std::string&) {}, false},
        {"a FIFO", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, false},
        {"a link to a device", [](const std::string& p) { ::symlink("/dev/null", p.c_str()); }, false},
        {"a socket", socketAt, false},
        {"a folder", [](const std::string& p) { ::mkdir(p.c_str(), 0700); }, false},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own file name, so that a FIFO, folder or socket made by an earlier
        // case cannot sit where this case makes its own.
        const std::string page = pages.file("page" + std::to_string(++k) + ".htm");
        c.make(page);
        // Every case carries a warning and still ends as Ran with that warning shown, so whether
        // the page opens depends only on what is on disk.
        const std::string warning = "The report file " + page + " could not be written: Permission denied.";
        engine.warnings = {warning};
        engine.setLastOutputHTMLFile(page);
        windows.opened.clear();
        prompts = {};
        EXPECT_EQ(driver.ExecuteReport("Five").result, RunOutcome::Result::Ran);
        EXPECT_EQ(windows.opened, c.opened ? Names{page} : Names{});
        EXPECT_EQ(prompts.texts(), Names{warning});
    }
}

TEST_F(RunDriverTest, AnEngineErrorLeavesTheWindowsPutBack) {
    // The throw is inside the second element's forwarded call, so it crosses the driver's call
    // while the progress window and timer are up.
    engine.duringElement = [](int n) {
        if (n == 2) throw orvasta::EngineError(9, "Subscript out of range");
    };
    // The exception reaches the caller, yet the windows are put back: progress unloaded, timer
    // stopped, main window idle, and no engine held.
    EXPECT_THROW(driver.ExecuteReport("Five"), orvasta::EngineError);
    EXPECT_FALSE(windows.loaded);
    EXPECT_FALSE(windows.timer);
    EXPECT_EQ(windows.events.back(), "idle");
    EXPECT_FALSE(driver.running());
}

TEST_F(RunDriverTest, TheUpdateAsksFirstAndShowsWhatTheEngineSays) {
    // The first answer is No to the update question, so the update returns nullopt and no engine
    // is made.
    prompts.answers = {Answer::No};
    EXPECT_EQ(driver.RunDatabaseUpdate(), std::nullopt);
    EXPECT_EQ(enginesMade, 0);
    EXPECT_EQ(prompts.shown.at(0).answer, Answer::No);

    struct Case {
        const char* name;
        std::string result;
        Names shown;
        Icon icon;
        Names warnings;  // the engine's warnings of the run
    };
    const std::string noLog(orvasta::texts::kNoLogFile);
    const std::string succeeded(orvasta::texts::kUpdateSucceeded);
    const std::string someUnread = std::string(orvasta::texts::kUpdateNotEveryFileRead) +
                                   "\r\n/logs/access.log: Permission denied\r\n"
                                   "ftp://anna@web1/logs/*: the server did not answer\r\nWhat the other log files hold "
                                   "is stored; the next update reads these files when it can.";
    const std::string noneUnreadable = std::string(orvasta::texts::kUpdateStoredNothing) +
                                       " (801 lines read: 801 could not be read).";
    const std::string noneOlder = std::string(orvasta::texts::kUpdateStoredNothing) +
                                  " (5 lines read: 5 older than the requests stored before).";
    const std::string failed = "The database could not be updated because no log file could be read:\r\n"
                               "/logs/access.log: Permission denied\r\nCheck the settings.";
    // Counts follow the first text with a blank line, one count per line, with thousands
    // separators: 12345 is shown as 12,345. The zero in the line counts below gets no line, while
    // the older lines, the 2 unread log files and the 1 file waiting for its line end each get
    // one.
    const std::string counts = "\n\nLines read: 12,345\nLines stored: 12,000\nLines excluded: 300\n"
                               "Unreadable lines: 40\nLines older than the requests stored before: 5\n"
                               "Log files that could not be read: 2\nLast lines waiting for their line end: 1";
    // The Exclamation icon comes only when the engine has warnings for the run; "no line was new"
    // stays Information. A total failure is shown without counts. No log file becomes the update's
    // own question with the Critical icon, and a cancel shows nothing after the first question.
    const Case cases[] = {
        {"success", succeeded, {succeeded + counts}, Icon::Information, {}},
        {"some files unread", someUnread,
         {ReplaceAll(someUnread, "\r\n", "\n") + counts}, Icon::Exclamation, {someUnread}},
        {"no line could be read", noneUnreadable, {noneUnreadable + counts}, Icon::Exclamation, {noneUnreadable}},
        {"no line was new", noneOlder, {noneOlder + counts}, Icon::Information, {}},
        {"nothing could be read", failed, {ReplaceAll(failed, "\r\n", "\n")}, Icon::Information, {}},
        {"no log file", noLog, {kNoLogFileUpdateQuestion}, Icon::Critical, {}},
        {"cancelled", "USER_CANCEL", {}, Icon::None, {}},
    };
    engine.updateCounts.lines = {12345, 12000, 300, 0, 40, 5};
    engine.updateCounts.unread = {{"/logs/access.log", "Permission denied"},
                                  {"ftp://anna@web1/logs/*", "the server did not answer"}};
    engine.updateCounts.waitingForLineEnd = {"/logs/access.log.1"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts = {};
        // Yes answers the update question; the No answers a no-log-file question if one follows,
        // so the Options dialog is not opened.
        prompts.answers = {Answer::Yes, Answer::No};
        engine.setOutputHTMLFile("");
        // The log is cleared so that calls() sees only this update: the HTML file set under the
        // data folder, the progress name, and UpdateDatabase itself.
        engine.log.clear();
        engine.updateResult = c.result;
        engine.warnings = c.warnings;
        // The engine's text is returned unchanged, with its CRLF line ends, even though the
        // message shown converts them to "\n".
        EXPECT_EQ(driver.RunDatabaseUpdate(), c.result);
        EXPECT_EQ(prompts.shown.front().text, kUpdateQuestion);
        Names after;
        for (std::size_t i = 1; i < prompts.shown.size(); ++i) after.push_back(prompts.shown[i].text);
        EXPECT_EQ(after, c.shown);
        if (!c.shown.empty()) {
            EXPECT_EQ(prompts.shown.back().icon, c.icon);
        }
        EXPECT_EQ(calls({"ReportName", "OutputHTMLFile"}),
                  Names({"OutputHTMLFile=/data/output.htm", "ReportName=Working...", "UpdateDatabase"}));
    }
}

}  // namespace
}  // namespace sestral::designer
