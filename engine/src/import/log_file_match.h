// Which log files an update reads, from where, and in which order: every listed file is
// matched to the LogFiles records by what it holds before any of them is read, never by its
// name or its time stamp alone.
//
// A server that rotates its log by renaming it (access.log -> access.log.1, then a new
// access.log) leaves the record of the old file under the old name; a file that copies and
// truncates leaves a copy beside a file that starts afresh. Within one second both look alike
// by name and time. What tells them apart is what the files hold: a file goes on from a record
// when it holds what was read of that record's file, that is the same first line and the same
// fingerprint at the record's position (import/log_fingerprint.h); a file that holds what no
// record read is new and read from its first line. A record written without a fingerprint is
// matched by its first line alone. The rule needs nothing that only a local file has (no
// inode), so it serves fetched remote files as well.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "import/log_files.h"
#include "import/log_fingerprint.h"
#include "import/log_layout.h"
#include "orvasta/value.h"

namespace orvasta {

// A LogFiles row as the update stored it.
struct StoredLogFile {
    std::string fileName;
    DateTime lastTimeDate;           // 1900-01-02 while the file was only partly read
    std::int64_t lastFileSize = -1;  // -1: unknown
    std::string firstLine;           // the first 255 characters of the first data line
    std::int64_t lastPosition = 0;   // the byte after the last line stored
    // What the file held before lastPosition; nullopt for a record written without one (or
    // with one made at another position, which tells nothing).
    std::optional<LogFingerprint> fingerprint;
    // The start of the first update that found the file at lastFileSize and lastPosition, in
    // seconds since the epoch (UTC); nullopt when not known, as for a time an earlier version
    // kept in civil time.
    std::optional<std::int64_t> unchangedSinceUtc;
};

// What a listed file holds now, read from its start.
struct LogFileProbe {
    std::string fileName;
    DateTime fileDate;  // modification time
    std::int64_t size = 0;
    bool hasLine = false;          // the file holds a data line
    std::string firstLine;         // its first 255 characters
    std::int64_t dataStart = 0;    // offset of the first data line (after a header)
    std::optional<DateTime> firstRequest;  // the time of the first line that reads as a request
    // The layout its lines are read in (import/log_layout.h).
    LayoutRecognition recognised;
    // Fingerprints of what the file holds; null when none can be made, and the file is then
    // matched by its first line alone.
    std::shared_ptr<LogFingerprinter> fingerprints;
};

// What the update does with a listed file.
struct LogFilePlan {
    bool read = false;  // changed since its record was written: read it
    // Where reading goes on: a position past the first line, or nullopt to read from the first
    // line itself.
    std::optional<std::int64_t> resumeAt;
    // Not read because another listed file begins with all its lines (a copy not yet
    // truncated, a backup): only its record is written, as read to its end.
    bool copyOfAnother = false;
};

// The first record of the name (names compared exactly); null when there is none.
const StoredLogFile* recordNamed(const std::vector<StoredLogFile>& records, const std::string& name);

// The record from whose position a file with that content goes on: of the records whose
// read part the file holds (same first line, a position past the file's first line that the
// file still reaches, and the fingerprint there), the one that reached furthest (every line
// before a stored position was stored with it); null when there is none (a new file).
const StoredLogFile* resumeRecord(const LogFileProbe& probe, const std::vector<StoredLogFile>& records);

// The record a read of the file starts from: the record it goes on from, else (read from its
// first line) the record of its own name when that one read nothing of it; null when none.
const StoredLogFile* recordReadFrom(const LogFileProbe& probe, const std::vector<StoredLogFile>& records);

// Whether the update that wrote a record stopped before the size it recorded (-1: unknown):
// a last line without its line end was left for later.
bool stoppedShortOfSize(std::int64_t position, std::int64_t recordedSize);

// Since when the file has stood as its record left it (read up to `position` of `size`
// bytes), in seconds since the epoch (UTC): the record's time when it is so still, nullopt
// when the file has changed since or the record does not know.
std::optional<std::int64_t> standingSince(const StoredLogFile* record, std::int64_t position, std::int64_t size);

// A remote file whose listing says it is as it was when its record was written: the same date
// (a partly read file's record has a date no listing gives) and, when the listing gives a
// size, the size up to which it was read. A date the listing does not give in a form that
// can be read tells nothing then, and neither does a size it does not give.
bool remoteUnchanged(const LogFileEntry& entry, const StoredLogFile& record);

// The records as they stand now, then those of an earlier reading of them that no longer
// stand (rewritten since for another file under the same name).
std::vector<StoredLogFile> withEarlierRecords(std::vector<StoredLogFile> now, const std::vector<StoredLogFile>& earlier);

// Whether the file found under a listed name when it is read is the one probed there: it
// begins with the same line and has not shrunk (a file probed without a line is the same
// whatever it holds now). A rotation between the two (logrotate renaming the logs while an
// update reads them) leaves another file under the name, or the same file truncated: the
// update does not read it then, nor rewrite the record of the name, which may be the only one
// of what the file held before, and lists and matches the files again once it has read the
// others.
bool stillTheProbedFile(const LogFileProbe& probed, const LogFileProbe& now);

// The plan for each probe (same order). A file is changed when it has no record of its own
// name, when its time differs from its record's (a partly read file always differs), when its
// size differs from a known size (and is above 0), when its record stopped before the size it
// recorded (a last line left unread), or when it no longer holds what its record read (first
// line, fingerprint). Of listed files that hold the same lines, one the start of another (a
// copy not yet truncated, a backup), only the longest is read.
std::vector<LogFilePlan> planLogFiles(const std::vector<LogFileProbe>& probes, const std::vector<StoredLogFile>& records);

// The order in which the files are read: by modification time, and files of the same second
// by the time of their first request (a file whose first line is no request after those that
// have one), then files that go on from a record before new ones, then by name. Oldest first,
// so that the rule that keeps out requests older than their server's newest one keeps no
// line of a rotated file out. Returns indexes into probes.
std::vector<std::size_t> readingOrder(const std::vector<LogFileProbe>& probes, const std::vector<LogFilePlan>& plans);

}  // namespace orvasta
