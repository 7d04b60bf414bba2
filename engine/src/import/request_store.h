// Storing parsed requests: the lookup-or-insert of ids in the lookup tables with their
// caches, and the Stats rows.
//
// How the update uses it:
//   dbOpen(run); OpenRequestStore(run);            // outside a transaction
//   begin a transaction
//   per accepted request:  if (!AddNew(run, request)) -> disk full: DiscardRequests, roll back
//   at each commit step:   if (!FlushRequests(run)) -> disk full, as above; else commit
//   on any rollback:       DiscardRequests(run) before rolling back (also when AddNew or
//                          FlushRequests threw: the rows they could not write are not lost
//                          in silence, the update fails)
//   at the end:            FlushRequests(run), commit, CloseRequestStore(run)
//
// What is stored, and when: a new lookup value is inserted into its table at once (so its id
// is known); the Stats rows are held in memory and go into Stats 64 in one statement, and
// the rest at FlushRequests, in the order they were added; the edits of iIP rows found again
// (LookupAttempts 0, LastSeen the request's date) wait until the flush, the last edit of a
// row winning. After a flush the database holds exactly what row-by-row storing would have
// written.
//
// Caches: a value equal to the last one of its kind or among the last 20 looked up (letter
// case counting) takes the cached id without touching the database; behind those, the values
// met in this update are kept in maps folded like the NOCASE collation (up to about a quarter
// of a million together, past which the largest map starts again), so a database seek
// happens about once per distinct value. Values longer than their key column are cut to its
// size (in characters) before they are looked up.
//
// Every function here needs the run's log database open; they throw std::logic_error
// otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/database.h"
#include "model/log_request.h"
#include "model/lookup_cache.h"

namespace orvasta {

struct ImportRun;

// A Stats row left out because Stats refused it for its own content: the index of its source
// in the run's counts (-1 for none) and the database's words.
struct RefusedRow {
    std::int32_t source = -1;
    std::string why;
};

// A row of a lookup table as the import knows it: its id and, for URLs, the attributes it
// passes on to requests (nullopt where the row holds Null).
struct KnownLookupRow {
    std::int32_t id = 0;
    std::optional<std::int32_t> pDirectory, pObjectType, pApplication;
    bool isRedirect = false;
};

class RequestStore {
public:
    explicit RequestStore(sestral::db::Database& db);
    ~RequestStore();
    RequestStore(const RequestStore&) = delete;
    RequestStore& operator=(const RequestStore&) = delete;

    sestral::db::Database& database() { return *m_db; }
    bool belongsTo(const sestral::db::Database* db) const;
    LookupCache& cache() { return m_cache; }

    // ---- used by the lookup functions ----
    std::optional<KnownLookupRow> known(int kind, std::string_view value);
    std::optional<KnownLookupRow> seek(int kind, std::string_view value);  // map, then database
    void remember(int kind, std::string_view value, const KnownLookupRow& row);
    sestral::db::Statement& insertStatement(int kind);
    void noteIPSeen(std::int32_t id, DateTime when) { m_ipEdits[id] = when; }
    // Holds a row (its Stats values, then the index of its source in the run's counts).
    void holdStatsRow(std::vector<orvasta::Value>&& row);
    // Whether the held rows fill a statement: writeHeldRows is due.
    bool heldRowsFull() const;
    // Writes the held rows into Stats; they are held until this returns. A failure writes
    // none of them (so a retry writes each once).
    void writeHeldRows();

    bool flush();     // false on a full disk
    void discard();   // forgets held rows, pending edits and every cached id
    // The rows that Stats refused for their own content since the last call.
    std::vector<RefusedRow> takeRefusedRows();

private:
    static std::string insertRowsSql(std::size_t rows);
    // The held rows first .. first + rows - 1 through `insert`, made for that many rows.
    void insertRows(sestral::db::Statement& insert, std::size_t first, std::size_t rows);
    // Writes the held rows into Stats in the open transaction, all or none; the caller lets
    // go of them once that is sure to stay. A row that Stats refuses for its own content
    // (3163) is left out and added to `refused`.
    void insertHeld(std::vector<RefusedRow>& refused);
    // Once the held rows are written for good: lets go of them, keeping those Stats refused.
    void letGoOfHeldRows(std::vector<RefusedRow>&& refused);

