/*
 * Checks ReverseDNSLookup, GetHostName and ResolveAddress on a fresh log database in a temporary
 * directory. The fixture builds a test engine whose host hands out a stepping clock and a yield
 * hook, so a test can read progress texts or set Cancel between steps. It also installs the built
 * name library for the pass's connectivity test. Tests swap the resolver through
 * ScopedNameResolver for a fake one or an unloadable library, and answer batch look-ups through a
 * dnsmasq server fed a hosts text (skipped when dnsmasq is absent), a responder that never
 * answers, or a UDP port where nothing listens. Each test seeds iIP rows with address() and
 * compares them afterwards through row().
 */
#include "names/reverse_dns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "orvasta/texts.h"
#include "run/engine_settings.h"
#include "testing/log_database.h"
#include "testing/temp_dir.h"
#include "testing/test_engine.h"
#include "testing/testing_dns.h"
#include "vbformat.h"

namespace orvasta {
namespace {

// What an iIP row holds after a pass: Site_Name, Extension and LookupAttempts ("null" for
// a Null).
struct IpRow {
    std::string siteName, extension, attempts;
    // Defaulted so EXPECT_EQ compares all three texts at once.
    bool operator==(const IpRow&) const = default;
};

// Lets gtest print a mismatched row in full.
std::ostream& operator<<(std::ostream& out, const IpRow& r) {
    return out << "{" << r.siteName << ", " << r.extension << ", " << r.attempts << "}";
}

class ReverseDnsTest : public ::testing::Test {
protected:
    // clockStepMs goes to the test clock: the default is 1, SilentServerTest passes 1000 and
    // CancelTest 50.
    explicit ReverseDnsTest(std::int64_t clockStepMs = 1) : clock(std::make_shared<test::SteppingClock>(clockStepMs)) {
        run->DatabaseFile = path;
        run->DisplayStatus = 1;
        // Both test names are "localhost", which the built library resolves, so the pass's
        // name-service test succeeds unless a test replaces these names or the resolver.
        setting(kDnsTestHost1Value, "localhost");
        setting(kDnsTestHost2Value, "localhost");
    }

    // Called while engine is being initialised, so clock must already exist; the yield lambda
    // captures this and reads onYield only when called, which lets each test set onYield later.
    HostContext host() {
        HostContext c;
        c.clock = clock;
        c.yield = [this] {
            if (onYield) onYield();
        };
        return c;
    }

    void setting(const std::string& name, const std::string& value) {
        engine->host().settings->write(kEngineGeneralKey, name, value);
    }

    void useServer(int port) { setting(kDnsServersValue, "127.0.0.1:" + std::to_string(port)); }

    // A null siteName stores Null, which the pass treats as unresolved while attempts is 0 or 1.
    void address(const std::string& ip, int attempts = 0, const char* siteName = nullptr) {
        fixture.exec("INSERT INTO iIP (IP, LookupAttempts, Site_Name) VALUES (?1, ?2, ?3)",
                     {Value(ip), Value(attempts), siteName ? Value(siteName) : Value::null()});
    }

    // Each column is read by its own query and a Null is spelled "null", so an address without a
    // row also reads as three "null"s.
    IpRow row(const std::string& ip) {
        auto text = [&](const char* column) {
            const Value v = fixture.queryValue(std::string("SELECT ") + column + " FROM iIP WHERE IP = ?1", {Value(ip)});
            return v.isNull() ? std::string("null") : sestral::valueToText(v);
        };
        return {text("Site_Name"), text("Extension"), text("LookupAttempts")};
    }

