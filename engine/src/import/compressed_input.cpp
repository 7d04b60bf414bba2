#include "import/compressed_input.h"

#include <bzlib.h>
#include <lzma.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvasta {

namespace {

using namespace std::string_view_literals;

constexpr std::size_t kInputBytes = 128 * 1024;
// The decoder writes at most this much at a time; the window has room for its kept bytes and
// kSlackBytes more, so that the kept bytes are moved down once per kSlackBytes decompressed.
constexpr std::size_t kPieceBytes = 64 * 1024;
constexpr std::size_t kSlackBytes = 1024 * 1024;

const std::string kCutShort =
    "its compressed data stop before their end (the file was cut short, or is still being written)";

std::string damaged(std::string_view why) { return "its compressed data are damaged (" + std::string(why) + ")"; }

bool startsWith(std::string_view bytes, std::size_t at, std::string_view expected) {
    return bytes.size() >= at + expected.size() && bytes.substr(at, expected.size()) == expected;
}

struct Magic {
    Compression compression;
    std::string_view bytes;
};
// bzip2's "BZh" and its block size are text a log line could begin with: the magic of the
// first block (or of the end of an empty stream) after them is not.
constexpr Magic kMagics[] = {
    {Compression::Gzip, "\x1f\x8b\x08"sv},
    {Compression::Xz, "\xfd" "7zXZ\0"sv},
    {Compression::Zstd, "\x28\xb5\x2f\xfd"sv},
};

struct Signature {
    std::size_t at;
    std::string_view bytes;
    const char* kind;
};
constexpr Signature kSignatures[] = {
    {0, "SQLite format 3\0"sv, "an SQLite database"},
    {4, "Standard Jet DB"sv, "a Jet database"},
    {0, "PK\x03\x04"sv, "a zip archive"},
    {0, "PK\x05\x06"sv, "a zip archive"},
    {257, "ustar"sv, "a tar archive"},
    {0, "7z\xbc\xaf\x27\x1c"sv, "a 7z archive"},
    {0, "Rar!\x1a\x07"sv, "a RAR archive"},
    {0, "\x89PNG\r\n\x1a\n"sv, "a PNG image"},
    {0, "\xff\xd8\xff"sv, "a JPEG image"},
    {0, "GIF87a"sv, "a GIF image"},
    {0, "GIF89a"sv, "a GIF image"},
    {0, "%PDF-"sv, "a PDF document"},
    {0, "\x7f" "ELF"sv, "a program"},
    {0, "\x1f\x9d"sv, "data compressed with compress (.Z)"},
    {0, "\x04\x22\x4d\x18"sv, "LZ4-compressed data"},
};

}  // namespace

// A control character that no text holds (tabs, line and page ends and the escape of a
// terminal's colour codes may be part of a log line).
bool isControl(unsigned char c) {
    return (c < 0x20 && std::strchr("\t\n\r\f\v\x1b", c) == nullptr) || c == 0x7f;
}

Compression compressionOf(std::string_view firstBytes) {
    for (const Magic& m : kMagics)
        if (startsWith(firstBytes, 0, m.bytes)) return m.compression;
    if (firstBytes.size() >= 10 && startsWith(firstBytes, 0, "BZh") && firstBytes[3] >= '1' && firstBytes[3] <= '9' &&
        (startsWith(firstBytes, 4, "\x31\x41\x59\x26\x53\x59"sv) || startsWith(firstBytes, 4, "\x17\x72\x45\x38\x50\x90"sv)))
        return Compression::Bzip2;
    return Compression::None;
}

std::string_view compressionName(Compression compression) {
    switch (compression) {
    case Compression::None: return "";
    case Compression::Gzip: return "gzip";
    case Compression::Bzip2: return "bzip2";
    case Compression::Xz: return "xz";
    case Compression::Zstd: return "zstd";
    }
    return "";
}

