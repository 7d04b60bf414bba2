#include "logdb/logdb_open.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "db/database_lock.h"
#include "db/file_header.h"
#include "logdb/layout_columns.h"
#include "logdb/identity.h"
#include "logdb/logdb_create.h"
#include "logdb/repair.h"
#include "logdb/retired_indexes.h"
#include "logdb/schema.h"
#include "orvasta/texts.h"
#include "paths.h"
#include "run/engine_services.h"
#include "run/engine_settings.h"
#include "run/helpers.h"
#include "run/progress.h"
#include "text_helpers.h"
#include "vbformat.h"

namespace orvasta {

namespace db = sestral::db;
namespace logdb = sestral::logdb;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string errorText(const db::DbError& e) { return std::to_string(e.number()) + " " + e.what(); }

// The format version of the open database, from the first Variables row. A row without a
// version is damage: every log database has one from its creation on.
float storedVersion(db::Database& database) {
    db::Statement first = database.prepare("SELECT Version FROM Variables ORDER BY rowid LIMIT 1");
    if (!first.step()) throw db::DbError(db::err::kGeneral, "the Variables table has no row");
    const std::optional<double> number = sestral::valueToNumber(first.get(0));
    if (!number) throw db::DbError(db::err::kDamagedFile, "the Variables row has no version");
    return static_cast<float>(*number);
}

// Whether the open file has no table at all; false when that cannot be read (damage is
// found and handled by the open's own reads).
bool holdsNoTable(db::Database& database) {
    try {
        const Value tables = database.queryValue("SELECT count(*) FROM sqlite_master WHERE type = 'table'");
        return tables.isInteger() && tables.integer() == 0;
    } catch (const db::DbError&) {
        return false;
    }
}

}  // namespace

void ShowDatabaseCorrupt(LogDbRun& run) {
    ShowMessage(run, "Database is corrupt",
                "The database is corrupt and could not be repaired.  We suggest that you copy the file to a "
                "backup, delete the original, and use Update Database to re-create the database from your "
                "original log file(s).");
}

void ShowNotALogDatabase(LogDbRun& run, const std::string& file) {
    ShowMessage(run, "Not a log database",
                "The file " + file +
                    " is not a Sestral log database, so it was not opened and has been left as it is.  Choose "
                    "another database file, or move this file away and use Update Database to create a new database "
                    "from your log file(s).");
}

void ShowNoLogDatabaseYet(LogDbRun& run, const std::string& file) {
    ShowMessage(run, "No Log Database", logdb::noLogDatabaseYetMessage(file));
}

void ShowJournalFilesLeft(LogDbRun& run, const std::string& file) {
    ShowMessage(run, "Database Files Left Over",
                logdb::journalFilesLeftMessage(file, db::journalFilesWithoutDatabase(file)));
}

bool ShowDatabaseFailureCause(LogDbRun& run, const std::string& file, int errorNumber, bool creating) {
    if (!run.Message.empty()) return false;
    if (errorNumber == db::err::kJournalWithoutDatabase) {
        ShowJournalFilesLeft(run, file);
        return true;
    }
    const std::string action = creating ? "created" : "opened for writing";
    std::string folder = sestral::PathFolder(file);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty()) folder = ".";
    // SQLite reports a disk that is full when its shared-memory index is made as an I/O error.
    struct statvfs fs {};
    const bool noRoom = (errorNumber == db::err::kIoError || errorNumber == db::err::kCannotOpen) &&
                        ::statvfs(folder.c_str(), &fs) == 0 && fs.f_bavail == 0;
    if (errorNumber == db::err::kDiskFull || noRoom) {
        ShowMessage(run, "Disk Full",
                    "There was not enough disk space to " + std::string(creating ? "create" : "open") + " the database (" +
                        file + ").  Please make more room then try again.");
        return true;
    }
    struct stat st {};
    const bool exists = ::stat(folder.c_str(), &st) == 0;
    const int statError = errno;
    if (!exists || !S_ISDIR(st.st_mode)) {
        ShowMessage(run, "Database Folder Missing",
                    "The database " + file + " could not be " + action + " because its folder " + folder +
                        " does not exist and could not be made (" +
                        (exists ? std::string("a file of that name is in the way") : std::strerror(statError)) +
                        ").  Check the name of the database file in your settings.");
        return true;
    }
    if (::access(folder.c_str(), W_OK) != 0) {
        const int error = errno;
        ShowMessage(run, "Database Folder Read-Only",
                    "The database " + file + " could not be " + action + " because its folder " + folder +
                        " cannot be written to (" + std::strerror(error) +
                        ").  Choose a database file in a folder that you may write to.");
        return true;
    }
    if (!creating && ::access(file.c_str(), W_OK) != 0 && errno != ENOENT) {
        const int error = errno;
        ShowMessage(run, "Database Read-Only",
                    "The database " + file + " could not be opened for writing because the file cannot be written to (" +
                        std::strerror(error) + ").");
        return true;
    }
    return false;
}

