/*
 * Tests cycledFileName's numbering rule and CycleRunDatabase through engine->CycleDatabase. After
 * a cycle, the numbered file keeps the requests, and a new database under the old name keeps the
 * definitions and log state. CycleTest::openFilled opens a report run's database and fills it with
 * both kinds of data. Other cases cover a run with no file name, all 998 numbers taken, another
 * process holding the file, and a failed creation that must put the old file back.
 */
#include "logdb/logdb_cycle.h"

#include <gtest/gtest.h>

#include "db/transaction.h"
#include "logdb/logdb_open.h"
#include "logdb/repair.h"
#include "logdb/schema.h"
#include "paths.h"
#include "testing/child_process.h"
#include "testing/logdb_test_fixture.h"

namespace orvasta {
namespace {

namespace db = sestral::db;
using sestral::test::fileExists;
using sestral::test::readFile;
using test::countRows;
using test::queryFile;

// A period in a folder name does not count, a leading period like ".qxd" makes the number
// appended, and only the last period of "a.b.c" is used.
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
        engine->setDatabaseFile(name);
        const std::int32_t id = engine->BeginReport("Cycle");
        ReportRun& r = engine->runs().at(id);
        // An empty LogUpdater, so a database created here loads no logs.
        EXPECT_TRUE(dbOpen(r, LogUpdater()));
        db::Database& d = runDatabase(r);
        db::Transaction tx(d);
        // 50 requests that must end up in the numbered file and not in the new one.
        for (int i = 0; i < 50; ++i) d.exec("INSERT INTO Stats (Date, IPid) VALUES ('2001-01-01 00:00:00', 1)");
        d.exec("INSERT INTO iIP (IP, IPID) VALUES ('10.0.0.1', 17)");
        d.exec("INSERT INTO LogFiles (FileName, LastPosition) VALUES ('/logs/access.log', 4096)");
        d.exec("INSERT INTO Groups (GroupName, URL) VALUES ('Shop', '/shop/*')");
        // UniqueID 500 marks the Variables row that must carry over to the new database.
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
        // A file already at number 001 pushes the cycle to 002 and must be left untouched.
        if (c.existing) sestral::test::writeFile(file(c.existing), "an older cycle");
        const std::int32_t id = openFilled(c.name);
        // -1.0 means the new database was created.
        EXPECT_EQ(engine->CycleDatabase(id), -1.0);

        ReportRun& r = engine->runs().at(id);
        EXPECT_FALSE(r.DatabaseOpen);
        EXPECT_EQ(r.DatabaseTemplate, file(c.numbered));
        EXPECT_EQ(countRows(file(c.numbered), "Stats"), 50);
        EXPECT_EQ(countRows(file(c.name), "Stats"), 0);
        // Visitors, log positions, groups and Variables carry over to the new database under the
        // old name.
        EXPECT_EQ(queryFile(file(c.name), "SELECT IPID FROM iIP WHERE IP = '10.0.0.1'"), Value(17));
        EXPECT_EQ(queryFile(file(c.name), "SELECT LastPosition FROM LogFiles"), Value(4096));
        EXPECT_EQ(queryFile(file(c.name), "SELECT count(*) FROM Groups WHERE GroupName = 'Shop'"), Value(1));
        EXPECT_EQ(queryFile(file(c.name), "SELECT UniqueID FROM Variables"), Value(500));
        EXPECT_GT(countRows(file(c.name), "Org"), 0);
        if (c.existing) {
            EXPECT_EQ(readFile(file(c.existing)), "an older cycle");
        }
        engine->EndReport(id);
    }
}

TEST_F(CycleTest, NothingMovesWithoutAFileNameOrAFreeNumber) {
    // Beginning a report opens its database for the recomputations, which completes the
    // file name; a cancelled beginning leaves it empty.
    engine->setCancel(true);
    // Cancelling the beginning leaves DatabaseFile empty, so the cycle returns 0 at once.
    const std::int32_t unnamed = engine->BeginReport("Unnamed");
    engine->setCancel(false);
    EXPECT_EQ(engine->CycleDatabase(unnamed), 0.0);
    EXPECT_EQ(engine->runs().at(unnamed).DatabaseFile, "");
    engine->EndReport(unnamed);

    const std::int32_t id = openFilled("full.qxd");
    // Fills every name from 001 to 998, so there is no free number; 999 must never be tried.
    for (int n = 1; n <= 998; ++n) sestral::test::writeFile(cycledFileName(file("full.qxd"), n), "");
    EXPECT_EQ(engine->CycleDatabase(id), 0.0);
    EXPECT_EQ(countRows(file("full.qxd"), "Stats"), 50);
    EXPECT_FALSE(fileExists(file("full.999.qxd")));
}

// While another process has the database open, cycle and repair change nothing.
TEST_F(CycleTest, ASecondProcessHoldingTheDatabaseStopsCycleAndRepair) {
    const std::int32_t id = openFilled("busy.qxd");
    // Closes the engine's own connection so that only the child process holds the file.
    CloseRunDatabase(engine->runs().at(id));
    const std::string before = readFile(file("busy.qxd"));

    sestral::test::Pipe opened, release;
    // The child opens the file, signals, then waits; it exits 0 only if the release arrives.
    const pid_t holder = sestral::test::spawn([&] {
        auto held = db::Database::openExisting(file("busy.qxd"));
        opened.send();
        return release.receive() ? 0 : 1;
    });
    ASSERT_TRUE(opened.receive());
    EXPECT_EQ(engine->CycleDatabase(id), 0.0);
    // Repair must also refuse while the file is held, making no bad or repair copies.
    EXPECT_FALSE(sestral::logdb::RepairLogDatabase(file("busy.qxd")));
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
    // An empty share folder, so dbCreate fails for want of the country table.
    CycleWithoutCountriesTest() : CycleTest(emptyShare().path()) {}
    static sestral::test::TempDir& emptyShare() {
        static sestral::test::TempDir folder;
        return folder;
    }
};

TEST_F(CycleWithoutCountriesTest, AFailedCreationPutsTheOldDatabaseBack) {
    // Made without the engine: no new database can be created here.
    {
        // Built directly from the schema statements, since the engine cannot create a database
        // here.
        auto d = db::Database::create(file("db.qxd"));
        db::Transaction tx(d);
        for (const auto& s : sestral::logdb::createSchemaStatements()) d.exec(s);
        d.exec(sestral::logdb::insertInitialVariablesStatement());
        d.exec("INSERT INTO Stats (Date) VALUES ('2001-01-01 00:00:00')");
        tx.commit();
    }
    engine->setDatabaseFile("db.qxd");
    const std::int32_t id = engine->BeginReport("Cycle");
    // The failed creation returns 0; the old file, with its one request, is back under its name,
    // and no numbered file remains.
    EXPECT_EQ(engine->CycleDatabase(id), 0.0);
    EXPECT_EQ(countRows(file("db.qxd"), "Stats"), 1);
    EXPECT_FALSE(fileExists(file("db.001.qxd")));
}

}  // namespace
}  // namespace orvasta
