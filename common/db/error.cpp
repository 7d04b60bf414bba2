/*
 * Translates SQLite result codes into the layer's err numbers and throws them as DbError.
 * errorNumberFor first matches the extended constraint codes, then falls back to the primary code
 * in the low byte, and for plain SQLITE_ERROR reads the message prefix; both throwSqliteError
 * overloads gather a code and message and pass them through it.
 */
#include "db/error.h"

#include <sqlite3.h>

#include <cstring>

namespace sestral::db {

namespace {

// Both helpers return false for a null text, so a missing message ends in kGeneral.
bool startsWith(const char* text, const char* prefix) {
    return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool contains(const char* text, const char* part) {
    return text && std::strstr(text, part) != nullptr;
}

// SQLITE_ERROR covers every compile-time failure; the message says which one it was.
int numberForPlainError(const char* message) {
    if (startsWith(message, "no such table")) return err::kTableMissing;
    if (startsWith(message, "no such column")) return err::kItemMissing;
    if (startsWith(message, "no such function")) return err::kUndefinedFunction;
    if (startsWith(message, "table ") && contains(message, "already exists")) return err::kTableExists;
    if (startsWith(message, "index ") && contains(message, "already exists")) return err::kIndexExists;
    return err::kGeneral;
}

}  // namespace

int errorNumberFor(int sqliteCode, const char* message) {
    switch (sqliteCode) {
        case SQLITE_CONSTRAINT_UNIQUE:
        case SQLITE_CONSTRAINT_PRIMARYKEY:
        case SQLITE_CONSTRAINT_ROWID:
            return err::kDuplicateKey;
        case SQLITE_CONSTRAINT_CHECK:
            return err::kValueTooLong;
        case SQLITE_CONSTRAINT_NOTNULL:
            return err::kRequiredValue;
        case SQLITE_CONSTRAINT_FOREIGNKEY:
            return err::kRelatedRowMissing;
        default:
            break;
    }
    // Extended codes carry their primary code in the low byte: SQLITE_IOERR_SHORT_READ reduces to
    // SQLITE_IOERR and gives kIoError, while a constraint code not listed above reduces to
    // SQLITE_CONSTRAINT and reaches the default.
    switch (sqliteCode & 0xff) {
        case SQLITE_ERROR:
            return numberForPlainError(message);
        case SQLITE_FULL:
            return err::kDiskFull;
        case SQLITE_CORRUPT:
            return err::kDamagedFile;
        case SQLITE_NOTADB:
            return err::kNotADatabase;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return err::kLocked;
        case SQLITE_READONLY:
            return err::kReadOnly;
        case SQLITE_IOERR:
            return err::kIoError;
        case SQLITE_CANTOPEN:
            return err::kCannotOpen;
        case SQLITE_TOOBIG:
            return err::kValueTooLong;
        case SQLITE_MISMATCH:
            return err::kTypeMismatch;
        case SQLITE_NOMEM:
            return err::kOutOfMemory;
        default:
            return err::kGeneral;
    }
}

void throwSqliteError(sqlite3* db, int rc) {
    // The connection's extended code is more precise than a bare primary code.
    int code = db ? sqlite3_extended_errcode(db) : rc;
    // If the connection's last error has a different primary code than rc, it belongs to another
    // failure, so rc is kept.
    if ((code & 0xff) != (rc & 0xff)) code = rc;
    // Without a connection only SQLite's generic text for the code is available.
    const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    throw DbError(errorNumberFor(code, message), message ? message : "database error", code);
}

void throwSqliteError(int rc, const std::string& message) {
    throw DbError(errorNumberFor(rc, message.c_str()), message, rc);
}

}  // namespace sestral::db
