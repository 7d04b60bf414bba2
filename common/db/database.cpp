#include "db/database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "db/database_impl.h"
#include "db/file_header.h"
#include "db/functions.h"
#include "file_lock.h"
#include "text_helpers.h"

namespace sestral::db {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Whether what follows a compiled statement is only blanks, semicolons and comments.
bool onlyFiller(std::string_view rest) {
    std::size_t i = 0;
    while (i < rest.size()) {
        char c = rest[i];
        if (isSpace(c) || c == ';') {
            ++i;
        } else if (rest.compare(i, 2, "--") == 0) {
            std::size_t eol = rest.find('\n', i);
            i = eol == std::string_view::npos ? rest.size() : eol + 1;
        } else if (rest.compare(i, 2, "/*") == 0) {
            std::size_t close = rest.find("*/", i + 2);
            i = close == std::string_view::npos ? rest.size() : close + 2;
        } else {
            return false;
        }
    }
    return true;
}

[[noreturn]] void throwNotFound(const std::string& path) {
    throw DbError(err::kFileNotFound, "Could not find file '" + path + "'.");
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

void checkOk(sqlite3* db, int rc) {
    if (rc != SQLITE_OK) throwSqliteError(db, rc);
}

constexpr mode_t kPrivateFileMode = 0600;

[[noreturn]] void throwCreateError(const std::string& path, int error) {
    if (error == EEXIST) throw DbError(err::kAlreadyExists, "Database '" + path + "' already exists.");
    if (error == ENOENT || error == ENOTDIR)
        throw DbError(err::kInvalidPath, "'" + path + "' is not a valid path: " + std::strerror(error));
    throw DbError(err::kCannotOpen, "Could not create '" + path + "': " + std::strerror(error));
}

// Makes a new empty file with exactly that mode; failing when anything is there already is
// the whole point (SQLite itself has no "create only").
void createFileExclusive(const std::string& path, mode_t mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throwCreateError(path, errno);
    // The umask may have taken bits away; the mode asked for is the mode wanted.
    const int chmodResult = ::fchmod(fd, mode);
    const int error = errno;
    ::close(fd);
    if (chmodResult != 0) {
        ::unlink(path.c_str());
        throwCreateError(path, error);
    }
}

// Writes the mark into the header of the database file at `path` (a file of no byte becomes
// an empty database carrying it) through a connection of its own, in one transaction.
void writeMark(const std::string& path, std::int32_t mark) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
                             nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, ("PRAGMA application_id = " + std::to_string(mark)).c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        try {
            throwSqliteError(db, rc);
        } catch (...) {
            sqlite3_close_v2(db);
            throw;
        }
    }
    sqlite3_close_v2(db);
}

// Makes the file that the database will live in, private to its owner. A marked file is
// given its mark under a temporary name in the same folder and then moved to its own name.
void createEmptyFile(const std::string& path, std::int32_t mark) {
    if (mark == 0) {
        createFileExclusive(path, kPrivateFileMode);
        return;
    }
    std::string temp = path + ".new-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // 0600
    if (fd < 0) throwCreateError(path, errno);
    ::close(fd);
    struct RemoveTemp {
        const std::string& path;
        ~RemoveTemp() {
            ::unlink(path.c_str());
            removeJournalFiles(path);
        }
    } removeTemp{temp};
    writeMark(temp, mark);
    if (const int error = moveNoReplace(temp, path); error != 0) throwCreateError(path, error);
}

off_t fileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// A database made in a file that was empty before goes back to a file of no byte; the file
// itself stays (one still empty is not touched at all). Only while it holds the header with
// the mark it was made with: what another program wrote into it is not ours to take away,
// nor are journal files beside it then.
void emptyTakenFile(const std::string& path, std::int32_t mark) {
    if (fileSize(path) > 0) {
        if (!holdsMarkedHeader(path, mark)) return;
        ::truncate(path.c_str(), 0);
    }
    removeJournalFiles(path);
}

void removeCreatedFiles(const std::string& path) {
    ::unlink(path.c_str());
    removeJournalFiles(path);
}

