// The retry rule for database-engine errors (3000-3699).
//
// One Retrier serves one call of a procedure: its count of failed attempts covers every
// statement the call runs through it and is never reset by a success, so it limits the
// retries of the whole call.
//
//   Plain form: on an error of the range, count + 1; below 2, wait 2 seconds and run the
//   statement again; otherwise give up (the DbError is rethrown).
//
//   Lock form: on 3197 or 3020 (a row changed or locked by another user), count + 1; below
//   3, wait and run again; otherwise skip the statement (run() returns false) and go on.
//   Any other error of the range as in the plain form.
//
// Errors outside the range and exceptions other than DbError are never retried.
//
// This layer never raises 3197 or 3020. A busy database reads 3218, and a statement that
// failed with it did not run at all, so under the lock form it is retried once and then the
// call gives up: skipping it would quietly lose its work.
//
// The wait goes through the clock (so tests do not wait) and lets the host's event loop run
// through the yield callback about every 100 ms.
#pragma once

#include <functional>
#include <utility>

#include "db/error.h"
#include "orvasta/host.h"

namespace sestral::db {

enum class RetryForm { Plain, Lock };

inline constexpr int kRetryWaitMs = 2000;

class Retrier {
public:
    // The clock (and the callback) must outlive the Retrier.
    Retrier(RetryForm form, orvasta::Clock& clock, std::function<void()> yield = {})
        : m_form(form), m_clock(clock), m_yield(std::move(yield)) {}

    // Runs the statement (any callable) until it succeeds, is skipped or the rule gives up.
    // True when it ran; false when the lock form skipped it. Rethrows what it gives up on.
    template <class F>
    bool run(F&& statement) {
        while (true) {
            try {
                statement();
                return true;
            } catch (const DbError& e) {
                switch (decide(e)) {
                    case Decision::Retry:
                        pause();
                        break;
                    case Decision::Skip:
                        m_skipped = true;
                        return false;
                    case Decision::GiveUp:
                        throw;
                }
            }
        }
    }

    // Failed attempts so far in this call.
    int count() const { return m_count; }
    // Whether any statement was skipped: work of the call is missing, so whatever records
    // that the work was done (a change flag, a stored version) must not be written.
    bool skippedAny() const { return m_skipped; }

private:
    enum class Decision { Retry, Skip, GiveUp };
    Decision decide(const DbError& e);
    void pause();

    RetryForm m_form;
    orvasta::Clock& m_clock;
    std::function<void()> m_yield;
    int m_count = 0;
    bool m_skipped = false;
};

}  // namespace sestral::db
