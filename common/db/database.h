// A connection to one SQLite database file: the layer every log-database, report-database
// and designer module is written against.
//
// A Database owns its connection and the shared lock on "<file>.lck" (database_lock.h) for its
// whole life; moving it moves both. Statements and Transactions made from it must go before
// it does. One thread per Database.
//
// Every writable connection runs in WAL mode with synchronous=NORMAL (a power cut may lose
// the last commits, never the file), waits up to the busy timeout when another connection
// writes, and keeps foreign keys as SQLite leaves them (off). Every connection carries the
// system's SQL functions (functions.h), refuses double-quoted text as string literals (a
// misspelt quoted name is an error, not a constant), and trusts no function in a file's
// own schema unless it is marked innocuous.
//
// Two connections of one thread on one file: while one holds a write transaction, a write
// from the other waits the whole busy timeout and then fails with 3218. Don't do it.
//
// All failures throw DbError (error.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.h"
#include "db/database_lock.h"
#include "db/statement.h"
#include "orvasta/value.h"

struct sqlite3;

namespace sestral::db {

inline constexpr int kDefaultBusyTimeoutSeconds = 30;
inline constexpr int kDefaultCacheSizeKb = 32 * 1024;
inline constexpr int kMaxCacheSizeKb = 128 * 1024;

struct OpenOptions {
    // How long a statement waits for another connection's write transaction. Longer than
    // the longest write batch of the system. 0 fails at once.
    int busyTimeoutSeconds = kDefaultBusyTimeoutSeconds;
    // Page cache of the connection, capped at kMaxCacheSizeKb; 0 or less means the default.
    int cacheSizeKb = kDefaultCacheSizeKb;
    // Open under an exclusive lock the caller holds (compact, cycle, repair): no shared lock
    // is taken. The lock must be for the same path and must outlive the Database.
    const ExclusiveDatabaseLock* heldLock = nullptr;
    // Create only: the mark the new file carries in its header (SQLite's application_id),
    // 0 for none. The file is made and marked under a temporary name and only then takes its
    // own, so nobody ever finds it under that name without its mark.
    std::int32_t applicationId = 0;
    // Create only: a regular file of no byte at the name becomes the new database, in place,
    // so that it keeps its owner, group, mode and links (the mark is written into it first);
    // without this such a file is refused as any file there is (3204). Only under heldLock:
    // nobody else may take the file meanwhile. A creation that fails leaves it empty again,
    // unless it no longer begins with the header this creation gave it: bytes another program
    // wrote into it meanwhile stay, with any journal files beside them.
    bool takeEmptyFile = false;
};

class Transaction;

class Database {
public:
    // Opens an existing file read-write; never creates one. 3024 when the file is missing,
    // 3045 when an exclusive operation holds it, 3049 when it is not an SQLite database,
    // 3048 when its first page is damaged.
    static Database openExisting(const std::string& path, const OpenOptions& options = {});
    // Creates a new, empty database; 3204 when the file already exists (it is left alone;
    // but see OpenOptions::takeEmptyFile), 3044 when its folder does not exist, 3059 when a
    // "-wal" or "-journal" file holding anything is at the name (journalFilesWithoutDatabase;
    // they are left alone): SQLite would take what they hold into the new file. Such files of
    // no byte and a "-shm" file hold no data: they are removed under the exclusive lock. A
    // file made new is readable and writable by its owner alone, whatever the umask (SQLite
    // gives its journal and shared-memory files the same mode): a database holds what the
    // logs hold, addresses and user names among it.
    static Database create(const std::string& path, const OpenOptions& options = {});
    // Opens an existing file for reading only. In a read-only folder this works for files in
    // rollback-journal mode only (SQLite cannot share a WAL file's index there): shipped
    // read-only data is written with journal_mode DELETE.
    static Database openReadOnly(const std::string& path, const OpenOptions& options = {});
    // A private database in memory, for scratch work; no file, no lock.
    static Database openInMemory();

    Database(Database&&) noexcept;
    Database& operator=(Database&&) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    // Runs one statement with its parameters bound in order and returns the number of rows
    // it changed. Text holding more than one statement is refused (3000) before anything
    // runs. The connection keeps the statements of exec and queryValue compiled for the next
    // call with the same text (parameters left out are Null, as ever).
    int exec(std::string_view sql, std::initializer_list<orvasta::Value> params = {});
    int exec(std::string_view sql, const std::vector<orvasta::Value>& params);
    // Runs several statements in a row: for trusted DDL written in our own code only, never
    // for text that holds anything from outside.
    void execScript(const std::string& sql);
    // Compiles one statement (more than one is refused, as with exec).
    Statement prepare(std::string_view sql);
    // The first column of the first row (as Statement::get reads it); Null when no row.
    orvasta::Value queryValue(std::string_view sql, std::initializer_list<orvasta::Value> params = {});
    orvasta::Value queryValue(std::string_view sql, const std::vector<orvasta::Value>& params);

    std::int64_t lastInsertId() const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    int changes() const;

