/*
 * Decides whether a file is a log database and acts on that answer when opening, creating or
 * changing permissions. identifyLogDatabase reads only the header: a log-database mark means
 * Marked, another nonzero mark means Foreign, and only a zero mark leads to holdsLogTables
 * inspecting the columns. openLogDatabase refuses files that are foreign, or that are empty or
 * missing with leftover journal files, and only then opens the file. It marks an unmarked database
 * and withdraws others' permissions. withdrawOthersPermissions returns the prior mode, which
 * putBackOthersPermissions later uses to restore the file if nothing has changed it since.
 */
#include "logdb/identity.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "db/database_lock.h"
#include "db/file_header.h"
#include "logdb/schema.h"
#include "text_helpers.h"

namespace sestral::logdb {

namespace {

// Whether an SQLite file without a mark holds the tables of a log database with their
// original columns. Read as an immutable file: SQLite then takes no lock and makes no journal
// or shared-memory file, so the file and its folder stay as they are even while another
// program writes it (what such a read may get wrong then, it gets wrong towards "not ours").
// A file that cannot be read so is not taken for a log database.
bool holdsLogTables(const std::string& path) {
    sqlite3* db = nullptr;
    bool found = false;
    const std::string uri = "file:" + PercentEncode(path, true) + "?mode=ro&immutable=1";
    if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr) ==
        SQLITE_OK) {
        // Turning the trusted-schema flag off means functions named in a foreign file's schema
        // must be marked innocuous to run while that file is examined.
        sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_stmt* columns = nullptr;
        if (sqlite3_prepare_v2(db,
                               "SELECT c.name FROM sqlite_schema AS t, pragma_table_info(t.name) AS c "
                               "WHERE t.type = 'table' AND t.name = ?1 COLLATE NOCASE",
                               -1, &columns, nullptr) == SQLITE_OK) {
            // Starts true so each table's result can be ANDed in; if prepare fails, found stays
            // false.
            found = true;
            for (const char* name : {"Variables", "LogFiles", "Stats"}) {
                // Resetting rewinds the statement after the previous table's run, so it can be
                // bound and stepped again.
                sqlite3_reset(columns);
                sqlite3_bind_text(columns, 1, name, -1, SQLITE_STATIC);
                std::vector<std::string> present;
                int rc;
                while ((rc = sqlite3_step(columns)) == SQLITE_ROW)
                    present.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(columns, 0)));
                // A step error makes the table incomplete even if every wanted column was already
                // seen. Extra columns do not count against a table.
                bool complete = rc == SQLITE_DONE;
                // Dereferences findTable without a check, so each of the three names must exist in
                // the schema definitions.
                for (std::string_view wanted : originalColumns(*findTable(name))) {
                    bool has = false;
                    for (const std::string& p : present) has = has || equalsNoCase(p, wanted);
                    complete = complete && has;
                }
                found = found && complete;
            }
        }
        sqlite3_finalize(columns);
    }
    // Called even when the open fails, since sqlite3_open_v2 can still hand back a connection that
    // must be released; a null handle is harmless.
    sqlite3_close_v2(db);
    return found;
}

