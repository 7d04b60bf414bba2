/*
 * Tests the retry rule with statements that throw chosen error numbers, using a manual clock that
 * records each sleep instead of waiting. The table cases check attempts, waits and the skip flag
 * for a single statement. Further tests show that the failure count carries over between
 * statements of one call and that other exceptions pass through without a wait. The last test
 * shows that the yield callback runs during the wait, so another connection can commit.
 */
#include "db/retry.h"

#include <gtest/gtest.h>

#include <vector>

#include "db/database.h"
#include "db/transaction.h"
#include "testing/manual_clock.h"
#include "testing/temp_dir.h"

namespace sestral::db {
namespace {

// A statement that fails with the given numbers, one per attempt, then succeeds.
struct FailingStatement {
    // Error numbers thrown on successive attempts. Once they are used up, every further attempt
    // succeeds.
    std::vector<int> failures;
    int attempts = 0;
    void operator()() {
        int n = attempts++;
        if (n < static_cast<int>(failures.size())) throw DbError(failures[n], "failure " + std::to_string(n));
    }
};

enum class Outcome { Ran, Skipped, GaveUp };

// Folds run's three endings into one value: true becomes Ran, false becomes Skipped, and a
// rethrown DbError becomes GaveUp.
Outcome runOnce(Retrier& retrier, FailingStatement& statement) {
    try {
        return retrier.run(statement) ? Outcome::Ran : Outcome::Skipped;
    } catch (const DbError&) {
        return Outcome::GaveUp;
    }
}

TEST(Retrier, OneStatement) {
    struct Case {
        const char* what;
        RetryForm form;
        std::vector<int> failures;
        Outcome outcome;
        int attempts;
    };
    // Example, lock form with {3197, 3218}: the 3197 raises the count to 1, which is below 3, so
    // the statement is retried. The 3218 is not a row conflict and the count of 2 is not below 2,
    // so it gives up after two attempts and one wait.
    const Case cases[] = {
        {"plain, no error", RetryForm::Plain, {}, Outcome::Ran, 1},
        {"plain, one error", RetryForm::Plain, {3022}, Outcome::Ran, 2},
        {"plain, two errors", RetryForm::Plain, {3218, 3218}, Outcome::GaveUp, 2},
        {"plain, row locked is like any other", RetryForm::Plain, {3197, 3197}, Outcome::GaveUp, 2},
        {"plain, outside the range", RetryForm::Plain, {3700}, Outcome::GaveUp, 1},
        {"plain, below the range", RetryForm::Plain, {2999}, Outcome::GaveUp, 1},
        {"lock, row locked twice", RetryForm::Lock, {3197, 3197}, Outcome::Ran, 3},
        {"lock, row locked three times", RetryForm::Lock, {3197, 3197, 3197}, Outcome::Skipped, 3},
        {"lock, row changed three times", RetryForm::Lock, {3020, 3020, 3020}, Outcome::Skipped, 3},
        {"lock, busy once", RetryForm::Lock, {3218}, Outcome::Ran, 2},
        {"lock, busy twice gives up", RetryForm::Lock, {3218, 3218}, Outcome::GaveUp, 2},
        {"lock, row locked then busy", RetryForm::Lock, {3197, 3218}, Outcome::GaveUp, 2},
        {"lock, outside the range", RetryForm::Lock, {91}, Outcome::GaveUp, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ManualClock clock;
        Retrier retrier(c.form, clock);
        FailingStatement statement{c.failures};
        EXPECT_EQ(runOnce(retrier, statement), c.outcome);
        EXPECT_EQ(statement.attempts, c.attempts);
        // One two-second wait before every further attempt.
        EXPECT_EQ(clock.sleeps(), std::vector<std::int64_t>(c.attempts - 1, 2000));
        EXPECT_EQ(retrier.skippedAny(), c.outcome == Outcome::Skipped);
    }
}

// Plain form: the first statement's failure brings the count to 1. The second statement's first
// failure then makes it 2, so it gives up with no retry of its own. Lock form: two failures and
// then the second statement's first failure reach 3, which skips. The third statement then runs
// and the count is left at 3.
TEST(Retrier, CountCoversTheWholeCall) {
    {
        test::ManualClock clock;
        Retrier retrier(RetryForm::Plain, clock);
        FailingStatement first{{3022}};
        FailingStatement second{{3022}};
        EXPECT_EQ(runOnce(retrier, first), Outcome::Ran);
        EXPECT_EQ(runOnce(retrier, second), Outcome::GaveUp);
        EXPECT_EQ(second.attempts, 1);
        EXPECT_EQ(clock.sleeps().size(), 1u);
    }
    {
        test::ManualClock clock;
        Retrier retrier(RetryForm::Lock, clock);
        FailingStatement first{{3197, 3197}};
        FailingStatement second{{3197}};
        FailingStatement third{{}};
        EXPECT_EQ(runOnce(retrier, first), Outcome::Ran);
        EXPECT_EQ(runOnce(retrier, second), Outcome::Skipped);
        EXPECT_EQ(second.attempts, 1);
        EXPECT_EQ(runOnce(retrier, third), Outcome::Ran);
        EXPECT_EQ(clock.sleeps().size(), 2u);
        EXPECT_EQ(retrier.count(), 3);
        EXPECT_TRUE(retrier.skippedAny());
    }
}

// decide never sees an exception that is not a DbError, so the count stays 0 and no sleep is
// recorded.
TEST(Retrier, OtherExceptionsPassStraightThrough) {
    test::ManualClock clock;
    Retrier retrier(RetryForm::Plain, clock);
    EXPECT_THROW(retrier.run([] { throw std::runtime_error("not the database"); }), std::runtime_error);
    EXPECT_TRUE(clock.sleeps().empty());
    EXPECT_EQ(retrier.count(), 0);
}

// The wait lets the host's event loop run; here that is where the other writer finishes,
// so the retried statement gets through.
TEST(Retrier, WaitYieldsWhileAnotherWriterFinishes) {
    test::TempDir dir;
    const std::string path = dir.file("SESTRAL.QXD");
    Database writer = Database::create(path);
    writer.exec("CREATE TABLE t (x)");
    OpenOptions impatient;
    // With a zero busy timeout, other's insert fails at once while writer holds its transaction.
    // SQLite does not wait, so the Retrier has to.
    impatient.busyTimeoutSeconds = 0;
    Database other = Database::openExisting(path, impatient);

    auto holding = std::make_unique<Transaction>(writer);
    writer.exec("INSERT INTO t VALUES (1)");
    test::ManualClock clock;
    int yields = 0;
    // The first yield commits writer's transaction, so the retry after the wait finds the database
    // free. At least 20 yields shows that the callback kept running through the whole 2000 ms.
    Retrier retrier(RetryForm::Plain, clock, [&] {
        ++yields;
        if (holding) {
            holding->commit();
            holding.reset();
        }
    });
    EXPECT_TRUE(retrier.run([&] { other.exec("INSERT INTO t VALUES (2)"); }));
    EXPECT_EQ(retrier.count(), 1);
    std::int64_t waited = 0;
    for (std::int64_t ms : clock.sleeps()) waited += ms;
    EXPECT_EQ(waited, 2000);
    EXPECT_GE(yields, 20);
    EXPECT_EQ(other.queryValue("SELECT count(*) FROM t"), orvasta::Value(2));
}

}  // namespace
}  // namespace sestral::db
