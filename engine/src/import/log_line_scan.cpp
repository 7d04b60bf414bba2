/*
 * Cuts a byte range of a file into lines, reading it in chunks of 64 KiB into a buffer that drops
 * each line once it is given. next looks for CR or LF from the start of the next line and calls
 * fill when no line end is buffered. fill stops at the range end or after a short read, which
 * marks the file end.
 */
#include "import/log_line_scan.h"

#include <algorithm>

#include "import/log_reader.h"

namespace orvasta {

namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kMaxLine = LogFileReader::kMaxLineBytes;

}  // namespace

ReadBytesAt bytesOf(const LogFileReader& reader) {
    return [&reader](std::int64_t offset, std::size_t n) { return reader.readAt(offset, n); };
}

// A negative start reads from offset 0.
LogLineScan::LogLineScan(ReadBytesAt read, std::int64_t from, std::int64_t to)
    : m_read(std::move(read)), m_to(to), m_bufferStart(std::max<std::int64_t>(from, 0)) {}

bool LogLineScan::fill() {
    // Bytes before m_pos are dropped and m_bufferStart moves by as many, so it stays the file
    // offset of m_buffer[0].
    m_buffer.erase(0, m_pos);
    m_bufferStart += static_cast<std::int64_t>(m_pos);
    m_pos = 0;
    if (m_fileEnd) return false;
    std::size_t want = kChunk;
    if (m_to >= 0) {
        if (bufferEnd() >= m_to) return false;
        // A read never goes past m_to: with m_to at 10 and the buffer ending at 8, only 2 bytes
        // are asked for.
        want = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(want), m_to - bufferEnd()));
    }
    const std::string more = m_read(bufferEnd(), want);
    // A read shorter than asked means the file ended there; a read cut to the range limit is
    // full-sized, so it does not set this.
    if (more.size() < want) m_fileEnd = true;
    m_buffer += more;
    return !more.empty();
}

bool LogLineScan::next(std::string_view& line) {
    m_long.clear();
    bool tooLong = false;
    std::size_t searched = 0;  // bytes of the line, from m_pos on, that hold no line end
    // Gives the line cut to kMaxLine, or the saved first bytes of an overlong one, then moves past
    // its line end and records how it ended.
    auto give = [&](std::size_t lineEnd, std::size_t next, End how) {
        line = tooLong ? std::string_view(m_long)
                       : std::string_view(m_buffer).substr(m_pos, std::min(lineEnd - m_pos, kMaxLine));
        m_pos = next;
        m_lastEnd = how;
        return true;
    };
    while (true) {
        std::size_t at = m_buffer.find_first_of("\r\n", m_pos + searched);
        // The LF of a CR LF may be in the bytes that follow.
        if (at != std::string::npos && m_buffer[at] == '\r' && at + 1 == m_buffer.size()) {
            // fill moves the buffer, so the CR's place is kept as its distance from the line start
            // and worked out again. When nothing more comes, the CR ends the line alone.
            const std::size_t fromLine = at - m_pos;
            fill();
            at = m_pos + fromLine;
        }
        if (at != std::string::npos) {
            std::size_t next = at + 1;
            if (m_buffer[at] == '\r' && next < m_buffer.size() && m_buffer[next] == '\n') ++next;
            return give(at, next, End::LineEnd);
        }
        // Remembers how far the line has been searched, so the next find starts after bytes
        // already known to hold no line end.
        searched = m_buffer.size() - m_pos;
        // A line longer than the limit keeps its first bytes; the rest is passed over.
        if (!tooLong && searched > kMaxLine) {
            // Once past the limit, the first bytes are copied out; every later byte of the line is
            // dropped as it is read, until a line end or the end of the data.
            m_long.assign(m_buffer, m_pos, kMaxLine);
            tooLong = true;
        }
        if (tooLong) {
            m_pos = m_buffer.size();
            searched = 0;
        }
        if (!fill()) {
            // With nothing more to read, an empty remainder means no line is left; otherwise the
            // remainder is the last line, ended by the file end or by the range limit.
            if (m_pos == m_buffer.size() && !tooLong) return false;
            return give(m_buffer.size(), m_buffer.size(), m_fileEnd ? End::FileEnd : End::Limit);
        }
    }
}

}  // namespace orvasta
