/*
 * Makes and reads log fingerprints: their text form, a fingerprinter that hashes a file's start
 * and the last line before a position through a read callback, and a hash of all bytes of an open
 * descriptor. Every hash is a 16-byte libsodium generic hash written as 32 lowercase hex digits,
 * and libsodium is set up once, on first use. The fingerprinter keeps the hash of a full 64 KB
 * start, so later positions past it read only their last line.
 */
#include "import/log_fingerprint.h"

#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <vector>

#include "import/log_reader.h"

namespace orvasta {

namespace {

constexpr std::size_t kHashBytes = 16;
constexpr std::size_t kHashDigits = 2 * kHashBytes;
// Most lines end within this many bytes before a position; a longer one is read again whole.
constexpr std::size_t kShortLineWindow = 4096;

// The static's initializer runs sodium_init once per process, thread-safely; its result is not
// checked.
void initSodium() {
    static const int ready = sodium_init();
    (void)ready;
}

// High nibble first: the byte 0xA3 becomes "a3".
std::string hexOf(const unsigned char (&out)[kHashBytes]) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(kHashDigits);
    for (unsigned char b : out) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0xF];
    }
    return text;
}

std::string hashOf(std::string_view bytes) {
    initSodium();
    unsigned char out[kHashBytes];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr, 0);
    return hexOf(out);
}

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

// Only lowercase digits pass, the form hexOf writes, so text with upper-case hex is rejected.
bool isHash(std::string_view s) {
    return s.size() == kHashDigits &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// For example "70000 <32 digits> <32 digits>".
std::string LogFingerprint::text() const { return std::to_string(position) + " " + start + " " + lastLine; }

// The position is the digits before the first space, which must be used whole and must not be
// negative. The start hash lies between the first and second spaces, and everything after the
// second is the last-line hash, so an extra space makes that part fail isHash. Any malformed piece
// gives nullopt.
std::optional<LogFingerprint> LogFingerprint::parse(std::string_view text) {
    const std::size_t first = text.find(' ');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = text.find(' ', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    LogFingerprint f;
    const auto [end, error] = std::from_chars(text.data(), text.data() + first, f.position);
    if (error != std::errc() || end != text.data() + first || f.position < 0) return std::nullopt;
    f.start = std::string(text.substr(first + 1, second - first - 1));
    f.lastLine = std::string(text.substr(second + 1));
    if (!isHash(f.start) || !isHash(f.lastLine)) return std::nullopt;
    return f;
}

// Either hash failing, as when the file is shorter than the position, makes the whole fingerprint
// nullopt.
std::optional<LogFingerprint> LogFingerprinter::at(std::int64_t position) {
    if (position < 0) return std::nullopt;
    std::optional<std::string> start = startHash(position);
    if (!start) return std::nullopt;
    std::optional<std::string> last = lastLineHash(position);
    if (!last) return std::nullopt;
    return LogFingerprint{position, std::move(*start), std::move(*last)};
}

std::string LogFingerprinter::textAt(std::int64_t position) {
    const std::optional<LogFingerprint> f = at(position);
    return f ? f->text() : std::string();
}

// Below 64 KB, the first position bytes are hashed on every call. At 64 KB or beyond, the first
// 65536 bytes are hashed once and the cached hash is reused. A short read gives nullopt and caches
// nothing.
std::optional<std::string> LogFingerprinter::startHash(std::int64_t position) {
    const bool full = position >= LogFingerprint::kStartBytes;
    if (full && m_fullStart) return m_fullStart;
    const auto length = static_cast<std::size_t>(std::min(position, LogFingerprint::kStartBytes));
    const std::string bytes = m_read(0, length);
    if (bytes.size() != length) return std::nullopt;
    std::string hash = hashOf(bytes);
    if (full) m_fullStart = hash;
    return hash;
}

// Reads a 4096-byte window first and widens to 64 KB only when no line start lies in it. At
// position 10000 with a 5000-byte last line, the short window holds no earlier line end and does
// not reach byte 0, so all 10000 bytes are read again and the line is found. In the wide window,
// whatever it holds is hashed, trailing line ends included.
std::optional<std::string> LogFingerprinter::lastLineHash(std::int64_t position) {
    for (const std::size_t window : {kShortLineWindow, static_cast<std::size_t>(LogFingerprint::kStartBytes)}) {
        const auto length = static_cast<std::size_t>(std::min<std::int64_t>(position, static_cast<std::int64_t>(window)));
        const std::string bytes = m_read(position - static_cast<std::int64_t>(length), length);
        if (bytes.size() != length) return std::nullopt;
        // Back over the line end (or ends) before the position, then to the end of the line
        // before that.
        std::size_t start = bytes.size();
        while (start > 0 && isLineEnd(bytes[start - 1])) --start;
        while (start > 0 && !isLineEnd(bytes[start - 1])) --start;
        // Reaching the file's start also counts as a line start; at position 0 the empty string is
        // hashed.
        const bool lineStartFound = start > 0 || length == static_cast<std::size_t>(position);
        if (lineStartFound || window != kShortLineWindow) return hashOf(std::string_view(bytes).substr(start));
    }
    return std::nullopt;
}

// Hashes the file from offset 0 in 256 KB pread chunks, which leaves the descriptor's own offset
// untouched. An interrupted read is retried, and any other error gives an empty string.
std::string storedBytesHash(int fd) {
    initSodium();
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, kHashBytes);
    std::vector<unsigned char> chunk(256 * 1024);
    for (off_t offset = 0;;) {
        const ssize_t n = ::pread(fd, chunk.data(), chunk.size(), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return "";
        if (n == 0) break;
        crypto_generichash_update(&state, chunk.data(), static_cast<unsigned long long>(n));
        offset += n;
    }
    unsigned char out[kHashBytes];
    crypto_generichash_final(&state, out, sizeof out);
    return hexOf(out);
}

// The path is copied into the callback, which opens the file for each read; a failed open gives an
// empty string, which the fingerprinter takes as a short read.
LogFingerprinter fingerprinterOfFile(const std::string& path) {
    return LogFingerprinter([path](std::int64_t offset, std::size_t n) {
        LogFileReader file;
        return file.open(path) ? file.readAt(offset, n) : std::string();
    });
}

}  // namespace orvasta
