/*
 * Tests the progress channels against a TestEngine whose host shares one manual clock and records,
 * at each yield, the published status the engine's properties hold at that moment. The tests
 * advance the clock to drive the yield throttle, and the retry test measures through it how long
 * the retry rule waited.
 */
#include "run/progress.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/error.h"
#include "testing/manual_clock.h"
#include "testing/test_engine.h"

namespace orvasta {
namespace {

using sestral::db::DbError;
using sestral::db::RetryForm;

class ProgressTest : public ::testing::Test {
protected:
    std::shared_ptr<sestral::test::ManualClock> clock = std::make_shared<sestral::test::ManualClock>();
    int yields = 0;
    // What the host saw from its yield callback: the published trio at that moment.
    std::vector<std::string> seen;
    // Declared after clock, yields and seen, because host() reads clock and its callback writes
    // yields and seen, so those members must be initialised first.
    test::TestEngine engine{host()};

    // Every engine of the test on the one clock, its host's events recorded.
    HostContext host() {
        HostContext c;
        c.clock = clock;
        // The callback reads the engine's public properties, so each entry in seen is what a host
        // polling at that moment would find.
        c.yield = [this] {
            ++yields;
            seen.push_back(engine->ReportName() + "|" + std::to_string(engine->ReportCount()) + "|" +
                           std::to_string(engine->NumReports()));
        };
        return c;
    }
};

TEST_F(ProgressTest, StatusIsPublishedEveryTimeButTheHostRunsAtMostEvery50ms) {
    engine->setDisplayStatus(1);
    auto run = engine->newLocalRun();
    CopyPropsToRun(engine->properties(), *run);

    // The throttle trace: the host yields at 0 ms, the call at 20 ms is too soon, the call at 50
    // ms yields, and processHostEvents at 99 ms is only 49 ms after that last yield, so it does
    // not. That makes two yields.
    setStatus(*run, "Calculating Visits", 100, 1);  // the first report always reaches the host
    clock->advanceMs(20);
    setStatus(*run, "Calculating Visits", 100, 2);  // too soon: published, host not run
    // At 20 ms the count is already 2: the status is published even though the host was not run.
    EXPECT_EQ(engine->ReportCount(), 2);
    clock->advanceMs(30);
    setStatus(*run, "Calculating Visits", 100, 3);  // 50 ms after the last yield
    clock->advanceMs(49);
    processHostEvents(*run);

    EXPECT_EQ(yields, 2);
    EXPECT_EQ(seen, (std::vector<std::string>{"Calculating Visits|1|100", "Calculating Visits|3|100"}));

    clearPublishedStatus(*run);
    EXPECT_EQ(engine->ReportName(), "");
    EXPECT_EQ(engine->ReportCount(), 0);
    EXPECT_EQ(engine->NumReports(), 0);
}

// DisplayStatus is never set here, so nothing is published and a ReportName set by the host
// survives.
TEST_F(ProgressTest, WithDisplayStatusOffNothingIsPublished) {
    engine->setReportName("left by the host");
    auto run = engine->newLocalRun();
    CopyPropsToRun(engine->properties(), *run);
    setStatus(*run, "Calculating Visits", 100, 1);
    clearPublishedStatus(*run);
    EXPECT_EQ(engine->ReportName(), "left by the host");
    EXPECT_EQ(engine->NumReports(), 0);
    EXPECT_EQ(yields, 0);
}

// Both engines call ShowStatus twice at the same instant on the shared clock. Each yields on its
// first call and is throttled on its second, giving two yields in total, so the throttle is kept
// per engine.
TEST_F(ProgressTest, EachEngineObjectHasItsOwnThrottle) {
    test::TestEngine other{host()};
    for (Kestrom32Impl* e : {&*engine, &*other}) {
        e->setDisplayStatus(1);
        auto run = e->newLocalRun();
        CopyPropsToRun(e->properties(), *run);
        ShowStatus(*run);
        ShowStatus(*run);
    }
    EXPECT_EQ(yields, 2);
}

TEST_F(ProgressTest, CancelIsOnlyReadAndAMessageReplacesTheLastOne) {
    auto run = engine->newLocalRun();
    EXPECT_FALSE(cancelRequested(*run));
    engine->setCancel(true);
    EXPECT_TRUE(cancelRequested(*run));
    // With Cancel set, UpdateDatabase returns the kUserCancel token.
    EXPECT_EQ(engine->UpdateDatabase(), texts::kUserCancel);
    EXPECT_TRUE(engine->Cancel()) << "the engine never clears Cancel";

    ShowMessage(*run, "First", "one");
    ShowMessage(*run, "Second", "two");
    EXPECT_EQ(run->Message, "two");
}

// A statement that fails with the given numbers, one per attempt, then succeeds.
struct FailingStatement {
    std::vector<int> failures;
    int attempts = 0;
    void operator()() {
        const int n = attempts++;
        if (n < static_cast<int>(failures.size())) throw DbError(failures[n], "failure");
    }
};

TEST_F(ProgressTest, RetryFormsCountPerCallAndWaitOnTheEngineClock) {
    enum class Outcome { Ran, Skipped, GaveUp };
    struct Case {
        const char* what;
        RetryForm form;
        std::vector<std::vector<int>> statements;  // failures of each statement of one call
        std::vector<Outcome> outcomes;
        std::int64_t waitedMs;
    };
    // The waits come to 2000 ms per retry: one retry gives 2000 and two retries of 3197 give 4000.
    // In the second case 3022 uses the only retry, so a later 3218 gives up, because the count
    // belongs to the retrier, not to each statement.
    const Case cases[] = {
        {"plain: one error is retried", RetryForm::Plain, {{3022}}, {Outcome::Ran}, 2000},
        {"plain: a success does not reset the count",
         RetryForm::Plain, {{3022}, {}, {3218}}, {Outcome::Ran, Outcome::Ran, Outcome::GaveUp}, 2000},
        {"lock: 3197 retried twice, then the statement is skipped and the call goes on",
         RetryForm::Lock, {{3197, 3197, 3197}, {}}, {Outcome::Skipped, Outcome::Ran}, 4000},
        {"lock: another error of the range is retried once",
         RetryForm::Lock, {{3218, 3218}}, {Outcome::GaveUp}, 2000},
        {"outside the range nothing is retried", RetryForm::Lock, {{91}}, {Outcome::GaveUp}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto run = engine->newLocalRun();
        const std::int64_t start = clock->monotonicMs();
        const int yieldsBefore = yields;
        sestral::db::Retrier retrier = makeRetrier(*run, c.form);
        std::vector<Outcome> outcomes;
        for (const std::vector<int>& failures : c.statements) {
            FailingStatement statement{failures};
            try {
                // run returns false when the lock form skips the statement. A DbError escaping run
                // means the rule gave up, and the call stops there.
                outcomes.push_back(retrier.run(statement) ? Outcome::Ran : Outcome::Skipped);
            } catch (const DbError&) {
                outcomes.push_back(Outcome::GaveUp);
                break;
            }
        }
        EXPECT_EQ(outcomes, c.outcomes);
        // The waits show up as time on the manual clock, so the retrier waits through the engine's
        // clock rather than real time.
        EXPECT_EQ(clock->monotonicMs() - start, c.waitedMs);
        if (c.waitedMs > 0) {
            EXPECT_GT(yields, yieldsBefore) << "the host keeps running while the rule waits";
        }
    }

    // The next call of the procedure starts a count of its own.
    auto run = engine->newLocalRun();
    // A fresh retrier retries 3022 again, even though the earlier retriers used up their own
    // counts.
    sestral::db::Retrier next = makeRetrier(*run, RetryForm::Plain);
    FailingStatement statement{{3022}};
    EXPECT_TRUE(next.run(statement));
}

}  // namespace
}  // namespace orvasta
