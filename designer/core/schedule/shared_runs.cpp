#include "schedule/shared_runs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sstream>
#include <utility>

#include "text_helpers.h"

namespace sestral::designer {

namespace {

// One line per event: "<key> <run> <recorded>", the numbers in decimal.
constexpr const char* kRecordsFile = "scheduler-runs";
constexpr const char* kLockFile = "scheduler-runs.lock";
// Records of events that the writer's table no longer has stay this long, for a copy of the
// table that still has them (an interactive designer reads its table only when it starts).
constexpr std::int64_t kKeepGoneSeconds = 62 * 86400;

// The fields that make an event run what it runs when it runs: everything stored but the
// database credentials.
std::string rule(const ScheduledEvent& e) {
    std::ostringstream text;
    const char sep = '\0';
    text << e.FileName << sep << e.ScheduleType << sep << e.DailyTime << sep << e.DayOfWeek << sep << e.CustomUnits
         << sep << e.CustomType << sep << e.CustomBegin.seconds << sep << e.EventType << sep << e.DBSource << sep
         << e.dbFileName << sep << e.ODBCDBDataSource << sep << e.DBSizeThreshhold << sep << e.DateFrom << sep
         << e.DateTo << sep << e.ServerIPOrName;
    return text.str();
}

// FNV-1a, 64 bits, as 16 hexadecimal digits.
std::string fingerprint(const std::string& text) {
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return hex;
}

}  // namespace

std::vector<std::string> sharedRunKeys(const EventSchedule& schedule) {
    std::vector<std::string> keys;
    std::map<std::string, int> seen;
    for (const ScheduledEvent& e : schedule) {
        const std::string print = fingerprint(rule(e));
        keys.push_back(print + "-" + std::to_string(seen[print]++));
    }
    return keys;
}

SharedRuns::SharedRuns(std::string folder) : m_folder(std::move(folder)) {}

SharedRuns::Take SharedRuns::take() {
    m_lock = FileLock(JoinPath(m_folder, kLockFile), FileLock::Mode::Exclusive, FileLock::Wait::Never);
    if (!m_lock.held()) return m_lock.opened() && m_lock.error() == EWOULDBLOCK ? Take::Busy : Take::Alone;
    m_records.clear();
    std::string bytes;
    // Records that cannot be read count as none: the worst that follows is a run made twice.
    if (readWholeFile(JoinPath(m_folder, kRecordsFile), bytes) != ReadStatus::Ok) return Take::Taken;
    std::istringstream lines(bytes);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string key;
        Record r;
        if (fields >> key >> r.run >> r.recorded) m_records[key] = r;
    }
    return Take::Taken;
}

void SharedRuns::release() { m_lock.release(); }

bool SharedRuns::made(const std::string& key, std::int64_t run) const {
    const auto it = m_records.find(key);
    return it != m_records.end() && it->second.run >= run;
}

bool SharedRuns::record(const std::string& key, std::int64_t run, orvasta::DateTime now,
                        const std::vector<std::string>& keys) {
    m_records[key] = {run, now.seconds};
    std::string bytes;
    for (auto it = m_records.begin(); it != m_records.end();) {
        const bool gone = std::find(keys.begin(), keys.end(), it->first) == keys.end();
        if (gone && now.seconds - it->second.recorded > kKeepGoneSeconds) {
            it = m_records.erase(it);
            continue;
        }
        bytes += it->first + " " + std::to_string(it->second.run) + " " + std::to_string(it->second.recorded) + "\n";
        ++it;
    }
    return replaceFile(JoinPath(m_folder, kRecordsFile), bytes, 0600);
}

}  // namespace sestral::designer
