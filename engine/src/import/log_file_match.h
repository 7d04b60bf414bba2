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
//
// A compressed file is matched by the same rule, on its decompressed data (which costs a
// decompression up to the record's position), and before that by the hash of its bytes on
// disk: logrotate renames each compressed day every day, and a file whose bytes are those of a
// record of a compressed file read to its end is that file, under a new name, and is not
// decompressed at all. A plain log that was read and later compressed (access.log.1, then
// access.log.2.gz) goes on from its record as any renamed file: only its later lines are read.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "import/compressed_input.h"
#include "import/log_files.h"
#include "import/log_fingerprint.h"
#include "import/log_layout.h"
#include "orvasta/value.h"

namespace orvasta {

struct ImportRun;

// The characters of a file's first line that its record keeps (LogFiles.FirstLine).
inline constexpr std::size_t kFirstLineChars = 255;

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
    // Of a compressed file (lastFileSize its size on disk, lastPosition an offset in its
    // data): the hash of its bytes on disk, and where its data end once a read reached that
    // end. Empty and nullopt for a plain file.
    std::string storedHash;
    std::optional<std::int64_t> dataEnd;
};

// Whether the update that wrote a record stopped before what it recorded: a plain file's
// record before its size (unknown: -1), a last line without its line end left for later; a
// compressed file's before the end of its data, or without having reached it.
bool stoppedShort(const StoredLogFile& record);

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
    // What the file seems to be when it is no log (an image, an archive, a database, ...): its
    // bytes are never read as lines. Empty for a log.
    std::string notALog;
    // How the file is compressed; of a compressed file, the length of its data (decompressed
    // whole when first asked) and the hash of its bytes on disk (made when first asked).
    Compression compression = Compression::None;
    std::function<std::int64_t()> dataLength;
    std::function<std::string()> storedHash;
};

// What a listed file holds at its start, read from `path` (the entry's own file, or a remote
// file's local copy): whether it is a log, its first data line and the layout its lines are
// read in (the entry's, or recognised from its first lines), as the matching of files to
// their records needs it; bytes decompressed go to the run's counts. False (errno in `error`) when it cannot
// be opened.
bool probeLogFile(ImportRun& run, const LogFileEntry& entry, const std::string& path, LogFileProbe& probe, int& error);

// What the update does with a listed file.
struct LogFilePlan {
    bool read = false;  // changed since its record was written: read it
    // Goes on from a record's position rather than from its first line. Worked out only for a
    // file whose time and first request another listed file shares, where it orders the two
    // (a compressed file is decompressed that far to know).
    bool resumes = false;
    // Not read because another listed file begins with all its lines (a copy not yet
    // truncated, a backup): only its record is written, as read to its end.
    bool copyOfAnother = false;
    // Not read, but recorded as `record` says: a copy of another listed file, or a compressed
    // file that a record of another name (or time) read to its end holds byte for byte.
    std::optional<StoredLogFile> record;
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

// The record of a file that holds no log: as read to its end, so that it is named again only
// once it changes.
StoredLogFile recordOfNotALog(const LogFileProbe& probe);

// A remote file whose listing says it is as it was when its record was written: the same date
// (a partly read file's record has a date no listing gives) and, when the listing gives a
// size (-1: none), the size up to which it was read (of a compressed file: its size on disk).
// A date the listing does not give in a form that can be read tells nothing then, and neither
// does a size it does not give.
bool remoteUnchanged(DateTime listedDate, std::int64_t listedSize, const StoredLogFile& record);

// Since when the file has stood as its record left it (read up to `position` of `size`
// bytes), in seconds since the epoch (UTC): the record's time when it is so still, nullopt
// when the file has changed since or the record does not know.
std::optional<std::int64_t> standingSince(const StoredLogFile* record, std::int64_t position, std::int64_t size);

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
// size differs from a known size (and is above 0), when its record stopped short (a last line
// left unread), or when it no longer holds what its record read (first line, fingerprint; of
// a compressed file, its bytes). A changed compressed file that a record read to its end holds
// byte for byte is only recorded under its name. Of listed files that hold the same lines, one
// the start of another (a copy not yet truncated, a backup, a log and its compressed copy),
// only the longest is read.
std::vector<LogFilePlan> planLogFiles(const std::vector<LogFileProbe>& probes, const std::vector<StoredLogFile>& records);

// The order in which the files are read: by modification time, and files of the same second
// by the time of their first request (a file whose first line is no request after those that
// have one), then files that go on from a record before new ones, then by name. Oldest first,
// so that the rule that keeps out requests older than their server's newest one keeps no
// line of a rotated file out. Returns indexes into probes.
std::vector<std::size_t> readingOrder(const std::vector<LogFileProbe>& probes, const std::vector<LogFilePlan>& plans);

}  // namespace orvasta