    sestral::db::Database* m_db;
    sqlite3* m_handle;
    LookupCache m_cache;
    std::array<sestral::db::Statement, 22> m_seek;
    std::array<sestral::db::Statement, 22> m_insert;
    // Keys folded like NOCASE; looked up by the value as given, without folding a copy.
    struct FoldedHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept;
    };
    struct FoldedEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const noexcept;
    };
    std::array<std::unordered_map<std::string, KnownLookupRow, FoldedHash, FoldedEqual>, 22> m_known;
    std::size_t m_knownCount = 0;  // values in all the maps
    std::unordered_map<std::int32_t, DateTime> m_ipEdits;
    sestral::db::Statement m_editIP;
    std::vector<orvasta::Value> m_pending;  // held rows, their values one after another
    std::vector<std::int32_t> m_pendingSources;  // the source of each held row
    std::vector<RefusedRow> m_refused;  // rows refused since takeRefusedRows
    sestral::db::Statement m_insertFull, m_insertOne;
};

// Makes the run's store on its open log database, with empty caches (also the run's
// one-entry analysis caches). Call it whenever an update (re)opens the database, outside a
// transaction.
void OpenRequestStore(ImportRun& run);
// Drops the store (and its statements); the database stays open.
void CloseRequestStore(ImportRun& run);
// The run's store; made on first use and remade when the run's database was reopened.
RequestStore& requestStoreOf(ImportRun& run);

// Cached lookup-or-insert for kinds 1..14, 16 and 17: the id of the value in its table, -1
// for an absent value, 0 when the lookup failed (reported to the diagnostics). A damaged
// file (DbError 3048 or 3049) is thrown at once, by every function of this group: it ends
// the update instead of failing again on every line.
std::int32_t GetIDGeneric(ImportRun& run, LogRequest& request, const OptText& value, int kind);

// The same for URLs: also sets the request's URL (its query or "//" part cut off),
// DirectoryID, ObjectTypeID, ApplicationID and IsRedirect from the URL's row; a URL found in
// the cache also gives the request the Application_Argument and Redirect that its query
// gives.
std::int32_t GetURLID(ImportRun& run, LogRequest& request, const OptText& url);

// The uncached lookup-or-insert of one value of a kind (1..17): -1 for an absent value, 0
// when it failed. Inserting a row works out its other columns from the request.
std::int32_t GetID(ImportRun& run, LogRequest& request, int kind, const OptText& value);

// Writes the request's Stats row (held until 64 rows are, or until FlushRequests). With the run's ImportVisits
// the row goes through it, which hands it on to StageStatsRow once its visit is known. False
// only when the disk is full.
//
// A row is held until it is written. A row that Stats refuses for its own content (3163, a
// value too long) is left out and its line counted as unreadable rather than stored, in the
// run's counts of the whole update and of the source being read when it was added. Any other
// database error of the 64-row statement is retried once after 2 seconds, then thrown (a
// damaged file at once): the update fails rather than go on without the row.
bool AddNew(ImportRun& run, LogRequest& request);

// Holds a whole Stats row (the columns of AddNew's rows, visit columns included, then the
// index of its source in the run's Counts.sources, -1 for none); writes the held rows once
// they fill a statement. False only when the disk is full; other errors as AddNew.
bool StageStatsRow(ImportRun& run, std::vector<orvasta::Value>&& row);

// Gives the run an ImportVisits for the update about to store rows, when the update can work
// out visits as it stores them (ImportVisits::open); none otherwise.
void OpenImportVisits(ImportRun& run);

// Writes the held Stats rows and the pending iIP edits into the database, and zeroes the
// run's LookupHits and LookupMisses. Call it before every commit. False when the disk is full
// (nothing is then known to be written: roll back); other database errors are retried once
// after 2 seconds (a damaged file is not), then thrown. Rows refused for their own content
// are counted as AddNew says.
bool FlushRequests(ImportRun& run);

// Before a rollback: forgets the held rows and pending edits, and empties the caches, which
// may hold ids of rows the rollback takes away.
void DiscardRequests(ImportRun& run);

// How many Stats rows already hold requests of that server (Domain; absent = no value) at
// that second. For the ODBC reader's boundary second; held rows are not counted.
std::int64_t StoredRequestsAt(sestral::db::Database& db, const OptText& domain, DateTime second);

}  // namespace orvasta