// Before a database is made at a name: journal files of a database that is gone refuse it.
// Ones of no byte and a shared-memory index hold no data: they go, under the exclusive lock,
// so that no opener of a database made there meanwhile loses its own.
void prepareNewName(const std::string& path, const OpenOptions& options) {
    if (const auto left = journalFilesWithoutDatabase(path); !left.empty()) throw journalFilesLeftError(path, left);
    std::vector<std::string> harmless;
    for (const char* suffix : {"-wal", "-journal", "-shm"})
        if (fileExists(path + suffix)) harmless.push_back(path + suffix);
    if (harmless.empty()) return;
    const auto remove = [&] {
        // Looked at again under the lock: only beside a name the new database is to take.
        if (fileExists(path) && !(options.takeEmptyFile && isEmptyFile(path))) return;
        for (const std::string& file : harmless)
            if (file.ends_with("-shm") || fileSize(file) == 0) ::unlink(file.c_str());
    };
    if (options.heldLock) {
        remove();
        return;
    }
    try {
        ExclusiveDatabaseLock lock(path);
        remove();
    } catch (const DbError&) {
        // In use: whoever has it made the database meanwhile, and the creation fails on that.
    }
}

void configure(sqlite3* db, bool writableFile, const OpenOptions& options);

// A busy timeout as the connection takes it: 0 to a day.
int clampedTimeoutMs(int seconds) {
    return (seconds < 0 ? 0 : std::min(seconds, 86400)) * 1000;
}

}  // namespace

Database::Database(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Database::Database(Database&&) noexcept = default;
Database& Database::operator=(Database&&) noexcept = default;
Database::~Database() = default;

Database::Impl& Database::impl() const {
    if (!m_impl) throw DbError(err::kGeneral, "The database is closed.");
    return *m_impl;
}

Database Database::openExisting(const std::string& path, const OpenOptions& options) {
    return open(path, options, OpenKind::Existing);
}

Database Database::create(const std::string& path, const OpenOptions& options) {
    return open(path, options, OpenKind::Create);
}

Database Database::openReadOnly(const std::string& path, const OpenOptions& options) {
    return open(path, options, OpenKind::ReadOnly);
}

Database Database::openInMemory() {
    auto impl = std::make_unique<Impl>();
    impl->path = ":memory:";
    int rc = sqlite3_open_v2(":memory:", &impl->db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY | SQLITE_OPEN_NOMUTEX |
                                 SQLITE_OPEN_EXRESCODE,
                             nullptr);
    if (rc != SQLITE_OK) throwSqliteError(impl->db, rc);
    configure(impl->db, false, OpenOptions{});
    impl->busyTimeoutMs = clampedTimeoutMs(OpenOptions{}.busyTimeoutSeconds);
    return Database(std::move(impl));
}

Database Database::open(const std::string& path, const OpenOptions& options, OpenKind kind) {
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->readOnly = kind == OpenKind::ReadOnly;

    // Checked before the lock file is made, so that looking for a missing database leaves
    // nothing behind.
    if (kind != OpenKind::Create && !fileExists(path)) throwNotFound(path);
    if (kind == OpenKind::Create && options.takeEmptyFile && !options.heldLock)
        throw DbError(err::kGeneral, "An empty file is taken as a new database only under its exclusive lock.");
    if (kind == OpenKind::Create) prepareNewName(path, options);

    if (options.heldLock) {
        if (options.heldLock->databasePath() != path)
            throw DbError(err::kGeneral, "The exclusive lock held is not for '" + path + "'.");
    } else if (impl->readOnly) {
        impl->lock = lockDatabaseIfPossible(path);
    } else {
        impl->lock = lockDatabase(path, FileLock::Mode::Shared);
    }

    // Whether the database is being made in a file that was there, empty, before.
    const bool taken = kind == OpenKind::Create && options.takeEmptyFile && isEmptyFile(path);
    if (taken) {
        if (options.applicationId != 0) {
            try {
                writeMark(path, options.applicationId);
            } catch (...) {
                emptyTakenFile(path, options.applicationId);
                throw;
            }
        }
    } else if (kind == OpenKind::Create) {
        createEmptyFile(path, options.applicationId);
    }
    try {
        int flags = (impl->readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX |
                    SQLITE_OPEN_EXRESCODE;
        int rc = sqlite3_open_v2(path.c_str(), &impl->db, flags, nullptr);
        if (rc != SQLITE_OK) {
            if ((rc & 0xff) == SQLITE_CANTOPEN && !fileExists(path)) throwNotFound(path);
            throwSqliteError(impl->db, rc);
        }
        configure(impl->db, !impl->readOnly, options);
        impl->busyTimeoutMs = clampedTimeoutMs(options.busyTimeoutSeconds);
    } catch (...) {
        if (kind == OpenKind::Create) {
            // Close first, then undo what this call made, still under the lock.
            sqlite3_close_v2(impl->db);
            impl->db = nullptr;
            if (taken)
                emptyTakenFile(path, options.applicationId);
            else
                removeCreatedFiles(path);
        }
        throw;
    }
    return Database(std::move(impl));
}

namespace {

void configure(sqlite3* db, bool writableFile, const OpenOptions& options) {
    sqlite3_extended_result_codes(db, 1);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_busy_timeout(db, clampedTimeoutMs(options.busyTimeoutSeconds));
    registerStandardFunctions(db);

    auto run = [db](const std::string& sql) { checkOk(db, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr)); };
    // Reading the schema makes a foreign or damaged file show itself now rather than at the
    // first query.
    run("SELECT count(*) FROM sqlite_schema");
    if (writableFile) {
        run("PRAGMA journal_mode = WAL");
        run("PRAGMA synchronous = NORMAL");
    }
    int kb = options.cacheSizeKb <= 0 ? kDefaultCacheSizeKb : std::min(options.cacheSizeKb, kMaxCacheSizeKb);
    run("PRAGMA cache_size = -" + std::to_string(kb));
}

}  // namespace

int Database::exec(std::string_view sql, std::initializer_list<orvasta::Value> params) {
    return prepareBound(sql, params).execute();
}

int Database::exec(std::string_view sql, const std::vector<orvasta::Value>& params) {
    return prepareBound(sql, params).execute();
}

void Database::execScript(const std::string& sql) { impl().run(sql.c_str()); }

Statement Database::prepare(std::string_view sql) {
    sqlite3* db = impl().db;
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), 0, &stmt, &tail);
    if (rc != SQLITE_OK) throwSqliteError(db, rc);
    Statement statement(stmt);
    if (!stmt) throw DbError(err::kGeneral, "The SQL text holds no statement.");
    std::size_t used = tail ? static_cast<std::size_t>(tail - sql.data()) : sql.size();
    if (!onlyFiller(sql.substr(used)))
        throw DbError(err::kGeneral, "Only one SQL statement may be run at a time: " + std::string(sql));
    return statement;
}

