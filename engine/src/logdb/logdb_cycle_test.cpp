#include "logdb/logdb_cycle.h"

#include <gtest/gtest.h>

#include "db/transaction.h"
#include "logdb/schema.h"
#include "logdb/logdb_open.h"
#include "testing/logdb_test_fixture.h"
#include "paths.h"
#include "testing/child_process.h"

namespace orvasta {
namespace {

namespace db = sestral::db;
using sestral::test::fileExists;
using sestral::test::readFile;
using test::countRows;
using test::queryFile;

TEST(CycledFileName, NumbersGoBeforeTheLastPeriodOfTheFileNameOnly) {
    struct Case {
        const char* path;
        int n;
        const char* expected;
    } cases[] = {
        {"/d/SESTRAL.QXD", 1, "/d/SESTRAL.001.QXD"},
        {"/d/stats", 1, "/d/stats.001"},
        {"/home/u/.local/share/sestral/stats", 2, "/home/u/.local/share/sestral/stats.002"},
        {"/my.logs/stats", 12, "/my.logs/stats.012"},
        {"/d/.qxd", 1, "/d/.qxd.001"},
        {"/d/a.b.c", 998, "/d/a.b.998.c"},
        {"stats", 1, "stats.001"},
        {"x.qxd", 7, "x.007.qxd"},
    };
    for (const Case& c : cases) EXPECT_EQ(cycledFileName(c.path, c.n), c.expected) << c.path;
}

class CycleTest : public test::LogDbTest {
protected:
    using LogDbTest::LogDbTest;