std::string binaryKindOf(std::string_view firstBytes) {
    for (const Signature& s : kSignatures)
        if (startsWith(firstBytes, s.at, s.bytes)) return s.kind;
    if (const Compression inner = compressionOf(firstBytes); inner != Compression::None)
        return std::string(compressionName(inner)) + "-compressed data";
    const std::size_t text = firstBytes.find_first_not_of('\0');
    if (text == std::string_view::npos) return "";
    const std::string_view sample = firstBytes.substr(text, kKindSampleBytes);
    const auto controls = std::count_if(sample.begin(), sample.end(), [](char c) { return isControl(static_cast<unsigned char>(c)); });
    // Text holds none or a few; binary data hold them everywhere (random bytes one in ten).
    return static_cast<std::size_t>(controls) * 32 > sample.size() ? "binary data" : "";
}

// ---- The decoders -----------------------------------------------------------------------------

// One compressed format. decode() takes what it can of the input and writes what it can of
// the data; `last` says that no input follows what it is given.
class CompressedInput::Decoder {
public:
    enum class Step {
        Going,        // more input or more room is needed
        MemberEnded,  // a member (stream, frame) ended; more may follow in the file
        Ended,        // the data ended as they should
        Failed,       // the input cannot be decompressed: error() says why
    };
    virtual ~Decoder() = default;
    virtual Step decode(const char* in, std::size_t inLen, std::size_t& used, char* out, std::size_t outLen,
                        std::size_t& made, bool last) = 0;
    // Makes ready for the member that follows one that ended.
    virtual void nextMember() {}
    const std::string& error() const { return m_error; }

protected:
    Step fail(std::string why) {
        m_error = std::move(why);
        return Step::Failed;
    }
    std::string m_error;
};

