#include "schedule/shared_runs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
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
// What a claim's file says once its run has returned: "made <utc>", padded with blanks to the
// length of the blanks the claim's file is made with, so that the mark takes no new room (a
// disk that filled during the run still takes it).
constexpr const char* kMadeMark = "made";
constexpr std::size_t kMarkLength = 32;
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
// database credentials, and for a standard event the custom schedule too. The previous
// release's rule (`legacy`) kept the custom schedule of every event.
std::string rule(const ScheduledEvent& e, bool legacy) {
    std::ostringstream text;
    const char sep = '\0';
    text << e.FileName << sep << e.ScheduleType << sep << e.DailyTime << sep << e.DayOfWeek << sep;
    if (!e.ScheduleType || legacy)
        text << e.CustomUnits << sep << e.CustomType << sep << e.CustomBegin.seconds << sep;
    text << e.EventType << sep << e.DBSource << sep << e.dbFileName << sep << e.ODBCDBDataSource << sep
         << e.DBSizeThreshhold << sep << e.DateFrom << sep << e.DateTo << sep << e.ServerIPOrName;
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

// The claim's file as made, and its mark once the run returned: one line of kMarkLength bytes.
std::string markLine(const std::string& text) {
    std::string line = text;
    line.resize(kMarkLength - 1, ' ');
    return line + "\n";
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

// What another process's claim file says of its claim.
struct Probe {
    enum class State { Held, Ended, Unreadable } state = State::Held;
    std::int64_t madeUtc = 0;  // Ended: when its run was made (UTC), 0 when it never was
    std::string why;           // Unreadable
};

// Opens the file without creating it or following a link and without waiting on a FIFO, and
// tries its lock.
Probe probe(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return {Probe::State::Unreadable, 0, error == ELOOP ? "it is a symbolic link" : std::strerror(error)};
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {Probe::State::Unreadable, 0, "it is not a plain file"};
    }
    int locked;
    while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return {};
        return {Probe::State::Unreadable, 0, std::strerror(error)};
    }
    char text[64];
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    ::close(fd);
    Probe ended{Probe::State::Ended, 0, {}};
    std::istringstream mark(std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0));
    std::string word;
    if (!(mark >> word >> ended.madeUtc) || word != kMadeMark) ended.madeUtc = 0;
    return ended;
}

}  // namespace

std::vector<EventKey> sharedRunKeys(const EventSchedule& schedule) {
    std::vector<EventKey> keys;
    std::map<std::string, int> seen;
    std::map<std::string, int> seenLegacy;
    const auto ranked = [](std::map<std::string, int>& earlier, const std::string& print) {
        return print + "-" + std::to_string(earlier[print]++);
    };
    for (const ScheduledEvent& e : schedule) {
        EventKey key{ranked(seen, fingerprint(rule(e, false))), ranked(seenLegacy, fingerprint(rule(e, true)))};
        if (key.legacy == key.own || e.CustomBeginFilledIn) key.legacy.clear();
        keys.push_back(std::move(key));
    }
    return keys;
}

SharedRuns::OwnClaim::~OwnClaim() {
    // Closing the descriptor drops the lock.
    if (m_fd >= 0) ::close(m_fd);
}

SharedRuns::OwnClaim::OwnClaim(OwnClaim&& other) noexcept
    : ended(other.ended), m_fd(std::exchange(other.m_fd, -1)) {}

SharedRuns::SharedRuns(std::string folder) : m_folder(std::move(folder)) {}

SharedRuns::~SharedRuns() {
    if (pending() && lockAndRead() == Take::Taken) release();
}

std::string SharedRuns::claimPath(const std::string& id) const { return JoinPath(m_folder, kClaimPrefix + id); }

SharedRuns::Take SharedRuns::take(orvasta::Clock& clock) {
    const std::int64_t until = clock.monotonicMs() + kLockWaitMs;
    for (;;) {
        // Read at each try, so that no run recorded while this clock waited seems made ahead of it.
        readTime(clock);
        const Take taken = lockAndRead();
        if (taken != Take::Busy || clock.monotonicMs() >= until) return taken;
        clock.sleepMs(kLockPollMs);
    }
}

void SharedRuns::readTime(orvasta::Clock& clock) {
    m_now = clock.now().seconds;
    m_utc = clock.utcSeconds();
}

void SharedRuns::catchUp(const std::vector<EventKey>& keys, orvasta::Clock& clock) {
    if (std::exchange(m_readSinceCatchUp, false) || (!m_unsaved && m_waitedOn.empty())) return;
    m_keys = keys;
    readTime(clock);
    if (lockAndRead() == Take::Taken) release();
    m_readSinceCatchUp = false;
}

