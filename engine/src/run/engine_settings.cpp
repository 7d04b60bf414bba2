#include "run/engine_settings.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <optional>

#include "run/engine_services.h"
#include "vbformat.h"

namespace orvasta {

namespace {

constexpr int kIdleNice = 19;
constexpr int kNormalNice = 0;
constexpr int kHighestNice = -20;

std::optional<int> threadNice(pid_t thread) {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    if (nice == -1 && errno != 0) return std::nullopt;
    return nice;
}

bool setThreadNice(pid_t thread, int nice) {
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(thread), nice) == 0;
}

// Whether the thread may go back to `nice` after lowering its priority. RLIMIT_NICE allows
// nice values down to 20 - limit; beyond it only CAP_SYS_NICE helps, which is found out by
// trying one step up and stepping back down (lowering a priority is always allowed).
bool mayReturnTo(pid_t thread, int nice) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NICE, &limit) == 0 &&
        (limit.rlim_cur == RLIM_INFINITY || 20 - static_cast<long>(limit.rlim_cur) <= nice))
        return true;
    if (nice <= kHighestNice) return false;
    if (!setThreadNice(thread, nice - 1)) return false;
    setThreadNice(thread, nice);
    return true;
}

}  // namespace

void SaveDatabaseSettings(const RunRecord& run) {
    SettingsStore& settings = run.services().settings();
    settings.write(kEngineDatabaseKey, kDBSourceValue, std::to_string(run.DBSource));
    if (run.DBSource == 0) settings.write(kEngineDatabaseKey, kDatabaseFileValue, run.DatabaseFile);
}

void ReadPerformanceSetting(RunRecord& run) {
    run.Performance = kPerformanceIdle;
    const std::string text =
        run.services().settings().read(kEngineOptionsKey, kPerformanceValue, std::to_string(kPerformanceIdle));
    const std::optional<double> number = sestral::valueToNumber(Value(text));
    if (!number || *number != static_cast<double>(static_cast<std::int64_t>(*number))) return;
    if (*number < std::numeric_limits<std::int16_t>::min() || *number > std::numeric_limits<std::int16_t>::max())
        return;
    run.Performance = static_cast<std::int16_t>(*number);
}

ThreadPriorityScope::~ThreadPriorityScope() { restore(); }

ThreadPriorityScope::ThreadPriorityScope(ThreadPriorityScope&& other) noexcept
    : m_thread(other.m_thread), m_previous(other.m_previous), m_changed(other.m_changed) {
    other.m_changed = false;
}

ThreadPriorityScope& ThreadPriorityScope::operator=(ThreadPriorityScope&& other) noexcept {
    if (this != &other) {
        restore();
        m_thread = other.m_thread;
        m_previous = other.m_previous;
        m_changed = other.m_changed;
        other.m_changed = false;
    }
    return *this;
}

void ThreadPriorityScope::restore() noexcept {
    if (!m_changed) return;
    setThreadNice(m_thread, m_previous);
    m_changed = false;
}

ThreadPriorityScope ThreadPriorityScope::change(int nice) {
    ThreadPriorityScope scope;
    const pid_t thread = ::gettid();
    const std::optional<int> current = threadNice(thread);
    if (!current || *current == nice) return scope;
    // Going back from a lower priority is the step that needs a right; check it first.
    if (nice > *current && !mayReturnTo(thread, *current)) return scope;
    if (!setThreadNice(thread, nice)) return scope;
    scope.m_thread = thread;
    scope.m_previous = *current;
    scope.m_changed = true;
    return scope;
}

ThreadPriorityScope SetProcessPriority(const RunRecord& run) {
    switch (run.Performance) {
    case kPerformanceIdle: return ThreadPriorityScope::change(kIdleNice);
    case kPerformanceNormal: return ThreadPriorityScope::change(kNormalNice);
    default: return {};
    }
}

}  // namespace orvasta
