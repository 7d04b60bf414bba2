// Test support: setting a file's modification time. Kept out of temp_dir.h, whose unit is
// built without the engine's interface headers.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "orvasta/value.h"

namespace sestral::test {

// Sets the access and modification times of a file to `t` (no time zone: the tests run in
// UTC); with `noFollow` those of a symbolic link itself. Throws when the file cannot be set.
inline void setFileTime(const std::string& path, orvasta::DateTime t, bool noFollow = false) {
    const struct timespec times[2] = {{t.seconds, 0}, {t.seconds, 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, noFollow ? AT_SYMLINK_NOFOLLOW : 0) != 0)
        throw std::runtime_error("cannot set the time of " + path + ": " + std::strerror(errno));
}

}  // namespace sestral::test