namespace {

enum class Created { Yes, ByAnother, Failed };

// Whether the log database holds any request; false when that cannot be read.
bool holdsRequests(const std::string& file) {
    try {
        db::Database database = db::Database::openReadOnly(file);
        return database.queryValue("SELECT EXISTS (SELECT 1 FROM Stats)") == Value(std::int64_t{1});
    } catch (const std::exception&) {
        return false;
    }
}

// The file was missing, or empty: create it and load the logs into it. A file that another
// process created under the same name meanwhile is opened rather than deleted. An empty file
// becomes the database where it is, keeping its owner and group, under the exclusive lock so
// that nobody else takes it meanwhile; before its first byte is written it loses the
// permissions of others, as every log database has none. When no database comes of it, it is
// left empty, with its mode back and no lock file beside it; bytes that another program wrote
// into it meanwhile stay, and the file is then opened as any file found at the name.
Created createAndLoad(LogDbRun& run, const LogUpdater& updater, bool inEmptyFile) {
    const db::DatabaseFile undo = inEmptyFile ? db::DatabaseFile::Emptied : db::DatabaseFile::Removed;
    const auto diagnostics = [&run](std::string_view text) { diagnose(run, text); };
    std::optional<db::ExclusiveDatabaseLock> lock;
    std::optional<unsigned> modeBefore;
    // Only once no log database is left in the file.
    const auto putModeBack = [&] {
        if (modeBefore && !db::holdsMarkedHeader(run.DatabaseFile, logdb::kLogDatabaseMark))
            logdb::putBackOthersPermissions(run.DatabaseFile, *modeBefore, [&run](std::string_view text) {
                diagnose(run, "dbOpen: " + std::string(text));
            });
    };
    bool fileCreated = false;
    int failure = 0;
    CreateOptions options;
    options.fileCreated = &fileCreated;
    options.failure = &failure;
    if (inEmptyFile) {
        try {
            lock.emplace(run.DatabaseFile);
        } catch (const db::DbError& e) {
            // In use: whoever has it may be making the database in it right now.
            if (e.number() != db::err::kFileInUse) diagnose(run, "dbOpen: " + errorText(e) + " " + run.DatabaseFile);
            return Created::Failed;
        }
        if (!db::isEmptyFile(run.DatabaseFile)) return Created::ByAnother;
        modeBefore = logdb::withdrawOthersPermissions(
            run.DatabaseFile, "dbOpen: the log database is made in the empty file " + run.DatabaseFile, diagnostics);
        options.heldLock = &*lock;
        options.takeEmptyFile = true;
    }
    if (!dbCreate(run, false, options)) {
        if (lock) {
            try {
                db::deleteDatabaseFiles(*lock, undo, logdb::kLogDatabaseMark);
            } catch (const db::DbError& e) {
                diagnose(run, "dbOpen: " + errorText(e) + " " + run.DatabaseFile);
            }
            putModeBack();
            if (fileExists(run.DatabaseFile) && !db::isEmptyFile(run.DatabaseFile) &&
                !db::holdsMarkedHeader(run.DatabaseFile, logdb::kLogDatabaseMark)) {
                diagnose(run, "dbOpen: another program wrote into " + run.DatabaseFile +
                                  " while the log database was made in it; what it wrote is left as it is");
                return Created::ByAnother;
            }
        } else if (!fileCreated && fileExists(run.DatabaseFile)) {
            return Created::ByAnother;
        } else if (fileCreated) {
            DeleteDatabaseFile(run);
        }
        diagnose(run, "Create failed.  No database is open so the Update or Report cannot be run.");
        ShowDatabaseFailureCause(run, run.DatabaseFile, failure, true);
        return Created::Failed;
    }
    // The database is whole: the load opens it as any opener does.
    lock.reset();
    const bool loaded = updater ? updater() : true;
    CloseRunDatabase(run);
    if (loaded) return Created::Yes;
    // A load that stopped after it stored requests keeps them (their bookkeeping went with
    // them, so the next update goes on from there); one that stored none leaves no database.
    if (holdsRequests(runDatabasePath(run))) {
        diagnose(run, "dbOpen", "the load of the new database " + run.DatabaseFile +
                                    " stopped; the requests it stored are kept");
        return Created::Failed;
    }
    const bool undone = DeleteDatabaseFile(run, undo);
    putModeBack();
    if (undone && !run.Message.empty() && run.Message != texts::kNoLogFile)
        run.Message += inEmptyFile ? "  " + run.DatabaseFile + " was left empty, as it was: nothing had been stored in it."
                                   : "  The new database " + run.DatabaseFile +
                                         " was removed: nothing had been stored in it.";
    return Created::Failed;
}

}  // namespace

