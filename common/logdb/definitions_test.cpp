/*
 * Tests the change flags, the definition loaders and every recomputation against a fresh temporary
 * log database per test. The DefinitionsTest fixture pairs that database with a manual clock and
 * builds contexts whose callbacks record diagnostics and status lines and count showStatus calls;
 * cancellation is driven by that count. The three group recomputations share one table-driven test
 * that runs six flag and AssignNew cases per kind, each inside a transaction that is rolled back.
 * ClientTest and ObjectTypeTest seed their own rows in SetUp. Results are compared as lists of
 * column texts in which Null is written "-".
 */
#include "logdb/definitions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "db/transaction.h"
#include "testing/log_database.h"
#include "orvasta/texts.h"
#include "testing/manual_clock.h"
#include "testing/temp_dir.h"

namespace sestral::logdb {
namespace {

using orvasta::Value;
namespace texts = orvasta::texts;

class DefinitionsTest : public ::testing::Test {
protected:
    // Each call builds a new context bound to this fixture's members, so everything recorded
    // accumulates across calls until a test clears it. definitionsLoaded stays empty, which the
    // header allows. With cancelAfterShows at -1 cancelled never fires; at N it fires once
    // showStatus has been called N times. For example, with 1 it fires right after the first
    // statement that changed rows.
    RecomputeContext context() {
        RecomputeContext c{clock, {}, {}, {}, {}, {}, {}};
        c.diagnostics = [this](std::string_view t) { diagnostics.emplace_back(t); };
        c.setStatus = [this](std::string_view text, std::int32_t total, std::int32_t index) {
            // One string holds text, position and total, so a single comparison checks all three;
            // a group recomputation is expected to give "<text> [0/100]".
            statuses.push_back(std::string(text) + " [" + std::to_string(index) + "/" + std::to_string(total) + "]");
        };
        c.showStatus = [this] { ++shown; };
        c.cancelled = [this] { return cancelAfterShows >= 0 && shown >= cancelAfterShows; };
        return c;
    }

    // Writes the column with SQL rather than setChangeFlag, because setChangeFlag takes only a
    // bool and cannot store Null.
    void setFlag(ChangeFlag flag, FlagState state) {
        db.exec("UPDATE Variables SET " + std::string(changeFlagColumn(flag)) + " = ?",
                {state == FlagState::Null ? Value::null() : Value(state == FlagState::True)});
    }
    // Reads through readChangeFlag, so every expectation on a flag also exercises the reading
    // rule.
    FlagState flag(ChangeFlag f) { return readChangeFlag(db, f); }

    // The values of one column, in row order, Null written as "-".
    std::vector<std::string> column(const std::string& sql) {
        std::vector<std::string> out;
        db::Statement s = db.prepare(sql);
        while (s.step()) out.push_back(s.isNull(0) ? "-" : s.getText(0));
        return out;
    }

