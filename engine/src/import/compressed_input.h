// The data of a compressed log file, decompressed as they are read: gzip (every member of a
// file of several), bzip2 (streams one after another), xz and zstd (every frame), through the
// system's libraries. Nothing is written anywhere: the data are read forward only, and memory
// stays the same whatever the file's size.
//
// Positions are offsets in the decompressed data. Reading at or after the position reached
// goes on decompressing (skipping what lies between); the first kHeadBytes of the data and
// the last kWindowBytes before the position reached are kept, so that what the line reader
// and the fingerprints read just behind it costs nothing. A position behind those is reached
// by decompressing again from the start of the file; the tally given counts every byte the
// decoder gave, those of such passes included.
//
// Data that end before the compressed stream does (the file was cut short, or its writer has
// not finished it) or that cannot be decompressed beyond some point (damaged bytes) end where
// the decoder stopped: damage() says why, and the data before that point read as any others.
//
// Also here: telling a file's kind by its first bytes, never by its name: which compression
// (compressionOf) and, of the data, whether they are text at all (binaryKindOf).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvasta {

enum class Compression { None, Gzip, Bzip2, Xz, Zstd };

// How data that begin with these bytes are compressed (at least kCompressionMagicBytes of them
// are needed to tell all four apart; fewer tell what they can).
inline constexpr std::size_t kCompressionMagicBytes = 10;
Compression compressionOf(std::string_view firstBytes);
// "gzip", "bzip2", "xz", "zstd"; empty for None.
std::string_view compressionName(Compression compression);

// What data that begin with these bytes seem to be when they are no text: "a tar archive",
// "an SQLite database", "a PNG image", "gzip-compressed data", ..., or "binary data" for bytes
// that hold more control characters than any text; empty for text. A start that is all NUL
// bytes (a log damaged by a crash) counts as text: what follows may still be lines.
// kKindSampleBytes of the start suffice.
inline constexpr std::size_t kKindSampleBytes = 4096;
std::string binaryKindOf(std::string_view firstBytes);

// A control character that no text holds: tabs, line and page ends and the escape of a
// terminal's colour codes may be part of a log line, DEL is not.
bool isControl(unsigned char c);

class CompressedInput {
public:
    static constexpr std::size_t kHeadBytes = 64 * 1024;
    static constexpr std::size_t kWindowBytes = 256 * 1024;

    // Reads the file open at `fd`, compressed as `compression` (not None). The descriptor is
    // borrowed: it must stay open while this object lives. Each byte decompressed is also
    // added to *tally when one is given (it must outlive this object).
    CompressedInput(int fd, Compression compression, std::int64_t* tally = nullptr);
    ~CompressedInput();
    CompressedInput(const CompressedInput&) = delete;
    CompressedInput& operator=(const CompressedInput&) = delete;

    // Up to n bytes of the data at the offset into out; fewer (0 included) where the data end.
    std::size_t read(std::int64_t offset, char* out, std::size_t n);

    // Where the data end, once the decoder has reached that end (cleanly or not); nullopt
    // before.
    std::optional<std::int64_t> length() const { return m_length; }
    // Why the data end before the compressed stream does ("" while they do not, or not yet).
    const std::string& damage() const { return m_damage; }
    // Bytes of the file the decoder has taken in since it last began at the start: how far
    // through the file it is.
    std::int64_t compressedRead() const { return m_fileOffset - static_cast<std::int64_t>(m_inLen - m_inPos); }
    Compression compression() const { return m_compression; }

    class Decoder;

private:
    // Decompresses the next piece of the data onto the window; false once the data ended.
    bool produce();
    void restart();

    int m_fd;
    Compression m_compression;
    std::int64_t* m_tally;
    std::unique_ptr<Decoder> m_decoder;

    std::vector<char> m_in;  // compressed bytes read from the file
    std::size_t m_inPos = 0, m_inLen = 0;
    std::int64_t m_fileOffset = 0;  // of the next byte to read from the file
    bool m_fileEnded = false;

    std::string m_head;          // the first kHeadBytes of the data
    std::vector<char> m_window;  // the data from m_windowStart up to m_produced
    std::int64_t m_windowStart = 0;
    std::int64_t m_produced = 0;  // data decompressed in this pass
    bool m_ended = false;  // in this pass
    std::optional<std::int64_t> m_length;
    std::string m_damage;
};

}  // namespace orvasta
