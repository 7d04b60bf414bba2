// The engine's own settings key and what the engine reads and writes there, and the process
// priority that the Performance value asks for.
//
// Values of the key (all texts):
//   Options\Performance       priority during a report: "1" idle (also when missing or not
//                             a whole number), "2" normal, anything else leaves it alone
//   Options\RunMode, Options\AutoStartService   the designer's scheduler preferences
//   Options\DiagnosticsLog    file the engine's diagnostics are appended to; none when empty
//   Database\DBSource         "0" (a log database file), written on creating one
//   Database\DatabaseFile     the DatabaseFile of the run that created a log database
//   Database\DatabaseTemplate the designer's template for new log databases
//   General\DefaultServer     web-server software whose logs are found when none is named
//   General\DNSServers        name servers of the batch pass of reverse look-ups: a comma
//                             list of "address" or "address:port" ("[v6 address]:port");
//                             empty: the system's name servers
//   General\DNSTestHost1, General\DNSTestHost2
//                             two public host names; when neither has an address, the
//                             batch pass takes the name service for unreachable
//   Engines\Jet\MaxBufferSize page-cache size chosen by the log-database open
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "report_run.h"

namespace orvasta {

inline const std::string kEngineKey = "Software\\Brellick\\SestralEngine";
inline const std::string kEngineOptionsKey = kEngineKey + "\\Options";
inline const std::string kEngineDatabaseKey = kEngineKey + "\\Database";
inline const std::string kEngineGeneralKey = kEngineKey + "\\General";
inline const std::string kEngineJetKey = kEngineKey + "\\Engines\\Jet";

inline const std::string kPerformanceValue = "Performance";
inline const std::string kDiagnosticsLogValue = "DiagnosticsLog";
inline const std::string kDnsServersValue = "DNSServers";
inline const std::string kDnsTestHost1Value = "DNSTestHost1";
inline const std::string kDnsTestHost2Value = "DNSTestHost2";
inline const std::string kDefaultDnsTestHost1 = "www.iana.org";
inline const std::string kDefaultDnsTestHost2 = "www.example.com";

// Performance values.
inline constexpr std::int16_t kPerformanceIdle = 1;
inline constexpr std::int16_t kPerformanceNormal = 2;

// Records a newly created log database under the Database subkey: DBSource, and the
// DatabaseFile of the run that created it.
void SaveDatabaseSettings(const ReportRun& run);

// The run's Performance := the whole number in Options\Performance. A missing value, or one
// that is not a whole number in range, reads as 1.
void ReadPerformanceSetting(ReportRun& run);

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
[[nodiscard]] ThreadPriorityScope SetProcessPriority(const ReportRun& run);

}  // namespace orvasta