template <class Params>
Statement& Database::prepareBound(std::string_view sql, const Params& params) {
    auto& kept = impl().statements;
    std::string text(sql);
    auto it = kept.find(text);
    if (it == kept.end()) {
        Statement statement = prepare(sql);
        if (kept.size() >= Impl::kMaxStatements) kept.clear();
        it = kept.emplace(std::move(text), std::move(statement)).first;
    } else {
        // A parameter this call leaves out is Null, as in a statement compiled afresh.
        it->second.clearBindings();
    }
    Statement& statement = it->second;
    int index = 1;
    for (const orvasta::Value& v : params) statement.bind(index++, v);
    return statement;
}

namespace {

// The statement is rewound however this ends: a kept statement left on a row would hold its
// view of the file.
orvasta::Value firstValue(Statement& statement) {
    struct Rewind {
        Statement& s;
        ~Rewind() { s.reset(); }
    } rewind{statement};
    return statement.step() ? statement.get(0) : orvasta::Value::null();
}

}  // namespace

orvasta::Value Database::queryValue(std::string_view sql, std::initializer_list<orvasta::Value> params) {
    return firstValue(prepareBound(sql, params));
}

orvasta::Value Database::queryValue(std::string_view sql, const std::vector<orvasta::Value>& params) {
    return firstValue(prepareBound(sql, params));
}

std::int64_t Database::lastInsertId() const { return sqlite3_last_insert_rowid(impl().db); }

int Database::changes() const { return sqlite3_changes(impl().db); }

bool Database::tableExists(std::string_view name) {
    Statement s = prepare(
        "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1 COLLATE NOCASE "
        "UNION ALL SELECT 1 FROM sqlite_temp_schema WHERE type = 'table' AND name = ?1 COLLATE NOCASE");
    s.bind(1, name);
    return s.step();
}