SharedRuns::Take SharedRuns::lockAndRead() {
    m_lock = FileLock(JoinPath(m_folder, kLockFile), FileLock::Mode::Exclusive, FileLock::Wait::Never);
    if (!m_lock.held()) return m_lock.opened() && m_lock.error() == EWOULDBLOCK ? Take::Busy : Take::Alone;
    m_runs.clear();
    m_dropped.clear();
    std::string bytes;
    if (readWholeFile(JoinPath(m_folder, kRecordsFile), bytes) == ReadStatus::Failed) {
        // Records that cannot be read are not written over either: the clock runs alone.
        m_lock.release();
        return Take::Alone;
    }
    std::istringstream lines(bytes);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        Run r;
        std::string second;
        if (!(fields >> r.key >> second)) continue;
        if (second == kClaimed) {
            r.state = Run::State::Claimed;
            if (fields >> r.period >> r.claim >> r.local >> r.cuts && isClaimId(r.claim) && r.cuts >= 0) see(r);
            continue;
        }
        std::istringstream run(second);
        if (!(run >> r.period) || !run.eof() || !(fields >> r.local)) continue;
        if (!(fields >> r.utc)) r.utc = 0;
        merge(r);
    }
    m_readSinceCatchUp = true;
    std::erase_if(m_waitedOn, [&](const std::string& id) {
        return std::none_of(m_runs.begin(), m_runs.end(), [&](const Run& r) {
            return r.state == Run::State::Claimed && r.claim == id && r.unreadable.empty();
        });
    });
    // What this process made and could not record, and runs made by processes that ended
    // before they could record them, are written at once.
    if (pending() || !m_dropped.empty()) {
        applyUnwritten();
        write();
    } else {
        m_unsaved = false;
    }
    return Take::Taken;
}

void SharedRuns::release() { m_lock.release(); }

void SharedRuns::see(Run claim) {
    if (!m_own.count(claim.claim)) {
        const Probe file = probe(claimPath(claim.claim));
        switch (file.state) {
            case Probe::State::Held: break;
            case Probe::State::Unreadable: claim.unreadable = file.why; break;
            case Probe::State::Ended:
                if (file.madeUtc == 0) {
                    claim.state = Run::State::CutShort;
                    break;
                }
                // Made, but its process ended before it could record it.
                merge(Run::made(claim.key, claim.period, claim.local, file.madeUtc));
                m_dropped.push_back(claim.claim);
                return;
        }
    }
    m_runs.push_back(std::move(claim));
}

SharedRuns::Run* SharedRuns::madeRun(const std::string& key) {
    const auto made = std::find_if(m_runs.begin(), m_runs.end(),
                                   [&](const Run& r) { return r.state == Run::State::Made && r.key == key; });
    return made == m_runs.end() ? nullptr : &*made;
}

bool SharedRuns::counts(const Run& made, std::int64_t run) const {
    return made.period == run || (made.period > run && made.utc <= m_utc);
}

bool SharedRuns::madeFor(const EventKey& key, std::int64_t run) const {
    return std::any_of(m_runs.begin(), m_runs.end(), [&](const Run& r) {
        return r.state == Run::State::Made && key.has(r.key) && counts(r, run);
    });
}

EventKey SharedRuns::eventOf(const std::string& key) const {
    const auto event = std::find_if(m_keys.begin(), m_keys.end(), [&](const EventKey& k) { return k.has(key); });
    return event == m_keys.end() ? EventKey{key, ""} : *event;
}

void SharedRuns::merge(const Run& made) {
    Run* latest = madeRun(made.key);
    if (!latest) {
        m_runs.push_back(made);
        return;
    }
    // A run made ahead of the clock gives way to one made since the clock went back; else the
    // later run stays the latest (a run that ends after a later one was made by another clock).
    const bool aheadBefore = latest->utc > m_utc;
    const bool aheadNow = made.utc > m_utc;
    if (aheadBefore != aheadNow ? aheadBefore : latest->period <= made.period) *latest = made;
}

SharedRuns::Look SharedRuns::look(const EventKey& key, std::int64_t run) {
    Look look;
    if (madeFor(key, run)) {
        look.state = Look::State::Made;
        return look;
    }
    for (const Run& r : m_runs)
        if (r.state == Run::State::Made && key.has(r.key) && r.period > run)
            look.madeAhead = orvasta::DateTime{r.local};
    for (const Run& c : m_runs) {
        if (!key.has(c.key) || c.period != run || c.state == Run::State::Made) continue;
        if (c.state == Run::State::Claimed) {
            look.state = Look::State::Claimed;
            if (c.unreadable.empty() && !m_own.count(c.claim)) m_waitedOn.insert(c.claim);
            if (!c.unreadable.empty() && m_told.insert(c.claim).second)
                look.unreadable = claimPath(c.claim) + " (" + c.unreadable + ")";
            return look;
        }
        if (look.state == Look::State::Free || c.cuts + 1 > look.cuts) {
            look.state = Look::State::CutShort;
            look.cuts = c.cuts + 1;
            look.begun = orvasta::DateTime{c.local};
        }
    }
    return look;
}

