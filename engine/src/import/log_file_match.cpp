#include "import/log_file_match.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <tuple>

namespace orvasta {

namespace {

const StoredLogFile* recordNamed(const std::vector<StoredLogFile>& records, const std::string& name) {
    for (const StoredLogFile& r : records)
        if (r.fileName == name) return &r;
    return nullptr;
}

bool changedSince(const LogFileProbe& probe, const StoredLogFile* own) {
    if (!own) return true;
    if (probe.fileDate != own->lastTimeDate) return true;
    if (own->lastFileSize != -1 && probe.size != own->lastFileSize && probe.size > 0) return true;
    // The same second and the same size, but other lines: a new file under the old name.
    return probe.hasLine && probe.firstLine != own->firstLine;
}

}  // namespace

std::optional<std::int64_t> resumePosition(const LogFileProbe& probe, const std::vector<StoredLogFile>& records) {
    if (!probe.hasLine) return std::nullopt;
    std::optional<std::int64_t> furthest;
    for (const StoredLogFile& r : records)
        if (r.firstLine == probe.firstLine && r.lastPosition > probe.dataStart && r.lastPosition <= probe.size)
            furthest = std::max(furthest.value_or(r.lastPosition), r.lastPosition);
    return furthest;
}

std::vector<LogFilePlan> planLogFiles(const std::vector<LogFileProbe>& probes, const std::vector<StoredLogFile>& records) {
    std::vector<LogFilePlan> plans(probes.size());
    for (std::size_t i = 0; i < probes.size(); ++i) {
        plans[i].read = changedSince(probes[i], recordNamed(records, probes[i].fileName));
        if (plans[i].read) plans[i].resumeAt = resumePosition(probes[i], records);
    }
    // Files that begin with the same line hold the same log: only the longest is read.
    std::map<std::string, std::size_t> longest;
    for (std::size_t i = 0; i < probes.size(); ++i) {
        if (!probes[i].hasLine) continue;
        const auto [at, added] = longest.emplace(probes[i].firstLine, i);
        if (!added && probes[i].size > probes[at->second].size) at->second = i;
    }
    for (std::size_t i = 0; i < probes.size(); ++i) {
        if (!plans[i].read || !probes[i].hasLine || longest.at(probes[i].firstLine) == i) continue;
        plans[i].read = false;
        plans[i].copyOfAnother = true;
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
