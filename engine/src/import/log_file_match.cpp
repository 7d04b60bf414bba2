#include "import/log_file_match.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <numeric>
#include <tuple>

#include "import/import_run.h"
#include "import/log_parser.h"
#include "import/log_line_scan.h"
#include "import/log_reader.h"
#include "import/remote_listing.h"
#include "model/log_text.h"

namespace orvasta {

namespace {

// Whether the file holds at `position` what the fingerprint says was there. Without
// fingerprints of the file there is nothing to compare: it counts as held.
bool holdsFingerprint(const LogFileProbe& probe, const LogFingerprint& expected) {
    if (!probe.fingerprints) return true;
    const std::optional<LogFingerprint> now = probe.fingerprints->at(expected.position);
    return now && *now == expected;
}

// Whether the file's data reach the position: a plain file's size says so; a compressed file
// is decompressed that far.
bool reaches(const LogFileProbe& probe, std::int64_t position) {
    if (probe.compression != Compression::None && probe.fingerprints) return probe.fingerprints->reaches(position);
    return position <= probe.size;
}

// Whether the file's bytes on disk are those of the compressed file whose record keeps their
// hash. Only a file of the record's size is hashed.
bool sameStoredBytes(const LogFileProbe& probe, const StoredLogFile& r) {
    return !r.storedHash.empty() && probe.storedHash && r.lastFileSize == probe.size && probe.storedHash() == r.storedHash;
}

// Whether the file holds what was read of the record's file, up to the record's position.
bool holdsReadPart(const LogFileProbe& probe, const StoredLogFile& r) {
    return probe.hasLine && r.firstLine == probe.firstLine && r.lastPosition > probe.dataStart &&
           reaches(probe, r.lastPosition) && (!r.fingerprint || holdsFingerprint(probe, *r.fingerprint));
}

bool changedSince(const LogFileProbe& probe, const StoredLogFile* own) {
    if (!own) return true;
    if (probe.fileDate != own->lastTimeDate) return true;
    if (own->lastFileSize != -1 && probe.size != own->lastFileSize && probe.size > 0) return true;
    if (stoppedShort(*own)) return true;
    // The same second and the same size, but other lines: a new file under the old name.
    if (probe.hasLine && probe.firstLine != own->firstLine) return true;
    if (!own->storedHash.empty()) return !sameStoredBytes(probe, *own);
    return own->fingerprint && reaches(probe, own->lastPosition) && !holdsFingerprint(probe, *own->fingerprint);
}

// A record of a compressed file read to its end that holds the file's bytes, byte for byte.
const StoredLogFile* sameFileRead(const LogFileProbe& probe, const std::vector<StoredLogFile>& records) {
    if (probe.compression == Compression::None) return nullptr;
    for (const StoredLogFile& r : records)
        if (!stoppedShort(r) && sameStoredBytes(probe, r)) return &r;
    return nullptr;
}

// How far the file's data reach: a compressed file's are decompressed to their end.
std::int64_t dataLengthOf(const LogFileProbe& probe) {
    return probe.compression != Compression::None && probe.dataLength ? probe.dataLength() : probe.size;
}

// Whether the shorter file holds exactly the first bytes of the longer one.
bool beginsWith(const LogFileProbe& longer, const LogFileProbe& shorter, std::int64_t shorterLength) {
    if (!longer.fingerprints || !shorter.fingerprints) return true;
    const std::optional<LogFingerprint> mine = shorter.fingerprints->at(shorterLength);
    return mine && holdsFingerprint(longer, *mine);
}

// The record of a file whose lines another file holds: as read to its end.
StoredLogFile recordOfCopy(const LogFileProbe& probe, std::int64_t length) {
    StoredLogFile r;
    r.fileName = probe.fileName;
    r.lastTimeDate = probe.fileDate;
    r.lastFileSize = probe.size;
    r.firstLine = probe.firstLine;
    r.lastPosition = length;
    if (probe.fingerprints) r.fingerprint = probe.fingerprints->at(length);
    if (probe.compression != Compression::None) {
        r.storedHash = probe.storedHash ? probe.storedHash() : std::string();
        r.dataEnd = length;
    }
    return r;
}

}  // namespace

const StoredLogFile* recordNamed(const std::vector<StoredLogFile>& records, const std::string& name) {
    for (const StoredLogFile& r : records)
        if (r.fileName == name) return &r;
    return nullptr;
}

bool probeLogFile(ImportRun& run, const LogFileEntry& entry, const std::string& path, LogFileProbe& probe, int& error) {
    std::int64_t* const tally = &run.Counts.decompressedBytes;
    LogFileReader reader;
    errno = 0;
    if (!reader.open(path, tally)) {
        error = errno != 0 ? errno : EISDIR;
        return false;
    }
    reader.setHoldUnendedLine(true);
    probe = LogFileProbe{};
    probe.fileName = entry.FileName;
    probe.fileDate = entry.FileDate;
    probe.size = reader.size();
    probe.compression = reader.compression();
    probe.notALog = reader.notALog();
    if (probe.compression == Compression::None) {
        probe.fingerprints = std::make_shared<LogFingerprinter>(fingerprinterOfFile(path));
    } else {
        // Opened again, and kept open, only when the matching needs more than the file's start.
        auto data = std::make_shared<LogFileReader>();
        auto opened = [data, path, tally]() -> LogFileReader& {
            if (!data->isOpen()) data->open(path, tally);
            return *data;
        };
        probe.fingerprints = std::make_shared<LogFingerprinter>(
            [opened](std::int64_t offset, std::size_t n) { return opened().readAt(offset, n); });
        probe.dataLength = [opened] { return opened().dataLength(); };
        auto hash = std::make_shared<std::optional<std::string>>();
        probe.storedHash = [opened, hash] {
            if (!*hash) *hash = opened().storedHash();
            return **hash;
        };
    }
    if (!probe.notALog.empty()) return true;
    const LogFileStart start = reader.readStart();
    probe.hasLine = start.hasLine;
    probe.firstLine = std::string(leftChars(start.firstLine, kFirstLineChars));
    probe.dataStart = start.dataStart;
    probe.recognised = recognizeLogLayout(run, bytesOf(reader), start.dataStart, entry.Layout, entry.LineFormat);
    if (start.hasLine) probe.firstRequest = probe.recognised.firstRequest;
    return true;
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

bool stoppedShort(const StoredLogFile& record) {
    if (!record.storedHash.empty()) return !record.dataEnd || record.lastPosition < *record.dataEnd;
    return record.lastFileSize >= 0 && record.lastPosition < record.lastFileSize;
}

StoredLogFile recordOfNotALog(const LogFileProbe& probe) {
    StoredLogFile r;
    r.fileName = probe.fileName;
    r.lastTimeDate = probe.fileDate;
    r.lastFileSize = r.lastPosition = probe.size;
    return r;
}

bool remoteUnchanged(DateTime listedDate, std::int64_t listedSize, const StoredLogFile& record) {
    if (listedDate != record.lastTimeDate) return false;
    // A file whose last line was left unread (it had no line end yet) is fetched again for it.
    if (stoppedShort(record)) return false;
    if (listedSize >= 0) return listedSize == (record.storedHash.empty() ? record.lastPosition : record.lastFileSize);
    return listedDate != kUnknownListingDate;
}

std::optional<std::int64_t> standingSince(const StoredLogFile* record, std::int64_t position, std::int64_t size) {
    if (!record || record->lastPosition != position || record->lastFileSize != size) return std::nullopt;
    return record->unchangedSinceUtc;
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

namespace {

// What orders files for reading before their names do: their time, then their first request.
std::tuple<std::int64_t, bool, std::int64_t> timeKey(const LogFileProbe& p) {
    return {p.fileDate.seconds, !p.firstRequest.has_value(), p.firstRequest.value_or(DateTime{}).seconds};
}

}  // namespace

std::vector<LogFilePlan> planLogFiles(const std::vector<LogFileProbe>& probes, const std::vector<StoredLogFile>& records) {
    std::vector<LogFilePlan> plans(probes.size());
    std::map<std::tuple<std::int64_t, bool, std::int64_t>, int> sharingTime;
    for (const LogFileProbe& p : probes) ++sharingTime[timeKey(p)];
    for (std::size_t i = 0; i < probes.size(); ++i) {
        plans[i].read = changedSince(probes[i], recordNamed(records, probes[i].fileName));
        if (!plans[i].read) continue;
        if (const StoredLogFile* same = sameFileRead(probes[i], records)) {
            StoredLogFile renamed = *same;
            renamed.fileName = probes[i].fileName;
            renamed.lastTimeDate = probes[i].fileDate;
            plans[i].read = false;
            plans[i].record = std::move(renamed);
            continue;
        }
        if (sharingTime[timeKey(probes[i])] > 1) plans[i].resumes = resumeRecord(probes[i], records) != nullptr;
    }
    // Files that hold the same lines hold the same log: only the longest is read. Only files
    // that begin with the same line can, so only theirs are measured (a compressed file by
    // decompressing it).
    std::map<std::string, std::vector<std::size_t>> byFirstLine;
    for (std::size_t i = 0; i < probes.size(); ++i)
        if (probes[i].hasLine) byFirstLine[probes[i].firstLine].push_back(i);
    for (auto& [firstLine, group] : byFirstLine) {
        // Only a file to be read can turn out a copy; a group of none is not measured.
        if (group.size() < 2 || std::none_of(group.begin(), group.end(), [&](std::size_t i) { return plans[i].read; }))
            continue;
        std::map<std::size_t, std::int64_t> length;
        for (const std::size_t i : group) length[i] = dataLengthOf(probes[i]);
        // Longest first, so each file is compared with the longer ones kept so far.
        std::stable_sort(group.begin(), group.end(), [&](std::size_t a, std::size_t b) { return length[a] > length[b]; });
        std::vector<std::size_t> longer;
        for (const std::size_t i : group) {
            const bool copy = std::any_of(longer.begin(), longer.end(),
                                          [&](std::size_t k) { return beginsWith(probes[k], probes[i], length[i]); });
            if (!copy) {
                longer.push_back(i);
            } else if (plans[i].read) {
                plans[i].read = false;
                plans[i].copyOfAnother = true;
                plans[i].record = recordOfCopy(probes[i], length[i]);
            }
        }
    }
    return plans;
}

std::vector<std::size_t> readingOrder(const std::vector<LogFileProbe>& probes, const std::vector<LogFilePlan>& plans) {
    std::vector<std::size_t> order(probes.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    auto key = [&](std::size_t i) {
        return std::tuple_cat(timeKey(probes[i]), std::make_tuple(!plans[i].resumes, std::cref(probes[i].fileName)));
    };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
    return order;
}

}  // namespace orvasta
