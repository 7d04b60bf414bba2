// Test support: files a user may name as the log database that are not log databases (other
// programs' SQLite files, the designer's own report database, files of other kinds), another
// process holding such a file open, and a look at a whole folder to show that nothing in it
// changed.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace sestral::test {

struct ForeignFile {
    const char* name;
    std::function<void(const std::string& path)> make;
    // Another program keeps it open, holding its exclusive lock, while the test works on it.
    bool heldOpen = false;
};

// One of each kind. reportDatabase: the designer's shipped report database, copied for one
// of them.
std::vector<ForeignFile> foreignFiles(const std::string& reportDatabase);

// Another program's file with tables named as a log database's Variables, LogFiles and Stats,
// but with columns of its own, beside its own tables, and no mark.
ForeignFile lookAlikeFile();

// What a database that is gone leaves at its name, written by the stock SQLite library: the
// "-wal" of a database in WAL mode holding `committed` and `pending` (not yet written into the
// database), or the hot "-journal" of one in rollback mode that committed `committed` and has
// `pending` under way. The database at `path` is made when missing; it is removed with its
// other side files afterwards.
enum class LeftJournal { Wal, HotJournal };
void leaveJournalOfGoneDatabase(const std::string& path, LeftJournal kind, const std::string& committed,
                                const std::string& pending);

// Another process that has the SQLite file open with an exclusive lock on it, as a program
// that keeps its database to itself does, until the object goes.
class HeldOpenFile {
public:
    explicit HeldOpenFile(const std::string& path);
    ~HeldOpenFile();
    HeldOpenFile(const HeldOpenFile&) = delete;
    HeldOpenFile& operator=(const HeldOpenFile&) = delete;

    // Whether the other process has the file and its lock.
    bool holding() const { return m_holding; }

private:
    Pipe m_ready;
    Pipe m_done;
    pid_t m_pid = -1;
    bool m_holding = false;
};

// Every file of a folder (not below it) by name, with its mode and bytes.
using FolderContents = std::map<std::string, std::string>;
FolderContents folderContents(const std::string& folder);

// A file of one kind made under the name in a folder of its own, held open by another
// process when the kind says so, and what the folder held once it was there.
class PlacedForeignFile {
public:
    PlacedForeignFile(const ForeignFile& kind, const std::string& name);

    const std::string& path() const { return m_path; }
    // False when the kind is held open and the other process could not take the file.
    bool ready() const { return !m_held || m_held->holding(); }
    const FolderContents& before() const { return m_before; }
    FolderContents now() const { return folderContents(m_folder.path()); }

private:
    TempDir m_folder;
    std::string m_path;
    std::unique_ptr<HeldOpenFile> m_held;
    FolderContents m_before;
};

}  // namespace sestral::test
