/*
 * Tests target resolution, launching and outcome messages against a RecordingStarter. The
 * starter's started list holds each argument vector it was handed, and its succeeds flag decides
 * what start reports. A second group checks how file dialog filters, requests and browse results
 * come out, including fnmatch matching of the log filter's patterns.
 */
#include "run/browser.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "shell/file_dialogs.h"
#include "recording_starter.h"
#include "testing/temp_dir.h"
#include "text_helpers.h"

namespace sestral::designer {
namespace {

using test::RecordingStarter;

TEST(Browser, RelativeTargetsAreTakenFromTheDataFolder) {
    struct Case {
        const char* target;
        const char* resolved;
    };
    // "c:/x.htm" has only one letter before the colon, so it is treated as a relative path under
    // the data folder.
    const Case cases[] = {
        {"./output.htm", "/data/output.htm"},   {"../web/r.htm", "/data/../web/r.htm"},
        {"r.htm", "/data/r.htm"},               {"/srv/web/r.htm", "/srv/web/r.htm"},
        {"http://example.com/", "http://example.com/"}, {"file:///tmp/a.htm", "file:///tmp/a.htm"},
        {"c:/x.htm", "/data/c:/x.htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(browserTarget(c.target, "/data"), c.resolved);
    }
}

TEST(Browser, ThePreferenceOrTheDesktopOpenerGetsTheTargetAsOneArgument) {
    sestral::test::TempDir dir;
    const std::string page = dir.file("My Report.htm");
    sestral::test::writeFile(page, "<html></html>");
    RecordingStarter starter;

    // An absolute page with no preference goes to xdg-open.
    EXPECT_EQ(launchBrowser(page, "", dir.path(), starter), BrowserOutcome::Opened);
    // The relative name is resolved against the temporary folder, and the preference is split into
    // words placed before it.
    EXPECT_EQ(launchBrowser("My Report.htm", "firefox --new-window", dir.path(), starter), BrowserOutcome::Opened);
    // The missing and overlong targets start nothing, so only the first two launches are recorded.
    EXPECT_EQ(launchBrowser("missing.htm", "", dir.path(), starter), BrowserOutcome::NoBrowser);
    EXPECT_EQ(launchBrowser(std::string(1001, 'a'), "firefox", dir.path(), starter), BrowserOutcome::TooLong);
    ASSERT_EQ(starter.started.size(), 2u);
    EXPECT_EQ(starter.started[0], (std::vector<std::string>{"xdg-open", page}));
    EXPECT_EQ(starter.started[1], (std::vector<std::string>{"firefox", "--new-window", page}));

    // From here the starter reports each start as failed. The preference then gives BrowserFailed,
    // and the opener, for a page that exists, gives NoBrowser.
    starter.succeeds = false;
    EXPECT_EQ(launchBrowser(page, "no-such-browser", dir.path(), starter), BrowserOutcome::BrowserFailed);
    EXPECT_EQ(browserOutcomeMessage(BrowserOutcome::BrowserFailed), kBrowserFailedMessage);
    EXPECT_EQ(launchBrowser(page, "", dir.path(), starter), BrowserOutcome::NoBrowser);
    EXPECT_EQ(browserOutcomeMessage(BrowserOutcome::NoBrowser), kNoBrowserMessage);
    EXPECT_EQ(browserOutcomeMessage(BrowserOutcome::TooLong), "");

    // A browser named by a path with blanks in it is one program.
    const std::string program = dir.file("my browser");
    sestral::test::writeFile(program, "");
    EXPECT_EQ(browserCommand(program, page), (std::vector<std::string>{program, page}));
}

TEST(Browser, OnlyAWebPageIsAnHtmlOutput) {
    EXPECT_TRUE(isHtmlOutput("/data/r.htm"));
    EXPECT_TRUE(isHtmlOutput("/data/R.HTML"));
    EXPECT_FALSE(isHtmlOutput("/data/r.desktop"));
    EXPECT_FALSE(isHtmlOutput("/data/r.htm.sh"));
    EXPECT_FALSE(isHtmlOutput("ftp://host/r.htm"));
    EXPECT_FALSE(isHtmlOutput(""));
}

// The names logrotate gives a server's logs, in every style, are offered by the one log filter.
TEST(FileDialogs, TheLogFilterOffersRotatedLogsOfEveryName) {
    // Only the first filter is read. Its patterns sit between the parentheses, separated by
    // blanks, and the length size - open - 2 drops both "(" and the closing ")".
    const std::string filter = nameFilters(kLogFileFilter)[0];
    const std::size_t open = filter.find('(');
    ASSERT_NE(open, std::string::npos);
    const std::vector<std::string> patterns = SplitText(filter.substr(open + 1, filter.size() - open - 2), ' ');
    auto offered = [&](const std::string& name) {
        return std::any_of(patterns.begin(), patterns.end(),
                           [&](const std::string& p) { return ::fnmatch(p.c_str(), name.c_str(), 0) == 0; });
    };
    for (const char* name : {"access.log", "access_log", "access.log.1", "access.log-20260301", "access.log.2.gz",
                             "access.log-20260301.gz", "error.log.3.bz2", "access.log.4.xz", "access.log.5.zst",
                             "other_vhosts_access.log.2.GZ"})
        EXPECT_TRUE(offered(name)) << name;
    // A name that fits no log pattern is not offered.
    EXPECT_FALSE(offered("notes.txt"));
}

TEST(FileDialogs, FiltersAndRequestsAsTheDialogsTakeThem) {
    // Each pattern is offered in lower and upper case, and the open request adds "All Files (*)".
    // Patterns split on ";" become one filter with four patterns.
    EXPECT_EQ(nameFilters(openDialogRequest("Brellick Databases|*.QXD", "QXD").filter),
              (std::vector<std::string>{"Brellick Databases (*.qxd *.QXD)", "All Files (*)"}));
    EXPECT_EQ(nameFilters("Web pages|*.htm;*.html"),
              (std::vector<std::string>{"Web pages (*.htm *.HTM *.html *.HTML)"}));
    EXPECT_EQ(nameFilters("Sestral 2.x Report Database|ZVRPT2*.MDB")[0],
              "Sestral 2.x Report Database (zvrpt2*.mdb ZVRPT2*.MDB)");

    const FileRequest open = openDialogRequest("A|*.a", "a");
    EXPECT_EQ(open.title, "Open");
    EXPECT_FALSE(open.mayNotExist);
    const FileRequest save = saveDialogRequest("Pages|*.htm", "htm");
    EXPECT_EQ(save.title, "Save As");
    EXPECT_EQ(save.fileName, "*.htm");
    const std::string empty;
    // Passing a pointer to an empty name gives an empty file name instead of the "*.htm" default.
    EXPECT_EQ(saveDialogRequest("Pages|*.htm", "htm", "Save", &empty).fileName, "");
    EXPECT_EQ(browseRequest("Graphs|*.gif", "", "Folder", false, false).kind, FileRequest::Kind::Folder);
    EXPECT_EQ(browseRequest("Pages|*.htm", "htm", "Page", true, false).fileName, "*.htm");

    // With no extension the result is the chosen file's folder, and with one it is the path
    // itself. An empty choice stays empty, and an existing folder comes back as is.
    EXPECT_EQ(browseResult("/graphs/a.gif", ""), "/graphs");
    EXPECT_EQ(browseResult("/out/r.htm", "htm"), "/out/r.htm");
    EXPECT_EQ(browseResult("", ""), "");
    sestral::test::TempDir dir;
    EXPECT_EQ(browseResult(dir.path(), ""), dir.path());
}

}  // namespace
}  // namespace sestral::designer