    test::TempDir dir;
    // Members are initialised in declaration order, so dir exists before the database file is
    // created inside it. They are destroyed in reverse, so the database is closed before the
    // directory goes.
    db::Database db = test::createLogDatabase(dir.file("log.qxd"));
    test::ManualClock clock;
    std::vector<std::string> diagnostics;
    std::vector<std::string> statuses;
    // Never reset within a test; only the cancellation tests read it, and each of them makes a
    // single call.
    int shown = 0;
    int cancelAfterShows = -1;
};

TEST_F(DefinitionsTest, FlagsAreThreeValued) {
    // These starting values come from createLogDatabase: only SiteNameGroups is created raised.
    EXPECT_EQ(flag(ChangeFlag::SiteNameGroups), FlagState::True) << "a new database starts with it raised";
    for (ChangeFlag f : {ChangeFlag::Groups, ChangeFlag::ObjectTypes, ChangeFlag::Browsers,
                         ChangeFlag::OperatingSystems, ChangeFlag::AppArgGroups})
        EXPECT_EQ(flag(f), FlagState::Null) << changeFlagColumn(f);

    setChangeFlag(db, ChangeFlag::Browsers, false);
    EXPECT_EQ(flag(ChangeFlag::Browsers), FlagState::False);
    raiseChangeFlag(db, ChangeFlag::Browsers);
    EXPECT_EQ(flag(ChangeFlag::Browsers), FlagState::True);
    // The concatenation checks both the storage type and the value: a stored integer -1 reads
    // "integer-1".
    EXPECT_EQ(db.queryValue("SELECT typeof(BrowsersChanged) || BrowsersChanged FROM Variables"), Value("integer-1"));
    db.exec("UPDATE Variables SET BrowsersChanged = 1");
    EXPECT_EQ(flag(ChangeFlag::Browsers), FlagState::True) << "any value but 0 is True";

    // With no Variables row left there is nothing to read, so every flag reads as Null.
    db.exec("DELETE FROM Variables");
    EXPECT_EQ(flag(ChangeFlag::Browsers), FlagState::Null);
}

TEST_F(DefinitionsTest, LoadersKeepTheirOrderAndLeaveOutIncompleteRows) {
    // Both tables get rows with a Null column, which the loaders must drop. Groups keeps insertion
    // order ("Z first" before "A second"). Browsers is sorted by sequence, and 'Unnamed' at
    // sequence 5 is dropped for its Null identifier.
    db.exec("INSERT INTO Groups (GroupName, URL) VALUES ('Z first', '/z*'), (NULL, '/x'), ('A second', '/a*'), "
            "('No pattern', NULL)");
    db.exec("INSERT INTO Browsers (Browser, BrowserIdentifier, BrowserSequence) VALUES "
            "('Third', 'c', 30), ('First', 'a', 10), ('Unnamed', NULL, 5), ('Second', 'b', 20)");
    db.exec("INSERT INTO ObjectTypes (Object_Type, ObjectTypeExtension) VALUES ('Page', '.HTM'), ('Page', NULL)");
    EXPECT_EQ(readDefinitions(db, DefinitionKind::UrlGroups),
              (DefinitionRows{{"Z first", "/z*"}, {"A second", "/a*"}}));
    EXPECT_EQ(readDefinitions(db, DefinitionKind::Browsers),
              (DefinitionRows{{"First", "a"}, {"Second", "b"}, {"Third", "c"}}));
    EXPECT_EQ(readDefinitions(db, DefinitionKind::ObjectTypes), (DefinitionRows{{"Page", ".HTM"}}));
    EXPECT_TRUE(readDefinitions(db, DefinitionKind::OperatingSystems).empty());

    // Dropping the table makes every read fail. loadDefinitions retries once after 2000 ms, then
    // reports "GetAppArgInfo: ..." and leaves the caller's rows as they were.
    db.exec("DROP TABLE AppArgGroups");
    DefinitionRows rows{{"kept", "as it was"}};
    EXPECT_FALSE(loadDefinitions(db, DefinitionKind::AppArgGroups, rows, context()));
    EXPECT_EQ(rows, (DefinitionRows{{"kept", "as it was"}}));
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0].rfind("GetAppArgInfo: ", 0), 0u) << diagnostics[0];
    EXPECT_EQ(clock.sleeps(), std::vector<std::int64_t>{2000}) << "one repeat after two seconds";
}

// ---- The three kinds of groups ----------------------------------------------------------

// What a group recomputation did to the fixture rows: cleared and assigned again, only
// assigned to rows without a group, or nothing.
enum class Effect { Recomputed, AssignedNew, Untouched };

// One group recomputation described as data: its flag, its entry point, its status text, the SQL
// that seeds its fixture and the expected group column for each Effect.
struct GroupKind {
    const char* name;
    ChangeFlag flag;
    std::function<RecomputeResult(db::Database&, bool, const RecomputeContext&)> run;
    std::string_view statusText;
    std::vector<std::string> setup;
    std::string query;  // the group column of the fixture rows, in row order
    std::vector<std::string> recomputed, assignedNew, untouched;
};

