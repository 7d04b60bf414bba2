// The lines of a log file between two offsets, read through a function that reads bytes at an
// offset, so that a file can be looked over without moving the reader that reads it for the
// update (import/log_reader.h). Lines end as the reader ends them: at CR LF, at CR or at LF.
// Lines come back as their bytes, not made UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "import/log_fingerprint.h"

namespace orvasta {

class LogFileReader;

// What the reader's file holds at an offset, without moving the reader (LogFileReader::readAt);
// the reader must outlive the function.
ReadBytesAt bytesOf(const LogFileReader& reader);

class LogLineScan {
public:
    // How the last line given ended.
    enum class End {
        LineEnd,  // at its line end
        Limit,    // at the end of the part scanned, before a line end
        FileEnd,  // at the end of the file, without a line end
    };

    // The lines that start at or after `from` and before `to` (-1: up to the end of the file);
    // the part scanned ends at `to`.
    LogLineScan(ReadBytesAt read, std::int64_t from, std::int64_t to = -1);

    // The next line without its line end; a view valid until the next call, cut to
    // LogFileReader::kMaxLineBytes bytes (the scan still moves past all of it). False when no
    // line is left.
    bool next(std::string_view& line);
    End lastEnd() const { return m_lastEnd; }

private:
    // Reads more after the buffered bytes, dropping those before m_pos; false when nothing more
    // can be read.
    bool fill();
    std::int64_t bufferEnd() const { return m_bufferStart + static_cast<std::int64_t>(m_buffer.size()); }

    ReadBytesAt m_read;
    std::int64_t m_to;
    std::string m_buffer;
    std::int64_t m_bufferStart;  // file offset of m_buffer[0]
    std::size_t m_pos = 0;       // start of the next line in m_buffer
    bool m_fileEnd = false;      // m_buffer reaches the end of the file
    std::string m_long;          // the first bytes of a line too long for the buffer
    End m_lastEnd = End::LineEnd;
};

}  // namespace orvasta