    sestral::test::TempDir dir;
    std::string path = dir.file("log.qxd");
    sestral::db::Database fixture = sestral::test::createLogDatabase(path);
    std::shared_ptr<test::SteppingClock> clock;
    std::function<void()> onYield;
    // Declared after clock and onYield because its initialiser calls host(), which copies clock;
    // run and library need engine, so they come after it.
    test::TestEngine engine{host()};
    std::unique_ptr<ReportRun> run = engine.newRun();
    // The connectivity test asks the built library for "localhost".
    test::ScopedNameResolver library{engine.services(), std::make_shared<LibraryNameResolver>(test::builtNameLibrary())};
};

TEST_F(ReverseDnsTest, StoresNamesAttemptsAndExtensionsOfANameServersAnswers) {
    test::DnsmasqServer server(dir.path(),
                               "127.0.0.5 host-five.example.test\n"
                               "10.1.2.3 www.sample.test\n"
                               "10.4.4.4 nodothost\n"
                               "2001:db8::5 six.example.test\n");
    if (!server.running()) GTEST_SKIP() << "dnsmasq is not available";
    useServer(server.port());
    fixture.exec("INSERT INTO SiteNameGroups (GroupName, Arg) VALUES ('Test hosts', '*.example.test')");

    struct Case {
        const char* ip;
        int attempts;
        const char* siteName;
        IpRow after;
    };
    const Case cases[] = {
        {"127.0.0.5", 0, nullptr, {"host-five.example.test", "test", "0"}},
        {"10.1.2.3", 1, nullptr, {"www.sample.test", "test", "1"}},
        {"10.4.4.4", 0, nullptr, {"nodothost", "null", "0"}},
        {"2001:db8::5", 0, nullptr, {"six.example.test", "test", "0"}},
        {"10.9.9.9", 0, nullptr, {"null", "null", "1"}},
        {"10.8.8.8", 1, nullptr, {"10.8.8.8", "8", "2"}},
        {"2001:db8::9", 1, nullptr, {"2001:db8::9", "null", "2"}},
        {"proxy.example.org", 0, nullptr, {"proxy.example.org", "org", "0"}},
        {"10.7.7.7", 0, "kept.example", {"kept.example", "null", "0"}},
        {"10.6.6.6", 2, nullptr, {"null", "null", "2"}},
    };
    for (const Case& c : cases) address(c.ip, c.attempts, c.siteName);

    EXPECT_TRUE(ReverseDNSLookup(*run));
    for (const Case& c : cases) EXPECT_EQ(row(c.ip), c.after) << c.ip;
    // The SiteNameGroups row added above matches *.example.test, so the recomputed groups reach
    // the newly named 127.0.0.5.
    EXPECT_EQ(sestral::valueToText(fixture.queryValue("SELECT Visitor_Site_Group FROM iIP WHERE IP = '127.0.0.5'")),
              "Test hosts")
        << "new names join their site-name groups";

    // The second failure gives the address up; after that it is not tried again.
    EXPECT_TRUE(ReverseDNSLookup(*run));
    EXPECT_EQ(row("10.9.9.9"), (IpRow{"10.9.9.9", "9", "2"}));
    // A third pass finds nothing to look up; setting StatusText here shows that the pass puts it
    // back.
    run->StatusText = "before";
    EXPECT_TRUE(ReverseDNSLookup(*run));
    EXPECT_EQ(row("10.9.9.9"), (IpRow{"10.9.9.9", "9", "2"}));
    EXPECT_EQ(run->StatusText, "before") << "the run's status comes back at the end";
    EXPECT_TRUE(engine.diagnostics.empty()) << engine.diagnostics.front();
}

TEST_F(ReverseDnsTest, ResolvesMoreAddressesThanFitInFlight) {
    std::string hosts;
    for (int i = 0; i < 250; ++i)
        hosts += "10.20." + std::to_string(i / 100) + "." + std::to_string(i % 100 + 1) + " h" + std::to_string(i) +
                 ".bulk.test\n";
    test::DnsmasqServer server(dir.path(), hosts);
    if (!server.running()) GTEST_SKIP() << "dnsmasq is not available";
    useServer(server.port());
    for (int i = 0; i < 250; ++i) address("10.20." + std::to_string(i / 100) + "." + std::to_string(i % 100 + 1));

    std::vector<std::string> progress;
    // Records the report-name text at every yield, where the pass publishes its progress.
    onYield = [&] { progress.push_back(engine->properties().ReportName); };
    EXPECT_TRUE(ReverseDNSLookup(*run));
    EXPECT_EQ(fixture.queryValue("SELECT count(*) FROM iIP WHERE Site_Name LIKE 'h*.bulk.test'").integer(), 250);
    EXPECT_EQ(row("10.20.2.50"), (IpRow{"h249.bulk.test", "test", "0"}));
    EXPECT_NE(std::find(progress.begin(), progress.end(),
                        "Looking up site names from IP addresses (Selecting IPs that need to be resolved.  This "
                        "could take several minutes.)"),
              progress.end());
    const std::string counted = "Looking up site names from IP addresses (";
    const std::string ofAll = " of 250 IPs examined)";
    // rfind at position 0 tests for the prefix; the suffix must name all 250 addresses.
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [&](const std::string& p) {
        return p.rfind(counted, 0) == 0 && p.size() > ofAll.size() && p.substr(p.size() - ofAll.size()) == ofAll;
    })) << ::testing::PrintToString(progress);
}

