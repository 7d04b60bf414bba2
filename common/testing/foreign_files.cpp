/*
 * Makes files that are not log databases, using the stock SQLite library directly, and lets tests
 * show that nothing about them changed. foreignFiles lists each kind with a maker that writes the
 * file at a given path. PlacedForeignFile runs one maker in a fresh temporary folder, starts a
 * HeldOpenFile for a kind marked heldOpen, and only then takes the folder's snapshot, so the
 * snapshot already includes whatever the holding process left there. HeldOpenFile's child reports
 * on m_ready once it has the lock and then waits on m_done until the destructor sends.
 */
#include "testing/foreign_files.h"

#include <dirent.h>
#include <unistd.h>
#include <sqlite3.h>

#include <stdexcept>


namespace sestral::test {

namespace {

// SQL run on a file the way another program would: the stock SQLite library, with none of
// this system's settings (the file keeps its rollback journal unless the SQL says otherwise).
void otherProgram(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    const int opened = sqlite3_open(path.c_str(), &db);
    // When the open fails, its code takes the place of the exec's, so the error path below still
    // throws.
    const int ran = opened == SQLITE_OK ? sqlite3_exec(db, sql, nullptr, nullptr, nullptr) : opened;
    // The message is read before the close; only an open that cannot allocate a handle leaves db
    // null.
    const std::string error = db ? sqlite3_errmsg(db) : "no memory";
    // Runs after a failed open too, since SQLite hands back a handle that still has to be freed; a
    // null handle is accepted.
    sqlite3_close(db);
    if (ran != SQLITE_OK) throw std::runtime_error(path + ": " + error);
}

}  // namespace

// Only the last entry sets heldOpen; lookAlikeFile's entry keeps the default false.
std::vector<ForeignFile> foreignFiles(const std::string& reportDatabase) {
    return {
        {"the designer's report database", [reportDatabase](const std::string& path) {
             // reportDatabase is captured by value, so the maker can run after the caller's string
             // is gone.
             writeFile(path, readFile(reportDatabase));
         }},
        {"another program's file with a Variables table",
         [](const std::string& path) {
             otherProgram(path,
                          "CREATE TABLE places (id INTEGER PRIMARY KEY, url TEXT);"
                          "INSERT INTO places (url) VALUES ('https://example.org/');"
                          "CREATE TABLE Variables (Version REAL, GroupsChanged INTEGER);"
                          "INSERT INTO Variables VALUES (2.71, 0);");
         }},
        {"another program's file in WAL mode",
         [](const std::string& path) {
             // WAL mode is stored in the file, so later openers find it in WAL mode.
             otherProgram(path,
                          "PRAGMA journal_mode = WAL; CREATE TABLE bookmarks (title TEXT);"
                          "INSERT INTO bookmarks VALUES ('news');");
         }},
        {"a log database's tables under another program's mark",
         [](const std::string& path) {
             // An application_id of another program over tables named like a log database's.
             otherProgram(path,
                          "PRAGMA application_id = 1234; CREATE TABLE Variables (Version REAL);"
                          "CREATE TABLE LogFiles (FileName TEXT); CREATE TABLE Stats (Date TEXT);");
         }},
        lookAlikeFile(),
        {"an SQLite file without a table", [](const std::string& path) { otherProgram(path, "PRAGMA user_version = 7;"); }},
        {"a text file", [](const std::string& path) { writeFile(path, "These are my notes, not a database.\n"); }},
        {"another program's file that it holds open",
         [](const std::string& path) {
             otherProgram(path,
                          "PRAGMA journal_mode = WAL; CREATE TABLE history (visited TEXT);"
                          "INSERT INTO history VALUES ('2026-03-01');");
         },
         true},
    };
}

// Variables here is a name and value table, with rows in each table and an extra Users table
// beside them.
ForeignFile lookAlikeFile() {
    return {"another program's file with tables named Variables, LogFiles and Stats", [](const std::string& path) {
                otherProgram(path,
                             "CREATE TABLE Variables (Name TEXT PRIMARY KEY, Value TEXT);"
                             "INSERT INTO Variables VALUES ('theme', 'dark');"
                             "CREATE TABLE LogFiles (FileName TEXT, Size INTEGER);"
                             "INSERT INTO LogFiles VALUES ('/var/log/app.log', 1024);"
                             "CREATE TABLE Stats (Date TEXT, Hits INTEGER);"
                             "INSERT INTO Stats VALUES ('2026-03-01', 17);"
                             "CREATE TABLE Users (Name TEXT);");
            }};
}

void leaveJournalOfGoneDatabase(const std::string& path, LeftJournal kind, const std::string& committed,
                                const std::string& pending) {
    const bool wal = kind == LeftJournal::Wal;
    // For example, "/tmp/a/log.db" with HotJournal gives "/tmp/a/log.db-journal".
    const std::string side = path + (wal ? "-wal" : "-journal");
    sqlite3* db = nullptr;
    std::string bytes;
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
        // With autocheckpoint off, both statements stay in the -wal and none of it reaches the
        // database. In rollback mode, pending runs inside a BEGIN that is never committed, so the
        // journal holds the pages as they were before it.
        const std::string setUp = wal ? "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; " + committed +
                                            "; " + pending
                                      : "PRAGMA journal_mode = DELETE; " + committed + "; BEGIN; " + pending;
        // The side file is read before the close: closing the last connection checkpoints and
        // removes the -wal, and rolls back the open transaction, which removes the journal.
        if (sqlite3_exec(db, setUp.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK && fileExists(side))
            bytes = readFile(side);
    }
    sqlite3_close(db);
    // Empty when the open or the SQL failed or no side file existed.
    if (bytes.empty()) throw std::runtime_error(path + ": no journal to leave");
    // Removes the database and every side file, the one just read included; a missing file is
    // simply skipped. Only the copied journal is then left at the name.
    for (const char* suffix : {"", "-wal", "-shm", "-journal", ".lck"}) ::unlink((path + suffix).c_str());
    writeFile(side, bytes);
}

HeldOpenFile::HeldOpenFile(const std::string& path) {
    m_pid = spawn([&] {
        sqlite3* db = nullptr;
        // Without SQLITE_OPEN_CREATE, a missing file fails here with exit code 2 instead of being
        // made.
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return 2;
        // The first read takes the lock, and exclusive locking mode keeps it until the end.
        if (sqlite3_exec(db, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr) !=
            SQLITE_OK)
            return 3;
        // Tells the parent that the lock is taken, then blocks until the destructor sends on
        // m_done.
        m_ready.send();
        m_done.receive();
        // The rollback and close give up the lock before the child exits.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return 0;
    });
    // With the parent's write end closed, a child that exits before sending leaves no writer, so
    // the receive does not wait for ever, and m_holding comes out false.
    m_ready.closeWriteEnd();
    m_holding = m_ready.receive();
}

HeldOpenFile::~HeldOpenFile() {
    // Releases the child, then reaps it, so the lock is gone once the object is.
    m_done.send();
    exitCode(m_pid);
}

FolderContents folderContents(const std::string& folder) {
    FolderContents contents;
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened gives an empty map.
    if (!dir) return contents;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "/" + name;
        // The value is the mode in decimal, a colon, then the bytes. For example, mode 420 with
        // "ab" gives "420:ab", so a change of either one shows.
        contents[name] = std::to_string(fileMode(path)) + ":" + readFile(path);
    }
    ::closedir(dir);
    return contents;
}

// m_folder is declared before m_path, so it exists when file(name) is called.
PlacedForeignFile::PlacedForeignFile(const ForeignFile& kind, const std::string& name) : m_path(m_folder.file(name)) {
    kind.make(m_path);
    if (kind.heldOpen) m_held = std::make_unique<HeldOpenFile>(m_path);
    m_before = folderContents(m_folder.path());
}

}  // namespace sestral::test
