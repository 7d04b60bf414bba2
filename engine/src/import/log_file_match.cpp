#include "import/log_file_match.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <tuple>

namespace orvasta {

namespace {

// Whether the file holds at `position` what the fingerprint says was there. Without
// fingerprints of the file there is nothing to compare: it counts as held.
bool holdsFingerprint(const LogFileProbe& probe, const LogFingerprint& expected) {
    if (!probe.fingerprints) return true;
    const std::optional<LogFingerprint> now = probe.fingerprints->at(expected.position);
    return now && *now == expected;
}

// Whether the file holds what was read of the record's file, up to the record's position.
bool holdsReadPart(const LogFileProbe& probe, const StoredLogFile& r) {
    return probe.hasLine && r.firstLine == probe.firstLine && r.lastPosition > probe.dataStart &&
           r.lastPosition <= probe.size && (!r.fingerprint || holdsFingerprint(probe, *r.fingerprint));
}

bool changedSince(const LogFileProbe& probe, const StoredLogFile* own) {
    if (!own) return true;
    if (probe.fileDate != own->lastTimeDate) return true;
    if (own->lastFileSize != -1 && probe.size != own->lastFileSize && probe.size > 0) return true;
    if (stoppedShortOfSize(own->lastPosition, own->lastFileSize)) return true;
    // The same second and the same size, but other lines: a new file under the old name.
    if (probe.hasLine && probe.firstLine != own->firstLine) return true;
    return own->fingerprint && own->lastPosition <= probe.size && !holdsFingerprint(probe, *own->fingerprint);
}

// Whether the shorter file holds exactly the first bytes of the longer one.
bool beginsWith(const LogFileProbe& longer, const LogFileProbe& shorter) {
    if (!longer.fingerprints || !shorter.fingerprints) return true;
    const std::optional<LogFingerprint> mine = shorter.fingerprints->at(shorter.size);
    return mine && holdsFingerprint(longer, *mine);
}

}  // namespace

const StoredLogFile* recordNamed(const std::vector<StoredLogFile>& records, const std::string& name) {
    for (const StoredLogFile& r : records)
        if (r.fileName == name) return &r;
    return nullptr;
}

const StoredLogFile* resumeRecord(const LogFileProbe& probe, const std::vector<StoredLogFile>& records) {
    const StoredLogFile* furthest = nullptr;
    for (const StoredLogFile& r : records)
        if ((!furthest || r.lastPosition > furthest->lastPosition) && holdsReadPart(probe, r)) furthest = &r;
    return furthest;
}

const StoredLogFile* recordReadFrom(const LogFileProbe& probe, const std::vector<StoredLogFile>& records) {
    if (const StoredLogFile* from = resumeRecord(probe, records)) return from;
    const StoredLogFile* own = recordNamed(records, probe.fileName);
    return own && own->lastPosition <= probe.dataStart ? own : nullptr;
}

bool stoppedShortOfSize(std::int64_t position, std::int64_t recordedSize) {
    return recordedSize >= 0 && position < recordedSize;
}

std::optional<std::int64_t> standingSince(const StoredLogFile* record, std::int64_t position, std::int64_t size) {
    if (!record || record->lastPosition != position || record->lastFileSize != size) return std::nullopt;
    return record->unchangedSinceUtc;
}

bool remoteUnchanged(const LogFileEntry& entry, const StoredLogFile& record) {
    if (entry.FileDate != record.lastTimeDate) return false;
    // A file whose last line was left unread (it had no line end yet) is fetched again for it.
    if (stoppedShortOfSize(record.lastPosition, record.lastFileSize)) return false;
    if (entry.FileSize >= 0) return entry.FileSize == record.lastPosition;
    return entry.FileDate != kUnknownListingDate;
}

std::vector<StoredLogFile> withEarlierRecords(std::vector<StoredLogFile> now, const std::vector<StoredLogFile>& earlier) {
    const std::size_t standing = now.size();
    for (const StoredLogFile& r : earlier) {
        const auto same = [&r](const StoredLogFile& n) {
            return n.fileName == r.fileName && n.firstLine == r.firstLine && n.lastPosition == r.lastPosition &&
                   n.fingerprint == r.fingerprint;
        };
        if (std::none_of(now.begin(), now.begin() + static_cast<std::ptrdiff_t>(standing), same)) now.push_back(r);
    }
    return now;
}

bool stillTheProbedFile(const LogFileProbe& probed, const LogFileProbe& now) {
    if (!probed.hasLine) return true;
    return now.hasLine && now.firstLine == probed.firstLine && now.size >= probed.size;
}

std::vector<LogFilePlan> planLogFiles(const std::vector<LogFileProbe>& probes, const std::vector<StoredLogFile>& records) {
    std::vector<LogFilePlan> plans(probes.size());
    for (std::size_t i = 0; i < probes.size(); ++i) {
        plans[i].read = changedSince(probes[i], recordNamed(records, probes[i].fileName));
        if (!plans[i].read) continue;
        if (const StoredLogFile* from = resumeRecord(probes[i], records)) plans[i].resumeAt = from->lastPosition;
    }
    // Files that hold the same lines hold the same log: only the longest is read. Longest
    // first, so each file is compared with the longer ones kept so far.
    std::vector<std::size_t> bySize(probes.size());
    std::iota(bySize.begin(), bySize.end(), std::size_t{0});
    std::stable_sort(bySize.begin(), bySize.end(),
                     [&](std::size_t a, std::size_t b) { return probes[a].size > probes[b].size; });
    std::map<std::string, std::vector<std::size_t>> kept;  // by first line
    for (const std::size_t i : bySize) {
        if (!probes[i].hasLine) continue;
        std::vector<std::size_t>& longer = kept[probes[i].firstLine];
        const bool copy = std::any_of(longer.begin(), longer.end(),
                                      [&](std::size_t k) { return beginsWith(probes[k], probes[i]); });
        if (!copy) {
            longer.push_back(i);
        } else if (plans[i].read) {
            plans[i].read = false;
            plans[i].copyOfAnother = true;
        }
    }
    return plans;
}

std::vector<std::size_t> readingOrder(const std::vector<LogFileProbe>& probes, const std::vector<LogFilePlan>& plans) {
    std::vector<std::size_t> order(probes.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    auto key = [&](std::size_t i) {
        const LogFileProbe& p = probes[i];
        return std::make_tuple(p.fileDate.seconds, !p.firstRequest.has_value(),
                               p.firstRequest.value_or(DateTime{}).seconds, !plans[i].resumeAt.has_value(),
                               std::cref(p.fileName));
    };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
    return order;
}

}  // namespace orvasta
