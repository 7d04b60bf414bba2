// Telling a log database from every other file. Opening, repairing, compacting, cycling and
// deleting change a file, so each of them first makes sure that the file is a log database:
// a user may name any file as the database (another program's SQLite file, the designer's
// own report database), and such a file must stay exactly as it was.
//
// Every log database carries a mark in its file header (SQLite's application_id) from the
// moment its file appears under its name. A file without the mark is a log database only when
// it holds the tables every log database has had from the first format on (one made before
// files were marked); it gets the mark at its next open.
#pragma once

#include <cstdint>
#include <string>

#include "db/database.h"

namespace sestral::logdb {

// "QXDB".
inline constexpr std::int32_t kLogDatabaseMark = 0x51584442;

enum class FileIdentity {
    Missing,   // no file of that name
    Marked,    // a log database
    Unmarked,  // a log database made before files were marked
    Foreign,   // anything else: another SQLite file, an empty file, a file of another kind
    Unreadable,  // its header cannot be read (no permission): whatever opens it will fail
};

// Finds out what the file is by reading it only: nothing is written, and no lock or side
// file is made beside it, whoever else has it open.
FileIdentity identifyLogDatabase(const std::string& path);

inline bool isLogDatabase(FileIdentity identity) {
    return identity == FileIdentity::Marked || identity == FileIdentity::Unmarked;
}

// Opens an existing log database shared and writable (Database::openExisting), once it is
// known to be one. Throws 3049 for a foreign file, which has been neither opened nor changed,
// and 3024 for a missing one. An unmarked log database is marked on the way (when that fails
// it stays unmarked and is recognised again next time).
db::Database openLogDatabase(const std::string& path, const db::OpenOptions& options = {});

// Creates a new, empty log database file, marked (Database::create).
db::Database createLogDatabaseFile(const std::string& path, db::OpenOptions options = {});

// The error for a file that is not a log database (3049).
db::DbError notALogDatabase(const std::string& path);

}  // namespace sestral::logdb