std::vector<GroupKind> groupKinds() {
    return {
        {"URL groups",
         ChangeFlag::Groups,
         [](db::Database& d, bool a, const RecomputeContext& c) { return UpdateGroups(d, a, c); },
         texts::kProgressUrlGroups,
         {"INSERT INTO Groups (GroupName, URL) VALUES ('Products', '/products/*'), ('Documents', '*.pdf'), "
          "('Unused', NULL)",
          "INSERT INTO iURL (URL, GroupName) VALUES ('/products/a.htm', NULL), ('/products/b.pdf', NULL), "
          "('/docs/manual.PDF', NULL), ('/index.htm', NULL), ('/products/old.htm', 'Legacy'), ('/gone.htm', 'Stale')"},
         "SELECT GroupName FROM iURL ORDER BY URLID",
         // b.pdf matches both patterns: the first definition wins. Patterns ignore case.
         {"Products", "Products", "Documents", "-", "Products", "-"},
         {"Products", "Products", "Documents", "-", "Legacy", "Stale"},
         {"-", "-", "-", "-", "Legacy", "Stale"}},
        {"argument groups",
         ChangeFlag::AppArgGroups,
         [](db::Database& d, bool a, const RecomputeContext& c) { return UpdateAppArgGroups(d, a, c); },
         texts::kProgressAppArgGroups,
         {"INSERT INTO AppArgGroups (GroupName, Arg) VALUES ('Searches', 'q=*'), ('Items', 'id=#')",
          "INSERT INTO iApplicationArgument (Application_Argument, Application_Arg_Group) VALUES "
          "('q=shoes', NULL), ('Q=BOOTS', NULL), ('id=5', NULL), ('id=55', NULL), ('page=2', 'Stale')"},
         "SELECT Application_Arg_Group FROM iApplicationArgument ORDER BY ApplicationArgumentID",
         {"Searches", "Searches", "Items", "-", "-"},
         {"Searches", "Searches", "Items", "-", "Stale"},
         {"-", "-", "-", "-", "Stale"}},
        {"site-name groups",
         ChangeFlag::SiteNameGroups,
         [](db::Database& d, bool a, const RecomputeContext& c) { return UpdateSiteName(d, a, c); },
         texts::kProgressSiteNameGroups,
         {"INSERT INTO SiteNameGroups (GroupName, Arg) VALUES ('Search engines', '*.search.example'), "
          "('Office', '192.0.2.*')",
          "INSERT INTO iIP (IP, Site_Name, Visitor_Site_Group) VALUES ('203.0.113.9', 'crawl-1.SEARCH.example', NULL), "
          "('192.0.2.7', NULL, NULL), ('198.51.100.1', 'host.other.example', 'Stale')",
          "INSERT INTO iSource (Source_URL, Source_Site, Source_Site_Group) VALUES "
          "('http://www.search.example/q', 'www.search.example', NULL), ('x', '192.0.2.1', 'Stale')"},
         "SELECT g FROM (SELECT 1 AS t, IPID AS k, Visitor_Site_Group AS g FROM iIP UNION ALL SELECT 2, 0, '|' "
         "UNION ALL SELECT 3, SourceID, Source_Site_Group FROM iSource) ORDER BY t, k",
         {"Search engines", "Office", "-", "|", "Search engines", "Office"},
         {"Search engines", "Office", "Stale", "|", "Search engines", "Stale"},
         {"-", "-", "Stale", "|", "-", "Stale"}},
    };
}

