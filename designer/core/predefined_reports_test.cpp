// The shipped report database with a real engine: every predefined report, configured from
// its stored settings, runs over a log that ends yesterday and writes its outputs.
#include <gtest/gtest.h>

#include <filesystem>

#include "datetime.h"
#include "engine_config.h"
#include "engine_site.h"
#include "loopback_dns.h"
#include "orvasta/kestrom32.h"
#include "paths.h"
#include "preferences.h"
#include "report_catalogue.h"
#include "report_database.h"
#include "report_seed.h"
#include "settings_keys.h"
#include "settings_store.h"
#include "testing/temp_dir.h"

namespace sestral::designer {
namespace {

using test::EngineSite;

// One report through the engine the way the designer runs it: the report's settings, output
// names without a folder placed in the data folder, then per element its own settings,
// stopping at the first message. Returns that message ("" when none).
std::string runReport(ReportDatabase& reports, const std::string& name, orvasta::Kestrom32& engine,
                      const PreferenceSettings& preferences, const std::string& dataFolder) {
    if (!ConfigureEngineReport(reports, name, engine, false, preferences)) return "not configured";
    engine.setOutputHTMLFile(paths::anchorPath(dataFolder, engine.OutputHTMLFile()));
    if (!engine.OutputPlainFile().empty())
        engine.setOutputPlainFile(paths::anchorPath(dataFolder, engine.OutputPlainFile()));
    engine.setLocalOutput(true);
    engine.setCancel(false);
    const std::int32_t id = engine.BeginReport(name);
    ElementSettings element;
    for (const std::string& elementName : GetElementNames(reports, name)) {
        engine.BeginElement(id);
        ConfigureEngineElement(reports, name, elementName, engine, element);
        const std::string message = engine.RunElement(id);
        if (!message.empty()) return elementName + ": " + message;
    }
    engine.EndReport(id);
    return "";
}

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
        auto engine = orvasta::createKestrom32(site.host());
        ConfigureEngineReport(*reports, "", *engine, true, preferences);
        ASSERT_EQ(engine->UpdateDatabase(), orvasta::texts::kUpdateSucceeded);
    }

    const std::vector<std::string> names = FillReportNameList(*reports);
    ASSERT_EQ(names.size(), 5u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        auto engine = orvasta::createKestrom32(site.host());
        EXPECT_EQ(runReport(*reports, name, *engine, preferences, site.folder()), "");
        const std::string page = engine->LastOutputHTMLFile();
        ASSERT_FALSE(page.empty());
        ASSERT_TRUE(sestral::test::fileExists(page)) << page;
        const std::string html = sestral::test::readFile(page);
        EXPECT_GT(html.size(), 2000u);
        ReportSettings settings;
        ASSERT_TRUE(LoadReportSettings(*reports, name, settings));
        if (settings.OutputPlain) {
            const std::string document = paths::anchorPath(site.folder(), settings.OutputPlainFile);
            ASSERT_TRUE(sestral::test::fileExists(document)) << document;
            EXPECT_EQ(sestral::test::readFile(document).rfind("{\\rtf", 0), 0u);
        }
        if (settings.ReverseDNSLookup) {
            EXPECT_NE(html.find(".example.de"), std::string::npos);
        }
    }
    EXPECT_NE(dns.log().find("in-addr.arpa"), std::string::npos);
}

}  // namespace
}  // namespace sestral::designer
