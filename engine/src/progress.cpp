#include "progress.h"

#include <map>
#include <memory>

#include "clock.h"
#include "diagnostics.h"
#include "kestrom32.h"

namespace orvasta {

namespace {

sestral::SystemClock& fallbackClock() {
    static sestral::SystemClock clock;
    return clock;
}

// The yield throttle of each engine object of this thread (an engine is used only from the
// thread that made it), kept beside the object. An entry counts as the object's own while
// the clock it was made with is still that object's clock; an entry whose clock has gone
// belongs to an object that is gone and is dropped. A new object that reuses a gone one's
// address and clock continues its throttle, which can delay its first yield by one interval.
struct ThrottleEntry {
    std::weak_ptr<Clock> clock;
    YieldThrottle throttle;
};

YieldThrottle& throttleOf(const Kestrom32Impl& engine) {
    thread_local std::map<const Kestrom32Impl*, ThrottleEntry> throttles;
    const std::shared_ptr<Clock>& clock = engine.host().clock;
    auto it = throttles.find(&engine);
    if (it != throttles.end() && it->second.clock.lock() == clock) return it->second.throttle;
    std::erase_if(throttles, [](const auto& entry) { return entry.second.clock.expired(); });
    ThrottleEntry& entry = throttles[&engine];
    entry = ThrottleEntry{clock, YieldThrottle{}};
    return entry.throttle;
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
    if (!throttleOf(*run.Engine).due(clockOf(run).monotonicMs())) return;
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
    // The output writers put the message page (title as heading, then the text) into the
    // HTML output, else the plain output, here, restarting the file with AppendFile off.
    (void)title;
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