// Each case names its effect twice because UpdateGroups takes a Null flag as raised, while the
// other two kinds do nothing on Null.
TEST_F(DefinitionsTest, GroupsFollowTheirFlagAndAssignNew) {
    struct Case {
        FlagState flag;
        bool assignNew;
        Effect urlGroups;  // UpdateGroups takes a Null flag as raised
        Effect others;
    };
    const Case cases[] = {
        {FlagState::True, false, Effect::Recomputed, Effect::Recomputed},
        {FlagState::True, true, Effect::Recomputed, Effect::Recomputed},
        {FlagState::Null, false, Effect::Recomputed, Effect::Untouched},
        {FlagState::Null, true, Effect::Recomputed, Effect::Untouched},
        {FlagState::False, false, Effect::Untouched, Effect::Untouched},
        {FlagState::False, true, Effect::AssignedNew, Effect::AssignedNew},
    };
    // Indexed by the enum's numeric value, so this order must match FlagState's declaration order:
    // Null, False, True.
    const char* flagNames[] = {"Null", "False", "True"};
    for (const GroupKind& kind : groupKinds()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << kind.name << ", flag " << flagNames[static_cast<int>(c.flag)]
                                            << ", AssignNew " << c.assignNew);
            // The seed rows and the flag are written inside this transaction, and the rollback at
            // the end of the loop removes them, so each case starts from the same empty tables.
            db::Transaction fixture(db);  // each case starts from the same rows
            for (const std::string& sql : kind.setup) db.exec(sql);
            setFlag(kind.flag, c.flag);
            // Statuses are cleared for each case. Diagnostics are not; they are checked once after
            // all eighteen runs.
            statuses.clear();

            const RecomputeResult result = kind.run(db, c.assignNew, context());

            const Effect effect = kind.flag == ChangeFlag::Groups ? c.urlGroups : c.others;
            switch (effect) {
            case Effect::Recomputed:
                EXPECT_EQ(column(kind.query), kind.recomputed);
                break;
            case Effect::AssignedNew:
                EXPECT_EQ(column(kind.query), kind.assignedNew);
                break;
            case Effect::Untouched:
                EXPECT_EQ(column(kind.query), kind.untouched);
                break;
            }
            // Only a run with no effect reports NotNeeded and keeps its flag state; both kinds of
            // effect finish Done and leave the flag False.
            EXPECT_EQ(result, effect == Effect::Untouched ? RecomputeResult::NotNeeded : RecomputeResult::Done);
            EXPECT_EQ(flag(kind.flag), effect == Effect::Untouched ? c.flag : FlagState::False);
            // Whatever status lines were published must all carry the kind's text at 0/100. A full
            // recompute must publish at least one; an AssignNew-only run may publish none.
            const std::string status = std::string(kind.statusText) + " [0/100]";
            if (effect == Effect::Recomputed) {
                EXPECT_FALSE(statuses.empty());
            }
            for (const std::string& s : statuses) EXPECT_EQ(s, status);
            fixture.rollback();
        }
    }
    EXPECT_TRUE(diagnostics.empty());
}

TEST_F(DefinitionsTest, WithoutDefinitionsTheGroupsAreClearedAndTheFlagStays) {
    db.exec("INSERT INTO iURL (URL, GroupName) VALUES ('/a', 'Old')");
    // The only definition has a Null name, so none is usable. The expectations show the existing
    // group is still cleared, while the result is NoDefinitions and the flag stays True.
    db.exec("INSERT INTO Groups (GroupName, URL) VALUES (NULL, '/a')");
    setFlag(ChangeFlag::Groups, FlagState::True);
    EXPECT_EQ(UpdateGroups(db, true, context()), RecomputeResult::NoDefinitions);
    EXPECT_EQ(column("SELECT GroupName FROM iURL"), std::vector<std::string>{"-"});
    EXPECT_EQ(flag(ChangeFlag::Groups), FlagState::True);
}

