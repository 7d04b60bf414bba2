/*
 * Exercises dbMakeVersion on files built as older formats. createOlderLayout writes the current
 * layout less what kAdditions marks as added later, plus a Variables row holding the old version,
 * and the upgrade then runs in the engine or designer form. Results are judged in three ways:
 * shapeOf is compared against a freshly made database, rows and the stored version are read back,
 * and the fixture's context records clock waits, yields, progress calls and diagnostics. Several
 * tests first plant a table, column, index or open transaction to drive a step into failure, then
 * check what each form keeps.
 */
#include "logdb/upgrade.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/transaction.h"
#include "logdb/identity.h"
#include "logdb/schema.h"
#include "testing/log_database.h"
#include "orvasta/texts.h"
#include "testing/manual_clock.h"
#include "testing/temp_dir.h"
#include "text_helpers.h"

namespace sestral::logdb {
namespace {

using orvasta::Value;

// What each format added, by the first version that has it (a whole table when the column
// is empty). Version 1.1 already has what the first step adds: that step is for 1.0 only.
struct Addition {
    // First version that has the item; a file of exactly this version already holds it.
    float since;
    std::string_view table;
    // Empty for an entry that stands for a whole table.
    std::string_view column;
};
const std::vector<Addition> kAdditions = {
    {1.1f, "iIP", "Visitor_Site_Group"},
    {1.1f, "iSource", "Source_Site_Group"},
    {1.1f, "iApplicationArgument", "Application_Arg_Group"},
    {1.1f, "Variables", "SiteNameGroupsChanged"},
    {1.1f, "Variables", "AppArgGroupsChanged"},
    {1.1f, "Stats", "ID"},
    {1.1f, "SiteNameGroups", ""},
    {1.1f, "AppArgGroups", ""},
    {1.1f, "iParameters", ""},
    {1.1f, "iParameterNames", ""},
    {2.1f, "LogFiles", "LastFileSize"},
    {2.2f, "Variables", "LastUpdateTime"},
    {2.4f, "iSourceParameters", ""},
    {2.4f, "iSourceParameterNames", ""},
    {2.7f, "AdGroups", ""},
};

// A database of an older format: the current layout less what later formats added, and less
// the columns `without` names. Unmarked, as files of older versions are.
db::Database createOlderLayout(const std::string& path, double version, const std::vector<AddedColumn>& without = {}) {
    // Comparing as float matters. A 1.1 file converted here is 1.1f and meets since = 1.1f,
    // whereas the double 1.1 lies below 1.1f and would drop everything added at 1.1.
    const float v = static_cast<float>(version);
    // `without` wins over everything. Next, an addition decides by version, and anything
    // kAdditions does not name is in every format. A table is tested with an empty column, so it
    // matches only whole-table entries.
    auto present = [&](std::string_view table, std::string_view column) {
        for (const AddedColumn& w : without)
            if (equalsNoCase(w.table, table) && equalsNoCase(w.column, column)) return false;
        for (const Addition& a : kAdditions)
            if (equalsNoCase(a.table, table) && equalsNoCase(a.column, column)) return v >= a.since;
        return true;
    };
    db::OpenOptions options;
    // No busy wait on this connection, so a lock held elsewhere fails at once and the upgrade's
    // own retry rule is what gets exercised.
    options.busyTimeoutSeconds = 0;
    db::Database database = db::Database::create(path, options);
    for (const TableDef& t : logTables()) {
        if (!present(t.name, "")) continue;
        // Keeps the table's name but only its present columns, and only indexes whose column
        // survived, so no statement refers to a dropped column.
        TableDef older{t.name, {}, {}};
        for (const ColumnDef& c : t.columns)
            if (present(t.name, c.name)) older.columns.push_back(c);
        for (const IndexDef& ix : t.indexes)
            if (older.column(ix.column)) older.indexes.push_back(ix);
        for (const std::string& sql : createTableStatements(older)) database.exec(sql);
    }
    // The row is written only when both columns it fills are present. Version is bound as the
    // double, as a file would hold it.
    if (present("Variables", "Version") && present("Variables", "UniqueID"))
        database.exec("INSERT INTO Variables (Version, UniqueID) VALUES (?, 1)", {version});
    return database;
}

// Tables, columns (name, type, key) and indexes (name, table, statement) of a file.
struct Shape {
    // Per table, one "name type notnull pk" string per column; being a set, this ignores column
    // order.
    std::map<std::string, std::set<std::string>> columns;
    std::set<std::string> indexes;
};

Shape shapeOf(db::Database& database) {
    Shape shape;
    db::Statement t = database.prepare(
        "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite[_]*'");
    while (t.step()) {
        const std::string table = t.getText(0);
        auto& cols = shape.columns[table];
        db::Statement c = database.prepare("SELECT name, type, \"notnull\", pk FROM pragma_table_info(?)");
        c.bind(1, table);
        while (c.step())
            cols.insert(c.getText(0) + " " + c.getText(1) + " " + c.getText(2) + " " + c.getText(3));
    }
    db::Statement i = database.prepare("SELECT name, tbl_name, sql FROM sqlite_schema WHERE type = 'index'");
    while (i.step()) shape.indexes.insert(i.getText(0) + " | " + i.getText(1) + " | " + i.getText(2));
    return shape;
}

// Read as a double so tests check the exact value stored, e.g. 2.71 rather than the float 2.71f.
double stored(db::Database& database) { return database.queryValue("SELECT Version FROM Variables").real(); }

std::int64_t count(db::Database& database, const std::string& sql) {
    return database.queryValue(sql).integer();
}

class UpgradeTest : public ::testing::Test {
protected:
    // The context refers to the fixture's clock, so retry waits are recorded in clock.sleeps().
    // The three callbacks count yields and progress calls and keep each diagnostic line.
    UpgradeContext context() {
        UpgradeContext c{clock, [this] { ++yields; }, [this](std::string_view t) { diagnostics.emplace_back(t); },
                         [this] { ++progressShown; }};
        return c;
    }