std::int64_t jetBufferSizeKb(std::uint64_t totalMemoryBytes) {
    const std::uint64_t reserved = 22 * kMiB;
    const std::uint64_t size = totalMemoryBytes > reserved ? totalMemoryBytes - reserved : 0;
    return static_cast<std::int64_t>(std::max<std::uint64_t>(size, 512 * 1024) / 1024);
}

bool SetJetBufferSize(LogDbRun& run, int& cacheKb) {
    cacheKb = db::kDefaultCacheSizeKb;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return false;
    const std::int64_t kb =
        jetBufferSizeKb(static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize));
    cacheKb = static_cast<int>(std::min<std::int64_t>(kb, db::kMaxCacheSizeKb));
    SettingsStore& settings = run.services().settings();
    const std::string text = std::to_string(kb);
    // Written only when it changes: every open passes here.
    if (settings.read(kEngineJetKey, kMaxBufferSizeValue) == text) return true;
    return settings.write(kEngineJetKey, kMaxBufferSizeValue, text);
}

std::string runDatabasePath(const LogDbRun& run) {
    return run.services().databaseFile(run.DatabaseFile);
}

logdb::UpgradeContext upgradeContextFor(LogDbRun& run) {
    return logdb::UpgradeContext{
        clockOf(run),
        run.services().host().yield,
        [&run](std::string_view text) { diagnose(run, text); },
        [&run] { setStatus(run, texts::kProgressUpgrade, 100, 0); },
    };
}

bool dbMakeVersion(LogDbRun& run, db::Database& database, float& version) {
    return logdb::dbMakeVersion(database, version, logdb::UpgradeForm::Engine, upgradeContextFor(run));
}

bool WaitForRunningUpdate(LogDbRun& run) {
    // How often the wait looks again, serving the host's events (its Cancel) in between.
    constexpr std::int64_t kPollMs = 100;
    const std::string file = runDatabasePath(run);
    if (!db::UpdateLock::heldElsewhere(file)) return true;
    diagnose(run, "an update of " + file + " is running; the report waits for it to end");
    const std::string text = run.StatusText;
    const std::int32_t index = run.StatusIndex;
    const std::int32_t total = run.StatusTotal;
    setStatus(run, texts::kProgressWaitingForUpdate, 0, 0);
    do {
        if (cancelRequested(run)) return false;
        clockOf(run).sleepMs(kPollMs);
        processHostEvents(run);
    } while (db::UpdateLock::heldElsewhere(file));
    run.StatusText = text;
    run.StatusIndex = index;
    run.StatusTotal = total;
    ShowStatus(run);
    return !cancelRequested(run);
}

bool dbOpen(LogDbRun& run) { return dbOpen(run, run.LoadLogsIntoNewDatabase); }

