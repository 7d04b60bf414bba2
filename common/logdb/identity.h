// Telling a log database from every other file. Opening, repairing, compacting, cycling and
// deleting change a file, so each of them first makes sure that the file is a log database:
// a user may name any file as the database (another program's SQLite file, the designer's
// own report database), and such a file must stay exactly as it was.
//
// Every log database carries a mark in its file header (SQLite's application_id) from the
// moment its file appears under its name. A file without the mark is a log database only when
// its Variables, LogFiles and Stats tables have every column those tables have had from the
// first format on (schema.h, originalColumns): one made before files were marked. Another
// program's tables of the same names do not pass. A log database found so gets the mark at
// its next open.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"

namespace sestral::logdb {

// "QXDB".
inline constexpr std::int32_t kLogDatabaseMark = 0x51584442;

enum class FileIdentity {
    Missing,   // no file of that name
    Marked,    // a log database
    Unmarked,  // a log database made before files were marked
    Empty,     // a file of no byte: it holds nothing, and a new log database may take its place
    Foreign,   // anything else: another SQLite file, a file of another kind
    Unreadable,  // its header cannot be read (no permission): whatever opens it will fail
};

// Finds out what the file is by reading it only: nothing is written, and no lock or side
// file is made beside it, whoever else has it open.
FileIdentity identifyLogDatabase(const std::string& path);

inline bool isLogDatabase(FileIdentity identity) {
    return identity == FileIdentity::Marked || identity == FileIdentity::Unmarked;
}

// Opens an existing log database shared and writable (Database::openExisting), once it is
// known to be one. Throws 3049 for a foreign or empty file, which has been neither opened nor
// changed, 3024 for a missing one, and 3059 (db::journalFilesLeftError) for a missing or
// empty one with journal files at its name, which are left alone. An unmarked log database is
// marked on the way (when that fails it stays unmarked and is recognised again next time), and
// loses the permissions of others on it and its side files, since an earlier version made
// files readable by all; `diagnostics`, when given, is told so.
db::Database openLogDatabase(const std::string& path, const db::OpenOptions& options = {},
                             const std::function<void(std::string_view)>& diagnostics = {});

// A log database is kept from other users: one made by an earlier version may be readable by
// everybody, as the umask left it, and so may the file a new one is made in (an empty file the
// user made). Once it is known to be ours, or before the first byte of a new one is written,
// the permissions of others are removed from it and from its side and lock files, as a new
// file has none; the owner's and the group's stay. `diagnostics`, when given, is told the old
// and the new mode, or what could not be changed, after `what` (who tells it and what the file
// is: "openLogDatabase: <file> was made by an earlier version"). Nothing happens to a file that
// others may not use already. Returns the mode the file itself had when it was changed, for
// putBackOthersPermissions; nullopt when it was not.
std::optional<unsigned> withdrawOthersPermissions(const std::string& path, std::string_view what,
                                                  const std::function<void(std::string_view)>& diagnostics);
// The same for a file made by an earlier version.
void withdrawOthersPermissions(const std::string& path, const std::function<void(std::string_view)>& diagnostics);

// Gives the file back the mode `before` (withdrawOthersPermissions' result) once the database
// made in it is undone, unless its mode was changed meanwhile; `diagnostics` is told.
void putBackOthersPermissions(const std::string& path, unsigned before,
                              const std::function<void(std::string_view)>& diagnostics);

// The message for an operation that needs a log database where there is none yet: the file
// is missing, or empty (which an update makes into the database, in place).
std::string noLogDatabaseYetMessage(const std::string& path);

// The message for a log database that is not made or opened because journal files of a
// database that is gone are at its name (db::journalFilesWithoutDatabase): what they are and
// what the user can do.
std::string journalFilesLeftMessage(const std::string& path, const std::vector<std::string>& files);

// Creates a new, empty log database file, marked (Database::create).
db::Database createLogDatabaseFile(const std::string& path, db::OpenOptions options = {});

// The error for a file that is not a log database (3049).
db::DbError notALogDatabase(const std::string& path);

}  // namespace sestral::logdb
