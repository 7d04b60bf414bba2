/*
 * Tests drive the run's loaders, recomputations and object type look-ups against a real log
 * database file in a temporary folder. The fixture keeps its own connection for inserting rows and
 * reading results directly. The host's yield callback counts its calls and records each new
 * ReportName, which lets tests check which progress text was shown. The cases cover Cancel,
 * databases that cannot be opened, the retry-then-diagnose path, the schema upgrade, and which
 * changed definitions a report recomputes.
 */
#include "logdb/recompute.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "logdb/logdb_open.h"
#include "orvasta/texts.h"
#include "testing/db_error.h"
#include "testing/log_database.h"
#include "testing/temp_dir.h"
#include "testing/test_engine.h"

namespace orvasta {
namespace {

namespace logdb = sestral::logdb;
using logdb::FlagState;

class RecomputeTest : public ::testing::Test {
protected:
    RecomputeTest() {
        run->DatabaseFile = path;
        run->DisplayStatus = 1;
    }

    HostContext host() {
        HostContext c;
        c.yield = [this] {
            ++yields;
            // Only a change of ReportName is recorded, so many yields under one text leave a
            // single entry in published.
            if (published.empty() || published.back() != engine->properties().ReportName)
                published.push_back(engine->properties().ReportName);
        };
        return c;
    }

    // Reads through the fixture's connection, so it works whether or not the run has opened the
    // database.
    FlagState flag(logdb::ChangeFlag f) { return logdb::readChangeFlag(fixture, f); }

