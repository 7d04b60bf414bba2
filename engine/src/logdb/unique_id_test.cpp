/*
 * Tests the counter on a log database opened per test. It checks stored values before and after
 * single and block takes around the 2,000,000,000 wrap and the 32-bit end. It checks that Cancel
 * and a closed database give 0 without writing, and that a missing Variables row is retried once
 * and then diagnosed. It also checks that two spawned processes taking numbers at once get neither
 * duplicates nor gaps.
 */
#include "logdb/unique_id.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "logdb/logdb_open.h"
#include "testing/child_process.h"
#include "testing/logdb_test_fixture.h"

namespace orvasta {
namespace {

class UniqueIdTest : public test::LogDbTest {
protected:
    void SetUp() override {
        run->DatabaseFile = file("ids.qxd");
        ASSERT_TRUE(dbOpen(*run, LogUpdater()));
    }
    // The update has no WHERE clause, so it sets every row.
    void store(const Value& v) { runDatabase(*run).exec("UPDATE Variables SET UniqueID = ?1", {v}); }
    Value stored() { return runDatabase(*run).queryValue("SELECT UniqueID FROM Variables"); }
};

TEST_F(UniqueIdTest, NumbersGrowAndWrapAtTwoBillion) {
    struct Case {
        const char* name;
        Value before;
        // count −1 makes the loop below call GetNextID instead of dbGetNextID2.
        std::int32_t count;  // -1: one number through GetNextID
        std::int32_t result;
        std::int64_t after;
    } cases[] = {
        {"single", Value(10), -1, 11, 11},
        {"single up to the wrap", Value(1999999999), -1, 2000000000, 2000000000},
        {"single at the wrap", Value(2000000000), -1, 0, 0},
        {"single beyond the wrap", Value(2100000000), -1, 0, 0},
        {"never written", Value::null(), -1, 1, 1},
        {"block", Value(10), 3, 11, 14},
        {"block at the wrap", Value(2000000000), 5, 0, 5},
        {"block that would leave the Long range", Value(1999999999), 200000000, 0, 200000000},
        {"block reaching the end of the Long range", Value(1999999999), 147483647, 2000000000, 2147483647},
        {"empty block", Value(10), 0, 11, 11},
        {"negative count", Value(10), -5, 11, 11},
    };
    for (const Case& c : cases) {
        store(c.before);
        // Example "block that would leave the Long range": 1999999999 + 1 + 200000000 exceeds
        // 2147483647, so 200000000 is stored and 0 returned.
        const std::int32_t result = c.count == -1 ? GetNextID(*run) : dbGetNextID2(*run, c.count);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(stored(), Value(c.after)) << c.name;
    }
    // After a block of 3 from 10 the next single number is 15.
    store(Value(10));
    EXPECT_EQ(dbGetNextID2(*run, 3), 11);
    // The block of 3 from 10 stored 14, so the next single number is 15.
    EXPECT_EQ(GetNextID(*run), 15);
}

TEST_F(UniqueIdTest, CancelOrAClosedDatabaseGivesZeroAndChangesNothing) {
    store(Value(41));
    engine->properties().Cancel = true;
    EXPECT_EQ(GetNextID(*run), 0);
    EXPECT_EQ(dbGetNextID2(*run, 4), 0);
    EXPECT_EQ(stored(), Value(41));
    engine->properties().Cancel = false;

    // A new local run has never called dbOpen, so its database is not open.
    auto closed = engine->newLocalRun();
    EXPECT_EQ(GetNextID(*closed), 0);
    EXPECT_TRUE(diagnosed("GetNextID: "));
}

TEST_F(UniqueIdTest, AMissingVariablesRowIsRetriedOnceThenDiagnosed) {
    runDatabase(*run).exec("DELETE FROM Variables");
    EXPECT_EQ(GetNextID(*run), 0);
    std::int64_t waited = 0;
    for (std::int64_t ms : engine.clock->sleeps()) waited += ms;
    // The sleeps recorded by engine.clock add up to a single two-second retry.
    EXPECT_EQ(waited, 2000) << "one retry after two seconds";
    EXPECT_TRUE(diagnosed("GetNextID: 3000"));
}

// Two processes take numbers from one file at the same time: no number is handed out twice.
TEST_F(UniqueIdTest, TwoProcessesNeverGetTheSameNumber) {
    // The test's own connection is closed so that only the two children use the file.
    CloseRunDatabase(*run);
    constexpr int kEach = 300;
    sestral::test::Pipe go;
    auto taker = [&](const std::string& out) {
        return sestral::test::spawn([&, out] {
            // Both children block on the pipe until the two sends below, so their takes overlap.
            if (!go.receive()) return 2;
            auto r = engine->newLocalRun();
            r->DatabaseFile = file("ids.qxd");
            if (!dbOpen(*r, LogUpdater())) return 3;
            std::ofstream numbers(out);
            for (int i = 0; i < kEach; ++i) {
                const std::int32_t n = i % 2 ? GetNextID(*r) : dbGetNextID2(*r, 2);
                if (n == 0) return 4;
                // The second field is how many numbers follow first: a block of 2 covers three
                // numbers, a single one covers one.
                numbers << n << (i % 2 ? " 0\n" : " 2\n");
            }
            return 0;
        });
    };
    const pid_t a = taker(file("a.txt"));
    const pid_t b = taker(file("b.txt"));
    go.send();
    go.send();
    ASSERT_EQ(sestral::test::exitCode(a), 0);
    ASSERT_EQ(sestral::test::exitCode(b), 0);

    std::set<std::int64_t> seen;
    for (const char* name : {"a.txt", "b.txt"}) {
        std::ifstream in(file(name));
        std::int64_t first = 0, count = 0;
        // A block is first .. first + count.
        while (in >> first >> count)
            for (std::int64_t n = first; n <= first + count; ++n) EXPECT_TRUE(seen.insert(n).second) << n;
    }
    // Each process takes 150 blocks of 3 and 150 singles, 600 numbers, so 1200 in all.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(4 * kEach));
    EXPECT_EQ(*seen.begin(), 2);
    // 1200 distinct numbers from 2 to 1201 leave no room for a gap.
    EXPECT_EQ(*seen.rbegin(), 1 + 4 * kEach) << "no gaps either";
}

}  // namespace
}  // namespace orvasta
