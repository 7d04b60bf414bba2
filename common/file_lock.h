// Shared pieces of the stores that several processes change at once (settings, secrets):
// an exclusive lock on a separate lock file, and replacing a file whole by renaming a new
// copy into place, so that a reader without the lock always sees one complete version.
#pragma once

#include <string>
#include <string_view>

namespace sestral {

// An exclusive flock held for the life of the object. The lock file is created (mode 0600)
// when missing and is never replaced or removed, so every process locks the same inode.
// The data it guards is changed only while the lock is held and only by replaceFile().
class FileLock {
public:
    // Blocks until the lock is held; held() is false when the lock file cannot be opened.
    explicit FileLock(const std::string& lockPath);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Writes all the bytes to the descriptor, going on after interrupted and short writes.
bool writeAll(int fd, std::string_view bytes);

enum class ReadStatus { Ok, Missing, Failed };

// The whole content of a file. Missing only when the file does not exist; Failed for every
// other error (no permission, a folder in its place, an I/O error).
ReadStatus readWholeFile(const std::string& path, std::string& bytes);

// Writes the bytes to a new temporary file in the same folder with the given mode, flushes
// it to disk and renames it over path, then flushes the folder. On failure path is left as
// it was and the temporary file is removed.
bool replaceFile(const std::string& path, std::string_view bytes, unsigned mode = 0600);

// Gives the file a second, unused name "<path>.bad-<n>" (a hard link, so the file stays in
// place until replaced) and returns that name; "" when that is impossible. Used to keep a
// damaged file before a fresh one is written in its place.
std::string keepCopyAside(const std::string& path);

}  // namespace sestral
