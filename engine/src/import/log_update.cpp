#include "import/log_update.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "datetime.h"
#include "db/database_lock.h"
#include "db/error.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "import/log_file_match.h"
#include "import/log_fingerprint.h"
#include "import/log_files.h"
#include "import/file_notes.h"
#include "import/log_layout.h"
#include "import/log_reader.h"
#include "import/odbc_log_reader.h"
#include "import/remote_log_copy.h"
#include "import/request_store.h"
#include "visits/import_visits.h"
#include "logdb/identity.h"
#include "logdb/logdb_open.h"
#include "logdb/recompute.h"
#include "logdb/repair.h"
#include "model/log_text.h"
#include "names/reverse_dns.h"
#include "orvasta/texts.h"
#include "paths.h"
#include "run/engine_services.h"
#include "run/engine_settings.h"
#include "run/helpers.h"
#include "run/progress.h"
#include "run/remote_name.h"
#include "text_helpers.h"
#include "vbdate.h"
#include "vbformat.h"
#include "visits/visits.h"

namespace orvasta {

namespace db = sestral::db;

namespace {

const DateTime kNever = sestral::makeDateTime(1900, 1, 1);
// The LastTimeDate of a file that was read only in part: it always counts as changed.
const DateTime kPartlyRead = sestral::makeDateTime(1900, 1, 2);
const DateTime kLatestDate = sestral::makeDateTime(9998, 12, 31);
constexpr std::int64_t kGuardMinutes = 10;
constexpr std::int64_t kLfToleranceMinutes = 5;
constexpr std::size_t kFileNameChars = 255;  // LogFiles.FileName
constexpr std::size_t kServerNameChars = 255;
constexpr std::size_t kRejectedLinesDiagnosed = 5;
// A last line without its line end may still be written on: it is taken as a line only once
// the file has stayed at the size and content that an update first found it at for
// kUnendedLineSettledSeconds by the engine's own clock (file and listing times tell nothing:
// a copy keeps its source's time, a listing has no seconds and may be in another zone), or
// once a local file's time is over kUnendedLineStaleSeconds old. Both rules compare UTC
// readings, so that updates run in other zones, or on both sides of a daylight-saving change,
// neither take a line early nor leave it waiting longer.
constexpr std::int64_t kUnendedLineSettledSeconds = 3600;
constexpr std::int64_t kUnendedLineStaleSeconds = 86400;
constexpr int kImportCheckpointPages = 32768;  // 128 MB of 4 KB pages
constexpr int kDefaultCheckpointPages = 1000;
// With LocalOutput an update commits every 1,000,000 lines: each commit writes every index
// page its rows touched into the journal, and the rows of a commit fall across most leaf
// pages of the indexes keyed by address, URL, referrer and client, so fewer, larger commits
// write each such page fewer times (measured at 1M lines: 3.27 GB written at 20,000 lines a
// commit, 1.15 GB at 100,000, 0.82 GB at 250,000, 0.75 GB at 1,000,000). A commit comes
// earlier once the changes of the transaction outgrow the page cache by
// kSpilledPagesPerCommit pages, which bounds the write-ahead file.
constexpr std::int64_t kLocalLinesPerCommit = 1000000;
// A report that began before the update may still read from the write-ahead file at a
// commit; the file could not start again and would grow by every later commit while such
// readers come and go. The update waits for them between commits, trying every
// kJournalRetryMs, up to kJournalWaitSeconds (well inside the 10 minutes after which others
// take an update's heartbeat as stale); a reader still there then stops the update.
constexpr std::int64_t kJournalWaitSeconds = 300;
constexpr std::int64_t kJournalRetryMs = 250;
// Looks at the local logs in one update, when a rotation changes them while they are read.
constexpr int kLooksAtRotatedLogs = 3;

constexpr const char* kFirstVariablesRow = "rowid = (SELECT min(rowid) FROM \"Variables\")";

std::string describe(const db::DbError& e) { return std::to_string(e.number()) + ": " + e.what(); }

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

db::Database& openDatabase(ImportRun& run) {
    if (!run.DatabaseOpen || !run.LogDatabase) throw std::logic_error("the run's log database is not open");
    return *run.LogDatabase;
}

std::string serverKey(const OptText& server) {
    return std::string(leftChars(server ? std::string_view(*server) : std::string_view("(Null)"), kServerNameChars));
}

// Runs a bookkeeping statement under the plain retry rule; a failure goes to the
// diagnostics as "<name><separator><error>". A full disk is passed on, since the update
// has its own way out for it.
template <class F>
bool bookkeeping(ImportRun& run, std::string_view name, std::string_view separator, F&& body) {
    try {
        auto retrier = makeRetrier(run, db::RetryForm::Plain);
        retrier.run(body);
        return true;
    } catch (const db::DbError& e) {
        if (e.number() == db::err::kDiskFull) throw;
        diagnose(run, std::string(name) + std::string(separator) + describe(e));
    } catch (const std::logic_error& e) {
        diagnose(run, std::string(name) + std::string(separator) + e.what());
    }
    return false;
}

// The stored LastTimeDate of a server; a server without a row gets one with 1900-01-01.
DateTime readServerTime(db::Database& database, const std::string& name) {
    const Value stored = database.queryValue("SELECT \"LastTimeDate\" FROM \"Servers\" WHERE \"ServerName\" = ?1", {name});
    if (stored.isNull() || stored.isEmpty()) {
        const Value exists =
            database.queryValue("SELECT count(*) FROM \"Servers\" WHERE \"ServerName\" = ?1", {name});
        if (exists.isInteger() && exists.integer() == 0)
            database.exec("INSERT INTO \"Servers\" (\"ServerName\", \"LastTimeDate\") VALUES (?1, ?2)", {name, kNever});
        return kNever;
    }
    return sestral::valueToDate(stored).value_or(kNever);
}

// Stores a server time: inserted when the server has no row, never lowering a stored one.
void storeServerTime(db::Database& database, const std::string& name, DateTime time) {
    database.exec(
        "UPDATE \"Servers\" SET \"LastTimeDate\" = ?2 WHERE \"ServerName\" = ?1 AND "
        "(\"LastTimeDate\" IS NULL OR \"LastTimeDate\" < ?2)",
        {name, time});
    if (database.changes() > 0) return;
    const Value exists = database.queryValue("SELECT count(*) FROM \"Servers\" WHERE \"ServerName\" = ?1", {name});
    if (exists.isInteger() && exists.integer() == 0)
        database.exec("INSERT INTO \"Servers\" (\"ServerName\", \"LastTimeDate\") VALUES (?1, ?2)", {name, time});
}

bool cacheHoldsSentinel(const ImportRun& run) {
    return run.ServerCacheName.isText() && run.ServerCacheName.text() == kServerCacheSentinel;
}

void resetServerCache(ImportRun& run) {
    run.ServerCacheName = Value(std::string(kServerCacheSentinel));
    run.ServerCacheTime = kNever;
}

// Thrown inside the update when the disk is full: the update rolls back and says so.
struct DiskFull {};

// Where the update is: depth of nested updates on this thread (dbOpen's create path runs
// one inside another's open).
thread_local int t_updateDepth = 0;

std::string diskFullText(const ImportRun& run) {
    return "There was not enough disk space to completely update the database (" + run.DatabaseFile +
           ").  Please make more room then try again.";
}

// The listed files and remote folders that could not be read, a line each: the name (a path,
// or an address without its password) and why.
std::string unreadLines(const UpdateCounts& counts) {
    std::string lines;
    for (const UnreadLogSource& u : counts.unread) lines += u.source + ": " + u.reason + "\r\n";
    return lines;
}

std::string countsText(const LogLineCounts& c) {
    return std::to_string(c.read) + " lines read: " + std::to_string(c.stored) + " stored, " +
           std::to_string(c.excluded) + " excluded, " + std::to_string(c.notWebRequests) + " not web requests, " +
           std::to_string(c.rejected) + " unreadable, " + std::to_string(c.notNewer) +
           " not newer than the requests stored before";
}

// How messages and diagnostics name a listed file: a remote one by its address with the name
// quoted, since the server chose that name.
std::string shownName(const LogFileEntry& entry) {
    return entry.IsRemote ? quoteRemoteName(entry.FileName) : entry.FileName;
}

// The standing time of a LogFiles row from its two columns: UnchangedSinceUtc, unless the row
// holds a civil UnchangedSince, which only an earlier version writes (it left UnchangedSinceUtc
// as it found it). Such a row counts as standing since the first update that reads it now.
std::optional<std::int64_t> standingTimeOfRow(const db::Statement& s, int civilColumn, int utcColumn) {
    if (!s.isNull(civilColumn) || s.isNull(utcColumn)) return std::nullopt;
    return s.getInt64(utcColumn);
}

// One update of the run's database.
class Update {
public:
    // `locked`: the update lock of the database is held for this update (by it or by the
    // update it runs inside), so a heartbeat found in the database was left by an update that
    // is gone.
    Update(ImportRun& run, bool lookUpHostNames, const UpdateSeams* seams, bool locked)
        : m_run(run), m_lookUp(lookUpHostNames), m_seams(seams), m_locked(locked) {}
    ~Update() {
        restoreCheckpoints();
        m_run.Visits.reset();
    }

