#include "reportdb/report_seed.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "reportdb/report_database.h"
#include "text_helpers.h"

namespace sestral::designer {

namespace {

// Throws "<before><name><after>: <errno's text>", with errno as the failed call left it: it is
// read before the text takes any memory.
[[noreturn]] void fail(std::string_view before, const std::string& name, std::string_view after = "") {
    const int error = errno;
    throw std::runtime_error(std::string(before) + name + std::string(after) + ": " + std::strerror(error));
}

// Copies the file into a new private file; false (with errno) on any failure.
bool copyFile(const std::string& from, int to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    char buffer[1 << 16];
    bool ok = true;
    while (ok) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            ok = errno == EINTR;
            continue;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno != EINTR) ok = false;
            if (w > 0) done += w;
        }
    }
    const int saved = errno;
    ::close(in);
    errno = saved;
    return ok && ::fsync(to) == 0;
}

}  // namespace

std::string installReportDatabase(const std::string& dataFolder, const std::string& shareFolder) {
    const std::string target = JoinPath(dataFolder, kReportDatabaseFileName);
    if (::access(target.c_str(), F_OK) == 0) return target;
    const std::string seed = JoinPath(shareFolder, kReportDatabaseFileName);
    if (::access(seed.c_str(), R_OK) != 0) fail("The shipped report database ", seed, " cannot be read");

    std::string temporary = target + ".XXXXXX";
    const int out = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (out < 0) fail("Cannot write into ", dataFolder);
    const bool copied = copyFile(seed, out);
    const int saved = errno;
    ::close(out);
    // link() refuses to replace: a copy made meanwhile by another instance stays.
    if (!copied || (::link(temporary.c_str(), target.c_str()) != 0 && errno != EEXIST)) {
        const int reason = copied ? errno : saved;
        ::unlink(temporary.c_str());
        errno = reason;
        fail("Cannot copy the shipped report database to ", target);
    }
    ::unlink(temporary.c_str());
    return target;
}

}  // namespace sestral::designer
