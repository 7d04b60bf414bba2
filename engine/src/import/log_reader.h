// Reading a web-server log file line by line, as the update reads it.
//
// Line ends. A line ends at CR LF, at CR or at LF, whatever ends the lines before it (one
// tool may have begun a log and another appended to it, or files were joined). A line read
// right after a CR that the file ended with (for the moment, or at a seek) skips an LF found
// first: it is the rest of that CR LF, written later.
// The file's mode (lfMode) says only whether its first line end after the data start is an
// LF: the acceptance of older requests depends on it, not the reading.
// The text after the last line end is a line of its own when it is not empty, unless the
// reader holds such a line (setHoldUnendedLine): a line being written is then left for a
// later read. Reading at the end of the file gives no line.
//
// Header lines. A first line beginning with "format=%Ses->" or "#!PARAMETER" is a header:
// the data begin right after its line end (CR LF, CR or LF).
//
// Lines come back as UTF-8: bytes that are not valid UTF-8 are read as Windows-1252.
// A line longer than kMaxLineBytes comes back cut to that many bytes; the reader still moves
// past its whole length to its line end.
// Positions are byte offsets from the start of the file (0 = the first byte), 64-bit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvasta {

// The start of a log file as readStart finds it.
struct LogFileStart {
    bool hasLine = false;      // false for a file without data, or whose one line is held
    std::string firstLine;     // the first data line, cut at its line end
    std::int64_t dataStart = 0;  // offset of the first data line
    bool header = false;       // a header line came before the data
    bool lfMode = false;
};

class LogFileReader {
public:
    // Far beyond any field the parser reads (separators stop counting at 32767).
    static constexpr std::size_t kMaxLineBytes = 1024 * 1024;

    LogFileReader() = default;
    ~LogFileReader();
    LogFileReader(const LogFileReader&) = delete;
    LogFileReader& operator=(const LogFileReader&) = delete;

    // Opens the file for reading; false when it cannot be opened (the reader is then closed).
    bool open(const std::string& path);
    void close();
    bool isOpen() const { return m_fd >= 0; }

    // The file's size now (it may grow while it is read); -1 when closed.
    std::int64_t size() const;
    // Offset of the next byte to read: after a line, the offset right after its line end.
    std::int64_t position() const { return m_bufferStart + static_cast<std::int64_t>(m_bufferPos); }
    // Continues reading at the offset (clipped at 0); an offset past the end reads nothing.
    void seek(std::int64_t offset);

    // Finds the header, the mode and the first data line, and leaves the reader right after
    // that line (at its start when it is held).
    LogFileStart readStart();

    // The next line; false at the end of the file, and before a last line without its line
    // end while such a line is held.
    bool readLine(std::string& line);

    // With hold set, a last line without its line end is not given: readLine returns false
    // and the reader stays at its start, with heldUnendedLine() true, so that its writer can
    // finish it. Off by default (the end of the file ends the last line).
    void setHoldUnendedLine(bool hold) { m_holdUnended = hold; }
    // Whether the last readLine (or readStart) stopped before a held line.
    bool heldUnendedLine() const { return m_heldUnended; }

    // Up to n bytes at an offset, without moving the reader; fewer at the end of the file.
    std::string readAt(std::int64_t offset, std::size_t n) const;
    // The file's modification time now (seconds since the epoch); -1 when closed.
    std::int64_t modifiedSeconds() const;

    bool lfMode() const { return m_lfMode; }

    // The 1-based number of the line that readLine (or readStart) gave last (a CR LF ends one
    // line). Counting after a seek reads the part of the file before it once.
    std::int64_t lastLineNumber();

private:
    bool fill();  // reads more after the buffered bytes; false at the end of the file
    // The first line end at or after the offset: the byte (CR or LF), or 0 when the file has
    // none from there on.
    char firstLineEnd(std::int64_t offset) const;
    // Reads the raw bytes of the next line, without its line end.
    bool readRawLine(std::string& line);

    int m_fd = -1;
    std::vector<char> m_buffer;
    std::size_t m_bufferLen = 0;
    std::size_t m_bufferPos = 0;
    std::int64_t m_bufferStart = 0;  // file offset of m_buffer[0]
    bool m_lfMode = false;
    bool m_holdUnended = false;
    bool m_heldUnended = false;
    // A line that ended at a CR with nothing after it yet may see the LF of its line end come
    // later: the next line then skips it. A seek finds out afresh.
    bool m_lfMayFollowCr = false;
    bool m_afterSeek = false;

    std::int64_t m_lastLineStart = -1;
    // Data lines are counted from the data start on; a header counts as one line.
    std::int64_t m_dataStart = 0;
    std::int64_t m_headerLines = 0;
    // Line ends counted so far from the start of the file up to m_countedTo, and whether the
    // byte before m_countedTo is a CR (an LF right after it ends no line of its own).
    std::int64_t m_countedTo = 0;
    std::int64_t m_countedLines = 0;
    bool m_countedAfterCr = false;
};

// The bytes as UTF-8 (valid sequences kept, other bytes read as Windows-1252), in place.
void makeValidUtf8(std::string& bytes);

}  // namespace orvasta