    bool run();
    // The update stopped on a damaged file (3048/3049) and the file was rebuilt: the logs
    // are read again from the last commit step that the rebuilt file holds.
    bool repairedAfterDamage() const { return m_repaired; }

private:
    enum class Step { Go, Stop };

    bool start();
    bool body();
    bool readLogFiles();
    // Probes the listed local files, matches them to m_records and reads them.
    Step readLocalFiles();
    // A local file as the plan for it says; a remote one is fetched and matched on its own.
    Step readPlanned(const LogFileEntry& entry, const LogFileProbe& probe, const LogFilePlan& plan);
    Step readRemote(const LogFileEntry& entry);
    // A probed file: read when it holds a log, else named.
    Step readProbed(const LogFileEntry& entry, const std::string& path, const LogFileProbe& probe);
    // Reads the file from where its record stopped, as what the file holds now says.
    Step readFile(const LogFileEntry& entry, const std::string& path, const LogFileProbe& probe);
    // Writes a record as it stands (a file not read: a copy, a renamed compressed file).
    void storeRecord(const StoredLogFile& record);
    std::vector<StoredLogFile> storedLogFiles();
    bool readOdbcTable();
    bool end();
    // At `position`, where the file's record stopped: when the line before it was taken
    // without its end and the file has gone on with that line since, the rest of it is
    // skipped (it is no request of its own) and the host is told, with what became of the
    // first part (read again from the file: no record keeps it). `dataStart`: where the
    // file's first data line begins.
    void skipContinuedLine(LogFileReader& reader, std::int64_t position, std::int64_t dataStart);
    // The update that could read none of the listed sources fails, naming each and why.
    bool failNothingRead();
    bool fail(std::string_view title, const std::string& text);

    // The heartbeat, cancel, progress and commit steps that come every StatusInterval lines.
    // The request is the line just parsed (before it is stored).
    Step intervalStep(bool parsed);
    void progress(std::int64_t position, std::int64_t length, std::string_view unit);
    // Stores a parsed request when the acceptance rule lets it in; false when it does not.
    bool accept(bool lfMode);
    // Counts what became of a line given to the parser.
    void countLine(LineOutcome outcome);
    void beginSource(const std::string& name);
    void noteRejected(std::string_view source, std::int64_t lineNumber, std::string_view line);
    void afterLine();

    void begin();
    // Writes the held rows and commits; a new transaction follows, or the update stops when
    // the write-ahead file cannot start again (restartJournal).
    Step commitStep();
    // Between two commits, once kImportCheckpointPages pages went into the write-ahead file
    // since it last started again: starts it again, so that it stays the size of a commit or
    // two. A reader that still reads from it (a report begun before the update) is waited
    // for, the progress saying so, up to kJournalWaitSeconds each time; false when it is
    // still there then, and the update must stop. A Cancel ends the wait (true: the update's
    // own Cancel checks stop it).
    bool restartJournal();
    // Stops the update as a Cancel does, for a reader that outlasted the wait, with a warning
    // that says so.
    Step stopForReader();
    // Writes the held rows and commits, none follows; `last`: the update stores no more rows
    // (the visits still open end).
    void commitEnd(bool last = false);
    void rollback() noexcept;
    // Clears the heartbeat this update set, in a commit that returns once it is on disk with
    // everything committed before it; false (diagnosed, the error number kept) when that could
    // not be written.
    bool clearHeartbeat() noexcept;
    void repairAfterDamage();
    void heartbeat();
    void writeServerTime();
    // The bookkeeping of a file that was read up to LogFilePosition.
    void storeFileState(std::optional<DateTime> date);
    // Stops the update on a Cancel: what was read is kept. The file being read (none when
    // the Cancel came before its first line) is recorded as partly read.
    Step cancelFile(bool fileBegun = true);
    void diagnoseRejected();
    // The journal is copied back into the file at most every kImportCheckpointPages pages
    // while the update imports and works out visits and page timing, rather than at every
    // commit step, so that index and table pages that many batches touch are written back
    // once per many batches. The journal stays near that size: the passes commit in batches
    // and hold no view of the file across a commit.
    void deferCheckpoints();
    void restoreCheckpoints() noexcept;

    ImportRun& m_run;
    bool m_lookUp;
    const UpdateSeams* m_seams;
    const bool m_locked;
    std::string m_software;
    std::vector<LogFileEntry> m_files;
    bool m_guardSet = false;        // this update set the heartbeat, so it clears it
    bool m_heartbeatLeft = false;   // ... and has not cleared it yet
    int m_clearError = 0;           // the database error that kept it from being cleared
    bool m_repaired = false;
    bool m_loadedNew = false;  // the open created the database and loaded the logs into it
    std::int64_t m_startedAtUtc = 0;  // by the engine's clock, seconds since the epoch (UTC)
    bool m_checkpointsDeferred = false;
    db::Database* m_db = nullptr;
    std::unique_ptr<db::Transaction> m_tx;

    std::int64_t m_statusInterval = 1000;
    std::int64_t m_intervalsPerCommit = 1;
    std::int64_t m_pagesOutAtBegin = 0;  // of the connection, when the transaction began
    std::int64_t m_pagesOutAtJournalStart = 0;  // ... when the write-ahead file last started again
    bool m_journalUnusable = false;  // the file could not be started again: tried no more
    std::int64_t m_counted = 0;
    std::int64_t m_intervals = 0;
    std::int64_t m_linesRead = 0;
    std::int64_t m_stored = 0;
    DateTime m_minDate = kLatestDate;
    DateTime m_maxDate = kNever;

