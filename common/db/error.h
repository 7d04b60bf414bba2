// Errors of the database layer.
//
// Every failure of the layer is thrown as a DbError carrying a database-engine error number
// from the range 3000-3699 (the numbers the rest of the system tests) and a text that keeps
// SQLite's own message. How SQLite's result codes map onto the numbers:
//
//   UNIQUE or PRIMARY KEY violation                    3022  kDuplicateKey
//   CHECK violation (Text(n) limits, "<> ''" rules)    3163  kValueTooLong
//   string or blob larger than SQLite allows           3163  kValueTooLong
//   NOT NULL violation (a required column)             3314  kRequiredValue
//   FOREIGN KEY violation                              3201  kRelatedRowMissing
//   disk full                                          3026  kDiskFull
//   missing file at open                               3024  kFileNotFound
//   lock file held by an exclusive operation           3045  kFileInUse
//   damaged SQLite file (CORRUPT)                      3048  kDamagedFile: repair it
//   not an SQLite file at all (NOTADB)                 3049  kNotADatabase: never repaired
//   no such table / no such column / no such function  3155 / 3265 / 3085
//   table / index already exists                       3010 / 3375
//   database busy or locked (BUSY, LOCKED)             3218  kLocked
//   read-only database                                 3027  kReadOnly
//   disk or I/O error                                  3043  kIoError
//   file cannot be opened / bad path                   3051 / 3044
//   file to be created already exists                  3204  kAlreadyExists
//   journal files at a name whose database is gone     3059  kJournalWithoutDatabase
//   data type mismatch                                 3464  kTypeMismatch
//   out of memory                                      3035  kOutOfMemory
//   identifier that cannot be quoted                   3125  kInvalidName
//   anything else                                      3000  kGeneral
//
// 3048 and 3049 are kept apart on purpose: a damaged database may be repaired, while a file
// that is not an SQLite database at all is left untouched and reported as such.
// SQLite never raises the row-conflict numbers 3197 and 3020 (it has no row locks); a busy
// database reads 3218, and a statement that failed with it did not run at all.
#pragma once

#include <stdexcept>
#include <string>

struct sqlite3;

namespace sestral::db {

namespace err {
inline constexpr int kFirst = 3000;
inline constexpr int kLast = 3699;

inline constexpr int kGeneral = 3000;
inline constexpr int kTableExists = 3010;
inline constexpr int kRowChanged = 3020;  // never raised by this layer; part of the retry rule
inline constexpr int kDuplicateKey = 3022;
inline constexpr int kFileNotFound = 3024;
inline constexpr int kDiskFull = 3026;
inline constexpr int kReadOnly = 3027;
inline constexpr int kOutOfMemory = 3035;
inline constexpr int kIoError = 3043;
inline constexpr int kInvalidPath = 3044;
inline constexpr int kFileInUse = 3045;
inline constexpr int kDamagedFile = 3048;
inline constexpr int kNotADatabase = 3049;
inline constexpr int kCannotOpen = 3051;
inline constexpr int kJournalWithoutDatabase = 3059;
inline constexpr int kUndefinedFunction = 3085;
inline constexpr int kInvalidName = 3125;
inline constexpr int kTableMissing = 3155;
inline constexpr int kValueTooLong = 3163;
inline constexpr int kRowLocked = 3197;  // never raised by this layer; part of the retry rule
inline constexpr int kRelatedRowMissing = 3201;
inline constexpr int kAlreadyExists = 3204;
inline constexpr int kLocked = 3218;
inline constexpr int kItemMissing = 3265;
inline constexpr int kRequiredValue = 3314;
inline constexpr int kIndexExists = 3375;
inline constexpr int kTypeMismatch = 3464;
}  // namespace err

class DbError : public std::runtime_error {
public:
    // sqliteCode is SQLite's extended result code, 0 when the error did not come from SQLite.
    DbError(int number, const std::string& text, int sqliteCode = 0)
        : std::runtime_error(text), m_number(number), m_sqliteCode(sqliteCode) {}

    int number() const { return m_number; }
    int sqliteCode() const { return m_sqliteCode; }
    const char* text() const { return what(); }

    // An error of the database engine's range (3000-3699), the kind the retry rules cover.
    bool isEngineError() const { return m_number >= err::kFirst && m_number <= err::kLast; }
    bool isNotADatabase() const { return m_number == err::kNotADatabase; }
    // The file itself is damaged or no database: every write fails the same way, so waiting
    // and retrying cannot help.
    bool isFileDamage() const { return m_number == err::kDamagedFile || m_number == err::kNotADatabase; }

private:
    int m_number;
    int m_sqliteCode;
};

// The error number for an SQLite extended result code and its message.
int errorNumberFor(int sqliteCode, const char* message);

// Throws the DbError for a failed SQLite call on the connection: the number from
// errorNumberFor and SQLite's message as the text.
[[noreturn]] void throwSqliteError(sqlite3* db, int rc);

// Same, for a code whose message the caller already holds (after the connection is gone).
[[noreturn]] void throwSqliteError(int rc, const std::string& message);

}  // namespace sestral::db
