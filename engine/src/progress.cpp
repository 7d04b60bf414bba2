#include "progress.h"

#include "clock.h"
#include "kestrom32.h"

namespace orvasta {

namespace {

sestral::SystemClock& fallbackClock() {
    static sestral::SystemClock clock;
    return clock;
}

}  // namespace

void ShowStatus(ReportRun& run) {
    if (run.DisplayStatus == 0 || !run.Engine) return;
    Properties& props = run.Engine->properties();
    props.ReportName = run.StatusText;
    props.ReportCount = run.StatusIndex;
    props.NumReports = run.StatusTotal;
    if (run.Engine->host().yield) run.Engine->host().yield();
}

void setStatus(ReportRun& run, std::string_view text, std::int32_t total, std::int32_t index) {
    run.StatusText = std::string(text);
    run.StatusTotal = total;
    run.StatusIndex = index;
    ShowStatus(run);
}

void clearPublishedStatus(ReportRun& run) {
    if (run.DisplayStatus == 0 || !run.Engine) return;
    Properties& props = run.Engine->properties();
    props.ReportName.clear();
    props.ReportCount = 0;
    props.NumReports = 0;
}

bool cancelRequested(const ReportRun& run) {
    return run.Engine && run.Engine->properties().Cancel;
}

void ShowMessage(ReportRun& run, std::string_view, std::string_view text) {
    // The message page that replaces the output comes with the output writers.
    run.Message = std::string(text);
}

void DebugMsgBox(const ReportRun& run, std::string_view text) {
    if (run.Engine) run.Engine->diagnose("", text);
}

Clock& clockOf(const ReportRun& run) {
    if (run.Engine && run.Engine->host().clock) return *run.Engine->host().clock;
    return fallbackClock();
}

sestral::db::Retrier makeRetrier(const ReportRun& run, sestral::db::RetryForm form) {
    std::function<void()> yield;
    if (run.Engine) yield = run.Engine->host().yield;
    return sestral::db::Retrier(form, clockOf(run), std::move(yield));
}

}  // namespace orvasta