    LogRequest m_request;
    // The source being read: its name (its LogFiles record's), how messages name it, and for
    // a file the reader (position and size).
    std::string m_source;
    std::string m_shown;
    LogFileReader* m_reader = nullptr;
    LogFingerprinter* m_fingerprints = nullptr;  // of the file being read
    std::unique_ptr<LogLineParser> m_parser;     // ... and its lines' parser
    std::int64_t m_rowsTotal = 0;
    bool m_odbc = false;
    // The LogFiles records as they were before any file of this update was read (and for
    // another look after a rotation, as they are now as well).
    std::vector<StoredLogFile> m_records;
    bool m_rotatedWhileRead = false;  // a listed file changed under its name since it was probed
    // Listed files that could be opened (a remote one: fetched, or unchanged since its last
    // fetch); with none and some that could not, the update has read nothing and fails.
    std::size_t m_reachable = 0;
};

bool Update::run() {
    if (cancelRequested(m_run)) return false;
    bool result = false;
    try {
        result = start() && body();
    } catch (const DiskFull&) {
        DiscardRequests(m_run);
        rollback();
        restoreCheckpoints();
        m_run.Message = diskFullText(m_run);
        // Cleared as well, so that the update can be tried again once there is room.
        clearHeartbeat();
        CloseRunDatabase(m_run);
        return false;
    } catch (const std::exception& e) {
        const auto* dbError = dynamic_cast<const db::DbError*>(&e);
        diagnose(m_run, "dbUpdate", dbError ? describe(*dbError) : std::string(e.what()));
        // Back to the last commit step: what was stored since then, and the bookkeeping of
        // it, is read again by the next update.
        DiscardRequests(m_run);
        rollback();
        restoreCheckpoints();
        clearHeartbeat();
        if (dbError && dbError->isFileDamage()) {
            repairAfterDamage();
        } else if (dbError && dbError->number() == db::err::kDiskFull) {
            m_run.Message = diskFullText(m_run);
        } else if (m_run.Message.empty()) {
            ShowMessage(m_run, "Database Update Failed",
                        "The database could not be updated: " + std::string(e.what()) +
                            ".  What was stored before the failure is kept; the next update goes on from there.");
        }
        return false;
    }
    // Every way out clears the heartbeat that this update set.
    if (m_heartbeatLeft && !clearHeartbeat() && result) return false;
    return result;
}

void Update::repairAfterDamage() {
    CloseRunDatabase(m_run);
    const std::string file = runDatabasePath(m_run);
    if (!sestral::logdb::RepairLogDatabase(file)) {
        ShowDatabaseCorrupt(m_run);
        return;
    }
    m_repaired = true;
    // The heartbeat this update set may have been copied into the rebuilt file when the
    // damage kept it from being cleared.
    if (m_guardSet && dbOpen(m_run, [] { return false; })) {
        try {
            SetLogTime(m_run, std::nullopt);
        } catch (...) {
            // The update lock, not the heartbeat, keeps updates apart.
        }
    }
    CloseRunDatabase(m_run);
}

bool Update::start() {
    if (m_run.LocalOutput) {
        m_statusInterval = 100;
        m_intervalsPerCommit = kLocalLinesPerCommit / m_statusInterval;
    } else {
        m_statusInterval = 1000;
        m_intervalsPerCommit = 1;
    }

    const std::string software = IdentifyServerSoftware(runServerSoftware(m_run));
    if (!software.empty() && !isOdbcLoggingServer(software)) m_run.LogSource = 0;
    m_software = software;

    CloseRunDatabase(m_run);
    // A file that another process deleted meanwhile is not created by an update nested in
    // dbOpen's create path.
    const bool opened = t_updateDepth > 1 ? dbOpen(m_run, [] { return false; }) : dbOpen(m_run, [this] {
        m_loadedNew = !m_run.LoadLogsIntoNewDatabase || m_run.LoadLogsIntoNewDatabase();
        return m_loadedNew;
    });
    if (!opened) return false;
    m_db = &openDatabase(m_run);
    OpenRequestStore(m_run);

    // The guard: read and set in one write transaction. Under the update lock a heartbeat
    // found here was left by an update that is gone; without it (a lock file that cannot be
    // made), a heartbeat younger than 10 minutes keeps this update out.
    bool running = false;
    Value left;
    const DateTime now = clockOf(m_run).now();
    m_startedAtUtc = clockOf(m_run).utcSeconds();
    auto retrier = makeRetrier(m_run, db::RetryForm::Plain);
    retrier.run([&] {
        db::Transaction t(*m_db);
        left = m_db->queryValue(std::string("SELECT \"LogUpdateTime\" FROM \"Variables\" WHERE ") + kFirstVariablesRow);
        const std::optional<DateTime> last = left.isNull() || left.isEmpty() ? std::nullopt : sestral::valueToDate(left);
        running = !m_locked && last && sestral::dateAdd(sestral::DateInterval::Minute, kGuardMinutes, *last) >= now;
        if (!running) {
            m_db->exec(std::string("UPDATE \"Variables\" SET \"LastUpdateTime\" = ?1, \"LogUpdateTime\" = ?1 WHERE ") +
                           kFirstVariablesRow,
                       {now});
            t.commit();
        }
    });
    if (running) return false;
    m_guardSet = true;
    m_heartbeatLeft = true;
    if (m_locked && !left.isNull() && !left.isEmpty())
        diagnose(m_run, "dbUpdate", "the heartbeat " + sestral::valueToText(left) + " of an update that ended without clearing it was taken over");

    UpdateBrowsers(m_run);
    UpdateOperatingSystems(m_run);
    UpdateObjectTypes(m_run);
    GetBrowserInfo(m_run);
    GetObjectTypeInfo(m_run);
    GetOSSystemInfo(m_run);
    // The recomputations may have reopened the database.
    m_db = &openDatabase(m_run);
    if (!m_run.Requests || !m_run.Requests->belongsTo(m_db)) OpenRequestStore(m_run);
    OpenImportVisits(m_run);

    m_run.ExcludeExtensionList = ParseList(m_run.ExcludeExtensions, ",");
    m_run.ExcludeExtensionLengths.clear();
    for (const auto& p : m_run.ExcludeExtensionList)
        m_run.ExcludeExtensionLengths.push_back(static_cast<std::int32_t>(p.size()));
    m_run.ExcludeIPList = ParseList(m_run.ExcludeIPs, ",");
    m_run.UpdateOnlyDomainList = ParseList(m_run.UpdateOnlyDomain, ",");
    m_run.UpdateOnlyURLList = ParseList(m_run.UpdateOnlyURL, ",");
    m_run.RejectedLines.clear();
    m_run.ListFailures.clear();

    processHostEvents(m_run);
    return true;
}

bool Update::body() {
    bool read = true;
    if (m_run.LogSource == 1) {
        read = readOdbcTable();
    } else {
        std::vector<LogFileEntry> list;
        const LogListResult found = BuildLogFileList(m_run, m_software, list);
        if (found == LogListResult::EndUpdate || cancelRequested(m_run)) {
            clearHeartbeat();
            return false;
        }
        if (found == LogListResult::Odbc) {
            read = readOdbcTable();
        } else {
            m_files = std::move(list);
            read = readLogFiles();
        }
    }
    return read && end();
}

bool Update::fail(std::string_view title, const std::string& text) {
    ShowMessage(m_run, title, text);
    clearHeartbeat();
    return false;
}

// ---- Log files ------------------------------------------------------------------------------

bool Update::readLogFiles() {
    m_minDate = kLatestDate;
    m_maxDate = kNever;
    resetServerCache(m_run);
    for (const UnreadLogSource& failure : m_run.ListFailures) noteUnread(m_run, failure.source, failure.reason);
    if (m_files.empty()) {
        // The open that made the database has read the logs already; they are gone since.
        if (m_loadedNew) return true;
        if (cancelRequested(m_run)) {
            clearHeartbeat();
            return false;
        }
        if (!m_run.Counts.unread.empty()) return failNothingRead();
        ShowMessage(m_run, "No log files", texts::kNoLogFile);
        clearHeartbeat();
        return false;
    }
    begin();

    // Every local file is matched to the records before any of them is read, since reading
    // one rewrites the record that another may continue. A rotation while they are read
    // leaves the files it changed (stillTheProbedFile) for another look: listed, matched and
    // read again, against the records as they were before the update as well, since one
    // rewritten meanwhile may be the only record of a file that the rotation moved.
    const std::vector<StoredLogFile> before = storedLogFiles();
    for (int look = 0; look < kLooksAtRotatedLogs; ++look) {
        if (look > 0 && BuildLogFileList(m_run, m_software, m_files) != LogListResult::Files) break;
        m_records = look == 0 ? before : withEarlierRecords(storedLogFiles(), before);
        m_rotatedWhileRead = false;
        if (readLocalFiles() == Step::Stop) return false;
        if (!m_rotatedWhileRead) break;
    }
    for (const LogFileEntry& entry : m_files)
        if (!entry.FileName.empty() && entry.IsRemote && readRemote(entry) == Step::Stop) return false;

    if (m_reachable == 0 && !m_loadedNew && !m_run.Counts.unread.empty()) {
        commitEnd();
        return failNothingRead();
    }
    return true;
}

Update::Step Update::readLocalFiles() {
    std::vector<const LogFileEntry*> local;
    std::vector<LogFileProbe> probes;
    for (const LogFileEntry& entry : m_files) {
        if (entry.FileName.empty() || entry.IsRemote) continue;
        LogFileProbe probe;
        int error = 0;
        if (!probeLogFile(m_run, entry, entry.FileName, probe, error)) {
            if (error != ENOENT) noteUnread(m_run, entry.FileName, std::strerror(error));
            continue;
        }
        ++m_reachable;
        if (!inReadableLayout(m_run, entry.FileName, probe)) continue;
        local.push_back(&entry);
        probes.push_back(std::move(probe));
    }
    const std::vector<LogFilePlan> plans = planLogFiles(probes, m_records);
    for (const std::size_t i : readingOrder(probes, plans))
        if (readPlanned(*local[i], probes[i], plans[i]) == Step::Stop) return Step::Stop;
    return Step::Go;
}

void Update::skipContinuedLine(LogFileReader& reader, std::int64_t position, std::int64_t dataStart) {
    const std::string around = reader.readAt(position - 1, 2);
    auto isLineEnd = [](char c) { return c == '\r' || c == '\n'; };
    if (around.size() < 2 || isLineEnd(around[0]) || isLineEnd(around[1])) return;

    // The part taken then: from the line end before it (or the data start) up to `position`.
    std::string part = reader.partBefore(position, dataStart);
    makeValidUtf8(part);
    LogRequest first;
    const bool parsed = m_parser->parse(m_run, part, first);
    // Parsed, it was stored, unless it was older than its server's newest request then, which
    // no longer shows.
    const LineOutcome outcome = outcomeOf(parsed, parsed, first.Status);

    // Taken whether it has its end yet or not: what comes before its end is no line.
    reader.setHoldUnendedLine(false);
    std::string rest;
    reader.readLine(rest);
    reader.setHoldUnendedLine(true);
    // A directive is no line of the log: nothing of it was stored or counted.
    if (first.Status == LineStatus::Directive) return;
    noteContinuedLine(m_run, m_shown, outcome, reader.position() - position);
}

bool Update::failNothingRead() {
    return fail("Log File Unreadable", "The database could not be updated because no log file could be read:\r\n" +
                                           unreadLines(m_run.Counts) +
                                           "Check the settings in the Log File tab of the Options dialog box.");
}

std::vector<StoredLogFile> Update::storedLogFiles() {
    std::vector<StoredLogFile> records;
    const bool read = bookkeeping(m_run, "dbGetLogFileInfo", ": ", [&] {
        records.clear();
        db::Statement s = m_db->prepare(
            "SELECT \"FileName\", \"LastTimeDate\", \"LastFileSize\", \"FirstLine\", \"LastPosition\", "
            "\"Fingerprint\", \"UnchangedSince\", \"UnchangedSinceUtc\", \"StoredHash\", \"DataEnd\" FROM \"LogFiles\" "
            "ORDER BY rowid");
        while (s.step()) {
            StoredLogFile r;
            r.fileName = s.isNull(0) ? std::string() : s.getText(0);
            r.lastTimeDate = sestral::valueToDate(s.get(1)).value_or(kNever);
            r.lastFileSize = s.isNull(2) ? -1 : s.getInt64(2);
            r.firstLine = s.isNull(3) ? std::string() : s.getText(3);
            r.lastPosition = s.isNull(4) ? 0 : s.getInt64(4);
            if (!s.isNull(5)) {
                std::optional<LogFingerprint> f = LogFingerprint::parse(s.getText(5));
                if (f && f->position == r.lastPosition) r.fingerprint = std::move(f);
            }
            r.unchangedSinceUtc = standingTimeOfRow(s, 6, 7);
            if (!s.isNull(8)) r.storedHash = s.getText(8);
            if (!s.isNull(9)) r.dataEnd = s.getInt64(9);
            records.push_back(std::move(r));
        }
    });
    if (!read) throw std::runtime_error("the log files' positions could not be read");
    return records;
}

Update::Step Update::readPlanned(const LogFileEntry& entry, const LogFileProbe& probe, const LogFilePlan& plan) {
    if (plan.copyOfAnother)
        diagnose(m_run, "dbUpdate",
                 shownName(entry) + " begins with the lines of another log file that is read; it is not read itself");
    if (plan.record) storeRecord(*plan.record);
    if (plan.read && readProbed(entry, entry.FileName, probe) == Step::Stop) return Step::Stop;
    heartbeat();
    return Step::Go;
}

Update::Step Update::readProbed(const LogFileEntry& entry, const std::string& path, const LogFileProbe& probe) {
    if (probe.notALog.empty()) return readFile(entry, path, probe);
    noteNotALog(m_run, shownName(entry), probe.notALog);
    storeRecord(recordOfNotALog(probe));
    return Step::Go;
}

Update::Step Update::readRemote(const LogFileEntry& entry) {
    const std::string shown = shownName(entry);
    const StoredLogFile* own = recordNamed(m_records, entry.FileName);
    if (own && remoteUnchanged(entry.FileDate, entry.FileSize, *own)) {
        ++m_reachable;
        heartbeat();
        return Step::Go;
    }
    auto unread = [&](const std::string& reason) { noteUnread(m_run, shown, reason); };
    if (sestral::charCount(entry.FileName) > kFileNameChars) {
        unread("its address is longer than the " + std::to_string(kFileNameChars) +
               " characters that the database keeps of a log file's name");
        heartbeat();
        return Step::Go;
    }
    // No transaction waits on the server: what the files before this one stored is committed,
    // and a new transaction begins once the copy is here.
    commitEnd();
    // The copy is a private file of the update's own making, never a name the server chose;
    // it goes whatever way the file's reading ends.
    const RemoteLogCopy copy(m_run.services().dataFolder());
    if (!copy.made()) {
        unread(std::string("no local copy could be made: ") + std::strerror(copy.error()));
        begin();
        heartbeat();
        return Step::Go;
    }
    const std::string& path = copy.path();

    LogFileProbe probe;
    int error = 0;
    std::string reason;
    const bool fetched = FTPGetLogFile(m_run, entry, path, &reason);
    begin();
    if (!fetched) {
        if (cancelRequested(m_run)) return cancelFile(false);
        unread(reason);
    } else if (!probeLogFile(m_run, entry, path, probe, error)) {
        unread(std::string("its copy could not be read: ") + std::strerror(error));
    } else {
        ++m_reachable;
        if (inReadableLayout(m_run, shown, probe) && readProbed(entry, path, probe) == Step::Stop) return Step::Stop;
    }
    heartbeat();
    CloseFTPForm(m_run);
    return Step::Go;
}

void Update::storeRecord(const StoredLogFile& record) {
    m_source = record.fileName;
    m_run.LogFileLastTimeDate = record.lastTimeDate;
    m_run.LogFileLastSize = record.lastFileSize;
    m_run.LogFileFirstLine = record.firstLine;
    m_run.LogFilePosition = record.lastPosition;
    m_run.LogFileFingerprint = record.fingerprint ? record.fingerprint->text() : std::string();
    m_run.LogFileUnchangedSinceUtc = record.unchangedSinceUtc;
    m_run.LogFileStoredHash = record.storedHash;
    m_run.LogFileDataEnd = record.dataEnd;
    storeFileState(record.lastTimeDate);
}

Update::Step Update::readFile(const LogFileEntry& entry, const std::string& path, const LogFileProbe& probe) {
    LogFileReader reader;
    errno = 0;
    if (!reader.open(path, &m_run.Counts.decompressedBytes)) {
        if (errno != ENOENT) noteUnread(m_run, shownName(entry), std::strerror(errno != 0 ? errno : EISDIR));
        return Step::Go;
    }
    reader.setHoldUnendedLine(true);
    // Matched again on what the open file holds, which may have grown since it was probed.
    LogFileProbe now = probe;
    const ReadBytesAt readAt = bytesOf(reader);
    now.fingerprints = std::make_shared<LogFingerprinter>(readAt);
    LogFileStart start = reader.readStart();
    const StoredLogFile* from = nullptr;
    auto match = [&] {
        now.size = reader.size();
        now.hasLine = start.hasLine;
        now.firstLine = std::string(leftChars(start.firstLine, kFirstLineChars));
        now.dataStart = start.dataStart;
        from = recordReadFrom(now, m_records);
    };
    match();
    if (!stillTheProbedFile(probe, now)) {
        diagnose(m_run, "dbUpdate", shownName(entry) + " was rotated while the logs were read: it is looked at again");
        m_rotatedWhileRead = true;
        return Step::Go;
    }
    m_run.LogFileLastTimeDate = entry.FileDate;
    m_run.LogFileUnchangedSinceUtc.reset();
    m_source = entry.FileName;
    m_shown = shownName(entry);
    m_reader = &reader;
    m_fingerprints = now.fingerprints.get();
    m_odbc = false;
    beginSource(m_shown);
    // A line without its line end at the end of the file may still be written on: see
    // kUnendedLineSettledSeconds. The reader holds it at its start, where a record that left
    // it stopped. A finished file's last line is taken at once (UnendedLastLine::TakeAsLast).
    const bool finished = m_run.services().unendedLastLine() == UnendedLastLine::TakeAsLast;
    auto takeUnended = [&] {
        if (finished) return true;
        if (!entry.IsRemote && clockOf(m_run).utcSeconds() - reader.modifiedSeconds() > kUnendedLineStaleSeconds)
            return true;
        const std::optional<std::int64_t> since = standingSince(from, reader.position(), reader.size());
        return since && m_startedAtUtc - *since >= kUnendedLineSettledSeconds;
    };
    // The next line handled is the one taken without its end; what became of it.
    bool taking = false;
    std::optional<LineOutcome> taken;
    if (!start.hasLine && reader.heldUnendedLine() && takeUnended()) {
        reader.setHoldUnendedLine(false);
        start.hasLine = reader.readLine(start.firstLine);
        taking = start.hasLine;
        match();
    }

    m_parser = makeLogLineParser(m_run, probe.recognised.layout, probe.recognised.format);
    if (m_run.DisplayStatus) setStatus(m_run, std::string(texts::kProgressUpdating) + m_shown, 100, 0);

    m_run.LogFileFirstLine = now.firstLine;
    const bool resume = start.hasLine && from && from->lastPosition > start.dataStart;
    if (resume) {
        reader.seek(from->lastPosition);
        m_parser->catchUp(readAt, start.dataStart, from->lastPosition);
        skipContinuedLine(reader, from->lastPosition, start.dataStart);
    }
    const bool processFirst = start.hasLine && !resume;
    taking = taking && processFirst;
    m_run.LogFilePosition = reader.position();

    const bool lf = reader.lfMode();
    auto handle = [&](std::string_view line) -> Step {
        const bool parsed = m_parser->parse(m_run, line, m_request);
        ++m_counted;
        ++m_linesRead;
        if (m_counted >= m_statusInterval && intervalStep(parsed) == Step::Stop) return Step::Stop;
        const bool stored = parsed && accept(lf);
        if (!parsed && m_request.Status == LineStatus::Rejected && !line.empty())
            noteRejected(m_shown, reader.lastLineNumber(), line);
        const LineOutcome outcome = outcomeOf(parsed, stored, m_request.Status);
        // A directive is no line of the log: what became of it tells nothing.
        if (taking && m_request.Status != LineStatus::Directive) taken = outcome;
        taking = false;
        // A blank line is no line of the log, nor is a directive.
        if (!line.empty() && m_request.Status != LineStatus::Directive) countLine(outcome);
        m_run.LogFilePosition = reader.position();
        afterLine();
        return Step::Go;
    };

    Step step = Step::Go;
    if (processFirst) step = handle(start.firstLine);
    std::string line;
    while (step == Step::Go) {
        if (reader.readLine(line)) {
            step = handle(line);
        } else if (reader.heldUnendedLine() && takeUnended()) {
            reader.setHoldUnendedLine(false);
            taking = true;
        } else {
            break;
        }
    }

    if (step == Step::Go) {
        writeServerTime();
        m_run.LogFileLastSize = reader.size();
        m_run.LogFileUnchangedSinceUtc =
            standingSince(from, m_run.LogFilePosition, m_run.LogFileLastSize).value_or(m_startedAtUtc);
        if (reader.heldUnendedLine()) {
            noteWaitingForLineEnd(m_run, m_shown, reader.damage());
        } else if (!reader.damage().empty()) {
            noteDataEndsEarly(m_run, m_shown, reader.damage(), reader.linesBefore(m_run.LogFilePosition));
            m_run.LogFilePosition = reader.position();
        }
        if (taken && finished) noteTakenAsLast(m_run, m_shown, *taken);
        storeFileState(m_run.LogFileLastTimeDate);
    }
    m_reader = nullptr;
    m_fingerprints = nullptr;
    reader.close();
    return step;
}

// ---- The ODBC logging table -----------------------------------------------------------------

bool Update::readOdbcTable() {
    m_source = std::string(kOdbcSourceName);
    m_shown = m_source;
    m_odbc = true;
    if (!dbGetLogFileInfo(m_run, m_source)) throw std::runtime_error("the ODBC table's position could not be read");
    m_maxDate = kNever;
    m_minDate = kLatestDate;
    resetServerCache(m_run);

    OdbcLogCursor cursor;
    db::Database& database = *m_db;
    const bool opened = cursor.open(m_run, m_run.LogFileLastTimeDate, [&database](const OptText& server, DateTime second) {
        return StoredRequestsAt(database, server, second);
    });
    if (!opened) {
        diagnose(m_run, "dbUpdate", cursor.error());
        return fail("ODBC Error",
                    "The ODBC log database could not be accessed.  Confirm datasource, table name, user name and "
                    "password settings then try again.  You should also confirm that you have sufficient space in "
                    "your Temp database (at least 100MB).");
    }
    if (cancelRequested(m_run)) {
        clearHeartbeat();
        return false;
    }

    m_rowsTotal = cursor.countRows();
    if (m_run.DisplayStatus) setStatus(m_run, std::string(texts::kProgressUpdating) + m_source, 100, 0);
    beginSource(m_run.ODBCLogDataSource);
    begin();
    std::int64_t rows = 0;
    while (cursor.next()) {
        const bool parsed = ReadODBCLogRecord(m_run, m_request, cursor);
        ++m_counted;
        ++m_linesRead;
        m_run.LogFilePosition = rows;
        if (m_counted >= m_statusInterval && intervalStep(parsed) == Step::Stop) return false;
        ++rows;
        m_run.LogFilePosition = rows;
        bool stored = false;
        if (parsed) {
            const DateTime date = m_request.Date;
            stored = accept(false);
            if (stored && date > m_run.LogFileLastTimeDate) m_run.LogFileLastTimeDate = date;
        } else if (m_request.Status == LineStatus::Rejected) {
            noteRejected(m_run.ODBCLogDataSource, cursor.rowNumber(), m_request.Reason);
        }
        countLine(outcomeOf(parsed, stored, m_request.Status));
        afterLine();
    }
    writeServerTime();
    m_run.LogFileLastSize = 0;
    storeFileState(std::nullopt);
    heartbeat();
    return true;
}

// ---- Per line -------------------------------------------------------------------------------

Update::Step Update::intervalStep(bool parsed) {
    m_counted = 0;
    if (!cancelRequested(m_run)) {
        heartbeat();
        if (parsed) SetServerLastTime(m_run, m_request.Domain, m_request.Date, true);
    }
    if (m_run.DisplayStatus) {
        if (cancelRequested(m_run)) return cancelFile();
        if (m_odbc)
            progress(m_run.LogFilePosition, m_rowsTotal, " requests processed)");
        else
            progress(m_reader ? m_reader->progressAt(m_run.LogFilePosition) : 0, m_reader ? m_reader->size() : 0,
                     " bytes)");
    }
    if (++m_intervals >= m_intervalsPerCommit ||
        (m_tx && m_db->pagesWrittenOut() - m_pagesOutAtBegin > kSpilledPagesPerCommit)) {
        m_intervals = 0;
        if (m_odbc) {
            storeFileState(std::nullopt);
        } else {
            m_run.LogFileLastSize = m_reader ? m_reader->size() : 0;
            storeFileState(kPartlyRead);
        }
        return commitStep();
    }
    return Step::Go;
}

void Update::progress(std::int64_t position, std::int64_t length, std::string_view unit) {
    m_run.StatusIndex = length > 0 ? static_cast<std::int32_t>(position * 100 / length) : 0;
    m_run.StatusText = std::string(texts::kProgressUpdating) + m_shown + " (" +
                       sestral::vbFormatNumber(position, "#,##0") + " of " + sestral::vbFormatNumber(length, "#,##0") +
                       std::string(unit);
    ShowStatus(m_run);
}

bool Update::accept(bool lfMode) {
    const OptText domain = m_request.Domain;
    const DateTime date = m_request.Date;
    const DateTime newest = GetServerLastTimeDate(m_run, domain);
    const bool take = date >= newest || m_run.UpdateEvenIfOld ||
                      (lfMode && sestral::dateDiff(sestral::DateInterval::Minute, date, newest) < kLfToleranceMinutes);
    if (!take) return false;
    if (date < m_minDate) m_minDate = date;
    if (date > m_maxDate) m_maxDate = date;
    if (!AddNew(m_run, m_request)) throw DiskFull{};
    ++m_stored;
    SetServerLastTime(m_run, domain, date, false);
    return true;
}

// A source read again within the run (the update that made the database read it, then the
// update it ran inside) keeps its one entry.
void Update::beginSource(const std::string& name) {
    std::vector<LogSourceCounts>& sources = m_run.Counts.sources;
    const auto found =
        std::find_if(sources.begin(), sources.end(), [&](const LogSourceCounts& s) { return s.source == name; });
    const auto index = found - sources.begin();
    if (found == sources.end()) sources.push_back({name, {}});
    m_run.CountsSource = static_cast<std::int32_t>(index);
}

void Update::countLine(LineOutcome outcome) {
    std::int64_t LogLineCounts::*count = &LogLineCounts::notNewer;
    switch (outcome) {
    case LineOutcome::Stored: count = &LogLineCounts::stored; break;
    case LineOutcome::Excluded: count = &LogLineCounts::excluded; break;
    case LineOutcome::NotWebRequest: count = &LogLineCounts::notWebRequests; break;
    case LineOutcome::Rejected: count = &LogLineCounts::rejected; break;
    case LineOutcome::NotNewer: count = &LogLineCounts::notNewer; break;
    }
    LogSourceCounts& source = m_run.Counts.sources[static_cast<std::size_t>(m_run.CountsSource)];
    for (LogLineCounts* c : {&m_run.Counts.lines, &source.lines}) {
        ++c->read;
        ++(c->*count);
    }
}

// The line is kept as the log holds it: shown, its bytes that were not UTF-8 are escaped.
void Update::noteRejected(std::string_view source, std::int64_t lineNumber, std::string_view line) {
    const bool converted = m_reader && !m_reader->unconvertedLine().empty();
    m_run.RejectedLines.note(source, lineNumber, m_request.Reason, converted ? m_reader->unconvertedLine() : line);
}

void Update::afterLine() {
    if (m_seams && m_seams->afterLine) m_seams->afterLine(m_linesRead);
}

// ---- Transactions and bookkeeping -------------------------------------------------------------

void Update::begin() {
    if (!m_tx) {
        deferCheckpoints();
        m_tx = std::make_unique<db::Transaction>(*m_db);
        m_pagesOutAtBegin = m_db->pagesWrittenOut();
    }
}

void Update::deferCheckpoints() {
    if (m_checkpointsDeferred) return;
    m_db->exec("PRAGMA wal_autocheckpoint = " + std::to_string(kImportCheckpointPages));
    m_checkpointsDeferred = true;
}

void Update::restoreCheckpoints() noexcept {
    if (!m_checkpointsDeferred) return;
    m_checkpointsDeferred = false;
    try {
        if (!m_run.DatabaseOpen || !m_run.LogDatabase || m_run.LogDatabase.get() != m_db) return;
        m_db->exec("PRAGMA wal_autocheckpoint = " + std::to_string(kDefaultCheckpointPages));
        if (!m_db->inTransaction()) m_db->queryValue("PRAGMA wal_checkpoint(PASSIVE)");
    } catch (...) {
        // The next commit checkpoints as usual.
    }
}

Update::Step Update::commitStep() {
    commitEnd();
    if (!restartJournal()) return stopForReader();
    begin();
    return Step::Go;
}

bool Update::restartJournal() {
    const std::int64_t pages =
        m_seams && m_seams->journalRestartPages > 0 ? m_seams->journalRestartPages : kImportCheckpointPages;
    if (m_journalUnusable || m_db->pagesWrittenOut() - m_pagesOutAtJournalStart < pages) return true;
    Clock& clock = clockOf(m_run);
    const std::int64_t until = clock.monotonicMs() + kJournalWaitSeconds * 1000;
    bool shown = false;
    auto restarted = [this] {
        try {
            return m_db->restartJournal();
        } catch (const db::DbError& e) {
            // What is committed stays; the file only stays as large as it is. The next
            // commit's checkpoint meets the same trouble, if it lasts.
            diagnose(m_run, "dbUpdate: the write-ahead file could not be started again: " + describe(e));
            m_journalUnusable = true;
            return true;
        }
    };
    while (!restarted()) {
        if (cancelRequested(m_run)) return true;
        if (clock.monotonicMs() >= until) return false;
        if (!shown && m_run.DisplayStatus) {
            m_run.StatusText = std::string(texts::kProgressWaitingForReaders);
            ShowStatus(m_run);
            shown = true;
        }
        if (m_seams && m_seams->whileJournalWaits) m_seams->whileJournalWaits();
        processHostEvents(m_run);
        clock.sleepMs(kJournalRetryMs);
    }
    m_pagesOutAtJournalStart = m_db->pagesWrittenOut();
    return true;
}

Update::Step Update::stopForReader() {
    diagnose(m_run, "dbUpdate", "a reader of the write-ahead file stayed past the wait: the update stops");
    // The file's position was stored with the commit just made; the stop records it again,
    // in a transaction of its own, as a Cancel would.
    begin();
    cancelFile();
    const std::string text(texts::kUpdateStoppedForReader);
    ShowMessage(m_run, "Database Update Stopped", text);
    warnHost(m_run, text);
    return Step::Stop;
}

void Update::commitEnd(bool last) {
    processHostEvents(m_run);
    // The rows held for their visits go with this commit, since the files' positions say
    // they were read.
    if (m_run.Visits && !m_run.Visits->releaseHeld(last)) throw DiskFull{};
    if (!FlushRequests(m_run)) throw DiskFull{};
    if (m_run.Visits) {
        try {
            m_run.Visits->clearTakenBack(*m_db);
        } catch (const db::DbError& e) {
            if (e.number() == db::err::kDiskFull) throw DiskFull{};
            throw;
        }
    }
    if (m_tx) {
        try {
            m_tx->commit();
        } catch (const db::DbError& e) {
            if (e.number() == db::err::kDiskFull) throw DiskFull{};
            throw;
        }
        m_tx.reset();
    }
}

void Update::rollback() noexcept {
    try {
        if (m_tx && m_tx->isActive()) m_tx->rollback();
    } catch (...) {
        // The connection may be gone with the failure; nothing was committed since the step.
    }
    m_tx.reset();
}

bool Update::clearHeartbeat() noexcept {
    if (!m_heartbeatLeft) return true;
    if (m_tx || !m_run.DatabaseOpen || !m_run.LogDatabase) return false;  // the callers commit or roll back first
    try {
        // The update's last commit: the update is reported only once all of it is on disk.
        // The commits before it stay quick; this one flushes the journal with them all.
        db::Database& database = *m_run.LogDatabase;
        database.setDurableCommits(true);
        struct Quick {
            db::Database& database;
            ~Quick() {
                try {
                    database.setDurableCommits(false);
                } catch (...) {
                    // Durable commits are only slower.
                }
            }
        } quick{database};
        auto retrier = makeRetrier(m_run, db::RetryForm::Plain);
        retrier.run([&] {
            database.exec(std::string("UPDATE \"Variables\" SET \"LogUpdateTime\" = NULL WHERE ") + kFirstVariablesRow);
        });
        m_heartbeatLeft = false;
        return true;
    } catch (const db::DbError& e) {
        m_clearError = e.number();
        diagnose(m_run, "dbUpdate", "the heartbeat could not be cleared: " + describe(e));
    } catch (const std::exception& e) {
        diagnose(m_run, "dbUpdate", std::string("the heartbeat could not be cleared: ") + e.what());
    }
    // Another update is not kept out by it: the update lock goes with this update.
    return false;
}

void Update::heartbeat() {
    if (cancelRequested(m_run)) return;
    dbSetLogUpdateTime(m_run, clockOf(m_run).now());
}

// The newest request time of the cached server, when it holds one.
void Update::writeServerTime() {
    if (cacheHoldsSentinel(m_run) || !m_run.ServerCacheName.isText()) return;
    const std::string name = m_run.ServerCacheName.text();
    const DateTime time = m_run.ServerCacheTime;
    bookkeeping(m_run, "SetServerLastTime", " ", [&] { storeServerTime(*m_db, name, time); });
}

void Update::storeFileState(std::optional<DateTime> date) {
    if (m_fingerprints) m_run.LogFileFingerprint = m_fingerprints->textAt(m_run.LogFilePosition);
    if (m_reader || m_odbc) {
        m_run.LogFileDataEnd = m_reader ? m_reader->compressedDataEnd() : std::nullopt;
        m_run.LogFileStoredHash = m_reader && date != kPartlyRead ? m_reader->storedHash() : std::string();
    }
    if (!SetLogFileInfo(m_run, m_source, date)) throw std::runtime_error("the log file's position could not be stored");
}

Update::Step Update::cancelFile(bool fileBegun) {
    writeServerTime();
    if (fileBegun && m_odbc) {
        storeFileState(std::nullopt);
    } else if (fileBegun) {
        m_run.LogFileLastSize = m_reader ? m_reader->size() : 0;
        storeFileState(kPartlyRead);
    }
    commitEnd(true);
    CloseRequestStore(m_run);
    if (m_stored > 0) runVisitsAfterUpdate(m_run, m_minDate, m_maxDate);
    restoreCheckpoints();
    diagnoseRejected();
    clearHeartbeat();
    return Step::Stop;
}

bool Update::end() {
    commitEnd(true);
    CloseRequestStore(m_run);
    diagnoseRejected();
    if (cancelRequested(m_run)) {
        clearHeartbeat();
        return false;
    }
    // Visits run even when this update stored nothing: requests that an update that ended
    // early stored still wait for theirs, and so may page times.
    if (m_seams && m_seams->beforeVisits) m_seams->beforeVisits();
    const UpdateVisits visits = runVisitsAfterUpdate(m_run, m_minDate, m_maxDate);
    restoreCheckpoints();
    if (visits.outcome == PassOutcome::Failed) {
        if (visits.errorNumber == db::err::kDiskFull) {
            m_run.Message = diskFullText(m_run);
            clearHeartbeat();
            return false;
        }
        return fail("Database Update Failed",
                    std::string(m_stored > 0 ? "The requests were stored, but their visits"
                                             : "The visits of the requests stored before") +
                        " and page-view times could not be worked out (" + visits.error +
                        ").  The next update works them out.");
    }
    if (visits.outcome == PassOutcome::Cancelled) {
        clearHeartbeat();
        return false;
    }
    if (m_stored > 0) {
        if (m_lookUp) runNameLookupsAfterUpdate(m_run);
        UpdateSiteName(m_run, true);
        UpdateAppArgGroups(m_run, true);
    }
    if (!clearHeartbeat()) {
        if (m_clearError == db::err::kDiskFull) {
            m_run.Message = diskFullText(m_run);
            return false;
        }
        return fail("Database Update Failed",
                    "The logs were read, but the end of the update could not be written to the database " +
                        m_run.DatabaseFile + ".");
    }
    return !cancelRequested(m_run);
}

void Update::diagnoseRejected() {
    const RejectedLogLines& rejected = m_run.RejectedLines;
    if (rejected.count == 0) return;
    diagnose(m_run, "dbUpdate", std::to_string(rejected.count) + " line(s) could not be read");
    std::vector<UnreadableLine>& shown = m_run.Counts.firstUnreadable;
    for (std::size_t i = 0; i < rejected.first.size(); ++i) {
        const RejectedLogLine& r = rejected.first[i];
        const UnreadableLine line{sestral::escapeForDisplay(r.source), r.lineNumber, r.reason,
                                  sestral::escapeForDisplay(r.text)};
        if (i < kRejectedLinesDiagnosed)
            diagnose(m_run, "dbUpdate", line.source + " line " + std::to_string(line.lineNumber) + ": " + line.reason +
                                            ": " + line.text);
        if (shown.size() < UpdateCounts::kFirstUnreadableLines) shown.push_back(line);
    }
}

// The counts of an update and what it read, to the diagnostics and to the host.
void publishCounts(ImportRun& run) {
    for (const LogSourceCounts& s : run.Counts.sources) diagnose(run, "dbUpdate", s.source + ": " + countsText(s.lines));
    diagnose(run, "dbUpdate", "all logs: " + countsText(run.Counts.lines));
    run.services().results().updateCounted(run.Counts);
}

}  // namespace

// ---- Entry points -----------------------------------------------------------------------------

bool dbUpdate(ImportRun& run, bool lookUpHostNames, const UpdateSeams* seams) {
    ++t_updateDepth;
    struct Leave {
        ~Leave() { --t_updateDepth; }
    } leave;
    if (t_updateDepth > 1) {
        Update nested(run, lookUpHostNames, seams, db::UpdateLock::heldByThisProcess(runDatabasePath(run)));
        return nested.run();
    }

    run.Counts = UpdateCounts{};
    run.CountsSource = -1;
    if (const int removed = RemoveLeftoverRemoteLogCopies(run.services().dataFolder()); removed > 0)
        diagnose(run, "dbUpdate",
                 "copies of remote logs left by a stopped update removed: " + std::to_string(removed));
    struct Publish {
        ImportRun& run;
        ~Publish() { publishCounts(run); }
    } publish{run};
    run.RemoteListings.emplace();
    struct ForgetListings {
        ImportRun& run;
        ~ForgetListings() { run.RemoteListings.reset(); }
    } forgetListings{run};

    // The update lock, held for the whole update. A second update is refused at once; one
    // that a crash ended holds it no more.
    const std::string file = runDatabasePath(run);
    // Before the update lock file is made beside it.
    if (sestral::logdb::identifyLogDatabase(file) == sestral::logdb::FileIdentity::Foreign) {
        ShowNotALogDatabase(run, file);
        return false;
    }
    if (!db::journalFilesWithoutDatabase(file).empty()) {
        ShowJournalFilesLeft(run, file);
        return false;
    }
    CreatePathFolders(sestral::PathFolder(file));
    db::UpdateLock lock(file);
    if (lock.state() == db::UpdateLock::State::HeldElsewhere) return false;
    if (!lock.held() && ShowDatabaseFailureCause(run, file, 0, !fileExists(file))) return false;

    bool updated = false;
    {
        Update update(run, lookUpHostNames, seams, lock.held());
        updated = update.run();
        if (!updated && update.repairedAfterDamage()) {
            run.Message.clear();
            Update again(run, lookUpHostNames, seams, lock.held());
            updated = again.run();
        }
    }
    if (updated && !run.Counts.unread.empty()) warnHost(run, notEveryFileReadMessage(run.Counts));
    if (updated && everyLineUnreadable(run.Counts.lines)) warnHost(run, storedNothingMessage(run.Counts.lines));
    return updated;
}

void ShowUpdateCancelled(RunRecord& run) {
    ShowMessage(run, "Database Update Canceled", texts::kUserCancel,
                "The database update was canceled.  What it stored before the cancel is kept; the next update goes "
                "on from there.");
}

std::string notEveryFileReadMessage(const UpdateCounts& counts) {
    return std::string(texts::kUpdateNotEveryFileRead) + "\r\n" + unreadLines(counts) +
           "What the other log files hold is stored; the next update reads these files when it can.";
}

bool everyLineUnreadable(const LogLineCounts& lines) { return lines.read > 0 && lines.rejected == lines.read; }

std::string storedNothingMessage(const LogLineCounts& lines) {
    std::string parts;
    auto part = [&](std::int64_t n, const char* what) {
        if (n > 0) parts += (parts.empty() ? "" : ", ") + sestral::vbFormatNumber(n, "#,##0") + " " + what;
    };
    part(lines.excluded, "left out by the exclusion settings");
    part(lines.notWebRequests, "not web requests");
    part(lines.rejected, "could not be read");
    part(lines.notNewer, "older than the requests stored before");
    return std::string(texts::kUpdateStoredNothing) + " (" + sestral::vbFormatNumber(lines.read, "#,##0") +
           " lines read: " + parts + ").";
}

UpdateVisits runVisitsAfterUpdate(ImportRun& run, DateTime from, DateTime to) {
    showLastStatus(run);  // the import's, before the visit pass publishes its own
    std::vector<VisitNumbers> timed;
    std::int64_t found = 0;
    if (run.Visits) {
        timed = run.Visits->numbersGiven();
        found = run.Visits->visitsGiven();
        run.Visits.reset();
    }
    return DetermineUpdateVisits(run, from, to, timed, found);
}

bool runNameLookupsAfterUpdate(ImportRun& run) { return ReverseDNSLookup(run, true); }

// ---- Bookkeeping ------------------------------------------------------------------------------

// Names are compared twice: without case, which the FileName index answers, and then exactly.
bool dbGetLogFileInfo(ImportRun& run, const std::string& name) {
    return bookkeeping(run, "dbGetLogFileInfo", ": ", [&] {
        db::Database& database = openDatabase(run);
        db::Statement s = database.prepare(
            "SELECT \"LastTimeDate\", \"LastFileSize\", \"FirstLine\", \"LastPosition\", \"Fingerprint\", "
            "\"UnchangedSince\", \"UnchangedSinceUtc\" FROM \"LogFiles\" WHERE \"FileName\" = ?1 AND "
            "\"FileName\" = ?1 COLLATE BINARY ORDER BY rowid LIMIT 1");
        s.bind(1, name);
        run.LogFileLastTimeDate = kNever;
        run.LogFileLastSize = -1;
        run.LogFileFirstLine.clear();
        run.LogFilePosition = 0;
        run.LogFileFingerprint.clear();
        run.LogFileUnchangedSinceUtc.reset();
        if (!s.step()) return;
        run.LogFileLastTimeDate = sestral::valueToDate(s.get(0)).value_or(kNever);
        run.LogFileLastSize = s.isNull(1) ? -1 : s.getInt64(1);
        run.LogFileFirstLine = s.isNull(2) ? std::string() : s.getText(2);
        run.LogFilePosition = s.isNull(3) ? 0 : s.getInt64(3);
        run.LogFileFingerprint = s.isNull(4) ? std::string() : s.getText(4);
        run.LogFileUnchangedSinceUtc = standingTimeOfRow(s, 5, 6);
    });
}

bool SetLogFileInfo(ImportRun& run, const std::string& name, std::optional<DateTime> date) {
    return bookkeeping(run, "SetLogFileInfo", ": ", [&] {
        db::Database& database = openDatabase(run);
        const Value size = run.LogFileLastSize < 0 ? Value::null() : Value(run.LogFileLastSize);
        const Value fingerprint = run.LogFileFingerprint.empty() ? Value::null() : Value(run.LogFileFingerprint);
        const std::vector<Value> values{name,
                                        date.value_or(run.LogFileLastTimeDate),
                                        size,
                                        std::string(leftChars(run.LogFileFirstLine, kFirstLineChars)),
                                        run.LogFilePosition,
                                        fingerprint,
                                        run.LogFileUnchangedSinceUtc ? Value(*run.LogFileUnchangedSinceUtc)
                                                                     : Value::null(),
                                        run.LogFileStoredHash.empty() ? Value::null() : Value(run.LogFileStoredHash),
                                        run.LogFileDataEnd ? Value(*run.LogFileDataEnd) : Value::null()};
        // UnchangedSince, the civil time an earlier version kept, is cleared: see standingTimeOfRow.
        database.exec(
            "UPDATE \"LogFiles\" SET \"LastTimeDate\" = ?2, \"LastFileSize\" = ?3, \"FirstLine\" = ?4, "
            "\"LastPosition\" = ?5, \"Fingerprint\" = ?6, \"UnchangedSince\" = NULL, \"UnchangedSinceUtc\" = ?7, "
            "\"StoredHash\" = ?8, \"DataEnd\" = ?9 "
            "WHERE rowid = (SELECT rowid "
            "FROM \"LogFiles\" WHERE \"FileName\" = ?1 AND \"FileName\" = ?1 COLLATE BINARY ORDER BY rowid LIMIT 1)",
            values);
        if (database.changes() == 0)
            database.exec(
                "INSERT INTO \"LogFiles\" (\"FileName\", \"LastTimeDate\", \"LastFileSize\", \"FirstLine\", "
                "\"LastPosition\", \"Fingerprint\", \"UnchangedSinceUtc\", \"StoredHash\", \"DataEnd\") "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                values);
    });
}

DateTime GetServerLastTimeDate(ImportRun& run, const OptText& server) {
    const std::string name = serverKey(server);
    if (run.ServerCacheName.isText() && run.ServerCacheName.text() == name) return run.ServerCacheTime;
    bookkeeping(run, "GetServerLastTimeDate", ": ", [&] {
        const DateTime stored = readServerTime(openDatabase(run), name);
        run.ServerCacheName = Value(name);
        run.ServerCacheTime = stored;
    });
    return run.ServerCacheTime;
}

void SetServerLastTime(ImportRun& run, const OptText& server, DateTime time, bool writeNow) {
    const std::string name = serverKey(server);
    const bool sentinel = cacheHoldsSentinel(run) || !run.ServerCacheName.isText();
    bookkeeping(run, "SetServerLastTime", " ", [&] {
        db::Database& database = openDatabase(run);
        if (!sentinel && run.ServerCacheName.text() != name) {
            storeServerTime(database, run.ServerCacheName.text(), run.ServerCacheTime);
            const DateTime stored = readServerTime(database, name);
            run.ServerCacheName = Value(name);
            run.ServerCacheTime = std::max(time, stored);
        } else if (run.ServerCacheTime < time) {
            run.ServerCacheTime = time;
        }
        if (writeNow && !sentinel) storeServerTime(database, name, time);
    });
}

bool SetLogTime(ImportRun& run, std::optional<DateTime> time) {
    return bookkeeping(run, "SetLogTime", ": ", [&] {
        db::Database& database = openDatabase(run);
        if (time)
            database.exec(std::string("UPDATE \"Variables\" SET \"LastUpdateTime\" = ?1, \"LogUpdateTime\" = ?1 WHERE ") +
                              kFirstVariablesRow,
                          {*time});
        else
            database.exec(std::string("UPDATE \"Variables\" SET \"LogUpdateTime\" = NULL WHERE ") + kFirstVariablesRow);
    });
}

bool dbSetLogUpdateTime(ImportRun& run, DateTime time) {
    return bookkeeping(run, "dbSetLogUpdateTime", ": ", [&] {
        openDatabase(run).exec(std::string("UPDATE \"Variables\" SET \"LogUpdateTime\" = ?1 WHERE ") + kFirstVariablesRow,
                               {time});
    });
}

Value dbGetlastUpdateTime(ImportRun& run) {
    Value last = Value::null();
    bookkeeping(run, "dbGetlastUpdateTime", ": ", [&] {
        last = openDatabase(run).queryValue(std::string("SELECT \"LastUpdateTime\" FROM \"Variables\" WHERE ") +
                                            kFirstVariablesRow);
    });
    return last;
}

}  // namespace orvasta
