#include "logdb/identity.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text_helpers.h"

namespace sestral::logdb {

namespace {

constexpr std::size_t kHeaderSize = 100;
constexpr std::size_t kApplicationIdOffset = 68;
constexpr char kSqliteMagic[] = "SQLite format 3";  // with its NUL: 16 bytes

enum class HeaderRead { Ok, Missing, Short, Failed };

HeaderRead readHeader(const std::string& path, unsigned char (&header)[kHeaderSize]) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno == ENOENT ? HeaderRead::Missing : HeaderRead::Failed;
    std::size_t got = 0;
    HeaderRead result = HeaderRead::Ok;
    while (got < kHeaderSize) {
        const ssize_t n = ::read(fd, header + got, kHeaderSize - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) result = HeaderRead::Failed;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (result == HeaderRead::Ok && got < kHeaderSize) result = HeaderRead::Short;
    return result;
}

// Whether an SQLite file without a mark holds the tables of a log database. Read as an
// immutable file: SQLite then takes no lock and makes no journal or shared-memory file, so
// the file and its folder stay as they are even while another program writes it (what such a
// read may get wrong then, it gets wrong towards "not ours"). A file that cannot be read so is
// not taken for a log database.
bool holdsLogTables(const std::string& path) {
    sqlite3* db = nullptr;
    bool found = false;
    const std::string uri = "file:" + PercentEncode(path, true) + "?mode=ro&immutable=1";
    if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr) ==
        SQLITE_OK) {
        sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_stmt* count = nullptr;
        if (sqlite3_prepare_v2(db,
                               "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND "
                               "lower(name) IN ('variables', 'logfiles', 'stats')",
                               -1, &count, nullptr) == SQLITE_OK &&
            sqlite3_step(count) == SQLITE_ROW)
            found = sqlite3_column_int(count, 0) == 3;
        sqlite3_finalize(count);
    }
    sqlite3_close_v2(db);
    return found;
}

}  // namespace

FileIdentity identifyLogDatabase(const std::string& path) {
    unsigned char header[kHeaderSize] = {};
    switch (readHeader(path, header)) {
    case HeaderRead::Missing: return FileIdentity::Missing;
    case HeaderRead::Failed: return FileIdentity::Unreadable;
    case HeaderRead::Short: return FileIdentity::Foreign;
    case HeaderRead::Ok: break;
    }
    if (std::memcmp(header, kSqliteMagic, sizeof kSqliteMagic) != 0) return FileIdentity::Foreign;
    const unsigned char* id = header + kApplicationIdOffset;
    const auto mark = static_cast<std::int32_t>(static_cast<std::uint32_t>(id[0]) << 24 |
                                                static_cast<std::uint32_t>(id[1]) << 16 |
                                                static_cast<std::uint32_t>(id[2]) << 8 | id[3]);
    if (mark == kLogDatabaseMark) return FileIdentity::Marked;
    if (mark != 0) return FileIdentity::Foreign;
    return holdsLogTables(path) ? FileIdentity::Unmarked : FileIdentity::Foreign;
}

db::DbError notALogDatabase(const std::string& path) {
    return db::DbError(db::err::kNotADatabase, "'" + path + "' is not a log database.");
}

db::Database openLogDatabase(const std::string& path, const db::OpenOptions& options) {
    const FileIdentity identity = identifyLogDatabase(path);
    if (identity == FileIdentity::Foreign) throw notALogDatabase(path);
    db::Database database = db::Database::openExisting(path, options);
    if (identity == FileIdentity::Unmarked) {
        // Without waiting: a file busy now is marked at a later open.
        database.setBusyTimeoutSeconds(0);
        try {
            database.exec("PRAGMA application_id = " + std::to_string(kLogDatabaseMark));
        } catch (const db::DbError&) {
            // Still recognised by its tables next time.
        }
        database.setBusyTimeoutSeconds(options.busyTimeoutSeconds);
    }
    return database;
}

db::Database createLogDatabaseFile(const std::string& path, db::OpenOptions options) {
    options.applicationId = kLogDatabaseMark;
    return db::Database::create(path, options);
}

}  // namespace sestral::logdb
