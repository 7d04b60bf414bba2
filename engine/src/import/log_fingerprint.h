// What a log file held before a read position, in a few bytes: kept with each LogFiles record
// so that a file is taken for the log of a record only when it still holds what was read.
//
// A fingerprint at position p is made of two hashes of the file's bytes: of its first
// min(p, 64 KB) bytes, and of the last line before p (the bytes from the start of that line
// to p, its line end included, at most 64 KB of them). Two logs that begin with the same line
// differ in the first; a log that was rewritten after its first 64 KB differs in the second.
// Only the bytes count, not how they are split into lines, so a fingerprint can be made of any
// file at any position.
//
// Stored as text: "<position> <hash of the start> <hash of the last line>", the hashes as
// 32 hexadecimal digits. A stored fingerprint whose position is not its record's position was
// left by a writer that moved the position without renewing it, and tells nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvasta {

struct LogFingerprint {
    std::int64_t position = 0;
    std::string start;     // hash of the first min(position, kStartBytes) bytes
    std::string lastLine;  // hash of the last line before position

    static constexpr std::int64_t kStartBytes = 64 * 1024;

    std::string text() const;
    // nullopt for a text that is no fingerprint.
    static std::optional<LogFingerprint> parse(std::string_view text);
    bool operator==(const LogFingerprint&) const = default;
};

// Reads up to n bytes at an offset; fewer at the end of the file.
using ReadBytesAt = std::function<std::string(std::int64_t offset, std::size_t n)>;

// Fingerprints of one file. The hash of the whole first 64 KB is made once and kept, so
// fingerprints at many positions past it cost a read of their last line each.
class LogFingerprinter {
public:
    explicit LogFingerprinter(ReadBytesAt read) : m_read(std::move(read)) {}

    // The fingerprint at a position; nullopt when the file does not reach it.
    std::optional<LogFingerprint> at(std::int64_t position);
    // Its stored form; empty when the file does not reach the position.
    std::string textAt(std::int64_t position);
    // Whether the file reaches the position (holds the byte before it).
    bool reaches(std::int64_t position) { return position <= 0 || m_read(position - 1, 1).size() == 1; }

private:
    std::optional<std::string> startHash(std::int64_t position);
    std::optional<std::string> lastLineHash(std::int64_t position);

    ReadBytesAt m_read;
    std::optional<std::string> m_fullStart;  // of the first kStartBytes, once read
};

// Fingerprints of the file at a path, opened for each one (no descriptor is held between).
LogFingerprinter fingerprinterOfFile(const std::string& path);

// The hash of every byte of the open file as it lies on disk, in the form of a fingerprint's
// hashes; empty when it cannot be read. A compressed file that was renamed, and not changed,
// keeps it.
std::string storedBytesHash(int fd);

}  // namespace orvasta