class SilentServerTest : public ReverseDnsTest {
protected:
    // Each clock reading advances 1000 ms, so the 10-second look-up limit and the final wait are
    // reached after a few readings rather than in real time.
    SilentServerTest() : ReverseDnsTest(1000) {}
};

// No answer at all: every look-up ends at the time limit on the engine's clock, which runs
// far faster than real time here, and counts as a failed attempt.
TEST_F(SilentServerTest, UnansweredLookUpsCountAsFailedAttempts) {
    test::SilentResponder server;
    ASSERT_TRUE(server.running());
    useServer(server.port());
    for (int i = 1; i <= 40; ++i) address("10.30.0." + std::to_string(i));
    address("10.30.1.1", 1);

    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(ReverseDNSLookup(*run));
    // Real time stays under 20 s only because the limits are measured on the engine's clock.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    for (int i = 1; i <= 40; ++i) EXPECT_EQ(row("10.30.0." + std::to_string(i)), (IpRow{"null", "null", "1"})) << i;
    EXPECT_EQ(row("10.30.1.1"), (IpRow{"10.30.1.1", "1", "2"}));
}

TEST_F(ReverseDnsTest, WithoutANameServiceThePassSaysSoAndChangesNothing) {
    // The fake knows no names, so neither test host is found and the pass stops before touching
    // iIP.
    auto fake = std::make_shared<test::FakeNameResolver>();
    test::ScopedNameResolver scope(engine.services(), fake);
    setting(kDnsTestHost1Value, "first.test");
    setting(kDnsTestHost2Value, "second.test");
    address("10.0.0.1");

    EXPECT_FALSE(ReverseDNSLookup(*run));
    EXPECT_EQ(fake->asked, (std::vector<std::string>{"first.test", "second.test"}));
    EXPECT_EQ(run->StatusText, texts::kProgressNoDns);
    EXPECT_EQ(engine->properties().ReportName, texts::kProgressNoDns);
    // Both the clock's position and its slept total must show the five-second pause of the
    // message.
    EXPECT_GE(clock->position(), 5000) << "a pause of five seconds on the engine's clock";
    EXPECT_GT(clock->slept(), 0);
    EXPECT_EQ(row("10.0.0.1"), (IpRow{"null", "null", "0"}));

    // A proxy skips the test; with nothing to resolve the pass is done at once.
    fake->asked.clear();
    fixture.exec("DELETE FROM iIP");
    // With a Proxy the connectivity test is skipped, and the emptied iIP leaves nothing to do, so
    // the fake is never asked.
    run->Proxy = "proxy.test";
    EXPECT_TRUE(ReverseDNSLookup(*run));
    EXPECT_TRUE(fake->asked.empty());
}

TEST_F(ReverseDnsTest, AMissingLibraryEndsThePass) {
    // A library file that cannot be loaded: the pass fails, diagnoses under its historic prefix
    // and leaves the row unchanged.
    test::ScopedNameResolver scope(engine.services(), std::make_shared<LibraryNameResolver>("libpelvane-missing.so"));
    address("10.0.0.1");
    EXPECT_FALSE(ReverseDNSLookup(*run));
    EXPECT_TRUE(engine.diagnosed("ReverseDNSLookip: "));
    EXPECT_EQ(row("10.0.0.1"), (IpRow{"null", "null", "0"}));
}

class CancelTest : public ReverseDnsTest {
protected:
    // Every progress step reaches the host.
    CancelTest() : ReverseDnsTest(50) {}
};