    // Whether a table of that name (without case) exists in the file or the connection's
    // TEMP schema.
    bool tableExists(std::string_view name);
    // The column names of a table or view (TEMP first, as SQL names resolve); 3155 when
    // there is none of that name.
    std::vector<std::string> columnNames(std::string_view table);

    // Writes a compacted copy of the database to a new file with the database file's own
    // permissions (the copy is meant to take its place); 3204 when target exists.
    // `keepGoing`, when given, is called every few thousand steps of the work; false stops it
    // (3000, and no target is left).
    void vacuumInto(const std::string& target, const std::function<bool()>& keepGoing = {});
    // The problems PRAGMA integrity_check finds; empty for a sound file. A file too damaged
    // to check throws 3048.
    std::vector<std::string> integrityCheck();

    void setBusyTimeoutSeconds(int seconds);
    // Outside a transaction: copies the write-ahead file back into the database so that the
    // next write starts it again from its beginning (it stops growing). Does not wait: false
    // while a reader still reads from it (a view of the file older than the last commits).
    bool restartJournal();
    // With durable commits on, a commit returns only once it is on disk together with every
    // commit before it (the write-ahead file is flushed at the commit). Off, as a connection
    // starts, a commit reaches the disk at the next checkpoint: a power cut may take the last
    // commits away. A commit that ends a piece of work the user is told about is made durable.
    void setDurableCommits(bool durable);
    // Capped at kMaxCacheSizeKb; 0 or less restores the default.
    void setCacheSizeKb(int kb);

    bool inTransaction() const;
    // Pages the connection has written out of its cache since it opened: at commits, and
    // during a transaction whose changes outgrow the cache (those go to the journal early).
    std::int64_t pagesWrittenOut() const;
    const std::string& path() const;
    bool isReadOnly() const;
    // The raw connection, for what the layer does not wrap. Still owned by the Database.
    sqlite3* handle() const;

    // Closes now (otherwise the destructor does); the object is empty afterwards.
    void close();
    bool isOpen() const { return m_impl != nullptr; }

private:
    struct Impl;
    enum class OpenKind { Existing, Create, ReadOnly };
    friend class Transaction;

    explicit Database(std::unique_ptr<Impl> impl);
    static Database open(const std::string& path, const OpenOptions& options, OpenKind kind);
    Impl& impl() const;
    template <class Params>
    Statement& prepareBound(std::string_view sql, const Params& params);

    std::unique_ptr<Impl> m_impl;
};

// The one way a name from outside (a report name that is a table name, a column name)
// enters SQL text: in double quotes, with every double quote doubled. Brackets and other
// characters stay as they are. An empty name or one holding a NUL character throws 3125.
std::string quoteIdentifier(std::string_view name);

// Removes the "-wal", "-shm" and "-journal" files of a database where there are any; a file
// that cannot be removed is left.
void removeJournalFiles(const std::string& path);

// The "-wal" and "-journal" files holding anything at a database's name whose file is missing
// or holds no byte: left by a database that is gone (deleted after a crash, or another
// program's), they would be read as the work of whatever file is made at the name next. Empty
// when there are none or the database file holds data.
std::vector<std::string> journalFilesWithoutDatabase(const std::string& path);

// Whether a regular file of no byte is at the name (links followed): a name with no database
// yet, which a new database may take (OpenOptions::takeEmptyFile).
bool isEmptyFile(const std::string& path);

// The error (3059) for a database that is not made because of those files; its text names them.
DbError journalFilesLeftError(const std::string& path, const std::vector<std::string>& files);

// Compacts source into a new file target under the exclusive lock of source (3045 when
// anyone has it open). The source is left as it was; on failure no target is left behind.
void compactDatabase(const std::string& source, const std::string& target);

// Compacts a database where it is, under its exclusive lock (3045 when anyone has it open;
// 3024 when it is missing): the compacted copy is written beside it, in the same folder, and
// then takes its name (replaceDatabaseFile). The database is never removed first: until that
// rename it stays as it was, and a failure before it (a full disk: 3026) removes the copy and
// leaves the database whole. `keepGoing` as for vacuumInto: a compaction it stops leaves the
// database as it was.
void compactDatabaseInPlace(const std::string& path, const std::function<bool()>& keepGoing = {});

// Puts `replacement`, a closed database file in the same folder that nobody uses, in the
// place of the database the lock is for, in one atomic rename. Before that the replacement is
// flushed to disk, and the database's "-wal" file is written into it and removed (a journal
// left beside the new file would be read as the new file's own); a database that cannot be
// brought to that point is left as it was (3218). Afterwards the folder is flushed too, so
// the rename outlasts a crash. Throws 3051 when the rename fails, 3043 when a flush fails.
void replaceDatabaseFile(const ExclusiveDatabaseLock& lock, const std::string& replacement);

// Moves a database to a new name under the exclusive locks of both names (3045 when either
// is in use; 3204 when target exists; 3024 when source is missing). Work still held in a
// "-wal" file left by a crash is written into the file first, so none is lost with the
// move; the old name's side files and lock files go.
void renameDatabaseFiles(const std::string& source, const std::string& target);

}  // namespace sestral::db
