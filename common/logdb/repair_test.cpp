/*
 * Tests RepairLogDatabase on files damaged in different ways: a page overwritten with raw bytes,
 * values written past their column CHECK constraints, and files that are missing or are not
 * databases at all. Each test builds its file with test::createLogDatabase in a fresh temporary
 * directory. It damages the file with direct byte writes or through the sqliteTool helper. It then
 * checks the rebuilt file through new connections: its rows, its counters, the kept ".bad-1" copy,
 * its mode and its mark.
 */
#include "logdb/repair.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "db/database.h"
#include "db/transaction.h"
#include "testing/log_database.h"
#include "testing/temp_dir.h"

namespace sestral::logdb {
namespace {

using orvasta::Value;
using test::countRows;
using test::fileExists;
using test::queryFile;
using test::readFile;
using test::sqliteTool;

// Each test gets its own TempDir, so ".bad-1" is always the first free name beside `path` and no
// file from another test gets in the way.
class RepairTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string path = dir.file("db.qxd");
};

// A damaged page in the middle of the requests: every other row survives the repair.
TEST_F(RepairTest, EveryReadableRowIsCopiedAndTheDamagedFileKept) {
    // Enough rows that Stats spans well over six leaf pages, so the OFFSET 5 query below always
    // finds a leaf page to damage.
    constexpr int kRows = 3000;
    // Filled inside the block from dbstat: the number of the page to overwrite, how many rows it
    // holds, and the page size needed to find its byte offset.
    std::int64_t page = 0, cells = 0, pageSize = 0;
    {
        db::Database d = test::createLogDatabase(path);
        db::Transaction tx(d);
        auto insert = d.prepare("INSERT INTO Stats (Date, URLID, Bytes) VALUES ('2001-01-01 00:00:00', ?1, ?1 * 10)");
        for (int i = 1; i <= kRows; ++i) insert.bind(1, i).execute();
        d.exec("INSERT INTO iIP (IP) VALUES ('10.0.0.1')");
        d.exec("INSERT INTO Browsers (Browser, BrowserIdentifier, BrowserSequence) VALUES ('B1', 'b1', 1), "
               "('B2', 'b2', 2), ('B3', 'b3', 3)");
        // Rows deleted at the end: the counter must still go on after them.
        d.exec("DELETE FROM Stats WHERE ID > ?1", {Value(kRows - 10)});
        // The deletes must be committed before dbstat is read, so that the page and cell counts
        // describe the file that gets damaged.
        tx.commit();

        pageSize = d.queryValue("PRAGMA page_size").integer();
        try {
            // The sixth Stats leaf page in b-tree path order. Its ncell is the exact number of
            // rows the damage will make unreadable.
            auto leaf = d.prepare(
                "SELECT pageno, ncell FROM dbstat WHERE name = 'Stats' AND pagetype = 'leaf' ORDER BY path LIMIT 1 OFFSET 5");
            ASSERT_TRUE(leaf.step());
            page = leaf.getInt64(0);
            cells = leaf.getInt64(1);
        } catch (const db::DbError&) {
            // dbstat is a compile-time option of SQLite; without it the page to damage cannot be
            // found, so the test skips.
            GTEST_SKIP() << "this SQLite has no dbstat table";
        }
    }
    // The database closed when the block ended, so the bytes read here are the whole committed
    // file.
    std::string bytes = readFile(path);
    // Page numbers start at 1, so page p begins at byte (p-1)*pageSize. For example, page 8 with
    // 4096-byte pages is overwritten from offset 28672 up to 32767.
    for (std::int64_t i = 0; i < pageSize; ++i) bytes[static_cast<std::size_t>((page - 1) * pageSize + i)] = '\x33';
    test::writeFile(path, bytes);
    // A precondition: SQLite must itself see the damage, or the repair would have nothing to
    // rebuild.
    ASSERT_NE(sqliteTool(path, "PRAGMA integrity_check"), "ok\n");

    ASSERT_TRUE(RepairLogDatabase(path));
    EXPECT_EQ(sqliteTool(path, "PRAGMA integrity_check"), "ok\n");
    // The damaged file is kept byte for byte, under the first free ".bad-<n>" name.
    EXPECT_EQ(readFile(path + ".bad-1"), bytes);
    // Neither the work file nor its lock file may be left beside the database.
    EXPECT_FALSE(fileExists(path + ".repair-1"));
    EXPECT_FALSE(fileExists(path + ".repair-1.lck"));

    // Only the rows on the damaged page are lost. For example, with 120 cells on it the count is
    // 3000 - 10 - 120 = 2870.
    EXPECT_EQ(countRows(path, "Stats"), kRows - 10 - cells);
    EXPECT_EQ(queryFile(path, "SELECT count(*) FROM Stats WHERE Bytes <> URLID * 10 OR ID <> URLID"), Value(0));
    // The damaged page sits between the first and last leaves, so both ends of the ID range
    // survive: 1 and 2990.
    EXPECT_EQ(queryFile(path, "SELECT min(ID) || '-' || max(ID) FROM Stats"), Value("1-" + std::to_string(kRows - 10)));
    EXPECT_EQ(countRows(path, "iIP"), 1);
    EXPECT_EQ(countRows(path, "Browsers"), 3);
    // The AUTOINCREMENT counter is carried over at 3000, not lowered to the highest surviving ID
    // (2990).
    EXPECT_EQ(queryFile(path, "SELECT seq FROM sqlite_sequence WHERE name = 'Stats'"), Value(kRows));

    db::Database reopened = db::Database::openExisting(path);
    reopened.exec("INSERT INTO Stats (Date) VALUES ('2001-01-02 00:00:00')");
    // A new row after the repair takes 3001. This confirms that the copied sqlite_sequence value
    // is the one actually used.
    EXPECT_EQ(reopened.queryValue("SELECT max(ID) FROM Stats"), Value(kRows + 1));
}

// Values that break the rules of their columns (written by another program, or damaged in
// place): the rows are kept with the values mended, since the requests refer to them.
TEST_F(RepairTest, RowsWhoseValuesBreakTheRulesAreKeptWithTheValuesMended) {
    // The counter value of the row before the damage. The repair must keep the same ID, because
    // Stats rows refer to it.
    Value dateId;
    {
        db::Database d = test::createLogDatabase(path);
        d.exec("INSERT INTO iDateInfo (Year, Month, Week, Day, Day_of_Month, Day_of_Week, Year_and_Month, Year_and_Week) "
               "VALUES ('2001', '01', '01', '2001-01-01', '01', 'Monday', '2001-01', '2001-01')");
        dateId = d.queryValue("SELECT DateInfoID FROM iDateInfo");
    }
    // ignore_check_constraints lets these writes break the size and nonempty CHECKs that
    // columnDefinition declares. The result is an empty Day_of_Week, an empty GroupName, and a
    // Day_of_Month that breaks its checks.
    sqliteTool(path,
               "PRAGMA ignore_check_constraints = 1; "
               "UPDATE iDateInfo SET Day_of_Month = CAST(x'c328a0a1' AS TEXT), Day_of_Week = ''; "
               "INSERT INTO Groups (GroupName, URL, Argument) VALUES ('', '/a', '-');");

    ASSERT_TRUE(RepairLogDatabase(path));
    EXPECT_EQ(queryFile(path, "SELECT DateInfoID FROM iDateInfo"), dateId);
    // The value that broke Day_of_Month's checks is mended to this exact text instead of losing
    // the row.
    EXPECT_EQ(queryFile(path, "SELECT Day_of_Month FROM iDateInfo"), Value("\xC3\x83("));
    // An empty string in a column that forbids zero length becomes NULL, which the CHECK accepts.
    EXPECT_TRUE(queryFile(path, "SELECT Day_of_Week FROM iDateInfo").isNull());
    // The Groups row survives with its empty GroupName turned into NULL, and its other values are
    // kept.
    EXPECT_EQ(queryFile(path, "SELECT URL FROM Groups WHERE GroupName IS NULL"), Value("/a"));
}

TEST_F(RepairTest, TheRebuiltFileKeepsTheMarkAndThePermissions) {
    test::createLogDatabase(path).close();
    // A mode other than the default, so that keeping the permissions is actually tested.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(RepairLogDatabase(path));
    EXPECT_EQ(test::fileMode(path), 0640u);
    // The rebuilt file still carries the log-database mark in application_id, which is how it is
    // recognised at the next open.
    EXPECT_EQ(queryFile(path, "PRAGMA application_id"), Value(kLogDatabaseMark));
}

TEST_F(RepairTest, AMissingFileOrOneThatIsNotADatabaseIsLeftAlone) {
    // A missing file fails, and the repair must not create one.
    EXPECT_FALSE(RepairLogDatabase(path));
    EXPECT_FALSE(fileExists(path));
    test::writeFile(path, "not a database at all");
    EXPECT_FALSE(RepairLogDatabase(path));
    // A file that is not a database fails without being renamed or touched, and no side files are
    // left.
    EXPECT_EQ(readFile(path), "not a database at all");
    EXPECT_FALSE(fileExists(path + ".bad-1"));
    EXPECT_FALSE(fileExists(path + ".repair-1"));
}

}  // namespace
}  // namespace sestral::logdb
