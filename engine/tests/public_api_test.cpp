// liborvasta.so as a host uses it: only the public headers, only the shared library.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "orvasta/kestrom32.h"

namespace {

// Each test builds a fresh engine from a default HostContext, and the unique_ptr destroys it at
// the end of its scope.
std::unique_ptr<orvasta::Kestrom32> makeEngine() { return orvasta::createKestrom32(orvasta::HostContext{}); }

TEST(PublicApi, DefaultsAndNameBasedAccessReachTheSameProperties) {
    auto engine = makeEngine();
    EXPECT_EQ(engine->Grouping(), "Totals");
    EXPECT_TRUE(engine->OutputGraph());
    // The test expects a lower-case name to reach the same property as TopGraphPoints, and the
    // text "12" to be read back as the number 12.
    engine->set("topgraphpoints", orvasta::Value("12"));
    EXPECT_EQ(engine->TopGraphPoints(), 12);
    engine->setTimePeriodFrom(orvasta::Value("-3"));
    EXPECT_EQ(engine->get("TIMEPERIODFROM"), orvasta::Value("-3"));
}

TEST(PublicApi, ErrorsReachTheHostAsEngineError) {
    auto engine = makeEngine();
    struct Case {
        const char* what;
        void (*call)(orvasta::Kestrom32&);
        int number;
    };
    // Each call must throw EngineError with the listed number. EndReport(1) comes before any
    // BeginReport, and "many" cannot be converted to a number.
    const Case cases[] = {
        {"bad run id", [](orvasta::Kestrom32& e) { e.EndReport(1); }, 9},
        {"unknown property", [](orvasta::Kestrom32& e) { e.set("NoSuchProperty", orvasta::Value(1)); }, 438},
        {"bad conversion", [](orvasta::Kestrom32& e) { e.set("MaxResults", orvasta::Value("many")); }, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call(*engine);
            // This is reached only when the call returns normally. Any other exception type
            // escapes the try and fails the test through gtest.
            ADD_FAILURE() << "no error";
        } catch (const orvasta::EngineError& e) {
            EXPECT_EQ(e.number(), c.number);
            EXPECT_FALSE(e.text().empty());
        }
    }
}

// Under the sanitizer build this is the leak check: runs that are never ended still hold
// their records and whatever those own, and all of it goes with the object.
TEST(PublicApi, ManyEnginesWithOpenRunsAreReleasedCleanly) {
    // An empty log: the first open creates and loads the log database, later ones reuse it.
    const std::string log = std::string(std::getenv("SESTRAL_HOME")) + "/access.log";
    // Opening with "w" creates or truncates the file in the per-run folder, so every engine below
    // opens an empty log.
    std::FILE* f = std::fopen(log.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    for (int i = 0; i < 200; ++i) {
        auto engine = makeEngine();
        engine->setOutputHTMLFile("report.htm");
        engine->setLogFile("access.log");
        std::vector<std::int32_t> ids;
        // Ids are expected to start at 1 on every new engine and rise by one, so five runs give 1
        // to 5 each time.
        for (int r = 0; r < 5; ++r) ids.push_back(engine->BeginReport("Report " + std::to_string(r)));
        EXPECT_EQ(ids.front(), 1);
        EXPECT_EQ(ids.back(), 5);
        engine->BeginElement(ids[2]);
        engine->setElementType(0);
        engine->setSection("Top");
        EXPECT_EQ(engine->RunElement(ids[2]), "");
        // Only even iterations end run 2, so half the engines are destroyed with five open runs
        // and half with four.
        if (i % 2 == 0) engine->EndReport(ids[1]);
        EXPECT_EQ(engine->UpdateDatabase(), std::string(orvasta::texts::kUpdateSucceeded));
        // After cancel is set, the same update is expected to report a user cancel instead of
        // success.
        engine->setCancel(true);
        EXPECT_EQ(engine->UpdateDatabase(), std::string(orvasta::texts::kUserCancel));
    }
}

TEST(PublicApi, AnUpdateTellsItsHostWhatItMadeOfTheLines) {
    const std::string log = std::string(std::getenv("SESTRAL_HOME")) + "/counted.log";
    std::FILE* f = std::fopen(log.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("192.0.2.1 - - [10/Oct/1997:13:55:36 -0700] \"GET / HTTP/1.0\" 200 5\r\nnot a request\r\n", f);
    std::fclose(f);
    auto engine = makeEngine();
    // Before any update, every count is zero.
    EXPECT_EQ(engine->lastUpdateCounts().lines.read, 0);
    engine->setLogFile("counted.log");
    engine->setDatabaseFile("counted.qxd");
    EXPECT_EQ(engine->UpdateDatabase(), std::string(orvasta::texts::kUpdateSucceeded));
    const orvasta::UpdateCounts counts = engine->lastUpdateCounts();
    // Both CRLF-ended lines are read. The request-shaped line is stored and "not a request" is
    // rejected.
    EXPECT_EQ(counts.lines.read, 2);
    EXPECT_EQ(counts.lines.stored, 1);
    EXPECT_EQ(counts.lines.rejected, 1);
    ASSERT_EQ(counts.sources.size(), 1u);
    // The log was set by a relative name, but the source is reported as the full path inside
    // SESTRAL_HOME.
    EXPECT_EQ(counts.sources[0].source, log);
}

}  // namespace

// Every run gets its own data folder, so nothing touches the user's files.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs the string's writable data(). If
    // it fails, the program exits with 2 before any test runs.
    std::string pattern = (std::filesystem::temp_directory_path() / "orvasta-public-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 2;
    ::setenv("SESTRAL_HOME", pattern.c_str(), 1);
    const int rc = RUN_ALL_TESTS();
    // Removes the folder with everything the tests left in it, then returns the tests' result.
    std::filesystem::remove_all(pattern);
    return rc;
}