    bool upgrade(db::Database& database, float& version, UpgradeForm form) {
        return dbMakeVersion(database, version, form, context());
    }

    test::TempDir dir;
    test::ManualClock clock;
    int yields = 0;
    int progressShown = 0;
    std::vector<std::string> diagnostics;
};

TEST_F(UpgradeTest, EveryOlderFormatEndsWithTheLayoutOfANewDatabase) {
    db::Database fresh = test::createLogDatabase(dir.file("new.qxd"));
    const Shape expected = shapeOf(fresh);

    struct Case {
        double version;
        UpgradeForm form;
    };
    const Case cases[] = {{1.0, UpgradeForm::Designer}, {1.0, UpgradeForm::Engine}, {1.1, UpgradeForm::Designer},
                          {2.3, UpgradeForm::Designer}, {2.3, UpgradeForm::Engine}, {2.5, UpgradeForm::Designer},
                          {2.7, UpgradeForm::Engine}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << (c.form == UpgradeForm::Engine ? " engine" : " designer"));
        db::Database database = createOlderLayout(dir.file("old" + std::to_string(n++) + ".qxd"), c.version);
        float version = static_cast<float>(c.version);
        EXPECT_TRUE(upgrade(database, version, c.form));
        EXPECT_EQ(version, 2.71f);
        EXPECT_DOUBLE_EQ(stored(database), 2.71);
        const Shape shape = shapeOf(database);
        EXPECT_EQ(shape.columns, expected.columns);
        EXPECT_EQ(shape.indexes, expected.indexes);
        // Added columns carry the same definitions (text limits, zero-length rule, collation)
        // as created ones.
        for (const TableDef& t : logTables()) {
            const std::string sql =
                database.queryValue("SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = ?",
                                    {std::string(t.name)})
                    .text();
            for (const ColumnDef& col : t.columns)
                EXPECT_NE(sql.find(columnDefinition(t, col)), std::string::npos) << t.name << "." << col.name;
        }
    }
    // No case may give up a statement, in either form.
    EXPECT_TRUE(diagnostics.empty());
}

// A file without the mark is taken for a log database of an earlier version when its
// Variables, LogFiles and Stats have the columns of the first format, whatever later formats
// and the layout step added; one that lacks any of those columns is another program's.
TEST_F(UpgradeTest, UnmarkedFilesOfEveryFormatAreKnownAndOnesLackingAnOriginalColumnAreNot) {
    // Passed as `without`, so every file below lacks what the layout step adds, whatever its
    // version.
    const std::vector<AddedColumn> layoutStep = addedColumns();
    int n = 0;
    for (double version : {1.0, 1.1, 2.1, 2.2, 2.71}) {
        const std::string path = dir.file("old" + std::to_string(n++) + ".qxd");
        // Closed before identifyLogDatabase opens the file by its path.
        createOlderLayout(path, version, layoutStep).close();
        EXPECT_EQ(identifyLogDatabase(path), FileIdentity::Unmarked) << version;
    }
    for (const char* table : {"Variables", "LogFiles", "Stats"}) {
        const std::vector<std::string_view> original = originalColumns(*findTable(table));
        // Guards the loop: an empty list would let the Foreign checks pass without running.
        EXPECT_FALSE(original.empty());
        for (std::string_view column : original) {
            const std::string path = dir.file("lacking" + std::to_string(n++) + ".qxd");
            // A 1.0 file missing just this one original column.
            createOlderLayout(path, 1.0, {{table, column}}).close();
            EXPECT_EQ(identifyLogDatabase(path), FileIdentity::Foreign) << table << "." << column;
        }
    }
}

TEST_F(UpgradeTest, FromVersionOneTheRequestsAreNumberedAndLoseTheirCookies) {
    db::Database database = createOlderLayout(dir.file("v10.qxd"), 1.0);
    // Requests with cookies 4, 9 and 0 get URLIDs 40, 90 and 0. After the upgrade they are
    // numbered 1, 2, 3 in stored order, keep URLID and Date, and all carry CookieID -1 from step
    // 2.
    for (int cookie : {4, 9, 0})
        database.exec("INSERT INTO Stats (Date, URLID, CookieID) VALUES ('2001-02-03 04:05:06', ?, ?)",
                      {cookie * 10, cookie});
    float version = 1.0f;
    ASSERT_TRUE(upgrade(database, version, UpgradeForm::Designer));

    db::Statement s = database.prepare("SELECT ID, URLID, CookieID, Date FROM Stats ORDER BY ID");
    std::vector<std::string> rows;
    while (s.step())
        rows.push_back(s.getText(0) + "/" + s.getText(1) + "/" + s.getText(2) + "/" + s.getText(3));
    EXPECT_EQ(rows, (std::vector<std::string>{"1/40/-1/2001-02-03 04:05:06", "2/90/-1/2001-02-03 04:05:06",
                                              "3/0/-1/2001-02-03 04:05:06"}));
    // The counter goes on after the rows it numbered.
    database.exec("INSERT INTO Stats (URLID) VALUES (5)");
    EXPECT_EQ(count(database, "SELECT max(ID) FROM Stats"), 4);
    // Rows that were there before a column came hold Null in it.
    EXPECT_TRUE(database.queryValue("SELECT SiteNameGroupsChanged FROM Variables").isNull());
    EXPECT_TRUE(database.queryValue("SELECT AppArgGroupsChanged FROM Variables").isNull());
    // iParameters is created by step 1 and starts empty.
    EXPECT_EQ(count(database, "SELECT count(*) FROM iParameters"), 0);
}

TEST_F(UpgradeTest, TheDataStepsRunOnlyBelowTheirVersions) {
    struct Case {
        double version;
        std::int64_t cookie;      // CookieID after the upgrade
        const char* paramValue;   // the Null ParamValue after it
    };
    // 1.1 skips the first step (it tests equality) but takes both data steps; 2.3 takes none.
    for (const Case& c : {Case{1.1, -1, "(None)"}, Case{2.3, 7, nullptr}}) {
        SCOPED_TRACE(c.version);
        db::Database database = createOlderLayout(dir.file("v" + std::to_string(c.version) + ".qxd"), c.version);
        // CookieID 7 shows whether step 2 ran. The Null and 'x' ParamValues show whether step 5
        // ran and that it touches only Nulls.
        database.exec("INSERT INTO Stats (CookieID) VALUES (7)");
        database.exec("INSERT INTO iParameters (ID, ParamID, ParamValue) VALUES (1, 1, NULL), (1, 2, 'x')");
        float version = static_cast<float>(c.version);
        ASSERT_TRUE(upgrade(database, version, UpgradeForm::Designer));
        EXPECT_EQ(count(database, "SELECT CookieID FROM Stats"), c.cookie);
        Value v = database.queryValue("SELECT ParamValue FROM iParameters WHERE ParamID = 1");
        if (c.paramValue)
            EXPECT_EQ(v, Value(c.paramValue));
        else
            EXPECT_TRUE(v.isNull());
        EXPECT_EQ(database.queryValue("SELECT ParamValue FROM iParameters WHERE ParamID = 2"), Value("x"));
    }
}

TEST_F(UpgradeTest, AnExistingAdGroupsStopsTheDesignerButNotTheEngine) {
    auto make = [&](const std::string& name) {
        // A 2.5 file has iSourceParameters but not AdGroups, so step 7 runs first, and its CREATE
        // TABLE meets the table made here.
        db::Database database = createOlderLayout(dir.file(name), 2.5);
        for (const std::string& sql : createTableStatements(*findTable("AdGroups"))) database.exec(sql);
        return database;
    };

    db::Database designer = make("designer.qxd");
    float version = 2.5f;
    // Designer: the failure ends the run before step 8, so both the variable and the stored value
    // stay at 2.5.
    EXPECT_FALSE(upgrade(designer, version, UpgradeForm::Designer));
    EXPECT_EQ(version, 2.5f);
    EXPECT_DOUBLE_EQ(stored(designer), 2.5);
    // Twenty waits of 100 make up the two seconds before the single repeat of the statement.
    EXPECT_EQ(clock.sleeps(), std::vector<std::int64_t>(20, 100)) << "one repeat, two seconds later";
    // First the error text with its prefix, then the statement that was given up.
    ASSERT_EQ(diagnostics.size(), 2u);
    EXPECT_EQ(diagnostics[0].rfind("dbMakeVersion: ", 0), 0u) << diagnostics[0];
    EXPECT_NE(diagnostics[1].find("CREATE TABLE \"AdGroups\""), std::string::npos) << diagnostics[1];
    EXPECT_EQ(progressShown, 0) << "only the engine shows its status";

    diagnostics.clear();
    db::Database engine = make("engine.qxd");
    version = 2.5f;
    // Engine: step 7 is lenient, so the failing CREATE is passed over. AdGroups and its indexes
    // are present, so 2.7 is recorded and step 8 reaches 2.71.
    EXPECT_TRUE(upgrade(engine, version, UpgradeForm::Engine));
    EXPECT_EQ(version, 2.71f);
    EXPECT_DOUBLE_EQ(stored(engine), 2.71);
    EXPECT_TRUE(diagnostics.empty()) << "passed over silently";
    EXPECT_EQ(progressShown, 1);
    // At least the three yields made before the first step.
    EXPECT_GE(yields, 3);
}

TEST_F(UpgradeTest, AFailedStepKeepsTheVersionOfTheStepsDoneAndTheNextRunGoesOnFromThere) {
    db::Database database = createOlderLayout(dir.file("half.qxd"), 1.0);
    // Left by an earlier run that stopped after adding the column of step 3.
    database.exec("ALTER TABLE LogFiles ADD COLUMN LastFileSize INTEGER");
    database.exec("INSERT INTO Stats (CookieID) VALUES (3)");

    // Trace: from 1.0, step 1 reaches 1.2 and step 2 reaches 2.0, then step 3 adds a column that
    // already exists. Steps 1 to 5 are strict in both forms, so both runs stop there with 2.0
    // stored. The designer run starts from the stored 2.0, takes neither step 1 nor step 2, and
    // fails at step 3 again.
    for (UpgradeForm form : {UpgradeForm::Engine, UpgradeForm::Designer}) {
        float version = 1.0f;
        if (form == UpgradeForm::Designer) version = static_cast<float>(stored(database));
        EXPECT_FALSE(upgrade(database, version, form)) << "steps 1 to 5 give up in both forms";
        EXPECT_EQ(version, 2.0f);
        EXPECT_DOUBLE_EQ(stored(database), 2.0);
        // Exactly one ID column remains after both runs.
        EXPECT_EQ(count(database, "SELECT count(*) FROM pragma_table_info('Stats') WHERE name = 'ID'"), 1);
        EXPECT_EQ(count(database, "SELECT CookieID FROM Stats"), -1);
        // Step 4 comes after the failing step, so its column is absent.
        EXPECT_EQ(count(database, "SELECT count(*) FROM pragma_table_info('Variables') WHERE name = 'LastUpdateTime'"),
                  0);
    }

    // Once the clash is gone, a run from the stored 2.0 finishes every remaining step.
    database.exec("ALTER TABLE LogFiles DROP COLUMN LastFileSize");
    float version = 2.0f;
    EXPECT_TRUE(upgrade(database, version, UpgradeForm::Designer));
    EXPECT_DOUBLE_EQ(stored(database), 2.71);
}

TEST_F(UpgradeTest, TheEngineNeverRecordsATableThatIsNotThere) {
    // An index of another table holds the name of an index of iSourceParameters, so the
    // step that creates it cannot finish.
    auto make = [&](const std::string& name) {
        db::Database database = createOlderLayout(dir.file(name), 2.3);
        database.exec("CREATE INDEX \"iSourceParameters_ID\" ON iIP (IP)");
        return database;
    };

    // Engine: the index lookup matches name and table, so the clashing index on iIP does not count
    // and step 6 lacks its index. The step is undone and recording stops, yet steps 7 and 8 still
    // run and commit without storing a version.
    db::Database engine = make("engine.qxd");
    float version = 2.3f;
    EXPECT_FALSE(upgrade(engine, version, UpgradeForm::Engine));
    EXPECT_EQ(version, 2.3f);
    EXPECT_DOUBLE_EQ(stored(engine), 2.3);
    EXPECT_FALSE(engine.tableExists("iSourceParameters")) << "the unfinished step is undone";
    EXPECT_TRUE(engine.tableExists("AdGroups")) << "the later step still ran";

    // Designer: step 6 is strict, so the run stops there and nothing later is made.
    db::Database designer = make("designer.qxd");
    version = 2.3f;
    EXPECT_FALSE(upgrade(designer, version, UpgradeForm::Designer));
    EXPECT_DOUBLE_EQ(stored(designer), 2.3);
    EXPECT_FALSE(designer.tableExists("iSourceParameters"));
    EXPECT_FALSE(designer.tableExists("AdGroups"));
}

TEST_F(UpgradeTest, ADatabaseAnotherConnectionWritesIsLeftAsItWas) {
    const std::string path = dir.file("busy.qxd");
    db::Database database = createOlderLayout(path, 2.3);
    db::OpenOptions options;
    options.busyTimeoutSeconds = 0;
    db::Database other = db::Database::openExisting(path, options);
    // The other connection keeps its transaction open through the upgrade; with no busy wait, the
    // upgrade's statement meets it at once.
    db::Transaction writing(other);

    float version = 2.3f;
    EXPECT_FALSE(upgrade(database, version, UpgradeForm::Designer));
    EXPECT_EQ(clock.sleeps().size(), 20u) << "the busy statement is repeated once";
    // Rolled back before the file is read.
    writing.rollback();
    EXPECT_DOUBLE_EQ(stored(database), 2.3);
    EXPECT_FALSE(database.tableExists("iSourceParameters"));
}

TEST_F(UpgradeTest, VersionsCompareAsSingles) {
    // 2.71 stored as a double reads back as the single 2.71: nothing to do. A higher version
    // is never lowered.
    for (double v : {2.71, 3.0}) {
        db::Database database = createOlderLayout(dir.file("v" + std::to_string(v) + ".qxd"), 2.7);
        // Built as 2.7, then given the version under test, stored as a double.
        database.exec("UPDATE Variables SET Version = ?", {v});
        std::optional<float> read = storedVersion(database);
        ASSERT_TRUE(read.has_value());
        float version = *read;
        // 2.71 reads back as 2.71f, not below the current version as float, so dbMakeVersion
        // returns true without running a step. The stored double stays as written, and 3.0 is
        // likewise left alone.
        EXPECT_TRUE(upgrade(database, version, UpgradeForm::Designer));
        EXPECT_DOUBLE_EQ(stored(database), v);
    }
    // With the Variables row deleted, storedVersion gives nullopt.
    db::Database empty = createOlderLayout(dir.file("none.qxd"), 2.7);
    empty.exec("DELETE FROM Variables");
    EXPECT_FALSE(storedVersion(empty).has_value());
}

}  // namespace
}  // namespace sestral::logdb
