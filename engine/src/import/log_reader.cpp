/*
 * Reads a log file line by line through a growable buffer that holds the bytes from m_bufferStart
 * on. fill() refills it with pread, or from a CompressedInput when the first bytes mark compressed
 * data. readRawLine splits lines at CR, LF or CR LF, cuts overlong lines, and remembers a trailing
 * CR so that an LF written later is skipped; readLine then makes each line valid UTF-8. readStart
 * finds the header, the data start and the mode, and resets line counting. Line numbers come from
 * counting line ends from the data start; for compressed files fill() counts bytes before it drops
 * them, so numbering never decompresses again.
 */
#include "import/log_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "import/log_fingerprint.h"
#include "text_helpers.h"

namespace orvasta {

namespace {

// The starting buffer size; fill() doubles the buffer whenever it has no free room left.
constexpr std::size_t kBufferSize = 64 * 1024;
constexpr std::string_view kFormatHeader = "format=%Ses->";
constexpr std::string_view kParameterHeader = "#!PARAMETER";

// substr clamps to the size of s, so a string shorter than the prefix simply compares unequal.
bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

void makeValidUtf8(std::string& bytes, std::string* unconverted) {
    // Most log lines are ASCII; only a line with a byte above 0x7F needs the full check.
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) {
            std::string utf8 = sestral::toValidUtf8(bytes);
            // readLine clears *unconverted before each call, so it is left empty when the
            // conversion changed nothing.
            if (unconverted && utf8 != bytes) *unconverted = std::move(bytes);
            bytes = std::move(utf8);
            return;
        }
}

LogFileReader::~LogFileReader() {
    close();
}

bool LogFileReader::open(const std::string& path, std::int64_t* decompressedTally) {
    // Closing first drops any descriptor and decompressor left from a previous file.
    close();
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    struct stat st{};
    // A directory can be opened read-only but holds no lines, so it is refused here.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    char magic[kCompressionMagicBytes];
    // m_fd must be set and m_compressed still empty here, so readSome reads the raw bytes on disk;
    // a file shorter than the magic gives a shorter view.
    const Compression compression = compressionOf(std::string_view(magic, readSome(0, magic, sizeof magic)));
    if (compression != Compression::None)
        m_compressed = std::make_unique<CompressedInput>(fd, compression, decompressedTally);
    m_unconverted.clear();
    m_buffer.resize(kBufferSize);
    m_bufferLen = m_bufferPos = 0;
    m_bufferStart = 0;
    m_lfMode = false;
    m_heldUnended = m_afterSeek = m_lfMayFollowCr = false;
    // -1 means no line has been given yet, so lastLineNumber returns 0.
    m_lastLineStart = -1;
    m_dataStart = m_headerLines = 0;
    m_countedTo = m_countedLines = 0;
    return true;
}

void LogFileReader::close() {
    m_compressed.reset();
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_bufferLen = m_bufferPos = 0;
    m_bufferStart = 0;
}

std::int64_t LogFileReader::size() const {
    if (m_fd < 0) return -1;
    struct stat st{};
    // fstat is called on each call, so a growing file reports its current size.
    if (::fstat(m_fd, &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

std::int64_t LogFileReader::modifiedSeconds() const {
    if (m_fd < 0) return -1;
    struct stat st{};
    if (::fstat(m_fd, &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_mtime);
}

void LogFileReader::seek(std::int64_t offset) {
    offset = std::max<std::int64_t>(offset, 0);
    m_afterSeek = true;
    // Inside the buffer the bytes already read are kept.
    if (offset >= m_bufferStart && offset <= m_bufferStart + static_cast<std::int64_t>(m_bufferLen)) {
        m_bufferPos = static_cast<std::size_t>(offset - m_bufferStart);
        return;
    }
    m_bufferStart = offset;
    m_bufferLen = m_bufferPos = 0;
}

bool LogFileReader::fill() {
    if (m_fd < 0) return false;
    // Keep nothing before the read position: drop the consumed bytes.
    if (m_bufferPos > 0) {
        // This must come before the memmove, because it reads the bytes about to be dropped.
        if (m_compressed) countDroppedBytes();
        std::memmove(m_buffer.data(), m_buffer.data() + m_bufferPos, m_bufferLen - m_bufferPos);
        m_bufferStart += static_cast<std::int64_t>(m_bufferPos);
        m_bufferLen -= m_bufferPos;
        m_bufferPos = 0;
    }
    if (m_bufferLen == m_buffer.size()) m_buffer.resize(m_buffer.size() * 2);
    // The read starts right after the buffered bytes, at m_bufferStart + m_bufferLen.
    const std::size_t n = readSome(m_bufferStart + static_cast<std::int64_t>(m_bufferLen), m_buffer.data() + m_bufferLen,
                                   m_buffer.size() - m_bufferLen);
    if (n == 0) return false;
    m_bufferLen += n;
    return true;
}

char LogFileReader::firstLineEnd(std::int64_t offset) const {
    constexpr std::size_t kChunk = 64 * 1024;
    while (true) {
        const std::string chunk = readAt(offset, kChunk);
        const std::size_t at = chunk.find_first_of("\r\n");
        if (at != std::string::npos) return chunk[at];
        // A chunk shorter than asked means the end of the file was reached without a line end.
        if (chunk.size() < kChunk) return 0;
        offset += static_cast<std::int64_t>(chunk.size());
    }
}

std::size_t LogFileReader::readSome(std::int64_t offset, char* out, std::size_t n) const {
    if (m_compressed) return m_compressed->read(offset, out, n);
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = ::pread(m_fd, out + got, n - got, static_cast<off_t>(offset + static_cast<std::int64_t>(got)));
        // EINTR is retried; any other error is treated like the end of the file.
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    return got;
}

std::string LogFileReader::readAt(std::int64_t offset, std::size_t n) const {
    if (m_fd < 0 || offset < 0) return {};
    std::string out(n, '\0');
    out.resize(readSome(offset, out.data(), n));
    return out;
}

std::string LogFileReader::partBefore(std::int64_t offset, std::int64_t from) {
    // With offset 2,000,000 and from 0, the limit is 2,000,000 - 1,048,576 = 951,424; if no line
    // end lies after it, the part starts there.
    const std::int64_t limit = std::max(from, offset - static_cast<std::int64_t>(kMaxLineBytes));
    std::int64_t start = offset;
    while (start > limit) {
        const std::int64_t chunk = std::min<std::int64_t>(start - limit, 65536);
        const std::string bytes = readAt(start - chunk, static_cast<std::size_t>(chunk));
        const std::size_t end = bytes.find_last_of("\r\n");
        if (end != std::string::npos) {
            start = start - chunk + static_cast<std::int64_t>(end) + 1;
            break;
        }
        start -= chunk;
    }
    return readAt(start, static_cast<std::size_t>(offset - start));
}

bool LogFileReader::endsEarly() const { return m_compressed && !m_compressed->damage().empty(); }

bool LogFileReader::noMoreLines() {
    // This always reports no line. It marks a held line only when holding and the compressed data
    // ended early, even though no piece was read.
    m_heldUnended = m_holdUnended && endsEarly();
    return false;
}

bool LogFileReader::readRawLine(std::string& line) {
    line.clear();
    m_heldUnended = false;
    // After a seek, a CR just before the position means an LF found here still belongs to the line
    // end before it.
    if (m_afterSeek) m_lfMayFollowCr = position() > 0 && readAt(position() - 1, 1) == "\r";
    m_afterSeek = false;
    if (m_bufferPos >= m_bufferLen && !fill()) return noMoreLines();
    // The LF of a CR LF pair that was cut after its CR belongs to the line end before it.
    if (m_lfMayFollowCr && m_buffer[m_bufferPos] == '\n') {
        ++m_bufferPos;
        if (m_bufferPos >= m_bufferLen && !fill()) {
            m_lfMayFollowCr = false;
            return noMoreLines();
        }
    }
    m_lfMayFollowCr = false;
    const std::int64_t lineStart = position();
    // Saved so that the line number can be restored when this line is not given.
    const std::int64_t lineBefore = m_lastLineStart;
    m_lastLineStart = lineStart;
    while (true) {
        const char* begin = m_buffer.data() + m_bufferPos;
        const char* end = m_buffer.data() + m_bufferLen;
        const char* hit = std::find_if(begin, end, [](char c) { return c == '\r' || c == '\n'; });
        // Bytes past the limit are skipped up to the line end: a damaged file (a block of
        // zeros after a crash, a binary file) must not be held in memory as one line.
        const std::size_t room = kMaxLineBytes - std::min(line.size(), kMaxLineBytes);
        line.append(begin, std::min(static_cast<std::size_t>(hit - begin), room));
        m_bufferPos += static_cast<std::size_t>(hit - begin);
        if (hit != end) {
            const char ch = *hit;
            ++m_bufferPos;
            if (ch == '\r') {
                // The byte after a CR is peeked, filling the buffer if needed; a CR at the very
                // end leaves that question to the next read.
                if (m_bufferPos < m_bufferLen || fill()) {
                    if (m_buffer[m_bufferPos] == '\n') ++m_bufferPos;
                } else {
                    m_lfMayFollowCr = true;  // the end of the file for now
                }
            }
            return true;
        }
        if (!fill()) {
            const bool early = endsEarly();
            if (!m_holdUnended && !early) return true;  // the end of the file ends the last line
            // The line is not given, so the last line number goes back to the line before it.
            m_lastLineStart = lineBefore;
            line.clear();
            // What data that end early hold after their last line end is passed over.
            if (!m_holdUnended) return false;
            // Left where it starts, for a read that finds it ended.
            seek(lineStart);
            // The next read begins with the held piece itself, so it must neither test the byte
            // before it nor skip an LF.
            m_afterSeek = false;
            m_lfMayFollowCr = false;
            m_heldUnended = true;
            return false;
        }
    }
}

bool LogFileReader::readLine(std::string& line) {
    if (!readRawLine(line)) return false;
    // Cleared first, so it describes only the line just read.
    m_unconverted.clear();
    makeValidUtf8(line, &m_unconverted);
    return true;
}

LogFileStart LogFileReader::readStart() {
    LogFileStart start;
    if (m_fd < 0) return start;
    seek(0);
    std::string first;
    // The header test runs on raw bytes; without a header, dataStart stays 0 and this line is read
    // again below.
    if (readRawLine(first) &&
        (startsWith(first, kFormatHeader) || startsWith(first, kParameterHeader))) {
        start.header = true;
        start.dataStart = position();
    }

    // In a header-only file no line end follows the data start, so firstLineEnd gives 0 and the
    // mode is false.
    start.lfMode = firstLineEnd(start.dataStart) == '\n';
    m_lfMode = start.lfMode;
    m_dataStart = start.dataStart;
    m_headerLines = start.header ? 1 : 0;
    m_countedTo = m_countedLines = 0;
    // Counting starts at once, so each fill() counts the bytes it drops from the data start on.
    if (m_compressed) startCounting();

    seek(start.dataStart);
    start.hasLine = readLine(start.firstLine);
    return start;
}

void LogFileReader::startCounting() {
    m_countedTo = m_dataStart;
    m_countedLines = m_headerLines;
    // A header's CR whose LF came later leaves that LF before the data start.
    m_countedAfterCr = m_dataStart > 0 && readAt(m_dataStart - 1, 1) == "\r";
}

void LogFileReader::countLineEnds(const char* bytes, std::size_t n) {
    // In locals: the bytes could alias the members, which would be stored back at every byte.
    std::int64_t lines = m_countedLines;
    bool afterCr = m_countedAfterCr;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = bytes[i];
        // A CR always ends a line, and an LF does so only when no CR precedes it: "a\r\nb\n"
        // counts 2, and "\r\r" also counts 2.
        if (c == '\r' || (c == '\n' && !afterCr)) ++lines;
        afterCr = c == '\r';
    }
    m_countedLines = lines;
    m_countedAfterCr = afterCr;
    m_countedTo += static_cast<std::int64_t>(n);
}

void LogFileReader::countDroppedBytes() {
    // Up to the start of the line being read: lines are numbered by where they start.
    const std::int64_t upTo = std::min(m_bufferStart + static_cast<std::int64_t>(m_bufferPos), m_lastLineStart);
    // Nothing is counted before counting has begun at the data start, or when the counted point
    // already fell out of the buffer after a seek, or when there is nothing new to count.
    if (m_countedTo < m_dataStart || m_countedTo < m_bufferStart || m_countedTo >= upTo) return;
    countLineEnds(m_buffer.data() + (m_countedTo - m_bufferStart), static_cast<std::size_t>(upTo - m_countedTo));
}

std::int64_t LogFileReader::linesBefore(std::int64_t offset) {
    if (m_fd < 0) return 0;
    if (offset <= m_dataStart) return offset > 0 ? m_headerLines : 0;
    // Counting restarts only for an offset behind the counted point, so rising offsets read each
    // byte once.
    if (m_countedTo < m_dataStart || offset < m_countedTo) startCounting();
    std::vector<char> chunk(kBufferSize);
    while (m_countedTo < offset) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(chunk.size()), offset - m_countedTo));
        const std::size_t n = readSome(m_countedTo, chunk.data(), want);
        // At the end of the file the count covers only the bytes that exist.
        if (n == 0) break;
        countLineEnds(chunk.data(), n);
    }
    return m_countedLines;
}

std::int64_t LogFileReader::lastLineNumber() {
    if (m_fd < 0 || m_lastLineStart < 0) return 0;
    if (m_lastLineStart < m_dataStart) return 1;  // the header
    return linesBefore(m_lastLineStart) + 1;
}

std::string LogFileReader::notALog() const {
    std::string kind = binaryKindOf(readAt(0, kKindSampleBytes));
    // The compression is named only when a binary kind was found.
    if (!kind.empty() && m_compressed) kind += ", compressed with " + std::string(compressionName(compression()));
    return kind;
}

std::string LogFileReader::damage() const { return m_compressed ? m_compressed->damage() : std::string(); }

std::optional<std::int64_t> LogFileReader::compressedDataEnd() const {
    if (!m_compressed || (m_heldUnended && endsEarly())) return std::nullopt;
    return m_compressed->length();
}

std::int64_t LogFileReader::dataLength() {
    if (!m_compressed) return size();
    char byte;
    // Asking for one byte near the largest offset drives the decompressor to the end, so the
    // length becomes known; if it still is not known, 0 is returned.
    if (!m_compressed->length()) m_compressed->read(std::numeric_limits<std::int64_t>::max() - 1, &byte, 1);
    return m_compressed->length().value_or(0);
}

std::string LogFileReader::storedHash() const { return m_compressed ? storedBytesHash(m_fd) : std::string(); }

std::int64_t LogFileReader::progressAt(std::int64_t position) const {
    return m_compressed ? m_compressed->compressedRead() : position;
}

}  // namespace orvasta
