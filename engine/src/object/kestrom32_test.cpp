/*
 * Tests the engine object through its public interface and its engine-side accessors. They cover
 * how a host context is completed, how BeginReport copies properties into a run, how an element
 * run saves and restores the report's choices, and how run ids are handed out, freed and refused.
 * They also cover what the methods with no effect and the small helpers return. A fixture gives
 * each test a fresh TestEngine, and allProperties takes a snapshot of every property so a test can
 * show that a refused or empty call changed none of them.
 */
#include "object/kestrom32.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "object/engine_factory.h"
#include "paths.h"
#include "secret_store.h"
#include "settings_store.h"
#include "testing/manual_clock.h"
#include "testing/temp_dir.h"
#include "testing/test_engine.h"

namespace orvasta {
namespace {

class EngineTest : public ::testing::Test {
protected:
    test::TestEngine engine;
    // Goes through RunTable::at, so asking for a freed or unknown id throws EngineError 9 instead
    // of handing back a record.
    ReportRun& run(std::int32_t id) { return engine->runs().at(id); }
};

// Reads every entry of propertyTable through the by-name get, in table order, so two snapshots
// compare equal only when no property changed.
std::vector<Value> allProperties(const Kestrom32& e) {
    std::vector<Value> out;
    for (const PropertyInfo& p : propertyTable()) out.push_back(e.get(p.name));
    return out;
}

TEST(EngineFactory, FillsWhatTheHostLeftOutAndKeepsWhatItGave) {
    auto clock = std::make_shared<sestral::test::ManualClock>();
    HostContext given;
    given.clock = clock;
    given.dataFolder = "/somewhere/data";
    // Only the clock and data folder are given; the rest must be filled in, and the fields that
    // were given must come back unchanged.
    const HostContext c = completeHostContext(given);
    EXPECT_EQ(c.clock, clock);
    EXPECT_EQ(c.dataFolder, "/somewhere/data");
    EXPECT_FALSE(c.shareFolder.empty());
    ASSERT_TRUE(c.settings && c.secrets && c.yield && c.diagnostics);
    // Calls the filled-in yield and diagnostics once each, to show that the defaults are callable
    // and not empty functions.
    c.yield();
    c.diagnostics("text");

    // With nothing given, the data folder defaults to the platform's data folder and a clock is
    // still supplied.
    const HostContext defaults = completeHostContext(HostContext{});
    EXPECT_EQ(defaults.dataFolder, sestral::paths::dataFolder());
    EXPECT_NE(defaults.clock, nullptr);
}

// A host that gives no stores works on the settings and secrets kept in its data folder: it
// reads what another host wrote there, and what it writes stays there for the next one.
TEST(EngineFactory, WithoutStoresTheEngineUsesTheFilesOfItsDataFolder) {
    sestral::test::TempDir data;
    // The settings file and secret store are written before the context is built, so the completed
    // context must read what is already on disk rather than start empty.
    sestral::FileSettingsStore(data.file(sestral::FileSettingsStore::kFileName))
        .write("Software\\Brellick\\SestralEngine\\Options", "Performance", "2");
    sestral::FileSecretStore(data.path()).put("ftp.site.test", "s3cret");

    HostContext given;
    given.dataFolder = data.path();
    const HostContext c = completeHostContext(given);
    EXPECT_EQ(c.settings->read("Software\\Brellick\\SestralEngine\\Options", "Performance"), "2");
    EXPECT_EQ(c.secrets->get("ftp.site.test"), "s3cret");
    // A write through the completed context's store must land in the same file, read back here by
    // a second store opened on it.
    ASSERT_TRUE(c.settings->write("Software\\Brellick\\SestralEngine\\Database", "DBSource", "0"));
    EXPECT_EQ(sestral::FileSettingsStore(data.file(sestral::FileSettingsStore::kFileName))
                  .read("Software\\Brellick\\SestralEngine\\Database", "DBSource"),
              "0");
}

TEST_F(EngineTest, BeginReportCopiesThePropertiesAsTheyAreAtThatMoment) {
    engine->setCallingAppPath("/opt/caller");
    engine->setTemplate("frame.htm");
    engine->setOutputTextFile("out.txt");
    engine->setIncludeGroups("Products");
    engine->setTopGraphPoints(12);
    engine->setNumElements(3);

    // The run is created here; the two setters below come after it, so the run must still show 3
    // and 12.
    const std::int32_t id = engine->BeginReport("Weekly");
    engine->setNumElements(9);
    engine->setTopGraphPoints(20);

    const ReportRun& r = run(id);
    // Compared by address: the run reaches the host through the engine's own EngineServices
    // object, not through a copy.
    EXPECT_EQ(&r.services(), &engine.services());
    EXPECT_EQ(r.ReportTitle, "Weekly");
    EXPECT_EQ(r.CallingAppPath, "") << "only RunReport runs know a calling program";
    EXPECT_EQ(r.Template, "");
    EXPECT_EQ(r.OutputTextFile, "");
    EXPECT_EQ(r.IncludeGroups, "");
    EXPECT_FALSE(r.OutputText);
    EXPECT_EQ(r.NumElements, 3) << "properties set after BeginReport do not reach the run";
    EXPECT_EQ(r.TopGraphPoints, 12);
    EXPECT_TRUE(r.FirstRequestDate.isNull());
    EXPECT_TRUE(r.UseFormatSettings);
}

TEST_F(EngineTest, AnElementRunKeepsTheReportsOutputChoicesAndTheResetGraphPoints) {
    engine->setOutputHTML(true);
    engine->setOutputPlain(true);
    engine->setHitsByGroup(true);
    const std::int32_t id = engine->BeginReport("R");
    EXPECT_TRUE(run(id).HitsByGroup) << "the report-level copy keeps it";

    // BeginElement turns AppendFile on, resets TopGraphPoints to 7 and turns OutputGraph off,
    // whatever the report-level values were.
    engine->BeginElement(id);
    EXPECT_TRUE(run(id).AppendFile);
    EXPECT_EQ(run(id).TopGraphPoints, 7);
    EXPECT_FALSE(run(id).OutputGraph);

    // A statistic element shown only as a graph, asking for groups and a crosstab.
    engine->setElementType(5);
    engine->setElementName("Visitors by day");
    engine->setDisplayTable(false);
    engine->setDisplayGraph(true);
    engine->setTopGraphPoints(12);
    engine->setCrosstabDown("Day");
    engine->setCrosstabAcross("GroupName");
    // No period is set: the statistic stops at its base query with a message.
    EXPECT_EQ(engine->RunElement(id), "Invalid Period: ");

    const ReportRun& r = run(id);
    // After RunElement the report's output choices and the pre-element TopGraphPoints of 7 are
    // back, even though the element set 12. The crosstab flag and the status fields keep what the
    // element left.
    EXPECT_FALSE(r.HitsByGroup) << "element runs never compute groups";
    EXPECT_TRUE(r.OutputHTML) << "restored after the element";
    EXPECT_TRUE(r.OutputPlain);
    EXPECT_FALSE(r.OutputGraph);
    EXPECT_EQ(r.TopGraphPoints, 7) << "restored to its value before the element";
    EXPECT_TRUE(r.AppendFile);
    EXPECT_TRUE(r.IsCrosstab);
    EXPECT_EQ(r.StatusIndex, 1);
    EXPECT_EQ(r.StatusText, "Visitors by day");

    // The next element starts from a clean slate again.
    engine->BeginElement(id);
    EXPECT_FALSE(run(id).IsCrosstab);
}

TEST_F(EngineTest, SectionsAreNumberedFromOneInTheirRun) {
    // Element type 0 with nothing else set gives an empty result, so each pass just records its
    // section.
    const std::int32_t id = engine->BeginReport("R");
    engine->setElementType(0);
    for (const char* title : {"Top", "Traffic"}) {
        engine->BeginElement(id);
        engine->setSection(title);
        EXPECT_EQ(engine->RunElement(id), "");
    }
    // Slot 0 of SectionNames is an empty name, so the first section gets number 1. Each run keeps
    // its own list, which is why the second run holds only that slot.
    EXPECT_EQ(run(id).SectionNames, (std::vector<std::string>{"", "Top", "Traffic"}));

    const std::int32_t other = engine->BeginReport("R2");
    EXPECT_EQ(run(other).SectionNames.size(), 1u);
}

TEST_F(EngineTest, MethodsOnIdsThatAreNotRunningThrowAndChangeNothing) {
    const std::int32_t open = engine->BeginReport("R");
    engine->BeginReport("R2");
    // Id 2 is the last one, so freeing it shrinks the table back to one run and 2 then counts as
    // beyond the table.
    engine->EndReport(2);
    const std::vector<Value> before = allProperties(*engine);

    const std::pair<const char*, std::function<void(std::int32_t)>> methods[] = {
        {"BeginElement", [&](std::int32_t id) { engine->BeginElement(id); }},
        {"RunElement", [&](std::int32_t id) { engine->RunElement(id); }},
        {"EndReport", [&](std::int32_t id) { engine->EndReport(id); }},
        {"RecalcVisits", [&](std::int32_t id) { engine->RecalcVisits(id, Value("1900-1-1"), Value("2100-1-1")); }},
        {"CycleDatabase", [&](std::int32_t id) { engine->CycleDatabase(id); }},
    };
    for (const auto& [name, call] : methods) {
        // The ids cover zero, a negative id, the freed id, the first id past the table and one far
        // beyond it; each must throw error 9 with its text.
        for (std::int32_t id : {0, -1, 2, 3, 40000}) {
            SCOPED_TRACE(::testing::Message() << name << "(" << id << ")");
            try {
                call(id);
                // Reached only when the call returned instead of throwing.
                ADD_FAILURE() << "no error";
            } catch (const EngineError& e) {
                EXPECT_EQ(e.number(), errors::kSubscriptOutOfRange);
                EXPECT_EQ(e.text(), "Subscript out of range");
            }
        }
    }
    // The refused calls leave the one open run in place and change no property.
    EXPECT_EQ(engine->runs().RunCount(), 1);
    EXPECT_TRUE(engine->runs().isRunning(open));
    EXPECT_EQ(allProperties(*engine), before);
}

TEST_F(EngineTest, MethodsWithoutEffectLeaveEverythingAlone) {
    const std::int32_t id = engine->BeginReport("R");
    engine->setTotalHits(false);
    const std::vector<Value> before = allProperties(*engine);
    const std::string title = run(id).ReportTitle;

    engine->RealMain("cookie", "cmd");
    engine->BeginFilterOverride(id);
    engine->EndFilterOverride(id);
    // No run 99 exists, yet neither call throws.
    engine->BeginFilterOverride(99);  // the id is not even looked at
    engine->EndFilterOverride(99);

    EXPECT_EQ(allProperties(*engine), before);
    EXPECT_EQ(engine->runs().RunCount(), 1);
    EXPECT_EQ(run(id).ReportTitle, title);
}

TEST_F(EngineTest, GetDomainsUsesAndFreesARunOfItsOwn) {
    engine->BeginReport("R");
    // Whatever run GetDomains uses is gone afterwards, so the table still holds one run and the
    // next BeginReport gets id 2.
    EXPECT_EQ(engine->GetDomains(), "");
    EXPECT_EQ(engine->runs().RunCount(), 1);
    EXPECT_EQ(engine->BeginReport("R2"), 2);
}

TEST_F(EngineTest, UpdateDatabaseAlwaysAnswersWithAText) {
    // With no log file the no-log-file text comes back rather than an error; with Cancel set, the
    // text is USER_CANCEL.
    EXPECT_EQ(engine->UpdateDatabase(), std::string(texts::kNoLogFile));
    engine->setCancel(true);
    EXPECT_EQ(engine->UpdateDatabase(), "USER_CANCEL");
    EXPECT_TRUE(engine->Cancel()) << "the engine never resets Cancel";
    // Neither update leaves a run open in the table.
    EXPECT_EQ(engine->runs().RunCount(), 0);
}

TEST_F(EngineTest, GetDBFileNameCompletesANameInTheDataFolder) {
    const std::string data = engine->host().dataFolder;
    // Blank names fall back to the default file name, and surrounding blanks are trimmed. An
    // absolute path is kept as given, an embedded NUL ends the name, and a relative path with a
    // folder is joined under the data folder.
    const std::pair<std::string, std::string> cases[] = {
        {"", data + "/SESTRAL.QXD"},
        {"   ", data + "/SESTRAL.QXD"},
        {"  mylog.qxd  ", data + "/mylog.qxd"},
        {"/var/logs/site.qxd", "/var/logs/site.qxd"},
        {std::string("cut.qxd\0tail", 12), data + "/cut.qxd"},
        {"old/site.qxd", data + "/old/site.qxd"},
    };
    // The given name is printed with any failure, so the failing case can be told apart.
    for (const auto& [given, expected] : cases) EXPECT_EQ(engine->GetDBFileName(given), expected) << given;
}

}  // namespace
}  // namespace orvasta
