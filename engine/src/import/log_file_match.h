// Which log files an update reads, from where, and in which order: every listed file is
// matched to the LogFiles records by what it holds (its first line, its size against a stored
// position) before any of them is read, never by its name or its time stamp alone.
//
// A server that rotates its log by renaming it (access.log -> access.log.1, then a new
// access.log) leaves the record of the old file under the old name; a file that copies and
// truncates leaves a copy beside a file that starts afresh. Within one second both look alike
// by name and time. What tells them apart is the first line: a file whose first line is that
// of a record continues from that record's position, whatever its name is now; a file whose
// first line no record has is new and read from its first line. The rule needs nothing that
// only a local file has (no inode), so it serves fetched remote files as well.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvasta/value.h"

namespace orvasta {

// A LogFiles row as the update stored it.
struct StoredLogFile {
    std::string fileName;
    DateTime lastTimeDate;           // 1900-01-02 while the file was only partly read
    std::int64_t lastFileSize = -1;  // -1: unknown
    std::string firstLine;           // the first 255 characters of the first data line
    std::int64_t lastPosition = 0;   // the byte after the last line stored
};

// What a listed file holds now, read from its start.
struct LogFileProbe {
    std::string fileName;
    DateTime fileDate;  // modification time
    std::int64_t size = 0;
    bool hasLine = false;          // the file holds a data line
    std::string firstLine;         // its first 255 characters
    std::int64_t dataStart = 0;    // offset of the first data line (after a header)
    std::optional<DateTime> firstRequest;  // the time of the first line, when it reads as a request
};

// What the update does with a listed file.
struct LogFilePlan {
    bool read = false;  // changed since its record was written: read it
    // Where reading goes on: a position past the first line, or nullopt to read from the first
    // line itself.
    std::optional<std::int64_t> resumeAt;
    // Not read because another listed file with the same first line holds its lines (a copy
    // not yet truncated, a backup): only its record is written, as read to its end.
    bool copyOfAnother = false;
};

// Where a file with that content goes on: the furthest position that any record of the same
// first line reached and that the file still reaches (every line before a stored position
// was stored with it); nullopt when there is none (a new file).
std::optional<std::int64_t> resumePosition(const LogFileProbe& probe, const std::vector<StoredLogFile>& records);

// The plan for each probe (same order). A file is changed when it has no record of its own
// name, when its time differs from its record's (a partly read file always differs), when its
// size differs from a known size (and is above 0), or when its first line is not its record's.
std::vector<LogFilePlan> planLogFiles(const std::vector<LogFileProbe>& probes, const std::vector<StoredLogFile>& records);

// The order in which the files are read: by modification time, and files of the same second
// by the time of their first request (a file whose first line is no request after those that
// have one), then files that go on from a record before new ones, then by name. Oldest first,
// so that the rule that keeps out requests older than their server's newest one keeps no
// line of a rotated file out. Returns indexes into probes.
std::vector<std::size_t> readingOrder(const std::vector<LogFileProbe>& probes, const std::vector<LogFilePlan>& plans);

}  // namespace orvasta
