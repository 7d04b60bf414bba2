// What the engine reads from and writes to its settings key (common/settings_keys.h), and the
// process priority that the Performance value asks for.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "run/run_record.h"
#include "settings_keys.h"

namespace orvasta {

// The key and value names are shared with the designer.
using namespace sestral::keys;

// Performance values.
inline constexpr std::int16_t kPerformanceIdle = 1;
inline constexpr std::int16_t kPerformanceNormal = 2;

// Records a newly created log database under the Database subkey: DBSource, and the
// DatabaseFile of the run that created it.
void SaveDatabaseSettings(const RunRecord& run);

// The run's Performance := the whole number in Options\Performance. A missing value, or one
// that is not a whole number in range, reads as 1.
void ReadPerformanceSetting(RunRecord& run);

// A changed scheduling priority of the calling thread, put back when the object goes. The
// object must go on the thread that made it.
class ThreadPriorityScope {
public:
    ThreadPriorityScope() = default;
    ~ThreadPriorityScope();
    ThreadPriorityScope(ThreadPriorityScope&& other) noexcept;
    ThreadPriorityScope& operator=(ThreadPriorityScope&& other) noexcept;
    ThreadPriorityScope(const ThreadPriorityScope&) = delete;
    ThreadPriorityScope& operator=(const ThreadPriorityScope&) = delete;

    // Sets the calling thread's nice value to `nice` when the old one can be restored
    // afterwards: raising the priority needs the right to do so, lowering it needs the right
    // to raise it again (RLIMIT_NICE or CAP_SYS_NICE). Otherwise nothing changes.
    static ThreadPriorityScope change(int nice);

    // Whether the priority was changed (and will be restored).
    bool changed() const { return m_changed; }

private:
    void restore() noexcept;

    pid_t m_thread = 0;
    int m_previous = 0;
    bool m_changed = false;
};

// Applies the run's Performance to the calling thread for as long as the result lives:
// 1 gives the lowest priority (nice 19), 2 the normal one (nice 0); any other value leaves
// the priority alone. An ordinary user cannot raise a priority again once lowered, so the
// change is made only where it can be undone, and never to the whole host process.
[[nodiscard]] ThreadPriorityScope SetProcessPriority(const RunRecord& run);

}  // namespace orvasta