bool dbOpen(LogDbRun& run, const LogUpdater& updater) {
    if (run.DatabaseOpen && run.LogDatabase) return true;
    CloseRunDatabase(run);

    int cacheKb = 0;
    SetJetBufferSize(run, cacheKb);
    run.DatabaseFile = runDatabasePath(run);
    const std::string file = run.DatabaseFile;
    CreatePathFolders(sestral::PathFolder(file));

    db::OpenOptions options;
    options.cacheSizeKb = cacheKb;
    bool createTried = false;
    bool repairTried = false;
    bool layoutTried = false;
    while (true) {
        try {
            run.LogDatabase = std::make_unique<db::Database>(
                logdb::openLogDatabase(file, options, [&run](std::string_view text) { diagnose(run, text); }));
        } catch (const db::DbError& e) {
            // A file of no byte holds nothing: there is no database yet, and the new one is
            // made in it.
            const bool empty = e.number() == db::err::kNotADatabase && db::isEmptyFile(file);
            if ((e.number() == db::err::kFileNotFound || empty) && !createTried) {
                createTried = true;
                if (empty) diagnose(run, "dbOpen: " + file + " is an empty file; the new log database is made in it");
                if (createAndLoad(run, updater, empty) == Created::Failed) return false;
                continue;
            }
            if (e.number() == db::err::kDamagedFile) {
                if (!repairTried) {
                    repairTried = true;
                    if (logdb::RepairLogDatabase(file)) continue;
                }
                ShowDatabaseCorrupt(run);
                return false;
            }
            if (e.number() == db::err::kFileInUse) return false;
            if (e.number() == db::err::kJournalWithoutDatabase) {
                ShowJournalFilesLeft(run, file);
                return false;
            }
            if (e.number() == db::err::kNotADatabase) {
                // Not ours to repair, replace or even open: whatever the file is, it stays as
                // it is.
                ShowNotALogDatabase(run, file);
                return false;
            }
            diagnose(run, "dbOpen: " + errorText(e) + " " + file);
            ShowDatabaseFailureCause(run, file, e.number(), false);
            return false;
        }

        // A log database without a single table is a creation that never finished (its one
        // transaction was cut short by a crash): it holds nothing, so it is made again rather
        // than rebuilt into a database without its definitions. Only a marked file gets here
        // without tables.
        if (!createTried && holdsNoTable(*run.LogDatabase)) {
            CloseRunDatabase(run);
            try {
                // Emptied rather than removed: the file, which may have been the user's own
                // empty one, keeps its owner, group and mode.
                db::deleteDatabaseFiles(file, db::DatabaseFile::Emptied, logdb::kLogDatabaseMark);
            } catch (const db::DbError& e) {
                if (e.number() != db::err::kFileInUse) diagnose(run, "dbOpen: " + errorText(e) + " " + file);
                return false;
            }
            diagnose(run, "dbOpen: " + file + " held no table (its creation was cut short); it is made again");
            continue;
        }

        db::Database& database = *run.LogDatabase;
        try {
            auto retrier = makeRetrier(run, db::RetryForm::Plain);
            float version = 0;
            retrier.run([&] { version = storedVersion(database); });
            if (version < 1.0f) {
                CloseRunDatabase(run);
                ShowMessage(run, "Old Database",
                            "The Sestral database specified was created with an old version of Sestral and cannot "
                            "be used by this version.  Please use the Tools tab of the Database Manager to delete "
                            "this old database then re-load your log files.");
                return false;
            }
            if (version < static_cast<float>(logdb::kCurrentVersion)) {
                // A failing upgrade does not stop the open: the database is used as it was left.
                try {
                    dbMakeVersion(run, database, version);
                } catch (const db::DbError& e) {
                    diagnose(run, "dbMakeVersion: " + errorText(e));
                }
            }
            retrier.run([&] {
                logdb::AddLayoutColumns(database, [&run](std::string_view text) { diagnose(run, text); });
            });
            // The layout step wants the file alone, so it runs between this connection and
            // the next; while another opener has the file, a later open takes it.
            if (!layoutTried) {
                layoutTried = true;
                bool retired = false;
                retrier.run([&] { retired = logdb::HasRetiredIndexes(database); });
                if (retired) {
                    CloseRunDatabase(run);
                    try {
                        logdb::DropRetiredIndexes(file);
                    } catch (const db::DbError& e) {
                        diagnose(run, "dbOpen: " + errorText(e) + " " + file);
                    }
                    continue;
                }
            }
            // Every open marks the URL groups for recomputation.
            retrier.run([&] {
                database.exec("UPDATE Variables SET GroupsChanged = -1 WHERE rowid = (SELECT min(rowid) FROM Variables)");
            });
        } catch (const db::DbError& e) {
            CloseRunDatabase(run);
            // Damage met while reading counts as damage met while opening, and so does a
            // Variables table without a column or altogether (the upgrade is past): every
            // open needs it, and a rebuilt file has it in full.
            if (e.number() == db::err::kDamagedFile || e.number() == db::err::kItemMissing ||
                e.number() == db::err::kTableMissing) {
                if (!repairTried) {
                    repairTried = true;
                    if (logdb::RepairLogDatabase(file)) continue;
                }
                ShowDatabaseCorrupt(run);
                return false;
            }
            diagnose(run, "dbOpen: " + errorText(e));
            ShowDatabaseFailureCause(run, file, e.number(), false);
            return false;
        }
        run.DatabaseOpen = true;
        return true;
    }
}

void CloseRunDatabase(LogDbRun& run) {
    try {
        run.releaseStatements();  // they go before their connection
        run.LogDatabase.reset();
    } catch (...) {
        // Closing ignores every error.
    }
    run.DatabaseOpen = false;
}

bool DeleteDatabaseFile(LogDbRun& run, db::DatabaseFile file) {
    CloseRunDatabase(run);
    if (run.DatabaseFile.empty()) return false;
    try {
        return db::deleteDatabaseFiles(run.DatabaseFile, file, logdb::kLogDatabaseMark);
    } catch (const db::DbError&) {
        return false;
    }
}

db::Database& openedRunDatabase(LogDbRun& run) {
    if (dbOpen(run)) return runDatabase(run);
    const std::string file = runDatabasePath(run);
    if (!fileExists(file) || db::isEmptyFile(file))
        throw db::DbError(db::err::kFileNotFound, logdb::noLogDatabaseYetMessage(file));
    throw db::DbError(db::err::kCannotOpen, "The log database could not be opened.");
}

db::Database& runDatabase(LogDbRun& run) { return *run.LogDatabase; }

}  // namespace orvasta
