/*
 * Forwards each call from a run record to the engine services it holds: progress, messages,
 * warnings, diagnostics, clock and retry rule all go through run.services(). ShowStatus and
 * clearPublishedStatus check DisplayStatus themselves, and setStatus only stores the progress in
 * the run before calling ShowStatus. ShowMessage only stores the message in the run with
 * MessagePending set; writing it out is left to whoever reads that flag.
 */
#include "run/progress.h"

#include "run/diagnostics.h"
#include "run/engine_services.h"

namespace orvasta {

void processHostEvents(const RunRecord& run) { run.services().processHostEvents(); }

void ShowStatus(RunRecord& run) {
    if (run.DisplayStatus == 0) return;
    run.services().publishStatus(run.StatusText, run.StatusIndex, run.StatusTotal);
}

void showLastStatus(const RunRecord& run) { run.services().showPublishedStatus(); }

void setStatus(RunRecord& run, std::string_view text, std::int32_t total, std::int32_t index) {
    run.StatusText = std::string(text);
    run.StatusTotal = total;
    run.StatusIndex = index;
    // The progress is stored in the run even when DisplayStatus is 0, because the check is made
    // only inside ShowStatus.
    ShowStatus(run);
}

void clearPublishedStatus(RunRecord& run) {
    if (run.DisplayStatus == 0) return;
    run.services().progress().clearStatus();
}

bool cancelRequested(const RunRecord& run) { return run.services().progress().cancelRequested(); }

void ShowMessage(RunRecord& run, std::string_view title, std::string_view text) { ShowMessage(run, title, text, ""); }

void ShowMessage(RunRecord& run, std::string_view title, std::string_view text, std::string_view page) {
    run.Message = std::string(text);
    run.MessageTitle = std::string(title);
    run.MessagePage = std::string(page);
    run.MessagePending = true;
}

void warnHost(const RunRecord& run, std::string_view text) {
    // Both the masking and the host call are inside the try, so an exception from either is
    // swallowed.
    try {
        run.services().results().warned(run.services().masked(text, runSecrets(run)));
    } catch (...) {
        // A warning must not change what the engine does.
    }
}

void diagnose(const RunRecord& run, std::string_view text) { run.services().diagnose("", text, runSecrets(run)); }

void diagnose(const RunRecord& run, std::string_view procedure, std::string_view text) {
    run.services().diagnose(procedure, text, runSecrets(run));
}

Clock& clockOf(const RunRecord& run) { return run.services().clock(); }

sestral::db::Retrier makeRetrier(const RunRecord& run, sestral::db::RetryForm form) {
    // The retrier waits on the same clock as the yield throttle and lets the host run through its
    // yield callback while it waits.
    return sestral::db::Retrier(form, clockOf(run), run.services().host().yield);
}

}  // namespace orvasta