TEST_F(DefinitionsTest, AStatementGivenUpLeavesTheGroupsAndTheFlagAsTheyWere) {
    db.exec("INSERT INTO Groups (GroupName, URL) VALUES ('All', '*')");
    db.exec("INSERT INTO iURL (URL, GroupName) VALUES ('/a', 'Old'), ('/b', NULL)");
    // The trigger aborts any update that would set 'All', so the single definition's UPDATE fails
    // every time.
    db.exec("CREATE TRIGGER refuse BEFORE UPDATE OF GroupName ON iURL WHEN NEW.GroupName = 'All' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    setFlag(ChangeFlag::Groups, FlagState::True);

    // Incomplete here leaves both rows as they were, including 'Old', so the clearing was undone
    // together with the failed assignment. The two diagnostics are the error with its
    // "UpdateGroups" prefix and the statement text. One 2000 ms sleep shows a single retry before
    // the statement was given up.
    EXPECT_EQ(UpdateGroups(db, false, context()), RecomputeResult::Incomplete);
    EXPECT_EQ(column("SELECT GroupName FROM iURL ORDER BY URLID"), (std::vector<std::string>{"Old", "-"}));
    EXPECT_EQ(flag(ChangeFlag::Groups), FlagState::True);
    ASSERT_EQ(diagnostics.size(), 2u);
    EXPECT_EQ(diagnostics[0], "UpdateGroups: refused");
    EXPECT_NE(diagnostics[1].find("UPDATE iURL SET GroupName = ?1"), std::string::npos) << diagnostics[1];
    EXPECT_EQ(clock.sleeps(), std::vector<std::int64_t>{2000});
}

TEST_F(DefinitionsTest, ABusyDatabaseLeavesTheFlagRaised) {
    db.exec("INSERT INTO SiteNameGroups (GroupName, Arg) VALUES ('All', '*')");
    db.exec("INSERT INTO iIP (IP) VALUES ('192.0.2.1')");
    db::OpenOptions options;
    options.busyTimeoutSeconds = 0;
    // A second connection with no busy wait holds a transaction on the same file, so the
    // recomputation's writes cannot get through. The transaction is rolled back before the checks
    // read the table.
    db::Database other = db::Database::openExisting(db.path(), options);
    db::Transaction writing(other);

    EXPECT_EQ(UpdateSiteName(db, true, context()), RecomputeResult::Incomplete);
    writing.rollback();
    EXPECT_EQ(flag(ChangeFlag::SiteNameGroups), FlagState::True);
    EXPECT_EQ(column("SELECT Visitor_Site_Group FROM iIP"), std::vector<std::string>{"-"});
}

// ---- Browsers and operating systems -----------------------------------------------------

class ClientTest : public DefinitionsTest {
protected:
    // Sequences are entered out of order to prove the sequence decides. The first user agent
    // contains both 'Mozilla/2' and 'MSIE 3.', and sequence 1 wins. 'Lynx' finds 'lynx/2.8.1'
    // without case. 'Wget/1.0' matches nothing and the Null client has no text, so both end Null
    // after the column is cleared.
    void SetUp() override {
        // Entered out of sequence: the sequence decides.
        db.exec("INSERT INTO Browsers (Browser, BrowserIdentifier, BrowserSequence) VALUES "
                "('Lynx', 'Lynx', 3), ('Netscape 2', 'Mozilla/2', 2), ('Internet Explorer 3', 'MSIE 3.', 1)");
        db.exec("INSERT INTO OperatingSystems (OperatingSystem, OSIdentifier, OSSequence) VALUES "
                "('Windows 95', 'Windows 95', 1), ('Unix', 'X11', 2)");
        db.exec("INSERT INTO iClient (Client, Browser, Operating_System) VALUES "
                "('Mozilla/2.0 (compatible; MSIE 3.02; Windows 95)', NULL, NULL), "
                "('Mozilla/2.02 (X11; I; Linux)', NULL, NULL), ('lynx/2.8.1', NULL, NULL), "
                "('Wget/1.0', 'Stale', 'Stale'), (NULL, 'Stale', 'Stale')");
    }
    std::vector<std::string> browsers() { return column("SELECT Browser FROM iClient ORDER BY ClientID"); }
};

TEST_F(ClientTest, BrowsersAreRecomputedOnlyWhenTheFlagIsTrue) {
    const std::vector<std::string> before = browsers();
    // Null and False both report NotNeeded, and neither changes the column, the flag or the status
    // list.
    for (FlagState state : {FlagState::Null, FlagState::False}) {
        setFlag(ChangeFlag::Browsers, state);
        EXPECT_EQ(UpdateBrowsers(db, context()), RecomputeResult::NotNeeded);
        EXPECT_EQ(browsers(), before);
        EXPECT_EQ(flag(ChangeFlag::Browsers), state);
    }
    EXPECT_TRUE(statuses.empty());

    setFlag(ChangeFlag::Browsers, FlagState::True);
    EXPECT_EQ(UpdateBrowsers(db, context()), RecomputeResult::Done);
    // Both identifiers in the first text: the lower sequence wins. "Lynx" finds "lynx".
    EXPECT_EQ(browsers(), (std::vector<std::string>{"Internet Explorer 3", "Netscape 2", "Lynx", "-", "-"}));
    EXPECT_EQ(flag(ChangeFlag::Browsers), FlagState::False);
    EXPECT_EQ(statuses, std::vector<std::string>{std::string(texts::kProgressBrowsers) + " [0/100]"});
    EXPECT_EQ(column("SELECT Operating_System FROM iClient ORDER BY ClientID"),
              (std::vector<std::string>{"-", "-", "-", "Stale", "Stale"}))
        << "the other column is not touched";
}

// The X11 identifier sends the second agent to "Unix". The Browsers flag is never touched and
// stays Null, which shows the two recomputations keep separate flags.
TEST_F(ClientTest, OperatingSystemsUseTheirOwnDefinitionsAndFlag) {
    setFlag(ChangeFlag::OperatingSystems, FlagState::True);
    EXPECT_EQ(UpdateOperatingSystems(db, context()), RecomputeResult::Done);
    EXPECT_EQ(column("SELECT Operating_System FROM iClient ORDER BY ClientID"),
              (std::vector<std::string>{"Windows 95", "Unix", "-", "-", "-"}));
    EXPECT_EQ(flag(ChangeFlag::OperatingSystems), FlagState::False);
    EXPECT_EQ(flag(ChangeFlag::Browsers), FlagState::Null);
    EXPECT_EQ(statuses, std::vector<std::string>{std::string(texts::kProgressOperatingSystems) + " [0/100]"});
}

// With no definitions the column is still cleared, all five rows read "-", and the flag stays
// raised for the next call.
TEST_F(ClientTest, WithoutDefinitionsEveryBrowserIsNullAndTheFlagStaysRaised) {
    db.exec("DELETE FROM Browsers");
    setFlag(ChangeFlag::Browsers, FlagState::True);
    EXPECT_EQ(UpdateBrowsers(db, context()), RecomputeResult::NoDefinitions);
    EXPECT_EQ(browsers(), std::vector<std::string>(5, "-"));
    EXPECT_EQ(flag(ChangeFlag::Browsers), FlagState::True);
}

// Only the row with a Null Client is left and Browsers is empty. Even so the result is Done and
// the flag is cleared, unlike the previous test where user agents remained.
TEST_F(ClientTest, WithoutUserAgentsTheFlagIsCleared) {
    db.exec("DELETE FROM iClient WHERE Client IS NOT NULL");
    db.exec("DELETE FROM Browsers");
    setFlag(ChangeFlag::Browsers, FlagState::True);
    EXPECT_EQ(UpdateBrowsers(db, context()), RecomputeResult::Done);
    EXPECT_EQ(flag(ChangeFlag::Browsers), FlagState::False);
    EXPECT_EQ(browsers(), std::vector<std::string>{"-"});
}

TEST_F(ClientTest, CancelAfterClearingLeavesTheFlagRaised) {
    setFlag(ChangeFlag::Browsers, FlagState::True);
    // Cancellation fires after the first showStatus, which follows the clearing statement. The
    // clear stays committed and the flag stays True, so the next call starts over.
    cancelAfterShows = 1;
    EXPECT_EQ(UpdateBrowsers(db, context()), RecomputeResult::Cancelled);
    EXPECT_EQ(browsers(), std::vector<std::string>(5, "-"));
    EXPECT_EQ(flag(ChangeFlag::Browsers), FlagState::True);
}

TEST_F(ClientTest, EveryUserAgentIsVisitedWhenThereAreMany) {
    db.exec("DELETE FROM iClient");
    // Numbers with gaps and below 1, across several pages.
    db.exec("WITH RECURSIVE n(i) AS (SELECT -5 UNION ALL SELECT i + 1 FROM n WHERE i < 4995) "
            "INSERT INTO iClient (ClientID, Client) SELECT i * 3, 'agent ' || i || CASE WHEN i % 2 THEN ' LYNX' "
            "ELSE '' END FROM n");
    setFlag(ChangeFlag::Browsers, FlagState::True);
    EXPECT_EQ(UpdateBrowsers(db, context()), RecomputeResult::Done);
    EXPECT_EQ(db.queryValue("SELECT count(*) FROM iClient WHERE Browser = 'Lynx'"), Value(2501));
    EXPECT_EQ(db.queryValue("SELECT count(*) FROM iClient WHERE Browser IS NULL"), Value(2500));
}

// ---- Object types -------------------------------------------------------------------------

class ObjectTypeTest : public DefinitionsTest {
protected:
    void SetUp() override {
        // 'Page' is defined twice and '.GIF' and '.gif' name different types, so the first
        // definition in load order must decide. iObjectType starts with 'Page' and 'Stale', and
        // every Stats row starts at 77, so any value that is not rewritten shows up.
        db.exec("INSERT INTO ObjectTypes (Object_Type, ObjectTypeExtension) VALUES ('Page', '.HTM'), "
                "('Graphic', '.GIF'), ('Page', '.HTML'), ('Picture', '.gif'), ('Unused', NULL)");
        db.exec("INSERT INTO iObjectType (Object_Type) VALUES ('Page'), ('Stale')");
        db.exec("INSERT INTO iURL (URLID, URL, URLExtension, pObjectType) VALUES (1, '/a.htm', '.htm', 1), "
                "(2, '/b.HTML', '.HTML', 1), (3, '/c.gif', '.gif', 2), (4, '/d.exe', '.exe', 2), (5, '/', NULL, 1)");
        // Requests of each URL, and requests with no URL (-1) or a failed lookup (0).
        db.exec("INSERT INTO Stats (URLID, ObjectTypeID) VALUES (1, 77), (2, 77), (3, 77), (4, 77), (5, 77), "
                "(-1, 77), (0, 77), (3, 77)");
    }
    // Each URL's type name, then each request's.
    std::vector<std::string> types() {
        // A URL or request whose ID matches no iObjectType row shows its raw number. The Stats
        // part is wrapped in a subquery so its ORDER BY sorts only those rows rather than the
        // whole compound.
        return column(
            "SELECT ifnull(t.Object_Type, u.pObjectType) FROM iURL u LEFT JOIN iObjectType t ON t.ObjectTypeID = "
            "u.pObjectType UNION ALL SELECT '|' UNION ALL "
            "SELECT * FROM (SELECT ifnull(t.Object_Type, s.ObjectTypeID) FROM Stats s "
            "LEFT JOIN iObjectType t ON t.ObjectTypeID = s.ObjectTypeID ORDER BY s.ID)");
    }
};

TEST_F(ObjectTypeTest, TheSixStepsRebuildTheTypesOfUrlsAndRequests) {
    setFlag(ChangeFlag::ObjectTypes, FlagState::True);
    EXPECT_EQ(UpdateObjectTypes(db, context()), RecomputeResult::Done);

    // The rebuilt rows take IDs after the two old ones, 3 to 7. 'Page' appears once, 'Unused' is
    // kept although it has no extension, and 'Other' comes last.
    EXPECT_EQ(column("SELECT Object_Type || ' ' || ObjectTypeID FROM iObjectType ORDER BY ObjectTypeID"),
              (std::vector<std::string>{"Page 3", "Graphic 4", "Picture 5", "Unused 6", "Other 7"}))
        << "the types are numbered anew";
    // .htm and .HTML are pages whatever their case; .gif takes the first definition of the
    // extension; an extension no one names, or none, is Other. Requests follow their URL,
    // except those without one, which keep their value.
    EXPECT_EQ(types(), (std::vector<std::string>{"Page", "Page", "Graphic", "Other", "Other", "|", "Page", "Page",
                                                 "Graphic", "Other", "Other", "77", "77", "Graphic"}));
    EXPECT_EQ(flag(ChangeFlag::ObjectTypes), FlagState::False);

    std::vector<std::string> expected;
    // Each step publishes its own text with position step of 6.
    for (int step = 1; step <= 6; ++step) expected.push_back(objectTypeStepText(step) + " [" + std::to_string(step) + "/6]");
    EXPECT_EQ(statuses, expected);
    EXPECT_EQ(objectTypeStepText(2), std::string(texts::kProgressObjectTypes) + " (Step 2 of 6)");
    EXPECT_EQ(objectTypeStepText(6), std::string(texts::kProgressObjectTypes) +
                                         " (Step 6 of 6.  This final step may take a very long time.  Please be "
                                         "patient.)");

    // The lookup ignores case, and -2 means no row has the name.
    EXPECT_EQ(objectTypeId(db, "graphic"), 4);
    EXPECT_EQ(objectTypeId(db, "Nothing"), -2);
}

TEST_F(ObjectTypeTest, NothingChangesUnlessTheFlagIsTrue) {
    const std::vector<std::string> before = types();
    for (FlagState state : {FlagState::Null, FlagState::False}) {
        setFlag(ChangeFlag::ObjectTypes, state);
        EXPECT_EQ(UpdateObjectTypes(db, context()), RecomputeResult::NotNeeded);
        EXPECT_EQ(types(), before);
    }
    EXPECT_TRUE(statuses.empty());
}

TEST_F(ObjectTypeTest, CancelAfterTheNewTypesUndoesTheRebuild) {
    setFlag(ChangeFlag::ObjectTypes, FlagState::True);
    const std::vector<std::string> before = types();
    // Cancellation fires once steps 1 and 2 have shown their status. Both the URL types and the
    // iObjectType rows come back exactly as before, so the steps done so far are undone and not
    // kept half-finished.
    cancelAfterShows = 2;  // after steps 1 and 2
    EXPECT_EQ(UpdateObjectTypes(db, context()), RecomputeResult::Cancelled);
    EXPECT_EQ(types(), before);
    EXPECT_EQ(column("SELECT Object_Type FROM iObjectType ORDER BY ObjectTypeID"),
              (std::vector<std::string>{"Page", "Stale"}));
    EXPECT_EQ(flag(ChangeFlag::ObjectTypes), FlagState::True);
}

TEST_F(ObjectTypeTest, ADefinitionNamedOtherServesAsOther) {
    // A definition spelled 'other' takes the place of the Other row: only one row reads 'Other',
    // and '/d.exe', at index 3 of types(), shows the definition's lowercase spelling.
    db.exec("INSERT INTO ObjectTypes (Object_Type, ObjectTypeExtension) VALUES ('other', '.tmp')");
    setFlag(ChangeFlag::ObjectTypes, FlagState::True);
    EXPECT_EQ(UpdateObjectTypes(db, context()), RecomputeResult::Done);
    EXPECT_EQ(db.queryValue("SELECT count(*) FROM iObjectType WHERE Object_Type = 'Other'"), Value(1));
    EXPECT_EQ(types()[3], "other");
}

TEST_F(ObjectTypeTest, EveryRequestIsRewrittenAcrossManySlices) {
    // Adds 60000 requests: 20000 with i divisible by 3 get URLID -1, and 40000 get URL 3. After
    // the rebuild every URL-3 request must hold 4, Graphic's new ID, and every -1 request must
    // keep 77.
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000) "
            "INSERT INTO Stats (URLID, ObjectTypeID) SELECT CASE WHEN i % 3 = 0 THEN -1 ELSE 3 END, 77 FROM n");
    setFlag(ChangeFlag::ObjectTypes, FlagState::True);
    EXPECT_EQ(UpdateObjectTypes(db, context()), RecomputeResult::Done);
    EXPECT_EQ(db.queryValue("SELECT count(*) FROM Stats WHERE URLID = 3 AND ObjectTypeID <> 4"), Value(0));
    EXPECT_EQ(db.queryValue("SELECT count(*) FROM Stats WHERE URLID = -1 AND ObjectTypeID <> 77"), Value(0));
}

}  // namespace
}  // namespace sestral::logdb
