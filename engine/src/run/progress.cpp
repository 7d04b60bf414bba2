#include "run/progress.h"

#include "clock.h"
#include "run/diagnostics.h"
#include "object/kestrom32.h"
#include "output/output_frame.h"

namespace orvasta {

namespace {

sestral::SystemClock& fallbackClock() {
    static sestral::SystemClock clock;
    return clock;
}

}  // namespace

bool YieldThrottle::due(std::int64_t nowMs) {
    if (m_started && nowMs >= m_lastMs && nowMs - m_lastMs < kYieldIntervalMs) return false;
    m_started = true;
    m_lastMs = nowMs;
    return true;
}

void processHostEvents(const ReportRun& run) {
    if (!run.Engine) return;
    const HostContext& host = run.Engine->host();
    if (!host.yield) return;
    if (!run.Engine->yieldThrottle().due(clockOf(run).monotonicMs())) return;
    try {
        host.yield();
    } catch (...) {
        // The host's event loop reports nothing to the engine.
    }
}

void ShowStatus(ReportRun& run) {
    if (run.DisplayStatus == 0 || !run.Engine) return;
    Properties& props = run.Engine->properties();
    props.ReportName = run.StatusText;
    props.ReportCount = run.StatusIndex;
    props.NumReports = run.StatusTotal;
    processHostEvents(run);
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

void ShowMessage(ReportRun& run, std::string_view title, std::string_view text) {
    // The page replaces the output from its first byte: what the run had written there and
    // still held in its buffer is dropped, not written after the message.
    writeMessagePage(run, title, text);
    run.Message = std::string(text);
}

void DebugMsgBox(const ReportRun& run, std::string_view text) {
    if (run.Engine) run.Engine->diagnose("", MaskSecrets(text, runSecrets(run)));
}

void DebugMsgBox(const ReportRun& run, std::string_view procedure, std::string_view text) {
    if (run.Engine) run.Engine->diagnose(procedure, MaskSecrets(text, runSecrets(run)));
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
