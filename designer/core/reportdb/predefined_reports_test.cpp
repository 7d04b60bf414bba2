// The shipped report database with a real engine: every predefined report, configured from
// its stored settings, runs over a log that ends yesterday and writes its outputs.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "datetime.h"
#include "run/engine_config.h"
#include "engine_site.h"
#include "loopback_dns.h"
#include "orvasta/kestrom32.h"
#include "paths.h"
#include "report_fixture.h"
#include "reportdb/report_schema.h"
#include "text_helpers.h"
#include "preferences/preferences.h"
#include "reportdb/report_catalogue.h"
#include "reportdb/report_database.h"
#include "reportdb/report_seed.h"
#include "settings_keys.h"
#include "settings_store.h"
#include "testing/temp_dir.h"

// The environment that posix_spawn hands to the sqlite3 child, so the tool runs with the test's
// own variables.
extern char** environ;

namespace sestral::designer {
namespace {

using test::EngineSite;

// The text the stock sqlite3 tool prints for a query on a file opened read-only; nothing
// when the tool is not installed.
std::optional<std::string> sqlite3Tool(const std::string& file, const std::string& sql) {
    const char* const tool = "/usr/bin/sqlite3";
    // A tool that is missing or not executable gives nullopt, which the caller turns into a
    // skipped test.
    if (::access(tool, X_OK) != 0) return std::nullopt;
    // out[0] is the read end kept by this process; out[1] becomes the child's standard output.
    int out[2];
    if (::pipe(out) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, descriptor 1 is replaced by the pipe's write end and the unused read end is
    // closed.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // -readonly keeps the shipped file unchanged; the SQL may hold several statements, and each
    // result is printed on its own line.
    std::vector<std::string> args = {tool, "-readonly", file, sql};
    std::vector<char*> argv;
    // posix_spawn takes non-const char*; the pointers stay valid because args outlives the spawn
    // call.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, tool, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    // Collects everything the child prints until end-of-file or a read error.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    // Spawn failure, a failed wait, death by signal or a nonzero exit all give nullopt; spawned is
    // tested first, so waitpid is never called with the unset pid 0.
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return text;
}

// Each test gets a fresh copy of the shipped database in its own temporary folder, opened with an
// in-memory secret store and a manual clock.
class ShippedDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // installReportDatabase returns the path of the copy in dir, which OpenReportDatabase then
        // opens; on failure message holds the reason.
        ASSERT_TRUE(OpenReportDatabase(installReportDatabase(dir.path(), paths::shareFolder()), {secrets, clock},
                                       reports, message))
            << message;
    }
    // Loads every named element of a table in outline order; an element that fails to load is
    // still appended, so the list size always equals the number of names.
    std::vector<ElementSettings> elements(const std::string& table) {
        std::vector<ElementSettings> list;
        for (const std::string& name : GetElementNames(*reports, table)) {
            ElementSettings e;
            EXPECT_TRUE(LoadElement(*reports, table, name, e)) << table << ": " << name;
            list.push_back(e);
        }
        return list;
    }
    sestral::test::TempDir dir;
    std::shared_ptr<test::MemorySecretStore> secrets = std::make_shared<test::MemorySecretStore>();
    std::shared_ptr<sestral::test::ManualClock> clock = std::make_shared<sestral::test::ManualClock>();
    std::unique_ptr<ReportDatabase> reports;
    std::string message;
};

TEST_F(ShippedDatabaseTest, TheStockToolReadsIt) {
    // Reads the file in the share folder itself, not the copy made by SetUp.
    const auto text = sqlite3Tool(JoinPath(paths::shareFolder(), kReportDatabaseFileName),
                                  "SELECT version FROM _sysVariables; SELECT count(*) FROM _sysReports; "
                                  "PRAGMA integrity_check; PRAGMA journal_mode;");
    if (!text) GTEST_SKIP() << "the sqlite3 tool is not installed";
    // One line per result: the stored version, the count of 5 reports, a clean integrity check and
    // the delete journal mode.
    EXPECT_EQ(*text, "2.72\n5\nok\ndelete\n");
}

TEST_F(ShippedDatabaseTest, EveryRowLoadsAndEveryBuiltInElementIsOfAKnownKind) {
    for (const std::string& report : FillReportNameList(*reports)) {
        SCOPED_TRACE(report);
        ReportSettings r;
        ASSERT_TRUE(LoadReportSettings(*reports, report, r));
        EXPECT_FALSE(r.TimePeriod.empty());
        EXPECT_FALSE(r.Description.empty());
        EXPECT_TRUE(CheckOutputFileNames(*reports, report));
        // Each predefined report has at least four elements.
        EXPECT_GE(elements(report).size(), 4u);
    }
    EXPECT_EQ(elements(kTemplateTable).size(), 1u);

    std::set<std::string> kinds;
    std::set<int> types;
    for (const ElementSettings& e : elements(kBaseElementsTable)) {
        SCOPED_TRACE(e.Name);
        EXPECT_TRUE(IsBuiltInElement(*reports, e.Name));
        types.insert(e.ElementType);
        // Elements of type 2 or lower are not tied to a report kind; every other toolbox element
        // must name a kind listed in kReportKinds.
        if (e.ElementType <= 2) continue;
        EXPECT_NE(std::find(std::begin(kReportKinds), std::end(kReportKinds), e.Report), std::end(kReportKinds));
        kinds.insert(e.Report);
    }
    // Together the toolbox elements must cover every kind, and types 1 and 2 must each occur at
    // least once.
    EXPECT_EQ(kinds.size(), std::size(kReportKinds));
    EXPECT_TRUE(types.count(1) && types.count(2));
}

// What the element properties dialog would refuse, and graphs that would not read well.
TEST_F(ShippedDatabaseTest, ElementsKeepTheDesignersRulesAndTimeSeriesShowEveryPoint) {
    // The element tables of every report plus the toolbox table are checked against the same
    // rules.
    std::vector<std::string> tables = FillReportNameList(*reports);
    tables.push_back(kBaseElementsTable);
    for (const std::string& table : tables)
        for (const ElementSettings& e : elements(table)) {
            SCOPED_TRACE(table + ": " + e.Name);
            if (e.ElementType <= 2) continue;
            // The flags add up as integers, so this is the number of calculations the element
            // shows.
            const int calculations = e.ShowHits + e.ShowAverageHits + e.ShowPercentOfHits + e.ShowBytes + e.ShowDelay +
                                     e.ShowAvgTimeViewed + e.ShowVisits + e.ShowAvgVisits;
            EXPECT_GE(calculations, 1);
            EXPECT_TRUE(e.DisplayTable || e.DisplayGraph);
            if (!e.DisplayGraph) continue;
            // A graph may plot exactly one calculation, and it needs a chosen style.
            EXPECT_EQ(calculations, 1);
            EXPECT_GE(e.GraphStyle, 1);
            if (e.Grouping == "Daily" || e.Grouping == "Hourly") {
                EXPECT_TRUE(e.GraphStyle == 1 || e.GraphStyle == 4 || e.GraphStyle == 6 || e.GraphStyle == 9);
                // Daily graphs need room for 31 points and hourly ones for 24, so a whole month or
                // day fits.
                EXPECT_GE(e.MaxResults, e.Grouping == "Daily" ? 31 : 24);
            }
        }
}

TEST_F(ShippedDatabaseTest, TheFirstStartCopiesItAndLaterStartsKeepTheCopy) {
    const std::string path = JoinPath(dir.path(), kReportDatabaseFileName);
    ASSERT_EQ(CreateReport(*reports, "Mine").status, CreatedReport::Status::Created);
    // The database is closed before the second install so that it runs against a file nobody has
    // open.
    reports.reset();
    // A second install returns the same path and keeps the existing copy, which the report "Mine"
    // proves.
    EXPECT_EQ(installReportDatabase(dir.path(), paths::shareFolder()), path);
    reports = ReportDatabase::open(path, ReportDatabase::Role::Working, {secrets, clock});
    EXPECT_TRUE(ReportExists(*reports, "Mine"));
    sestral::test::TempDir empty;
    // A share folder without the database makes the install throw and leaves no partial file
    // behind.
    EXPECT_THROW(installReportDatabase(empty.path(), empty.path()), std::runtime_error);
    EXPECT_FALSE(sestral::test::fileExists(JoinPath(empty.path(), kReportDatabaseFileName)));
}

// One report through the engine the way the designer runs it: the report's settings, output
// names without a folder placed in the data folder, then per element its own settings,
// stopping at the first message. Returns that message ("" when none).
std::string runReport(ReportDatabase& reports, const std::string& name, orvasta::Kestrom32& engine,
                      const PreferenceSettings& preferences, const std::string& dataFolder) {
    // When the report cannot be configured, the fixed text "not configured" is returned and
    // nothing runs.
    if (!ConfigureEngineReport(reports, name, engine, false, preferences)) return "not configured";
    engine.setOutputHTMLFile(paths::anchorPath(dataFolder, engine.OutputHTMLFile()));
    if (!engine.OutputPlainFile().empty())
        engine.setOutputPlainFile(paths::anchorPath(dataFolder, engine.OutputPlainFile()));
    engine.setLocalOutput(true);
    // Clears any earlier cancel request, so an earlier cancel does not stop this run.
    engine.setCancel(false);
    const std::int32_t id = engine.BeginReport(name);
    ElementSettings element;
    // Each element is begun, configured from its own row and run in outline order; element is
    // reused and overwritten on each pass.
    for (const std::string& elementName : GetElementNames(reports, name)) {
        engine.BeginElement(id);
        ConfigureEngineElement(reports, name, elementName, engine, element);
        const std::string message = engine.RunElement(id);
        // The first message ends the run before EndReport, prefixed with the element's name, for
        // example "Pages: " plus the engine's text.
        if (!message.empty()) return elementName + ": " + message;
    }
    engine.EndReport(id);
    return "";
}

// Builds hosts-file lines of the form address, space, name; for example, the third address (i = 2)
// becomes "visitor-2.example.com".
std::string hostsFor(const std::vector<std::string>& addresses) {
    // Site names under a few country endings, so that countries and regions have something
    // to show.
    const char* const endings[] = {"de", "fr", "com", "edu", "jp", "org"};
    std::string hosts;
    for (std::size_t i = 0; i < addresses.size(); ++i)
        hosts += addresses[i] + " visitor-" + std::to_string(i) + ".example." + endings[i % std::size(endings)] + "\n";
    return hosts;
}

TEST(PredefinedReports, EachRunsOverALogThatEndsYesterdayAndWritesItsOutputs) {
    EngineSite site(makeDateTime(2026, 11, 20, 10, 30, 0));
    // The site's clock is fixed before the log is generated, so the log ends on the day before
    // that clock's date.
    const std::string log = site.generateLog("access.log", 3000, 14);
    ASSERT_FALSE(log.empty()) << "the sample-log generator did not run";
    test::LoopbackDns dns(site.folder(), hostsFor(EngineSite::clientAddresses(log)));
    if (!dns.running()) GTEST_SKIP() << "dnsmasq is not available";
    // Look-ups go to the loopback server only; the test of a working name service asks for
    // a name the hosts file answers.
    site.settings->write(keys::kEngineGeneralKey, keys::kDnsServersValue, dns.server());
    site.settings->write(keys::kEngineGeneralKey, keys::kDnsTestHost1Value, "localhost");
    site.settings->write(keys::kEngineGeneralKey, keys::kDnsTestHost2Value, "localhost");

    PreferenceSettings preferences;
    preferences.ClientLogFile = log;
    preferences.DefaultDomain = "www.example.com";
    std::unique_ptr<ReportDatabase> reports;
    std::string message;
    ASSERT_TRUE(OpenReportDatabase(installReportDatabase(site.folder(), paths::shareFolder()),
                                   {site.secrets, site.clock}, reports, message))
        << message;
    {
        // A single engine first runs the database update over the client log; the block destroys
        // it before any report runs.
        auto engine = orvasta::createKestrom32(site.host());
        ConfigureEngineReport(*reports, "", *engine, true, preferences);
        ASSERT_EQ(engine->UpdateDatabase(), orvasta::texts::kUpdateSucceeded);
    }

    const std::vector<std::string> names = FillReportNameList(*reports);
    // The same five reports that the stock-tool test counts.
    ASSERT_EQ(names.size(), 5u);
    // Each report gets a new engine, so no settings carry over from the report before.
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        auto engine = orvasta::createKestrom32(site.host());
        EXPECT_EQ(runReport(*reports, name, *engine, preferences, site.folder()), "");
        const std::string page = engine->LastOutputHTMLFile();
        ASSERT_FALSE(page.empty());
        ASSERT_TRUE(sestral::test::fileExists(page)) << page;
        const std::string html = sestral::test::readFile(page);
        // A page of more than 2000 bytes shows that the elements wrote content, not just an empty
        // frame.
        EXPECT_GT(html.size(), 2000u);
        ReportSettings settings;
        ASSERT_TRUE(LoadReportSettings(*reports, name, settings));
        if (settings.OutputPlain) {
            const std::string document = paths::anchorPath(site.folder(), settings.OutputPlainFile);
            ASSERT_TRUE(sestral::test::fileExists(document)) << document;
            // rfind at position 0 tests whether the document starts with "{\rtf", that is, whether
            // it is an RTF file.
            EXPECT_EQ(sestral::test::readFile(document).rfind("{\\rtf", 0), 0u);
        }
        if (settings.ReverseDNSLookup) {
            // Reports with reverse lookup must show the hosts-file names; ".example.de" belongs to
            // the first client address.
            EXPECT_NE(html.find(".example.de"), std::string::npos);
        }
    }
    // The DNS server's log must contain reverse queries, which proves the look-ups went to the
    // loopback server.
    EXPECT_NE(dns.log().find("in-addr.arpa"), std::string::npos);
}

}  // namespace
}  // namespace sestral::designer