std::vector<std::string> Database::columnNames(std::string_view table) {
    Statement s = prepare("SELECT name FROM pragma_table_info(?1) ORDER BY cid");
    s.bind(1, table);
    std::vector<std::string> names;
    while (s.step()) names.push_back(s.getText(0));
    if (names.empty()) throw DbError(err::kTableMissing, "no such table: " + std::string(table));
    return names;
}

void Database::vacuumInto(const std::string& target, const std::function<bool()>& keepGoing) {
    if (fileExists(target)) throw DbError(err::kAlreadyExists, "Database '" + target + "' already exists.");
    // VACUUM INTO fills an empty file that is there already, and keeps its mode.
    struct stat st {};
    createFileExclusive(target, ::stat(path().c_str(), &st) == 0 ? (st.st_mode & 0777) : kPrivateFileMode);
    // Steps of the virtual machine between two calls of keepGoing.
    constexpr int kStepsPerCall = 4000;
    sqlite3* db = impl().db;
    const auto call = [](void* context) -> int { return (*static_cast<const std::function<bool()>*>(context))() ? 0 : 1; };
    if (keepGoing) sqlite3_progress_handler(db, kStepsPerCall, call, const_cast<std::function<bool()>*>(&keepGoing));
    try {
        exec("VACUUM INTO ?1", {orvasta::Value(target)});
    } catch (...) {
        if (keepGoing) sqlite3_progress_handler(db, 0, nullptr, nullptr);
        removeCreatedFiles(target);
        throw;
    }
    if (keepGoing) sqlite3_progress_handler(db, 0, nullptr, nullptr);
}

std::vector<std::string> Database::integrityCheck() {
    Statement s = prepare("PRAGMA integrity_check");
    std::vector<std::string> problems;
    while (s.step()) {
        std::string line = s.getText(0);
        if (line != "ok") problems.push_back(std::move(line));
    }
    return problems;
}

void Database::setBusyTimeoutSeconds(int seconds) {
    impl().busyTimeoutMs = clampedTimeoutMs(seconds);
    sqlite3_busy_timeout(impl().db, impl().busyTimeoutMs);
}

bool Database::restartJournal() {
    Impl& i = impl();
    if (!i.transactions.empty() || !sqlite3_get_autocommit(i.db))
        throw DbError(err::kGeneral, "The write-ahead file cannot be started again inside a transaction.");
    // Without waiting: the caller decides how long a reader is worth waiting for.
    sqlite3_busy_timeout(i.db, 0);
    const int rc = sqlite3_wal_checkpoint_v2(i.db, "main", SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
    sqlite3_busy_timeout(i.db, i.busyTimeoutMs);
    if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) return false;
    if (rc != SQLITE_OK) throwSqliteError(i.db, rc);
    return true;
}

