#include "schedule/shared_runs.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <sstream>
#include <utility>

#include "text_helpers.h"

namespace sestral::designer {

namespace {

constexpr const char* kRecordsFile = "scheduler-runs";
constexpr const char* kLockFile = "scheduler-runs.lock";
constexpr const char* kClaimPrefix = "scheduler-runs.claim-";
constexpr const char* kClaimed = "claimed";
// Records of events that the writer's table no longer has, and claims cut short that nobody
// made up, stay this long, for a copy of the table that still has them (an interactive
// designer reads its table only when it starts).
constexpr std::int64_t kKeepGoneSeconds = 62 * 86400;
// The lock is held only to read and write the records: a clock that waits longer than this
// meets a process stopped while it held it, and tries again at its next tick.
constexpr std::int64_t kLockWaitMs = 5000;
constexpr std::int64_t kLockPollMs = 50;
constexpr std::size_t kClaimIdLength = 16;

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

std::string hex64(std::uint64_t n) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(n));
    return hex;
}

// FNV-1a, 64 bits, as 16 hexadecimal digits.
std::string fingerprint(const std::string& text) {
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return hex64(h);
}

std::string newClaimId() {
    std::random_device random;
    return hex64((std::uint64_t{random()} << 32) | random());
}

// An id read from the records becomes part of a file name: only the form newClaimId gives.
bool isClaimId(const std::string& id) {
    return id.size() == kClaimIdLength &&
           std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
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

std::string SharedRuns::claimPath(const std::string& id) const { return JoinPath(m_folder, kClaimPrefix + id); }

SharedRuns::Take SharedRuns::take(orvasta::Clock& clock) {
    const std::int64_t until = clock.monotonicMs() + kLockWaitMs;
    for (;;) {
        m_lock = FileLock(JoinPath(m_folder, kLockFile), FileLock::Mode::Exclusive, FileLock::Wait::Never);
        if (m_lock.held()) break;
        if (!m_lock.opened() || m_lock.error() != EWOULDBLOCK) return Take::Alone;
        if (clock.monotonicMs() >= until) return Take::Busy;
        clock.sleepMs(kLockPollMs);
    }
    m_made.clear();
    m_claims.clear();
    m_dropped.clear();
    std::string bytes;
    const ReadStatus read = readWholeFile(JoinPath(m_folder, kRecordsFile), bytes);
    if (read == ReadStatus::Failed) {
        // Records that cannot be read are not written over either: the clock runs alone.
        m_lock.release();
        return Take::Alone;
    }
    std::istringstream lines(bytes);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string key;
        std::string second;
        if (!(fields >> key >> second)) continue;
        if (second == kClaimed) {
            Claim c;
            c.key = key;
            if (fields >> c.run >> c.id >> c.begun >> c.cuts && isClaimId(c.id) && c.cuts >= 0)
                m_claims.push_back(std::move(c));
            continue;
        }
        Made m;
        std::istringstream run(second);
        if (!(run >> m.run) || !run.eof() || !(fields >> m.recorded)) continue;
        const auto [it, added] = m_made.emplace(key, m);
        if (!added && it->second.run < m.run) it->second = m;
    }
    if (!m_unwritten.empty()) {
        for (const Ending& e : m_unwritten) apply(e);
        if (write(m_unwritten.back().now, m_unwritten.back().keys)) m_unwritten.clear();
    }
    return Take::Taken;
}

void SharedRuns::release() { m_lock.release(); }

bool SharedRuns::live(const Claim& c) const {
    if (m_own.count(c.id)) return true;
    const FileLock probe(claimPath(c.id), FileLock::Mode::Exclusive, FileLock::Wait::Never);
    return !probe.held() && probe.opened() && probe.error() == EWOULDBLOCK;
}

SharedRuns::Look SharedRuns::look(const std::string& key, std::int64_t run) const {
    Look look;
    const auto made = m_made.find(key);
    if (made != m_made.end() && made->second.run >= run) {
        look.state = Look::State::Made;
        return look;
    }
    for (const Claim& c : m_claims) {
        if (c.key != key || c.run != run) continue;
        if (live(c)) {
            look.state = Look::State::Claimed;
            return look;
        }
        if (look.state == Look::State::Free || c.cuts + 1 > look.cuts) {
            look.state = Look::State::CutShort;
            look.cuts = c.cuts + 1;
            look.begun = orvasta::DateTime{c.begun};
        }
    }
    return look;
}

