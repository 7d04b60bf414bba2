// Locks on lock files, and the shared pieces of the stores that several processes change at
// once (settings, secrets): replacing a file whole by renaming a new copy into place, so that
// a reader without the lock always sees one complete version.
#pragma once

#include <string>
#include <string_view>

namespace sestral {

// An flock on a lock file, held for the life of the object or until release(). The lock file
// is created when missing and is never replaced while in use, so every process locks the same
// inode.
//
// flock belongs to an open file description, so two locks taken in the same process conflict
// exactly as two processes' would.
//
// The stores take it Exclusive and wait (UntilFree): their data is changed only while the lock
// is held and only by replaceFile(). Databases take theirs without waiting (Never), shared by
// every opener and exclusive for the operations that must have the file alone
// (db/database_lock.h).
class FileLock {
public:
    enum class Mode { Shared, Exclusive };
    enum class Wait { UntilFree, Never };

    // Holds nothing.
    FileLock() = default;
    // Opens the lock file, creating it with createMode when missing (a lock file that can
    // only be read, another user's or one in a read-only folder, locks just as well), and
    // takes the lock. When that fails, held() is false and error() tells why: opened() false
    // for the lock file itself, else the lock (EWOULDBLOCK: held in the conflicting mode and
    // not waited for).
    FileLock(const std::string& lockPath, Mode mode, Wait wait, unsigned createMode = 0600);
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const { return m_fd >= 0; }
    bool opened() const { return m_opened; }
    // The errno of the failure; 0 while held.
    int error() const { return m_error; }
    void release();

private:
    int m_fd = -1;
    bool m_opened = false;
    int m_error = 0;
};

// Writes all the bytes to the descriptor, going on after interrupted and short writes.
bool writeAll(int fd, std::string_view bytes);

enum class ReadStatus { Ok, Missing, Failed };

// The whole content of a file. Missing only when the file does not exist; Failed for every
// other error (no permission, a folder in its place, an I/O error).
ReadStatus readWholeFile(const std::string& path, std::string& bytes);

// Writes the bytes to a new temporary file in the same folder with the given mode, flushes
// it to disk and renames it over path, then flushes the folder. On failure path is left as
// it was, the temporary file is removed and errno says why (ENOSPC: no room).
bool replaceFile(const std::string& path, std::string_view bytes, unsigned mode = 0600);

// Flushes the folder that holds path to disk, so that a rename into it survives a crash;
// errors ignored.
void syncFolderOf(const std::string& path);

// Gives the file a second, unused name "<path>.bad-<n>" (a hard link, so the file stays in
// place until replaced) and returns that name; "" when that is impossible. Used to keep a
// damaged file before a fresh one is written in its place.
std::string keepCopyAside(const std::string& path);

// Moves a file to a name where nothing may be yet; an existing target is never replaced. On a
// file system without the no-replace rename, the file gets the second name as a hard link and
// loses the first. 0 when moved, else the errno (EEXIST when the target exists).
int moveNoReplace(const std::string& from, const std::string& to);

}  // namespace sestral
