/*
 * Reads files as though the given root were "/": every path is normalised and opened relative to a
 * descriptor of the root, with openat2's RESOLVE_IN_ROOT keeping symlinks and ".." resolved inside
 * it. read, kind, list and expand all open through openInRoot; expand walks a wildcard pattern one
 * component at a time, listing the folders it reaches. seenFromHere puts the root back in front of
 * a path for use from this process.
 */
#include "server_logs/rooted_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace sestral::serverlogs {

namespace {

// Empty components are dropped, so "//a//b/" gives {"a", "b"}.
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Avoids a doubled slash when the folder is the root itself.
std::string joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Owns one descriptor and closes it when destroyed, unless release hands it on.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

}  // namespace

// Purely textual, with no symlinks looked at: "." is dropped, ".." removes the component before it
// and stops at the top. For example conf.d/../x.conf with base /etc/nginx gives /etc/nginx/x.conf,
// and /.. gives /.
std::string normalPath(const std::string& path, const std::string& base) {
    const std::string whole = !path.empty() && path[0] == '/' ? path : base + "/" + path;
    std::vector<std::string> kept;
    for (std::string& part : components(whole)) {
        if (part == ".") continue;
        if (part == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(std::move(part));
    }
    std::string out;
    for (const std::string& part : kept) out += "/" + part;
    return out.empty() ? "/" : out;
}

// The characters fnmatch treats as wildcards.
bool hasWildcard(const std::string& text) { return text.find_first_of("*?[") != std::string::npos; }

RootedFiles::RootedFiles(std::string root) : m_root(std::move(root)) {
    // When the root cannot be opened, the descriptor stays negative and every open below reports
    // ENOENT, so every path looks missing.
    m_rootFd = ::open(m_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

RootedFiles::~RootedFiles() {
    if (m_rootFd >= 0) ::close(m_rootFd);
}

int RootedFiles::openInRoot(const std::string& path, int flags) const {
    if (m_rootFd < 0) {
        errno = ENOENT;
        return -1;
    }
    // The leading '/' is dropped to make the path relative to the root's descriptor; the root
    // itself becomes ".".
    std::string relative = normalPath(path).substr(1);
    if (relative.empty()) relative = ".";
    // O_PATH takes no other flags; a terminal opened for reading must not become ours.
    flags |= O_CLOEXEC | ((flags & O_PATH) != 0 ? 0 : O_NOCTTY);
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    // RESOLVE_NO_MAGICLINKS also refuses the /proc-style links that point outside normal path
    // resolution.
    how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
    // The kernel answers EAGAIN when a rename or a mount anywhere on the machine raced with a
    // look-up through "..", which it then cannot vouch for; it asks to be asked again.
    constexpr int kTries = 100;
    long fd = -1;
    for (int tries = 0; tries < kTries; ++tries) {
        fd = ::syscall(SYS_openat2, m_rootFd, relative.c_str(), &how, sizeof how);
        if (fd >= 0 || errno != EAGAIN) break;
    }
    // Only when the kernel has no openat2 does it fall back to a plain openat from the root's
    // descriptor, without the resolve flags.
    if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
    return ::openat(m_rootFd, relative.c_str(), flags);
}

RootedFiles::Text RootedFiles::read(const std::string& path, std::size_t maxBytes) const {
    Text out;
    struct stat st {};
    // False, with why, unless fd is open on a plain file (st then describes it).
    auto plainFile = [&](const Fd& fd) {
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
            out.missing = errno == ENOENT || errno == ENOTDIR;
            out.why = out.missing ? "it is not there" : std::strerror(errno);
        } else if (!S_ISREG(st.st_mode)) {
            out.why = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a plain file";
        }
        return out.why.empty();
    };
    // Looked at before it is opened, as opening some devices acts on them; opened without
    // blocking, in case a FIFO took its place meanwhile.
    if (!plainFile(Fd(openInRoot(path, O_PATH)))) return out;
    Fd fd(openInRoot(path, O_RDONLY | O_NONBLOCK));
    // Checked again on the descriptor actually read, as the file at the path may have changed
    // between the two opens.
    if (!plainFile(fd)) return out;
    // Device and inode let a caller tell that two paths reach the same file.
    out.device = st.st_dev;
    out.inode = st.st_ino;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            out.why = std::strerror(errno);
            out.text.clear();
            return out;
        }
        if (n == 0) break;
        out.text.append(buffer, static_cast<std::size_t>(n));
        // The limit is checked after each chunk: a file of exactly maxBytes is read, one byte more
        // is refused. A failure clears the text and leaves ok false.
        if (out.text.size() > maxBytes) {
            out.why = "it is larger than " + std::to_string(maxBytes) + " bytes";
            out.text.clear();
            return out;
        }
    }
    out.ok = true;
    return out;
}

RootedFiles::Kind RootedFiles::kind(const std::string& path) const {
    Fd fd(openInRoot(path, O_PATH));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Kind::Missing : Kind::Other;
    if (S_ISDIR(st.st_mode)) return Kind::Folder;
    return S_ISREG(st.st_mode) ? Kind::File : Kind::Other;
}

RootedFiles::Listing RootedFiles::list(const std::string& folder) const {
    Listing out;
    Fd fd(openInRoot(folder, O_RDONLY | O_DIRECTORY));
    DIR* dir = fd.get() < 0 ? nullptr : ::fdopendir(fd.get());
    if (dir == nullptr) {
        // A folder that is not there gives an empty listing with no why; any other failure gives
        // its reason.
        if (errno != ENOENT && errno != ENOTDIR) out.why = std::strerror(errno);
        return out;
    }
    // The DIR now owns the descriptor, and closedir closes it.
    fd.release();
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") out.names.push_back(name);
    }
    ::closedir(dir);
    // Sorted bytewise, so matches come in a fixed order.
    std::sort(out.names.begin(), out.names.end());
    return out;
}

RootedFiles::Matches RootedFiles::expand(const std::string& pattern) const {
    Matches out;
    const std::string path = normalPath(pattern);
    if (!hasWildcard(path)) {
        // A path without wildcards is returned whenever it exists, whatever its kind.
        if (kind(path) != Kind::Missing) out.paths.push_back(path);
        return out;
    }
    const std::vector<std::string> parts = components(path);
    std::vector<std::string> reached{"/"};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        std::vector<std::string> next;
        for (const std::string& folder : reached) {
            if (!hasWildcard(parts[i])) {
                // A literal component is appended without a check; paths that do not exist are
                // dropped at the end.
                next.push_back(joined(folder, parts[i]));
                continue;
            }
            Listing listing = list(folder);
            // An unlistable folder is recorded with its reason, and the walk goes on with the
            // others.
            if (!listing.why.empty()) out.unlisted.emplace_back(folder, std::move(listing.why));
            for (const std::string& name : listing.names) {
                // FNM_PERIOD keeps a wildcard from matching a leading dot, so "*" passes over
                // hidden names.
                if (::fnmatch(parts[i].c_str(), name.c_str(), FNM_PERIOD) != 0) continue;
                const std::string found = joined(folder, name);
                // A match before the last component is kept only when it is a folder that can be
                // walked into.
                if (last || kind(found) == Kind::Folder) next.push_back(found);
            }
        }
        reached = std::move(next);
    }
    std::erase_if(reached, [this](const std::string& p) { return kind(p) == Kind::Missing; });
    out.paths = std::move(reached);
    return out;
}

std::string RootedFiles::seenFromHere(const std::string& path) const {
    std::string root = m_root;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root == "/" ? path : root + path;
}

}  // namespace sestral::serverlogs
