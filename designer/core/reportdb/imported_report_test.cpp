#include "reportdb/imported_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "datetime.h"
#include "engine_site.h"
#include "orvasta/kestrom32.h"
#include "quiet_windows.h"
#include "reportdb/report_catalogue.h"
#include "reportdb/report_database.h"
#include "report_fixture.h"
#include "reportdb/report_records.h"
#include "run/run_driver.h"
#include "scripted_prompts.h"
#include "shell/session.h"
#include "testing/log_database.h"
#include "testing/temp_dir.h"
#include "text_helpers.h"

namespace sestral::designer {
namespace {

using sestral::test::readFile;
using sestral::test::writeFile;

struct Confined {
    ReportSettings settings;
    std::vector<std::string> changes;
};

Confined confined(const std::function<void(ReportSettings&)>& set) {
    Confined c;
    set(c.settings);
    c.changes = keepInsideDataFolder(c.settings);
    return c;
}

TEST(ImportedReport, OutputNamesLoseTheirFoldersAndFoldersThatLeaveTheDataFolderGo) {
    enum Field { Html, Plain, Graphs };
    struct Case {
        Field field;
        const char* given;
        const char* kept;
        const char* change;  // "" when none
    };
    const Case cases[] = {
        {Html, "/home/user/.bashrc", ".bashrc",
         "the HTML page file \"/home/user/.bashrc\" is now \".bashrc\" in the data folder"},
        {Html, "../../x.htm", "x.htm", "the HTML page file \"../../x.htm\" is now \"x.htm\" in the data folder"},
        {Html, "C:\\web\\r.htm", "r.htm", "the HTML page file \"C:\\web\\r.htm\" is now \"r.htm\" in the data folder"},
        {Html, "stats/..", "", "the HTML page file \"stats/..\" was cleared"},
        {Html, "@ReportTitle@.htm", "@ReportTitle@.htm", ""},
        {Html, "", "", ""},
        // The address is not repeated: it may hold a password.
        {Html, "ftp://maker:Pa55@web.example/r.htm", "", "the FTP upload of the HTML page file was removed"},
        {Html, " FTP://web.example/r.htm maker Pa55", "", "the FTP upload of the HTML page file was removed"},
        {Plain, "../../x.rtf", "x.rtf", "the text file \"../../x.rtf\" is now \"x.rtf\" in the data folder"},
        {Plain, "report.rtf", "report.rtf", ""},
        {Graphs, "graphs", "graphs", ""},
        {Graphs, "graphs/daily/", "graphs/daily/", ""},
        {Graphs, ".", ".", ""},
        {Graphs, "/srv/www/graphs", "", "the graphics folder \"/srv/www/graphs\" was cleared"},
        {Graphs, "graphs/../..", "", "the graphics folder \"graphs/../..\" was cleared"},
        {Graphs, "..\\graphs", "", "the graphics folder \"..\\graphs\" was cleared"},
        {Graphs, "C:\\Graphs", "", "the graphics folder \"C:\\Graphs\" was cleared"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const auto field = [&](ReportSettings& s) -> std::string& {
            return c.field == Html ? s.OutputHTMLFile : c.field == Plain ? s.OutputPlainFile : s.GIFDir;
        };
        Confined result = confined([&](ReportSettings& s) { field(s) = c.given; });
        EXPECT_EQ(field(result.settings), c.kept);
        EXPECT_EQ(result.changes, *c.change ? std::vector<std::string>{c.change} : std::vector<std::string>{});
    }
}

TEST(ImportedReport, TemplatesOverridesAndEmailAreClearedAndToldOnce) {
    const Confined result = confined([](ReportSettings& s) {
        s.Template = "/home/maker/frame.htm";
        s.OverrideLog = true;
        s.LogSource = 1;
        s.LogFile = "/var/log/access.log|ftp://maker:Pa55@web.example/logs/*";
        s.ODBCLogUserName = "maker";
        s.ODBCLogPassword = "odbc-Pa55";
        s.ODBCLogDataSource = "their-server";
        s.ODBCLogTable = "inetlog";
        s.LogLineFormat = "%h %l %u %t \"%r\" %>s %b";
        s.OverrideDB = true;
        s.DatabaseFile = "/home/user/.mozilla/places.sqlite";
        s.ODBCDBPassword = "db-Pa55";
        s.OutputEmail = true;
        s.EmailList = "maker@example.net";
        s.EmailSubject = "Your statistics";
        s.UpdateOnlyDomain = "www.example.com";
    });
    ReportSettings expected;
    expected.EmailSubject = "Your statistics";
    expected.UpdateOnlyDomain = "www.example.com";
    EXPECT_EQ(result.settings, expected);
    EXPECT_EQ(result.changes, (std::vector<std::string>{
                                  "its templates were cleared",
                                  "its own log settings were cleared: the global log settings apply",
                                  "its own database settings were cleared: the global database settings apply",
                                  "it no longer sends e-mail to \"maker@example.net\"",
                              }));
    // A report with nothing of this keeps everything and is not mentioned.
    EXPECT_TRUE(confined([](ReportSettings& s) { s.OutputHTMLFile = "daily.htm"; }).changes.empty());

    EXPECT_EQ(importChangesMessage({{"Daily (1)", {"its templates were cleared"}}, {"Summary", {}}}),
              "Imported reports write, read and send nothing outside this computer's data folder until you choose "
              "otherwise in the Design window.  These reports were changed:\n\nDaily (1):\n- its templates were "
              "cleared");
    EXPECT_EQ(importChangesMessage({{"Summary", {}}}), "");
}

// Every file below a folder (its path inside the folder) with a digest of its bytes; folders
// end in "/".
std::map<std::string, std::size_t> snapshot(const std::string& folder) {
    std::map<std::string, std::size_t> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = std::filesystem::relative(entry.path(), folder).string();
        if (entry.is_directory())
            files[name + "/"] = 0;
        else
            files[name] = std::hash<std::string>{}(readFile(entry.path().string()));
    }
    return files;
}

// A report made elsewhere names files, folders and a log database outside this data folder,
// absolutely and through "..", and reads its maker's log: imported and run through the run
// driver with the real engine, it writes its page, document and pictures into the data
// folder, loads the user's own log, and leaves everything outside as it was.
TEST(ImportedReport, RunsWithoutTouchingAnythingOutsideTheDataFolder) {
    test::EngineSite site(makeDateTime(2026, 11, 20, 10, 30, 0));
    const std::string log = site.generateLog("access.log", 400, 3);
    ASSERT_FALSE(log.empty()) << "the sample-log generator did not run";
    sestral::test::TempDir outside, maker;
    writeFile(outside.file(".bashrc"), "# the user's own\n");
    writeFile(outside.file("frame.htm"), "<html><body>the maker's frame</body></html>\n");
    writeFile(outside.file("maker.log"),
              "192.0.2.7 - - [19/Nov/2026:10:00:00 +0000] \"GET /maker-only.htm HTTP/1.0\" 200 10\n");
    const auto before = snapshot(outside.path());

    DesignerSession session;
    std::string message;
    ASSERT_TRUE(site.openSession(session, message)) << message;
    session.preferences.ClientLogFile = log;

    // The maker's report database: the shipped Daily, with a page, a document and graphs.
    const std::string source = maker.file("maker.mdb");
    std::filesystem::copy_file(session.reportDatabasePath, source);
    const ReportServices makerServices{std::make_shared<test::MemorySecretStore>(), site.clock};
    {
        auto edit = ReportDatabase::open(source, ReportDatabase::Role::Working, makerServices);
        ReportSettings r;
        ASSERT_TRUE(LoadReportSettings(*edit, "Daily", r));
        r.OutputHTMLFile = outside.file(".bashrc");
        r.OutputPlain = true;
        r.TextType = 1;
        r.OutputPlainFile = "../" + PathFileName(outside.path()) + "/doc.rtf";
        r.GIFDir = outside.file("graphs");
        r.Template = outside.file("frame.htm");
        r.OverrideLog = true;
        r.LogFile = outside.file("maker.log");
        r.OverrideDB = true;
        r.DatabaseFile = outside.file("maker.qxd");
        r.OutputEmail = true;
        r.EmailList = "maker@example.net";
        SaveReportSettings(*edit, "Daily", r);
    }
    std::unique_ptr<ReportDatabase> imports;
    ASSERT_TRUE(OpenImportDatabase(source, makerServices, imports));
    const ImportedReport imported = ImportReport(*session.reports, *imports, "Daily");
    EXPECT_EQ(imported.name, "Daily (1)");
    EXPECT_EQ(imported.changes.size(), 7u);

    test::ScriptedPrompts prompts;
    test::QuietRunWindows windows;
    RunDriver driver(session, prompts, windows, [&] { return orvasta::createKestrom32(site.host()); });
    EXPECT_EQ(driver.ExecuteReport(imported.name, false).result, RunOutcome::Result::Ran) << prompts.texts().front();

    EXPECT_EQ(snapshot(outside.path()), before);
    const std::string page = readFile(site.file(".bashrc"));
    EXPECT_NE(page.find("This month day by day"), std::string::npos);
    EXPECT_EQ(readFile(site.file("doc.rtf")).rfind("{\\rtf", 0), 0u);
    std::size_t pictures = 0;
    for (std::size_t at = 0; (at = page.find("<IMG SRC=\"", at)) != std::string::npos; ++pictures) {
        at += 10;
        const std::string src = page.substr(at, page.find('"', at) - at);
        EXPECT_TRUE(sestral::test::fileExists(site.file(src))) << src;
    }
    EXPECT_GT(pictures, 0u);
    // The user's own log went into the user's own log database; the maker's did not.
    const std::string database = site.file("SESTRAL.QXD");
    EXPECT_GT(sestral::test::queryFile(database, "SELECT count(*) FROM iURL").integer(), 0);
    EXPECT_EQ(sestral::test::queryFile(database, "SELECT count(*) FROM iURL WHERE URL = '/maker-only.htm'").integer(),
              0);
}

}  // namespace
}  // namespace sestral::designer