    // The run works on the fixture's file. A file that cannot be had is named in a folder
    // that does not exist (a missing file alone would be created by the open).
    sestral::test::TempDir dir;
    std::string path = dir.file("log.qxd");
    // Created before the engine and run exist, so the run opens a file that already holds the
    // schema.
    sestral::db::Database fixture = sestral::test::createLogDatabase(path);
    int yields = 0;
    std::vector<std::string> published;
    // host() runs during construction, but its lambda reads engine only when it is called; yields
    // and published are declared earlier, so they are initialised first.
    test::TestEngine engine{host()};
    std::unique_ptr<ReportRun> run = engine.newRun();
};

TEST_F(RecomputeTest, LoadersFillTheirRunFields) {
    fixture.exec("INSERT INTO Groups (GroupName, URL) VALUES ('G', '/g*')");
    fixture.exec("INSERT INTO AppArgGroups (GroupName, Arg) VALUES ('A', 'q=*')");
    fixture.exec("INSERT INTO SiteNameGroups (GroupName, Arg) VALUES ('S', '*.example')");
    fixture.exec("INSERT INTO ObjectTypes (Object_Type, ObjectTypeExtension) VALUES ('Page', '.HTM')");
    fixture.exec("INSERT INTO Browsers (Browser, BrowserIdentifier, BrowserSequence) VALUES ('B2', 'b2', 2), "
                 "('B1', 'b1', 1)");
    fixture.exec("INSERT INTO OperatingSystems (OperatingSystem, OSIdentifier, OSSequence) VALUES ('O', 'o', 1)");

    // field is a member pointer, which lets one loop check each loader against its own run field.
    struct Case {
        const char* name;
        bool (*load)(LogDbRun&);
        LogDbRun::DefinitionRows LogDbRun::*field;
        LogDbRun::DefinitionRows expected;
    };
    // BrowserDefs expects B1 before B2 although B2 was inserted first, so the loader does not keep
    // insertion order.
    const Case cases[] = {
        {"dbGetGroupInfo", dbGetGroupInfo, &LogDbRun::UrlGroupDefs, {{"G", "/g*"}}},
        {"GetAppArgInfo", GetAppArgInfo, &LogDbRun::AppArgGroupDefs, {{"A", "q=*"}}},
        {"GetSiteNameInfo", GetSiteNameInfo, &LogDbRun::SiteNameGroupDefs, {{"S", "*.example"}}},
        {"GetObjectTypeInfo", GetObjectTypeInfo, &LogDbRun::ObjectTypeDefs, {{"Page", ".HTM"}}},
        {"GetBrowserInfo", GetBrowserInfo, &LogDbRun::BrowserDefs, {{"B1", "b1"}, {"B2", "b2"}}},
        {"GetOSSystemInfo", GetOSSystemInfo, &LogDbRun::OSDefs, {{"O", "o"}}},
    };
    // A row that no loader can produce, so an untouched field is easy to tell apart.
    const LogDbRun::DefinitionRows old{{"old", "row"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The member pointer belongs to LogDbRun, so the ReportRun is viewed through that base
        // before it is applied.
        static_cast<LogDbRun&>(*run).*c.field = old;
        engine->properties().Cancel = true;
        EXPECT_FALSE(c.load(*run));
        EXPECT_EQ(static_cast<LogDbRun&>(*run).*c.field, old) << "Cancel leaves the field as it was";
        engine->properties().Cancel = false;
        EXPECT_TRUE(c.load(*run));
        EXPECT_EQ(static_cast<LogDbRun&>(*run).*c.field, c.expected);
    }

    // A separate run whose path lies under a regular file, so its open fails, unlike the fixture's
    // run.
    ReportRun elsewhere(engine.services());
    sestral::test::writeFile(dir.file("blocker"), "a file where a folder would be");
    elsewhere.DatabaseFile = dir.file("blocker/log.qxd");
    elsewhere.BrowserDefs = old;
    EXPECT_FALSE(GetBrowserInfo(elsewhere));
    EXPECT_EQ(elsewhere.BrowserDefs, old);
}

TEST_F(RecomputeTest, UpdateGroupsRecordsThatTheRunsGroupsAreUpToDate) {
    fixture.exec("INSERT INTO iURL (URL) VALUES ('/shop/a.htm')");
    // No Groups rows exist yet, so the result is NoDefinitions and GroupsUpdated stays false.
    EXPECT_EQ(UpdateGroups(*run, true), RecomputeResult::NoDefinitions);
    EXPECT_FALSE(run->GroupsUpdated);

    fixture.exec("INSERT INTO Groups (GroupName, URL) VALUES ('Shop', '/shop/*')");
    engine->properties().Cancel = true;  // not looked at by UpdateGroups
    EXPECT_EQ(UpdateGroups(*run, false), RecomputeResult::Done);
    EXPECT_TRUE(run->GroupsUpdated);
    EXPECT_EQ(fixture.queryValue("SELECT GroupName FROM iURL"), Value("Shop"));
    EXPECT_EQ(run->UrlGroupDefs, (LogDbRun::DefinitionRows{{"Shop", "/shop/*"}})) << "loaded into the run";
    // The one progress text published is the URL group text, and only once despite several yields.
    EXPECT_EQ(published, std::vector<std::string>{std::string(texts::kProgressUrlGroups)});
    EXPECT_EQ(engine->properties().NumReports, 100);
}

TEST_F(RecomputeTest, TheOtherRecomputationsStopAtCancelAndWhenTheDatabaseIsMissing) {
    logdb::raiseChangeFlag(fixture, logdb::ChangeFlag::Browsers);
    engine->properties().Cancel = true;
    // Cancel is seen before dbOpen, so the database stays closed and the raised Browsers flag is
    // not cleared.
    EXPECT_EQ(UpdateBrowsers(*run), RecomputeResult::Cancelled);
    EXPECT_FALSE(run->DatabaseOpen) << "returns before opening the database";
    EXPECT_EQ(flag(logdb::ChangeFlag::Browsers), FlagState::True);

    engine->properties().Cancel = false;
    sestral::test::writeFile(dir.file("blocker"), "a file where a folder would be");
    run->DatabaseFile = dir.file("blocker/log.qxd");
    // The open fails under the blocking file, giving Unavailable and leaving a diagnostic behind.
    EXPECT_EQ(UpdateSiteName(*run, true), RecomputeResult::Unavailable);
    EXPECT_FALSE(engine.diagnostics.empty());
}

TEST_F(RecomputeTest, ObjectTypeIdentifiersByName) {
    fixture.exec("INSERT INTO iObjectType (ObjectTypeID, Object_Type) VALUES (4, 'Page'), (7, 'Graphic')");

    std::vector<std::int32_t> ids{0};
    // Matching ignores case, so "graphic" finds 7; index 2 then grows ids to three entries with a
    // zero in the middle.
    dbGetObjectTypeID(*run, "graphic", ids, 0);
    dbGetObjectTypeID(*run, "Nothing", ids, 2);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{7, 0, -2}));

    std::string list = "1";
    // " Nothing " is trimmed and passed over and the trailing empty item is dropped, so two ids
    // follow the existing "1".
    EXPECT_EQ(dbGetObjectTypeList(*run, "Page, Nothing ,Graphic,", list), 2);
    EXPECT_EQ(list, "1,4,7");
    std::string none;
    EXPECT_EQ(dbGetObjectTypeList(*run, "Nothing", none), 0);
    EXPECT_EQ(none, "");

