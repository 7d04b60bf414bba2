#include "run/progress.h"

#include "output/output_frame.h"
#include "run/diagnostics.h"
#include "run/engine_services.h"

namespace orvasta {

void processHostEvents(const ReportRun& run) { run.services().processHostEvents(); }

void ShowStatus(ReportRun& run) {
    if (run.DisplayStatus == 0) return;
    run.services().progress().publishStatus(run.StatusText, run.StatusIndex, run.StatusTotal);
    processHostEvents(run);
}

void setStatus(ReportRun& run, std::string_view text, std::int32_t total, std::int32_t index) {
    run.StatusText = std::string(text);
    run.StatusTotal = total;
    run.StatusIndex = index;
    ShowStatus(run);
}

void clearPublishedStatus(ReportRun& run) {
    if (run.DisplayStatus == 0) return;
    run.services().progress().clearStatus();
}

bool cancelRequested(const ReportRun& run) { return run.services().progress().cancelRequested(); }

void ShowMessage(ReportRun& run, std::string_view title, std::string_view text) {
    // The page replaces the output from its first byte: what the run had written there and
    // still held in its buffer is dropped, not written after the message.
    writeMessagePage(run, title, text);
    run.Message = std::string(text);
}

void DebugMsgBox(const ReportRun& run, std::string_view text) { run.services().diagnose("", text, runSecrets(run)); }

void DebugMsgBox(const ReportRun& run, std::string_view procedure, std::string_view text) {
    run.services().diagnose(procedure, text, runSecrets(run));
}

Clock& clockOf(const ReportRun& run) { return run.services().clock(); }

sestral::db::Retrier makeRetrier(const ReportRun& run, sestral::db::RetryForm form) {
    return sestral::db::Retrier(form, clockOf(run), run.services().host().yield);
}

}  // namespace orvasta