namespace {

using Step = CompressedInput::Decoder::Step;

class GzipDecoder final : public CompressedInput::Decoder {
public:
    GzipDecoder() {
        // 16 + the largest window: gzip members only.
        if (inflateInit2(&m_z, 16 + MAX_WBITS) != Z_OK) m_error = "zlib could not start";
    }
    ~GzipDecoder() override { inflateEnd(&m_z); }
    Step decode(const char* in, std::size_t inLen, std::size_t& used, char* out, std::size_t outLen, std::size_t& made,
                bool) override {
        if (!m_error.empty()) return Step::Failed;
        m_z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
        m_z.avail_in = static_cast<uInt>(inLen);
        m_z.next_out = reinterpret_cast<Bytef*>(out);
        m_z.avail_out = static_cast<uInt>(outLen);
        const int result = inflate(&m_z, Z_NO_FLUSH);
        used = inLen - m_z.avail_in;
        made = outLen - m_z.avail_out;
        if (result == Z_STREAM_END) return Step::MemberEnded;
        if (result == Z_OK || result == Z_BUF_ERROR) return Step::Going;
        return fail(m_z.msg ? m_z.msg : "zlib error " + std::to_string(result));
    }
    void nextMember() override { inflateReset(&m_z); }

private:
    z_stream m_z{};
};

class Bzip2Decoder final : public CompressedInput::Decoder {
public:
    Bzip2Decoder() { start(); }
    ~Bzip2Decoder() override { BZ2_bzDecompressEnd(&m_b); }
    Step decode(const char* in, std::size_t inLen, std::size_t& used, char* out, std::size_t outLen, std::size_t& made,
                bool) override {
        if (!m_error.empty()) return Step::Failed;
        m_b.next_in = const_cast<char*>(in);
        m_b.avail_in = static_cast<unsigned>(inLen);
        m_b.next_out = out;
        m_b.avail_out = static_cast<unsigned>(outLen);
        const int result = BZ2_bzDecompress(&m_b);
        used = inLen - m_b.avail_in;
        made = outLen - m_b.avail_out;
        if (result == BZ_STREAM_END) return Step::MemberEnded;
        if (result == BZ_OK) return Step::Going;
        return fail(result == BZ_DATA_ERROR_MAGIC ? "not bzip2 data"
                    : result == BZ_DATA_ERROR     ? "a block fails its check"
                                                  : "libbz2 error " + std::to_string(result));
    }
    void nextMember() override {
        BZ2_bzDecompressEnd(&m_b);
        start();
    }

private:
    void start() {
        m_b = bz_stream{};
        if (BZ2_bzDecompressInit(&m_b, 0, 0) != BZ_OK) m_error = "libbz2 could not start";
    }
    bz_stream m_b{};
};

class XzDecoder final : public CompressedInput::Decoder {
public:
    XzDecoder() {
        if (lzma_stream_decoder(&m_s, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) m_error = "liblzma could not start";
    }
    ~XzDecoder() override { lzma_end(&m_s); }
    Step decode(const char* in, std::size_t inLen, std::size_t& used, char* out, std::size_t outLen, std::size_t& made,
                bool last) override {
        if (!m_error.empty()) return Step::Failed;
        m_s.next_in = reinterpret_cast<const uint8_t*>(in);
        m_s.avail_in = inLen;
        m_s.next_out = reinterpret_cast<uint8_t*>(out);
        m_s.avail_out = outLen;
        const lzma_ret result = lzma_code(&m_s, last ? LZMA_FINISH : LZMA_RUN);
        used = inLen - m_s.avail_in;
        made = outLen - m_s.avail_out;
        switch (result) {
        case LZMA_STREAM_END: return Step::Ended;
        case LZMA_OK:
        case LZMA_BUF_ERROR: return Step::Going;
        case LZMA_FORMAT_ERROR: return fail("not xz data");
        case LZMA_DATA_ERROR: return fail("bad data");
        case LZMA_OPTIONS_ERROR: return fail("options this system cannot read");
        case LZMA_MEM_ERROR: return fail("no memory");
        default: return fail("liblzma error " + std::to_string(static_cast<int>(result)));
        }
    }

private:
    lzma_stream m_s = LZMA_STREAM_INIT;
};

class ZstdDecoder final : public CompressedInput::Decoder {
public:
    ZstdDecoder() : m_d(ZSTD_createDStream()) {
        if (!m_d || ZSTD_isError(ZSTD_initDStream(m_d))) m_error = "libzstd could not start";
    }
    ~ZstdDecoder() override { ZSTD_freeDStream(m_d); }
    Step decode(const char* in, std::size_t inLen, std::size_t& used, char* out, std::size_t outLen, std::size_t& made,
                bool last) override {
        if (!m_error.empty()) return Step::Failed;
        ZSTD_inBuffer input{in, inLen, 0};
        ZSTD_outBuffer output{out, outLen, 0};
        const std::size_t result = ZSTD_decompressStream(m_d, &output, &input);
        used = input.pos;
        made = output.pos;
        if (ZSTD_isError(result)) return fail(ZSTD_getErrorName(result));
        // Every frame is read in turn; the data end where the input does, between two frames.
        if (used > 0 || made > 0) m_frameDone = result == 0;
        return last && inLen == used && made == 0 && m_frameDone ? Step::Ended : Step::Going;
    }

private:
    ZSTD_DStream* m_d;
    bool m_frameDone = false;
};

std::unique_ptr<CompressedInput::Decoder> makeDecoder(Compression compression) {
    switch (compression) {
    case Compression::Gzip: return std::make_unique<GzipDecoder>();
    case Compression::Bzip2: return std::make_unique<Bzip2Decoder>();
    case Compression::Xz: return std::make_unique<XzDecoder>();
    case Compression::Zstd: return std::make_unique<ZstdDecoder>();
    case Compression::None: break;
    }
    return nullptr;
}

}  // namespace

// ---- The input --------------------------------------------------------------------------------

CompressedInput::CompressedInput(int fd, Compression compression, std::int64_t* tally)
    : m_fd(fd), m_compression(compression), m_tally(tally) {}

CompressedInput::~CompressedInput() = default;

void CompressedInput::restart() {
    m_decoder.reset();
    m_inPos = m_inLen = 0;
    m_fileOffset = 0;
    m_fileEnded = false;
    m_windowStart = m_produced = 0;
    m_ended = false;
}

bool CompressedInput::produce() {
    if (m_ended) return false;
    // Made when first needed: an input only opened to be hashed or judged by its start costs
    // little.
    if (!m_decoder) m_decoder = makeDecoder(m_compression);
    if (m_window.empty()) {
        m_window.resize(kWindowBytes + kSlackBytes);
        m_in.resize(kInputBytes);
    }
    auto kept = static_cast<std::size_t>(m_produced - m_windowStart);
    if (m_window.size() - kept < kPieceBytes) {
        const std::size_t keep = std::min(kept, kWindowBytes);
        std::memmove(m_window.data(), m_window.data() + (kept - keep), keep);
        m_windowStart = m_produced - static_cast<std::int64_t>(keep);
        kept = keep;
    }
    char* const out = m_window.data() + kept;
    // More of the file, when what was read is used up; false at its end.
    auto readMore = [this] {
        if (m_inPos < m_inLen) return true;
        if (m_fileEnded) return false;
        ssize_t n;
        do {
            n = ::pread(m_fd, m_in.data(), m_in.size(), static_cast<off_t>(m_fileOffset));
        } while (n < 0 && errno == EINTR);
        m_inPos = 0;
        m_inLen = n > 0 ? static_cast<std::size_t>(n) : 0;
        m_fileOffset += static_cast<std::int64_t>(m_inLen);
        m_fileEnded = n <= 0;
        return n > 0;
    };
    auto end = [this](std::string damage) {
        m_ended = true;
        m_length = m_produced;
        m_damage = std::move(damage);
    };
    int stalls = 0;
    while (true) {
        const bool input = readMore();
        std::size_t used = 0, made = 0;
        const Decoder::Step step = m_decoder->decode(m_in.data() + m_inPos, m_inLen - m_inPos, used, out, kPieceBytes,
                                                     made, m_fileEnded);
        m_inPos += used;
        if (made > 0) {
            if (m_produced < static_cast<std::int64_t>(kHeadBytes) && m_head.size() < kHeadBytes) {
                // A pass again from the start finds the head kept already.
                const auto from = static_cast<std::size_t>(m_produced);
                const std::size_t upTo = std::min(kHeadBytes, from + made);
                if (upTo > m_head.size()) m_head.append(out + (m_head.size() - from), upTo - m_head.size());
            }
            m_produced += static_cast<std::int64_t>(made);
            if (m_tally) *m_tally += static_cast<std::int64_t>(made);
        }
        switch (step) {
        case Decoder::Step::Failed: end(damaged(m_decoder->error())); break;
        case Decoder::Step::Ended: end(""); break;
        case Decoder::Step::MemberEnded:
            if (readMore())
                m_decoder->nextMember();
            else
                end("");
            break;
        case Decoder::Step::Going:
            // Input it takes none of, with room to write, and nothing written: it is stuck.
            if (made == 0 && used == 0 && !input) end(kCutShort);
            if (made == 0 && used == 0 && input && ++stalls > 2) end(damaged("the decoder stopped"));
            break;
        }
        if (made > 0) return true;
        if (m_ended) return false;
    }
}

std::size_t CompressedInput::read(std::int64_t offset, char* out, std::size_t n) {
    if (offset < 0) return 0;
    std::size_t got = 0;
    while (got < n) {
        const std::int64_t at = offset + static_cast<std::int64_t>(got);
        std::size_t take = 0;
        if (at < static_cast<std::int64_t>(m_head.size())) {
            take = std::min(n - got, m_head.size() - static_cast<std::size_t>(at));
            std::memcpy(out + got, m_head.data() + at, take);
        } else if (at >= m_windowStart && at < m_produced) {
            take = std::min(n - got, static_cast<std::size_t>(m_produced - at));
            std::memcpy(out + got, m_window.data() + (at - m_windowStart), take);
        } else if (at >= m_produced) {
            if (!produce()) break;
        } else {
            restart();
        }
        got += take;
    }
    return got;
}

}  // namespace orvasta