void Database::setDurableCommits(bool durable) {
    impl().run(durable ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL");
}

void Database::setCacheSizeKb(int kb) {
    kb = kb <= 0 ? kDefaultCacheSizeKb : std::min(kb, kMaxCacheSizeKb);
    impl().run(("PRAGMA cache_size = -" + std::to_string(kb)).c_str());
}

bool Database::inTransaction() const { return sqlite3_get_autocommit(impl().db) == 0; }

const std::string& Database::path() const { return impl().path; }

bool Database::isReadOnly() const { return impl().readOnly; }

sqlite3* Database::handle() const { return impl().db; }

std::int64_t Database::pagesWrittenOut() const {
    int current = 0;
    int highest = 0;
    sqlite3_db_status(impl().db, SQLITE_DBSTATUS_CACHE_WRITE, &current, &highest, 0);
    return current;
}

void Database::close() { m_impl.reset(); }

std::string quoteIdentifier(std::string_view name) {
    if (name.empty() || name.find('\0') != std::string_view::npos)
        throw DbError(err::kInvalidName, "'" + std::string(name.substr(0, name.find('\0'))) + "' isn't a valid name.");
    std::string quoted;
    quoted.reserve(name.size() + 2);
    quoted += '"';
    for (char c : name) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

void removeJournalFiles(const std::string& path) {
    for (const char* suffix : {"-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
}

bool isEmptyFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

std::vector<std::string> journalFilesWithoutDatabase(const std::string& path) {
    std::vector<std::string> files;
    if (fileExists(path) && !isEmptyFile(path)) return files;
    for (const char* suffix : {"-wal", "-journal"})
        if (fileSize(path + suffix) > 0) files.push_back(path + suffix);
    return files;
}

DbError journalFilesLeftError(const std::string& path, const std::vector<std::string>& files) {
    std::string list;
    for (const std::string& f : files) list += (list.empty() ? "" : ", ") + f;
    return DbError(err::kJournalWithoutDatabase,
                   "No database is made at '" + path + "': journal files of a database that is gone are there (" +
                       list + ").");
}

namespace {

// The compacted copy of the database the lock is for, written to target.
void compactUnderLock(const ExclusiveDatabaseLock& lock, const std::string& target,
                      const std::function<bool()>& keepGoing = {}) {
    OpenOptions options;
    options.heldLock = &lock;
    Database db = Database::openExisting(lock.databasePath(), options);
    db.vacuumInto(target, keepGoing);
}

// fsync of a file or a folder.
void flushToDisk(const std::string& path, bool folder) {
    const int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int error = errno;
        if (fd >= 0) ::close(fd);
        throw DbError(err::kIoError, "Could not write '" + path + "' to disk: " + std::strerror(error));
    }
    ::close(fd);
}

// Empties the database's "-wal" file into the database (a database with no journal left in
// it stays as it is).
void writeJournalIntoFile(const ExclusiveDatabaseLock& lock) {
    const std::string& path = lock.databasePath();
    OpenOptions options;
    options.heldLock = &lock;
    Database db = Database::openExisting(path, options);
    Statement checkpoint = db.prepare("PRAGMA wal_checkpoint(TRUNCATE)");
    if (checkpoint.step() && checkpoint.getInt64(0) != 0)
        throw DbError(err::kLocked, "The database's journal could not be written into '" + path + "'.");
}

}  // namespace

void renameDatabaseFiles(const std::string& source, const std::string& target) {
    ExclusiveDatabaseLock sourceLock(source);
    ExclusiveDatabaseLock targetLock(target);
    if (!fileExists(source)) throwNotFound(source);
    if (fileExists(target)) throw DbError(err::kAlreadyExists, "Database '" + target + "' already exists.");
    writeJournalIntoFile(sourceLock);
    if (::rename(source.c_str(), target.c_str()) != 0) {
        const int error = errno;
        throw DbError(err::kCannotOpen, "Could not rename '" + source + "': " + std::strerror(error));
    }
    removeCreatedFiles(source);
    if (sourceLock.holdsUpdateLock()) ::unlink(updateLockFilePath(source).c_str());
    ::unlink(lockFilePath(source).c_str());
}

void compactDatabase(const std::string& source, const std::string& target) {
    ExclusiveDatabaseLock lock(source);
    compactUnderLock(lock, target);
}

void replaceDatabaseFile(const ExclusiveDatabaseLock& lock, const std::string& replacement) {
    const std::string& path = lock.databasePath();
    flushToDisk(replacement, false);
    if (fileExists(path)) writeJournalIntoFile(lock);
    struct stat journal {};
    if (::stat((path + "-wal").c_str(), &journal) == 0 && journal.st_size > 0)
        throw DbError(err::kLocked, "The database's journal could not be written into '" + path + "'.");
    if (::rename(replacement.c_str(), path.c_str()) != 0) {
        const int error = errno;
        throw DbError(err::kCannotOpen, "Could not replace '" + path + "': " + std::strerror(error));
    }
    removeJournalFiles(path);
    removeJournalFiles(replacement);
    const std::string folder = PathFolder(path);
    flushToDisk(folder.empty() ? "." : folder, true);
}

void compactDatabaseInPlace(const std::string& path, const std::function<bool()>& keepGoing) {
    // Checked before the lock file is made, so that a missing database leaves nothing behind.
    if (!fileExists(path)) throwNotFound(path);
    ExclusiveDatabaseLock lock(path);
    std::string copy;
    for (int n = 1; copy.empty() || fileExists(copy); ++n) copy = path + ".compact-" + std::to_string(n);
    try {
        compactUnderLock(lock, copy, keepGoing);
        replaceDatabaseFile(lock, copy);
    } catch (...) {
        // Only ever the copy: the database itself is not touched until the rename.
        removeCreatedFiles(copy);
        throw;
    }
}

}  // namespace sestral::db