std::string SharedRuns::claim(const EventKey& key, std::int64_t run, int cuts, orvasta::DateTime now,
                              const std::vector<EventKey>& keys) {
    m_keys = keys;
    const std::string id = newClaimId();
    const std::string path = claimPath(id);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return "";
    OwnClaim mine(fd);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !writeAll(fd, markLine("")) || ::fdatasync(fd) != 0) {
        ::unlink(path.c_str());
        return "";
    }
    // Earlier claims of the event that were cut short give way: this run stands for them.
    std::erase_if(m_runs, [&](const Run& r) {
        const bool gone = r.state == Run::State::CutShort && key.has(r.key) && r.period <= run;
        if (gone) m_dropped.push_back(r.claim);
        return gone;
    });
    for (const std::string& name : key.names()) m_runs.push_back(Run::claimed(name, run, now.seconds, id, cuts));
    m_own.emplace(id, std::move(mine));
    if (write()) return id;
    std::erase_if(m_runs, [&](const Run& r) { return r.claim == id; });
    ::unlink(path.c_str());
    m_own.erase(id);
    return "";
}

SharedRuns::Finished SharedRuns::finish(const EventKey& key, std::int64_t run, const std::string& id, bool made,
                                        orvasta::DateTime now, const std::vector<EventKey>& keys,
                                        orvasta::Clock& clock) {
    m_keys = keys;
    Finished finished;
    const std::int64_t utc = clock.utcSeconds();
    if (const auto own = m_own.find(id); own != m_own.end()) {
        own->second.ended = true;
        // Should the records not be written before this process ends, the claim's file tells
        // the other clocks that the run was made: over the blanks it was made with.
        const int fd = own->second.fd();
        if (made && (::lseek(fd, 0, SEEK_SET) != 0 ||
                     !writeAll(fd, markLine(std::string(kMadeMark) + " " + std::to_string(utc))) ||
                     ::fdatasync(fd) != 0)) {
            const int error = errno;
            finished.unmarked = claimPath(id) + " (" + std::strerror(error) + ")";
        }
    }
    if (made)
        for (const std::string& name : key.names()) m_unwritten.push_back(Run::made(name, run, now.seconds, utc));
    if (m_lock.held()) {
        applyUnwritten();
        finished.recorded = write();
    } else if (take(clock) == Take::Taken) {  // take() writes what is pending
        release();
        finished.recorded = !pending();
    }
    return finished;
}

bool SharedRuns::pending() const {
    return !m_unwritten.empty() ||
           std::any_of(m_own.begin(), m_own.end(), [](const auto& own) { return own.second.ended; });
}

void SharedRuns::applyUnwritten() {
    for (const Run& made : m_unwritten) merge(made);
    for (const auto& [id, own] : m_own) {
        if (!own.ended) continue;
        std::erase_if(m_runs, [&](const Run& r) { return r.state != Run::State::Made && r.claim == id; });
        // Also when it was not in the records read (they were replaced meanwhile).
        m_dropped.push_back(id);
    }
}

bool SharedRuns::write() {
    const auto kept = [&](const std::string& key) {
        return std::any_of(m_keys.begin(), m_keys.end(), [&](const EventKey& k) { return k.has(key); });
    };
    std::vector<Run> runs;
    std::string bytes;
    for (const Run& r : m_runs) {
        const bool old = m_now - r.local > kKeepGoneSeconds;
        if (r.state == Run::State::Made) {
            if (old && !kept(r.key)) continue;
            bytes += r.key + " " + std::to_string(r.period) + " " + std::to_string(r.local) + " " +
                     std::to_string(r.utc) + "\n";
        } else {
            // A claim goes once its run counts as made, or it is old, unless its process lives;
            // the file of one that cannot be looked at is left as it is.
            const bool live = r.state == Run::State::Claimed && r.unreadable.empty();
            if (!live && (old || madeFor(eventOf(r.key), r.period))) {
                if (r.state == Run::State::CutShort) m_dropped.push_back(r.claim);
                continue;
            }
            bytes += r.key + " " + kClaimed + " " + std::to_string(r.period) + " " + r.claim + " " +
                     std::to_string(r.local) + " " + std::to_string(r.cuts) + "\n";
        }
        runs.push_back(r);
    }
    if (!replaceFile(JoinPath(m_folder, kRecordsFile), bytes, 0600)) {
        m_unsaved = errno == ENOSPC || errno == EDQUOT;
        return false;
    }
    m_unsaved = false;
    m_runs = std::move(runs);
    // The claims no longer in the records lose their files; this process's own let go.
    for (const std::string& id : m_dropped) {
        ::unlink(claimPath(id).c_str());
        m_own.erase(id);
    }
    m_dropped.clear();
    m_unwritten.clear();
    return true;
}

}  // namespace sestral::designer