std::string SharedRuns::claim(const std::string& key, std::int64_t run, int cuts, orvasta::DateTime now,
                              const std::vector<std::string>& keys) {
    const std::string id = newClaimId();
    FileLock mine(claimPath(id), FileLock::Mode::Exclusive, FileLock::Wait::Never);
    if (!mine.held()) {
        if (mine.opened()) ::unlink(claimPath(id).c_str());
        return "";
    }
    // Earlier claims of the event that were cut short give way: this run stands for them.
    std::erase_if(m_claims, [&](const Claim& c) {
        const bool gone = c.key == key && c.run <= run && !live(c);
        if (gone) m_dropped.push_back(c.id);
        return gone;
    });
    m_claims.push_back({key, run, id, now.seconds, cuts});
    m_own.emplace(id, std::move(mine));
    if (write(now.seconds, keys)) return id;
    m_claims.pop_back();
    ::unlink(claimPath(id).c_str());
    m_own.erase(id);
    return "";
}

void SharedRuns::apply(const Ending& ending) {
    if (ending.made) {
        const auto [it, added] = m_made.emplace(ending.key, Made{ending.run, ending.now});
        // A later run made meanwhile (by another clock) stays the latest.
        if (!added && it->second.run <= ending.run) it->second = {ending.run, ending.now};
    }
    std::erase_if(m_claims, [&](const Claim& c) {
        const bool gone = (!ending.id.empty() && c.id == ending.id) ||
                          (ending.made && c.key == ending.key && c.run == ending.run && !live(c));
        if (gone) m_dropped.push_back(c.id);
        return gone;
    });
    // An own claim that was not in the records read (they were replaced meanwhile) ends too.
    if (!ending.id.empty() && std::find(m_dropped.begin(), m_dropped.end(), ending.id) == m_dropped.end())
        m_dropped.push_back(ending.id);
}

bool SharedRuns::finish(const std::string& key, std::int64_t run, const std::string& id, bool made,
                        orvasta::DateTime now, const std::vector<std::string>& keys, orvasta::Clock& clock) {
    const Ending ending{key, run, id, made, now.seconds, keys};
    const bool took = !m_lock.held();
    if (took && take(clock) != Take::Taken) {
        m_unwritten.push_back(ending);
        return false;
    }
    apply(ending);
    const bool written = write(now.seconds, keys);
    if (!written) m_unwritten.push_back(ending);
    if (took) release();
    return written;
}

bool SharedRuns::write(std::int64_t now, const std::vector<std::string>& keys) {
    const auto kept = [&](const std::string& key) { return std::find(keys.begin(), keys.end(), key) != keys.end(); };
    std::string bytes;
    for (auto it = m_made.begin(); it != m_made.end();) {
        if (!kept(it->first) && now - it->second.recorded > kKeepGoneSeconds) {
            it = m_made.erase(it);
            continue;
        }
        bytes += it->first + " " + std::to_string(it->second.run) + " " + std::to_string(it->second.recorded) + "\n";
        ++it;
    }
    std::erase_if(m_claims, [&](const Claim& c) {
        const auto made = m_made.find(c.key);
        const bool stale = (made != m_made.end() && made->second.run >= c.run) || now - c.begun > kKeepGoneSeconds;
        const bool gone = stale && !live(c);
        if (gone) m_dropped.push_back(c.id);
        return gone;
    });
    for (const Claim& c : m_claims)
        bytes += c.key + " " + kClaimed + " " + std::to_string(c.run) + " " + c.id + " " + std::to_string(c.begun) +
                 " " + std::to_string(c.cuts) + "\n";
    if (!replaceFile(JoinPath(m_folder, kRecordsFile), bytes, 0600)) return false;
    // The claims no longer in the records lose their lock files; this process's own let go.
    for (const std::string& id : m_dropped) {
        ::unlink(claimPath(id).c_str());
        m_own.erase(id);
    }
    m_dropped.clear();
    return true;
}

}  // namespace sestral::designer
