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
//
// Compressed files. A file whose first bytes are those of gzip, bzip2, xz or zstd data is read
// as the data it holds (import/compressed_input.h), and every position is then an offset in
// those data; size() stays the size on disk. Reading goes forward: a position behind the
// bytes just read costs a decompression from the start, so nothing here reads back further
// than a line. Data that end early (the file was cut short, or is still being written, or
// holds damaged bytes) end where they can be read: their unended last piece is held as an
// unended last line is, even when it is empty, since their writer may not have finished; once
// no longer held it is passed over (it is no line), and the reader stands at the data's end.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/compressed_input.h"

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
    // The bytes a compressed file gives are also added to *decompressedTally when one is given
    // (it must outlive the open file).
    bool open(const std::string& path, std::int64_t* decompressedTally = nullptr);
    void close();
    bool isOpen() const { return m_fd >= 0; }

    // The file's size on disk now (it may grow while it is read); -1 when closed.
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
    // The number of lines that end before the offset (the header counted as one).
    std::int64_t linesBefore(std::int64_t offset);

    // The bytes of the line that readLine gave last as the file holds them, when they were
    // not valid UTF-8 (and so were converted); empty when the line came as it stands.
    const std::string& unconvertedLine() const { return m_unconverted; }

    // The bytes from the line end before the offset (or from `from`, or from kMaxLineBytes
    // before the offset, whichever is latest) up to the offset: the part of a line that stands
    // before it.
    std::string partBefore(std::int64_t offset, std::int64_t from);

    // ---- What the file holds ----

    Compression compression() const { return m_compressed ? m_compressed->compression() : Compression::None; }
    // What the file seems to be when it holds no text (binaryKindOf of its data, with its
    // compression): "a tar archive, compressed with gzip"; empty for text.
    std::string notALog() const;
    // Of a compressed file whose data end early: why (compressed_input.h); empty otherwise.
    std::string damage() const;
    // Of a compressed file: where its data end, once reading reached that end (data that end
    // early: once no longer held there, since their writer may not have finished).
    std::optional<std::int64_t> compressedDataEnd() const;
    // Where its data end (of a compressed file: decompressed to that end, once).
    std::int64_t dataLength();
    // Of a compressed file: the hash of its bytes on disk (storedBytesHash); empty otherwise.
    std::string storedHash() const;
    // How far through the file on disk reading is, at the position: the position itself, or
    // the compressed bytes taken in so far.
    std::int64_t progressAt(std::int64_t position) const;

private:
    bool fill();  // reads more after the buffered bytes; false at the end of the file
    // Up to n bytes at the offset (fewer at the end), from the file or its decompressed data.
    std::size_t readSome(std::int64_t offset, char* out, std::size_t n) const;
    // Where readRawLine finds no more bytes before a line begins: data that end early are
    // held there.
    bool noMoreLines();
    bool endsEarly() const;
    // Counts the line ends of the n bytes at m_countedTo, and moves m_countedTo past them.
    void countLineEnds(const char* bytes, std::size_t n);
    // Counting begins again at the data start.
    void startCounting();
    // Of a compressed file: counts the line ends of the buffered bytes that are about to be
    // dropped, so that numbering a line never decompresses the file again.
    void countDroppedBytes();
    // The first line end at or after the offset: the byte (CR or LF), or 0 when the file has
    // none from there on.
    char firstLineEnd(std::int64_t offset) const;
    // Reads the raw bytes of the next line, without its line end.
    bool readRawLine(std::string& line);

    int m_fd = -1;
    std::unique_ptr<CompressedInput> m_compressed;  // reads m_fd's data when it is compressed
    std::string m_unconverted;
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

// The bytes as UTF-8 (valid sequences kept, other bytes read as Windows-1252), in place. When
// that changes them, the bytes as they were go to *unconverted (when given).
void makeValidUtf8(std::string& bytes, std::string* unconverted = nullptr);

}  // namespace orvasta
