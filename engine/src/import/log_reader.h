// Reading a web-server log file line by line, as the update reads it.
//
// Line ends. A file is read in one of two modes, decided afresh for each file from the
// first 10,000 bytes of its data (after a header line):
//   - LF mode, when those bytes hold an LF that is not preceded by CR: a line ends at CR or
//     at LF, each on its own, so a CR LF pair ends a line and then gives an empty one;
//   - otherwise a line ends at CR, and an LF right after that CR belongs to the line end;
//     an LF elsewhere is part of the line.
// In both modes the text after the last line end is a line of its own when it is not empty,
// and reading at the end of the file gives no line.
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

struct ImportRun;

// The start of a log file as readStart finds it.
struct LogFileStart {
    bool hasLine = false;      // false for a file without data
    std::string firstLine;     // the first data line, cut at its line end
    std::int64_t dataStart = 0;  // offset of the first data line
    bool header = false;       // a header line came before the data
    bool lfMode = false;
};

class LogFileReader {
public:
    static constexpr std::size_t kModeBlockSize = 10000;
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
    // that line. The mode holds for every later readLine until the next readStart.
    LogFileStart readStart();

    // The next line in the file's mode; false at the end of the file.
    bool readLine(std::string& line);

    bool lfMode() const { return m_lfMode; }
    void setLfMode(bool lf) { m_lfMode = lf; }

    // The 1-based number of the line that readLine (or readStart) gave last: a header is line
    // 1 whatever its line end, the data lines are counted in the file's mode. Counting after a
    // seek reads the part of the file before it once.
    std::int64_t lastLineNumber();

private:
    bool fill();  // reads more after the buffered bytes; false at the end of the file
    // Reads up to n bytes at an offset without moving the reader.
    std::string peekBytes(std::int64_t offset, std::size_t n) const;
    enum class LineEnds {
        Cr,      // CR ends a line, an LF right after it belongs to the line end
        CrOrLf,  // CR or LF ends a line, each on its own (LF mode)
        Any,     // CR LF, CR or LF ends a line (header lines)
    };
    // Reads the raw bytes of the next line, without its line end.
    bool readRawLine(std::string& line, LineEnds ends);

    int m_fd = -1;
    std::vector<char> m_buffer;
    std::size_t m_bufferLen = 0;
    std::size_t m_bufferPos = 0;
    std::int64_t m_bufferStart = 0;  // file offset of m_buffer[0]
    bool m_lfMode = false;

    std::int64_t m_lastLineStart = -1;
    // Data lines are counted from the data start on; a header counts as one line whatever
    // its line end.
    std::int64_t m_dataStart = 0;
    std::int64_t m_headerLines = 0;
    // Line ends counted so far from the start of the file up to m_countedTo.
    std::int64_t m_countedTo = 0;
    std::int64_t m_countedLines = 0;
    bool m_countedInLfMode = false;
};

// Layout recognition on the first data line of a file: a run whose LogFormat is 3 stays 3;
// otherwise a line with a TAB is layout 2, one ending in "," or ", " layout 3, any other
// layout 1. The result is written into the run's LogFormat and returned.
std::int16_t RecognizeLogFormat(ImportRun& run, std::string_view firstLine);
std::int16_t recognizeLogFormat(std::int16_t current, std::string_view firstLine);

// The bytes as UTF-8 (valid sequences kept, other bytes read as Windows-1252), in place.
void makeValidUtf8(std::string& bytes);

}  // namespace orvasta