std::string modeText(mode_t mode) {
    char text[8];
    // Masking drops the file-type bits, so st_mode 0100644 gives "0644"; four octal digits and the
    // NUL fit in 8 bytes.
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

std::optional<unsigned> withdrawOthersPermissions(const std::string& path, std::string_view what,
                                                  const std::function<void(std::string_view)>& diagnostics) {
    struct stat st {};
    // When the main file is missing or already grants others nothing, the side files are not
    // touched either.
    if (::stat(path.c_str(), &st) != 0 || (st.st_mode & 0007) == 0) return std::nullopt;
    std::optional<unsigned> before;
    std::string failed;
    for (const std::string& file : {path, path + "-wal", path + "-shm", db::lockFilePath(path),
                                    db::updateLockFilePath(path)}) {
        struct stat f {};
        if (::stat(file.c_str(), &f) != 0 || (f.st_mode & 0007) == 0) continue;
        // Clears only the others' bits and keeps special bits: 0666 becomes 0660, 02644 becomes
        // 02640.
        if (::chmod(file.c_str(), f.st_mode & 07770) != 0) {
            const int error = errno;
            // Only the first failure is reported; later ones are still attempted but not named.
            if (failed.empty()) failed = file + ": " + std::strerror(error);
        } else if (file == path) {
            // The result is set only if the main file itself was changed; a side-file failure does
            // not affect it.
            before = st.st_mode & 07777;
        }
    }
    if (!diagnostics) return before;
    // The modes come from the stat taken before the loop, so the "now" mode is computed rather
    // than read back.
    const std::string lead = std::string(what) + " with mode " + modeText(st.st_mode) + "; the permissions of others ";
    if (failed.empty())
        diagnostics(lead + "were removed from it and its side files (now " + modeText(st.st_mode & 07770) + ")");
    else
        diagnostics(lead + "could not all be removed (" + failed + ")");
    return before;
}

void withdrawOthersPermissions(const std::string& path, const std::function<void(std::string_view)>& diagnostics) {
    withdrawOthersPermissions(path, "openLogDatabase: " + path + " was made by an earlier version", diagnostics);
}

void putBackOthersPermissions(const std::string& path, unsigned before,
                              const std::function<void(std::string_view)>& diagnostics) {
    struct stat st {};
    // Restores only if the mode is still exactly what the withdrawal left. With before 0644, a
    // file at 0640 goes back to 0644, but one changed meanwhile to 0600 stays as it is.
    if (::stat(path.c_str(), &st) != 0 || (st.st_mode & 07777) != (before & 07770)) return;
    const bool done = ::chmod(path.c_str(), before) == 0;
    // errno is saved right away, before building the message can overwrite it.
    const int error = errno;
    if (!diagnostics) return;
    diagnostics(done ? path + " has its mode " + modeText(before) + " back"
                     : path + " could not have its mode " + modeText(before) + " back: " + std::strerror(error));
}

FileIdentity identifyLogDatabase(const std::string& path) {
    unsigned char header[db::kHeaderSize] = {};
    switch (db::readHeader(path, header)) {
    case db::HeaderRead::Missing: return FileIdentity::Missing;
    case db::HeaderRead::Failed: return FileIdentity::Unreadable;
    case db::HeaderRead::Empty: return FileIdentity::Empty;
    // A file shorter than the header is not taken for any database.
    case db::HeaderRead::Short: return FileIdentity::Foreign;
    case db::HeaderRead::Ok: break;
    }
    const std::optional<std::int32_t> mark = db::headerMark(header);
    if (!mark) return FileIdentity::Foreign;
    if (*mark == kLogDatabaseMark) return FileIdentity::Marked;
    if (*mark != 0) return FileIdentity::Foreign;
    return holdsLogTables(path) ? FileIdentity::Unmarked : FileIdentity::Foreign;
}

db::DbError notALogDatabase(const std::string& path) {
    return db::DbError(db::err::kNotADatabase, "'" + path + "' is not a log database.");
}

db::Database openLogDatabase(const std::string& path, const db::OpenOptions& options,
                             const std::function<void(std::string_view)>& diagnostics) {
    const FileIdentity identity = identifyLogDatabase(path);
    // Journal files matter only when there is no database content for them to belong to.
    if (identity == FileIdentity::Missing || identity == FileIdentity::Empty) {
        // Opened or made, the file would take them in as its own.
        if (const auto left = db::journalFilesWithoutDatabase(path); !left.empty())
            throw db::journalFilesLeftError(path, left);
    }
    // Missing and Unreadable files are not refused here; they go on to openExisting.
    if (identity == FileIdentity::Foreign || identity == FileIdentity::Empty) throw notALogDatabase(path);
    db::Database database = db::Database::openExisting(path, options);
    if (identity == FileIdentity::Unmarked) {
        // Without waiting: a file busy now is marked at a later open.
        database.setBusyTimeoutSeconds(0);
        try {
            database.exec("PRAGMA application_id = " + std::to_string(kLogDatabaseMark));
            // Reached only if writing the mark succeeded, because a throwing exec skips it.
            withdrawOthersPermissions(path, diagnostics);
        } catch (const db::DbError&) {
            // Still recognised by its tables next time.
        }
        // Restores the caller's timeout whether or not the marking succeeded.
        database.setBusyTimeoutSeconds(options.busyTimeoutSeconds);
    }
    return database;
}

std::string noLogDatabaseYetMessage(const std::string& path) {
    if (db::isEmptyFile(path))
        return "There is no Sestral log database at " + path +
               " yet: the file is empty, and it has been left as it is.  Use Update Database to make the database "
               "in it from your log file(s).";
    return "There is no Sestral log database at " + path +
           " yet.  Use Update Database to make one there from your log file(s).";
}

std::string journalFilesLeftMessage(const std::string& path, const std::vector<std::string>& files) {
    std::string list;
    for (std::size_t i = 0; i < files.size(); ++i)
        list += (i == 0 ? "" : i + 1 == files.size() ? " and " : ", ") + files[i];
    const bool one = files.size() == 1;
    struct stat st {};
    // Existence only chooses between "is empty" and "is missing"; the caller is expected to have
    // found one of the two.
    const bool exists = ::stat(path.c_str(), &st) == 0;
    return "The database " + path + (exists ? " is empty" : " is missing") + ", but " + list +
           (one ? ", a file" : ", files") + " of a database of that name, " + (one ? "is" : "are") +
           " still there.  A new database there would take in what " + (one ? "it holds" : "they hold") +
           ", so none was made and " + (one ? "the file was" : "the files were") + " left as " + (one ? "it is" : "they are") +
           ".  Remove " + (one ? "that file" : "those files") + ", or put the database " +
           (one ? "it belongs" : "they belong") + " to back under its name.";
}

db::Database createLogDatabaseFile(const std::string& path, db::OpenOptions options) {
    // options is taken by value, so the mark is set without changing the caller's copy.
    options.applicationId = kLogDatabaseMark;
    return db::Database::create(path, options);
}

}  // namespace sestral::logdb