    // A table run on the database, opened once and filled with requests and log state.
    std::int32_t openFilled(const std::string& name) {
        engine.setDatabaseFile(name);
        const std::int32_t id = engine.BeginReport("Cycle");
        ReportRun& r = engine.runs().at(id);
        EXPECT_TRUE(dbOpen(r, LogUpdater()));
        db::Database& d = runDatabase(r);
        db::Transaction tx(d);
        for (int i = 0; i < 50; ++i) d.exec("INSERT INTO Stats (Date, IPid) VALUES ('2001-01-01 00:00:00', 1)");
        d.exec("INSERT INTO iIP (IP, IPID) VALUES ('10.0.0.1', 17)");
        d.exec("INSERT INTO LogFiles (FileName, LastPosition) VALUES ('/logs/access.log', 4096)");
        d.exec("INSERT INTO Groups (GroupName, URL) VALUES ('Shop', '/shop/*')");
        d.exec("UPDATE Variables SET UniqueID = 500");
        tx.commit();
        return id;
    }
};

TEST_F(CycleTest, TheOldFileKeepsTheRequestsAndTheNewOneTheState) {
    struct Case {
        const char* name;
        const char* existing;  // a numbered file already there
        const char* numbered;
    } cases[] = {
        {"SESTRAL.QXD", nullptr, "SESTRAL.001.QXD"},
        {"my.logs/stats", nullptr, "my.logs/stats.001"},
        {"taken.qxd", "taken.001.qxd", "taken.002.qxd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.existing) sestral::test::writeFile(file(c.existing), "an older cycle");
        const std::int32_t id = openFilled(c.name);
        EXPECT_EQ(engine.CycleDatabase(id), -1.0);

        ReportRun& r = engine.runs().at(id);
        EXPECT_FALSE(r.DatabaseOpen);
        EXPECT_EQ(r.DatabaseTemplate, file(c.numbered));
        EXPECT_EQ(countRows(file(c.numbered), "Stats"), 50);
        EXPECT_EQ(countRows(file(c.name), "Stats"), 0);
        EXPECT_EQ(queryFile(file(c.name), "SELECT IPID FROM iIP WHERE IP = '10.0.0.1'"), Value(17));
        EXPECT_EQ(queryFile(file(c.name), "SELECT LastPosition FROM LogFiles"), Value(4096));
        EXPECT_EQ(queryFile(file(c.name), "SELECT count(*) FROM Groups WHERE GroupName = 'Shop'"), Value(1));
        EXPECT_EQ(queryFile(file(c.name), "SELECT UniqueID FROM Variables"), Value(500));
        EXPECT_GT(countRows(file(c.name), "Org"), 0);
        if (c.existing) {
            EXPECT_EQ(readFile(file(c.existing)), "an older cycle");
        }
        engine.EndReport(id);
    }
}

TEST_F(CycleTest, NothingMovesWithoutAFileNameOrAFreeNumber) {
    // Beginning a report opens its database for the recomputations, which completes the
    // file name; a cancelled beginning leaves it empty.
    engine.setCancel(true);
    const std::int32_t unnamed = engine.BeginReport("Unnamed");
    engine.setCancel(false);
    EXPECT_EQ(engine.CycleDatabase(unnamed), 0.0);
    EXPECT_EQ(engine.runs().at(unnamed).DatabaseFile, "");
    engine.EndReport(unnamed);

    const std::int32_t id = openFilled("full.qxd");
    for (int n = 1; n <= 998; ++n) sestral::test::writeFile(cycledFileName(file("full.qxd"), n), "");
    EXPECT_EQ(engine.CycleDatabase(id), 0.0);
    EXPECT_EQ(countRows(file("full.qxd"), "Stats"), 50);
    EXPECT_FALSE(fileExists(file("full.999.qxd")));
}

// While another process has the database open, cycle and repair change nothing.
TEST_F(CycleTest, ASecondProcessHoldingTheDatabaseStopsCycleAndRepair) {
    const std::int32_t id = openFilled("busy.qxd");
    CloseRunDatabase(engine.runs().at(id));
    const std::string before = readFile(file("busy.qxd"));

    sestral::test::Pipe opened, release;
    const pid_t holder = sestral::test::spawn([&] {
        auto held = db::Database::openExisting(file("busy.qxd"));
        opened.send();
        return release.receive() ? 0 : 1;
    });
    ASSERT_TRUE(opened.receive());
    EXPECT_EQ(engine.CycleDatabase(id), 0.0);
    EXPECT_FALSE(RepairLogDatabase(file("busy.qxd")));
    release.send();
    ASSERT_EQ(sestral::test::exitCode(holder), 0);

    EXPECT_TRUE(diagnosed("CycleDatabase: 3045"));
    EXPECT_EQ(readFile(file("busy.qxd")), before);
    for (const char* name : {"busy.001.qxd", "busy.qxd.bad-1", "busy.qxd.repair-1"})
        EXPECT_FALSE(fileExists(file(name))) << name;
    EXPECT_EQ(countRows(file("busy.qxd"), "Stats"), 50);
}

class CycleWithoutCountriesTest : public CycleTest {
protected:
    CycleWithoutCountriesTest() : CycleTest(emptyShare().path()) {}
    static sestral::test::TempDir& emptyShare() {
        static sestral::test::TempDir folder;
        return folder;
    }
};

TEST_F(CycleWithoutCountriesTest, AFailedCreationPutsTheOldDatabaseBack) {
    // Made without the engine: no new database can be created here.
    {
        auto d = db::Database::create(file("db.qxd"));
        db::Transaction tx(d);
        for (const auto& s : sestral::logdb::createSchemaStatements()) d.exec(s);
        d.exec(sestral::logdb::insertInitialVariablesStatement());
        d.exec("INSERT INTO Stats (Date) VALUES ('2001-01-01 00:00:00')");
        tx.commit();
    }
    engine.setDatabaseFile("db.qxd");
    const std::int32_t id = engine.BeginReport("Cycle");
    EXPECT_EQ(engine.CycleDatabase(id), 0.0);
    EXPECT_EQ(countRows(file("db.qxd"), "Stats"), 1);
    EXPECT_FALSE(fileExists(file("db.001.qxd")));
}

// A damaged page in the middle of the requests: every other row survives the repair.
class RepairTest : public test::LogDbTest {};

TEST_F(RepairTest, EveryReadableRowIsCopiedAndTheDamagedFileKept) {
    const std::string path = file("db.qxd");
    run->DatabaseFile = path;
    ASSERT_TRUE(dbOpen(*run, LogUpdater()));
    constexpr int kRows = 3000;
    {
        db::Database& d = runDatabase(*run);
        db::Transaction tx(d);
        auto insert = d.prepare("INSERT INTO Stats (Date, URLID, Bytes) VALUES ('2001-01-01 00:00:00', ?1, ?1 * 10)");
        for (int i = 1; i <= kRows; ++i) insert.bind(1, i).execute();
        d.exec("INSERT INTO iIP (IP) VALUES ('10.0.0.1')");
        // Rows deleted at the end: the counter must still go on after them.
        d.exec("DELETE FROM Stats WHERE ID > ?1", {Value(kRows - 10)});
        tx.commit();
    }
    std::int64_t page = 0, cells = 0, pageSize = 0;
    {
        db::Database& d = runDatabase(*run);
        pageSize = d.queryValue("PRAGMA page_size").integer();
        try {
            auto leaf = d.prepare(
                "SELECT pageno, ncell FROM dbstat WHERE name = 'Stats' AND pagetype = 'leaf' ORDER BY path LIMIT 1 OFFSET 5");
            ASSERT_TRUE(leaf.step());
            page = leaf.getInt64(0);
            cells = leaf.getInt64(1);
        } catch (const db::DbError&) {
            GTEST_SKIP() << "this SQLite has no dbstat table";
        }
    }
    CloseRunDatabase(*run);
    std::string bytes = readFile(path);
    for (std::int64_t i = 0; i < pageSize; ++i) bytes[static_cast<std::size_t>((page - 1) * pageSize + i)] = '\x33';
    sestral::test::writeFile(path, bytes);
    ASSERT_NE(test::sqliteTool(path, "PRAGMA integrity_check"), "ok\n");

    ASSERT_TRUE(RepairLogDatabase(path));
    EXPECT_EQ(test::sqliteTool(path, "PRAGMA integrity_check"), "ok\n");
    EXPECT_EQ(readFile(path + ".bad-1"), bytes);
    EXPECT_FALSE(fileExists(path + ".repair-1"));
    EXPECT_FALSE(fileExists(path + ".repair-1.lck"));

    EXPECT_EQ(countRows(path, "Stats"), kRows - 10 - cells);
    EXPECT_EQ(queryFile(path, "SELECT count(*) FROM Stats WHERE Bytes <> URLID * 10 OR ID <> URLID"), Value(0));
    EXPECT_EQ(queryFile(path, "SELECT min(ID) || '-' || max(ID) FROM Stats"), Value("1-" + std::to_string(kRows - 10)));
    EXPECT_EQ(countRows(path, "iIP"), 1);
    EXPECT_EQ(countRows(path, "Browsers"), 33);
    EXPECT_EQ(queryFile(path, "SELECT seq FROM sqlite_sequence WHERE name = 'Stats'"), Value(kRows));

    run->DatabaseFile = path;
    ASSERT_TRUE(dbOpen(*run, LogUpdater()));
    runDatabase(*run).exec("INSERT INTO Stats (Date) VALUES ('2001-01-02 00:00:00')");
    EXPECT_EQ(runDatabase(*run).queryValue("SELECT max(ID) FROM Stats"), Value(kRows + 1));
}

// Values that break the rules of their columns (written by another program, or damaged in
// place): the rows are kept with the values mended, since the requests refer to them.
TEST_F(RepairTest, RowsWhoseValuesBreakTheRulesAreKeptWithTheValuesMended) {
    const std::string path = file("db.qxd");
    run->DatabaseFile = path;
    ASSERT_TRUE(dbOpen(*run, LogUpdater()));
    runDatabase(*run).exec(
        "INSERT INTO iDateInfo (Year, Month, Week, Day, Day_of_Month, Day_of_Week, Year_and_Month, Year_and_Week) "
        "VALUES ('2001', '01', '01', '2001-01-01', '01', 'Monday', '2001-01', '2001-01')");
    const Value dateId = runDatabase(*run).queryValue("SELECT DateInfoID FROM iDateInfo");
    CloseRunDatabase(*run);
    test::sqliteTool(path,
                     "PRAGMA ignore_check_constraints = 1; "
                     "UPDATE iDateInfo SET Day_of_Month = CAST(x'c328a0a1' AS TEXT), Day_of_Week = ''; "
                     "INSERT INTO Groups (GroupName, URL, Argument) VALUES ('', '/a', '-');");

    ASSERT_TRUE(RepairLogDatabase(path));
    EXPECT_EQ(queryFile(path, "SELECT DateInfoID FROM iDateInfo"), dateId);
    EXPECT_EQ(queryFile(path, "SELECT Day_of_Month FROM iDateInfo"), Value("\xC3\x83("));
    EXPECT_TRUE(queryFile(path, "SELECT Day_of_Week FROM iDateInfo").isNull());
    EXPECT_EQ(queryFile(path, "SELECT URL FROM Groups WHERE GroupName IS NULL"), Value("/a"));
}

}  // namespace
}  // namespace orvasta