TEST_F(CancelTest, CancelKeepsTheAnswersAlreadyReceived) {
    useServer(test::freeUdpPort());
    address("name.example.org");
    address("10.0.0.1");
    // Cancel is set at the first counted progress text, while the numeric look-up is still
    // outstanding.
    onYield = [&] {
        if (engine->properties().ReportName.find("IPs examined") != std::string::npos)
            engine->properties().Cancel = true;
    };
    EXPECT_FALSE(ReverseDNSLookup(*run));
    EXPECT_EQ(row("name.example.org"), (IpRow{"name.example.org", "org", "0"}));
    EXPECT_EQ(row("10.0.0.1"), (IpRow{"null", "null", "0"}));
}

class GetHostNameTest : public ReverseDnsTest {
protected:
    std::shared_ptr<test::FakeNameResolver> fake = [] {
        auto f = std::make_shared<test::FakeNameResolver>();
        f->names = {{"10.0.0.2", "gw.example.net"}, {"10.0.0.3", "nodot"}, {"10.0.0.5", ""}};
        f->addresses = {{"www.example.com", "192.0.2.7"}};
        return f;
    }();
    test::ScopedNameResolver scope{engine.services(), fake};
};

TEST_F(GetHostNameTest, ReadsStoredNamesAndStoresNewOnes) {
    address("10.0.0.1", 0, "stored.example");
    address("10.0.0.3");
    struct Case {
        const char* address;
        const char* result;
        IpRow stored;
    };
    // Traced: an empty address stores nothing; a stored name is returned as it is; a looked-up
    // name inserts a row whose LookupAttempts stays Null, with the text after the last dot as
    // Extension; an existing row whose name has no dot takes the whole name as Extension; a host
    // name is its own site name and is stored; unknown or empty answers store no row.
    const Case cases[] = {
        {"", "", {"null", "null", "null"}},
        {"10.0.0.1", "stored.example", {"stored.example", "null", "0"}},
        {"10.0.0.2", "gw.example.net", {"gw.example.net", "net", "null"}},
        {"10.0.0.3", "nodot", {"nodot", "nodot", "0"}},
        {"www.example.com", "www.example.com", {"www.example.com", "com", "null"}},
        {"10.0.0.4", "", {"null", "null", "null"}},
        {"10.0.0.5", "", {"null", "null", "null"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(GetHostName(*run, c.address), c.result);
        EXPECT_EQ(row(c.address), c.stored);
    }
    EXPECT_EQ(std::count(fake->asked.begin(), fake->asked.end(), "10.0.0.1"), 0) << "a stored name is not looked up";
    EXPECT_EQ(ResolveAddress(*run, "www.example.com"), "192.0.2.7");
    EXPECT_EQ(ResolveAddress(*run, "unknown.example"), "");
}

TEST_F(GetHostNameTest, CancelAndFailuresGiveNoName) {
    engine->properties().Cancel = true;
    EXPECT_EQ(GetHostName(*run, "10.0.0.2"), "");
    engine->properties().Cancel = false;

    // The unloadable library replaces the fake for the rest of the test: GetHostName returns ""
    // and diagnoses, ResolveAddress throws instead, and no row is written.
    test::ScopedNameResolver missing(engine.services(), std::make_shared<LibraryNameResolver>("libpelvane-missing.so"));
    EXPECT_EQ(GetHostName(*run, "10.0.0.2"), "");
    EXPECT_TRUE(engine.diagnosed("GetHostName: "));
    EXPECT_THROW(ResolveAddress(*run, "localhost"), NameResolverUnavailable);
    EXPECT_EQ(row("10.0.0.2"), (IpRow{"null", "null", "null"}));
}

TEST_F(ReverseDnsTest, GetHostNameAsksTheLibrary) {
    EXPECT_EQ(GetHostName(*run, "127.0.0.1"), "localhost");
    EXPECT_EQ(row("127.0.0.1"), (IpRow{"localhost", "localhost", "null"}));
    EXPECT_EQ(ResolveAddress(*run, "localhost"), "127.0.0.1");
}

}  // namespace
}  // namespace orvasta
