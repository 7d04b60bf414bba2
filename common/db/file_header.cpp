/*
 * Reads the first 100 bytes of a file with plain POSIX calls and checks them for the SQLite magic
 * and application id. readHeader classifies the outcome, headerMark decodes the bytes, and
 * holdsMarkedHeader combines the two.
 */
#include "db/file_header.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sestral::db {

HeaderRead readHeader(const std::string& path, unsigned char (&header)[kHeaderSize]) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno == ENOENT ? HeaderRead::Missing : HeaderRead::Failed;
    std::size_t got = 0;
    HeaderRead result = HeaderRead::Ok;
    // Loops because read may return fewer bytes than asked; a zero return means end of file.
    while (got < kHeaderSize) {
        const ssize_t n = ::read(fd, header + got, kHeaderSize - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) result = HeaderRead::Failed;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // A clean end before 100 bytes gives Empty for a zero-length file and Short otherwise.
    if (result == HeaderRead::Ok && got < kHeaderSize) result = got == 0 ? HeaderRead::Empty : HeaderRead::Short;
    return result;
}

std::optional<std::int32_t> headerMark(const unsigned char (&header)[kHeaderSize]) {
    constexpr char kSqliteMagic[] = "SQLite format 3";  // with its NUL: 16 bytes
    constexpr std::size_t kApplicationIdOffset = 68;
    if (std::memcmp(header, kSqliteMagic, sizeof kSqliteMagic) != 0) return std::nullopt;
    const unsigned char* id = header + kApplicationIdOffset;
    // The id is stored big-endian, so bytes 00 00 01 02 give 258.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(id[0]) << 24 | static_cast<std::uint32_t>(id[1]) << 16 |
                                     static_cast<std::uint32_t>(id[2]) << 8 | id[3]);
}

bool holdsMarkedHeader(const std::string& path, std::int32_t mark) {
    unsigned char header[kHeaderSize] = {};
    return readHeader(path, header) == HeaderRead::Ok && headerMark(header) == mark;
}

}  // namespace sestral::db
