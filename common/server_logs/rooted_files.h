// Files of a machine's tree seen through a root folder: "/" on the machine itself, a folder of
// copies in tests, a mounted disk or container image otherwise. Paths given here are the
// machine's own ("/etc/nginx/nginx.conf"); they are looked up under the root, and so are the
// links met on the way: an absolute link target and ".." stay inside the root, as they would
// for a program running in it. (Where the kernel cannot confine a look-up, links are followed
// as they stand.)
//
// Only reading: nothing is written, run or created, and a file that is not a plain file (a
// FIFO, a device) is never opened for reading, so that no read can block, feed without end or
// act on a device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sestral::serverlogs {

class RootedFiles {
public:
    // A root that cannot be opened finds nothing: every look-up says it is not there.
    explicit RootedFiles(std::string root);
    ~RootedFiles();
    RootedFiles(const RootedFiles&) = delete;
    RootedFiles& operator=(const RootedFiles&) = delete;

    // Other: neither a plain file nor a folder, or something there that cannot be looked at.
    enum class Kind { Missing, File, Folder, Other };

    struct Text {
        bool ok = false;
        bool missing = false;  // nothing is there (as opposed to something that cannot be read)
        std::string text;
        std::string why;                      // when not ok: the reason, as a user reads it
        std::uint64_t device = 0, inode = 0;  // which file it was, when ok
    };
    struct Listing {
        std::vector<std::string> names;  // sorted bytewise, without "." and ".."
        std::string why;                 // "" when listed (or not there); else why it cannot be
    };
    struct Matches {
        std::vector<std::string> paths;
        std::vector<std::pair<std::string, std::string>> unlisted;  // folders that could not be listed, and why
    };

    // The whole of a plain file of at most maxBytes.
    Text read(const std::string& path, std::size_t maxBytes) const;
    Kind kind(const std::string& path) const;
    Listing list(const std::string& folder) const;
    // Every path that a pattern with wildcards (*, ?, [...]) in any of its components matches,
    // sorted bytewise per folder; a wildcard does not match a leading ".". Components before
    // the last match folders only. A pattern without wildcards gives itself when it is there.
    Matches expand(const std::string& pattern) const;

    // Where a path of the machine lies as seen from this process: the root joined with it.
    std::string seenFromHere(const std::string& path) const;

private:
    int openInRoot(const std::string& path, int flags) const;

    std::string m_root;
    int m_rootFd = -1;
};

// An absolute path without "." components, repeated or trailing "/", and with each ".."
// taking away the component before it (never above "/"). A relative path is taken from base.
std::string normalPath(const std::string& path, const std::string& base = "/");

bool hasWildcard(const std::string& text);

}  // namespace sestral::serverlogs