    // Without the table every look-up fails, which exercises the retry and the diagnosed failure.
    fixture.exec("DROP TABLE iObjectType");
    EXPECT_EQ(dbGetObjectTypeList(*run, "Page", list), 0);
    EXPECT_EQ(list, "1,4,7") << "left as it was";
    ASSERT_FALSE(engine.diagnostics.empty());
    EXPECT_EQ(engine.diagnostics.back().rfind("dbGetObjectTypeList: ", 0), 0u) << engine.diagnostics.back();
    EXPECT_EQ(engine.clock->sleeps().size(), 20u) << "one repeat, two seconds later";
    // Unlike the list form, the single look-up lets the missing-table error reach the caller.
    EXPECT_EQ(sestral::test::dbErrorOf([&] { dbGetObjectTypeID(*run, "Page", ids, 0); }),
              sestral::db::err::kTableMissing);
}

TEST_F(RecomputeTest, TheUpgradeShowsItsTextWhileItWorks) {
    fixture.exec("DROP TABLE AdGroups");
    fixture.exec("UPDATE Variables SET Version = 2.5");
    // A second connection of its own is handed to dbMakeVersion, apart from the fixture's.
    sestral::db::Database database = sestral::db::Database::openExisting(path);
    float version = 2.5f;
    EXPECT_TRUE(dbMakeVersion(*run, database, version));
    EXPECT_EQ(version, 2.71f);
    EXPECT_EQ(published, std::vector<std::string>{std::string(texts::kProgressUpgrade)});
    EXPECT_EQ(engine->properties().NumReports, 100);
    EXPECT_GE(yields, 4) << "shown, then the host's events three times";
    // The upgrade recreates the table dropped above.
    EXPECT_TRUE(fixture.tableExists("AdGroups"));
}

TEST_F(RecomputeTest, ReportsRecomputeWhatTheDatabaseManagerChanged) {
    fixture.exec("INSERT INTO Browsers (Browser, BrowserIdentifier, BrowserSequence) VALUES ('Lynx', 'Lynx', 1)");
    fixture.exec("INSERT INTO OperatingSystems (OperatingSystem, OSIdentifier, OSSequence) VALUES ('Unix', 'X11', 1)");
    fixture.exec("INSERT INTO SiteNameGroups (GroupName, Arg) VALUES ('Local', '127.*')");
    fixture.exec("INSERT INTO AppArgGroups (GroupName, Arg) VALUES ('Search', 'q=*')");
    fixture.exec("INSERT INTO ObjectTypes (Object_Type, ObjectTypeExtension) VALUES ('Page', '.htm')");
    fixture.exec("INSERT INTO iClient (Client) VALUES ('Lynx/2.8 (X11)')");
    fixture.exec("INSERT INTO iIP (IP) VALUES ('127.0.0.1')");
    fixture.exec("INSERT INTO iApplicationArgument (Application_Argument) VALUES ('q=x')");
    fixture.exec("INSERT INTO iURL (URL, URLExtension) VALUES ('/a.htm', '.htm')");
    // Raises the five changed flags that the reports are expected to clear.
    const std::string raiseAll =
        "UPDATE Variables SET BrowsersChanged = -1, OperatingSystemsChanged = -1, ObjectTypesChanged = -1, "
        "SiteNameGroupsChanged = -1, AppArgGroupsChanged = -1";
    fixture.exec(raiseAll);
    engine->setDatabaseFile(path);

    // A one-call report: browsers, operating systems and object types only.
    engine->RunReport();
    EXPECT_EQ(fixture.queryValue("SELECT Browser || ' ' || Operating_System FROM iClient"), Value("Lynx Unix"));
    EXPECT_EQ(fixture.queryValue("SELECT Object_Type FROM iObjectType JOIN iURL ON pObjectType = ObjectTypeID"),
              Value("Page"));
    for (auto f : {logdb::ChangeFlag::Browsers, logdb::ChangeFlag::OperatingSystems, logdb::ChangeFlag::ObjectTypes})
        EXPECT_EQ(flag(f), FlagState::False) << logdb::changeFlagColumn(f);
    // RunReport leaves the site name and argument group flags raised, since it recomputes only
    // three kinds.
    EXPECT_EQ(flag(logdb::ChangeFlag::SiteNameGroups), FlagState::True);
    EXPECT_EQ(flag(logdb::ChangeFlag::AppArgGroups), FlagState::True);

    // A report begun element by element: all five.
    fixture.exec(raiseAll);
    engine->EndReport(engine->BeginReport("Weekly"));
    for (auto f : {logdb::ChangeFlag::Browsers, logdb::ChangeFlag::OperatingSystems, logdb::ChangeFlag::ObjectTypes,
                   logdb::ChangeFlag::SiteNameGroups, logdb::ChangeFlag::AppArgGroups})
        EXPECT_EQ(flag(f), FlagState::False) << logdb::changeFlagColumn(f);
    EXPECT_EQ(fixture.queryValue("SELECT Visitor_Site_Group FROM iIP"), Value("Local"));
    EXPECT_EQ(fixture.queryValue("SELECT Application_Arg_Group FROM iApplicationArgument"), Value("Search"));
    // Groups exist for no URL here, and the column stays empty because URL groups are not
    // recomputed at report start.
    EXPECT_TRUE(fixture.queryValue("SELECT GroupName FROM iURL").isNull()) << "URL groups wait for an element";
}

}  // namespace
}  // namespace orvasta
