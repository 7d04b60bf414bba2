#include "visits/visits.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "datetime.h"
#include "db/date_text.h"
#include "db/transaction.h"
#include "logdb/logdb_open.h"
#include "logdb/recompute.h"
#include "logdb/schema.h"
#include "logdb/unique_id.h"
#include "orvasta/texts.h"
#include "run/progress.h"
#include "vbformat.h"

namespace orvasta {

namespace db = sestral::db;

namespace {

constexpr std::int64_t kRowsPerStep = 100;
constexpr std::int64_t kDefaultVisitSeconds = 15 * 60;
// Within a pass: a row without cookie or client carries -1; -2 marks a cookie or client of
// the current visit that is not known yet.
constexpr std::int64_t kAbsent = -1;
constexpr std::int64_t kNotKnown = -2;
// EntryPage True as stored.
constexpr std::int64_t kEntryPage = -1;

constexpr std::string_view kSelectingRequests = " (Selecting requests to analyze.  This could take several minutes.)";

// Rows that can belong to a visit and have none yet: of the dates ?1 .. ?2, or of any date.
constexpr std::string_view kOpenRequests = "Session IS NULL AND IPid <> -1 AND ObjectTypeID <> -1";
constexpr std::string_view kInRange = " AND Date >= ?1 AND Date <= ?2";
constexpr std::string_view kAnyDate = " AND Date IS NOT NULL";

struct DateRange {
    DateTime from, to;
};

// What a visit pass found: the visits, and the dates of the first and the last request
// examined (none when there was none).
struct VisitsFound {
    std::int32_t count = 0;
    std::optional<DateRange> examined;
    // The visit numbers (first, last) of a pass that timed its visits as it wrote them.
    std::optional<std::pair<std::int64_t, std::int64_t>> timed;
    // Visits of earlier numbers that it took up where a pass before had written them in part,
    // and timed whole.
    std::vector<std::int64_t> alsoTimed;
    // Visits the update timed as it stored their requests.
    std::vector<VisitNumbers> timedByImport;
};

// The ranges of visit numbers the import timed that the timing pass leaves out by name.
constexpr std::size_t kMaxSkippedRanges = 200;

// TimeViewed as staged when a row keeps the time it has.
constexpr std::int64_t kKeepTime = -1;

std::string formatCount(std::int64_t n) { return sestral::vbFormatNumber(n, "#,##0"); }

std::string errorText(const std::exception& e) {
    if (const auto* d = dynamic_cast<const db::DbError*>(&e)) return std::to_string(d->number()) + " " + d->what();
    return e.what();
}

void setStatusText(LogDbRun& run, const std::string& text) {
    setStatus(run, text, run.StatusTotal, run.StatusIndex);
}

// The ObjectTypeIDs of the named types that exist.
std::vector<std::int32_t> objectTypeIds(LogDbRun& run, std::initializer_list<const char*> names) {
    std::vector<std::int32_t> ids;
    std::vector<std::int32_t> found;
    for (const char* name : names) {
        dbGetObjectTypeID(run, name, ids, 0);
        if (ids[0] != -2) found.push_back(ids[0]);
    }
    return found;
}

// A column that holds an id, -1 for a row that has none.
std::int64_t idOrAbsent(const db::Statement& s, int column) {
    return s.isNull(column) ? kAbsent : s.getInt64(column);
}

// The writes of a pass: each row's new values (whole numbers) are staged in a TEMP table
// with the Stats ID, many rows per INSERT, and moved into Stats by UPDATE ... FROM at every
// commit, inside the pass's own transaction. Every statement runs under the retry rule of the
// pass's call.
class StagedStatsWriter {
public:
    // `columns` names the staged columns after ID; `updates` move the staged rows into Stats,
    // in order (the staging table is named temp.<staging>).
    StagedStatsWriter(LogDbRun& run, db::Database& database, const std::string& staging,
                      const std::vector<std::string>& columns, const std::vector<std::string>& updates,
                      bool refreshHeartbeat)
        : m_run(run),
          m_db(database),
          m_staging("temp." + db::quoteIdentifier(staging)),
          m_width(columns.size() + 1),
          m_retrier(makeRetrier(run, db::RetryForm::Plain)),
          m_refreshHeartbeat(refreshHeartbeat) {
        std::string definition = "ID INTEGER";
        for (const std::string& c : columns) definition += ", " + db::quoteIdentifier(c) + " INTEGER";
        m_retrier.run([&] {
            m_db.exec("DROP TABLE IF EXISTS " + m_staging);
            // Without a key: the move then reads the staged rows in order and finds each Stats
            // row by its ID, instead of walking Stats and looking for staged rows.
            m_db.exec("CREATE TEMP TABLE " + db::quoteIdentifier(staging) + " (" + definition + ")");
        });
        m_stageMany = m_db.prepare(insertSql(kRowsPerInsert));
        m_stageOne = m_db.prepare(insertSql(1));
        for (const std::string& sql : updates) m_updates.push_back(m_db.prepare(sql));
        m_clear = m_db.prepare("DELETE FROM " + m_staging);
        m_pending.reserve(m_width * kRowsPerInsert);
    }

    ~StagedStatsWriter() {
        try {
            m_updates.clear();
            m_clear = {};
            m_stageMany = {};
            m_stageOne = {};
            if (m_transaction && m_transaction->isActive()) m_transaction->rollback();
            m_transaction.reset();
            m_db.exec("DROP TABLE IF EXISTS " + m_staging);
        } catch (...) {
            // The TEMP table goes with the connection at the latest.
        }
    }

    StagedStatsWriter(const StagedStatsWriter&) = delete;
    StagedStatsWriter& operator=(const StagedStatsWriter&) = delete;

    db::Retrier& retrier() { return m_retrier; }

    void begin() {
        m_retrier.run([&] { m_transaction.emplace(m_db); });
        m_pagesOutAtBegin = m_db.pagesWrittenOut();
        m_moved = 0;
    }

    // The open transaction's changes have outgrown the page cache: a commit is due early.
    bool outgrewCache() const {
        return m_transaction && m_db.pagesWrittenOut() - m_pagesOutAtBegin > kSpilledPagesPerCommit;
    }

    // One row: the Stats ID, then a value for each staged column.
    void stage(std::initializer_list<std::int64_t> row) {
        m_pending.insert(m_pending.end(), row.begin(), row.end());
        if (m_pending.size() == m_width * kRowsPerInsert) insertPending();
    }

    // Moves the staged rows into Stats within the open transaction. A row must not be staged
    // twice between two moves (the move would take either value).
    void flush() {
        insertPending();
        if (m_staged > 0) {
            for (db::Statement& update : m_updates) m_retrier.run([&] { update.execute(); });
            m_retrier.run([&] { m_clear.execute(); });
            m_moved += m_staged;
            m_staged = 0;
        }
    }

    // Writes the staged rows, refreshes the heartbeat and commits; `again` begins the next
    // transaction.
    void commit(bool again) {
        flush();
        m_run.VisitRowsCommittedPeak = std::max(m_run.VisitRowsCommittedPeak, m_moved);
        if (m_refreshHeartbeat)
            m_retrier.run(
                [&] { m_db.exec("UPDATE Variables SET LogUpdateTime = ?1", {Value(clockOf(m_run).now())}); });
        if (m_transaction) m_retrier.run([&] { m_transaction->commit(); });
        m_transaction.reset();
        if (again) begin();
    }

private:
    static constexpr std::size_t kRowsPerInsert = 100;

    std::string insertSql(std::size_t rows) const {
        std::string sql = "INSERT INTO " + m_staging + " VALUES ";
        int n = 0;
        for (std::size_t r = 0; r < rows; ++r) {
            sql += r ? ", (" : "(";
            for (std::size_t c = 0; c < m_width; ++c) sql += (c ? ", ?" : "?") + std::to_string(++n);
            sql += ")";
        }
        return sql;
    }

    void insertPending() {
        const std::size_t rows = m_pending.size() / m_width;
        if (rows == kRowsPerInsert) {
            for (std::size_t i = 0; i < m_pending.size(); ++i) m_stageMany.bind(static_cast<int>(i + 1), m_pending[i]);
            m_retrier.run([&] { m_stageMany.execute(); });
        } else {
            for (std::size_t r = 0; r < rows; ++r) {
                for (std::size_t c = 0; c < m_width; ++c)
                    m_stageOne.bind(static_cast<int>(c + 1), m_pending[r * m_width + c]);
                m_retrier.run([&] { m_stageOne.execute(); });
            }
        }
        m_staged += static_cast<std::int64_t>(rows);
        m_pending.clear();
    }

    LogDbRun& m_run;
    db::Database& m_db;
    std::string m_staging;
    std::size_t m_width;
    db::Retrier m_retrier;
    bool m_refreshHeartbeat;
    std::optional<db::Transaction> m_transaction;
    std::int64_t m_pagesOutAtBegin = 0;  // of the connection, when the transaction began
    std::vector<db::Statement> m_updates;
    db::Statement m_clear, m_stageMany, m_stageOne;
    std::vector<std::int64_t> m_pending;
    std::int64_t m_staged = 0;
    std::int64_t m_moved = 0;  // rows moved into Stats in the open transaction
};

// After the `steps`-th progress step of a pass: whether a commit (of whole visits) is due.
bool commitDue(const LogDbRun& run, std::int64_t steps, const StagedStatsWriter& writer) {
    const std::int64_t stepsPerCommit = std::max<std::int64_t>(1, run.VisitRowsPerCommit / kRowsPerStep);
    return steps % stepsPerCommit == 0 || writer.outgrewCache();
}

// The rows a pass reads, in the pass's order, copied into a TEMP table before the pass reads
// them, and read from the copy in runs between the pass's commits. A statement left open over
// a commit keeps the connection's first view of the file to the pass's end (even one on a
// TEMP table does), so that none of the pass's commits could be copied back into the file and
// the write-ahead file would grow by everything the pass writes.
class PassRows {
public:
    // `select` ends with the ORDER BY of the pass; its ?N parameters are `params`.
    PassRows(db::Database& database, std::string_view table, const std::string& select,
             const std::vector<Value>& params)
        : m_db(database), m_table("temp." + db::quoteIdentifier(table)) {
        m_db.exec("DROP TABLE IF EXISTS " + m_table);
        m_db.exec("CREATE TEMP TABLE " + db::quoteIdentifier(table) + " AS " + select, params);
        m_rows = m_db.prepare("SELECT *, rowid FROM " + m_table + " WHERE rowid > ?1 ORDER BY rowid");
        m_rows.bind(1, m_last);
        m_rowidColumn = m_rows.columnCount() - 1;
    }
    ~PassRows() {
        try {
            m_rows = {};
            m_db.exec("DROP TABLE IF EXISTS " + m_table);
        } catch (...) {
            // The TEMP table goes with the connection at the latest.
        }
    }
    PassRows(const PassRows&) = delete;
    PassRows& operator=(const PassRows&) = delete;

    // The next row; false after the last.
    bool step() {
        if (!m_rows.step()) return false;
        m_last = m_rows.getInt64(m_rowidColumn);
        return true;
    }
    const db::Statement& row() const { return m_rows; }
    // Before a commit: lets go of the statement (the current row's columns with it); the next
    // step reads on after the current row.
    void pause() {
        m_rows.reset();
        m_rows.bind(1, m_last);
    }

private:
    db::Database& m_db;
    std::string m_table;
    db::Statement m_rows;
    int m_rowidColumn = 0;
    std::int64_t m_last = 0;
};

// One request of a visit as the pass read it.
struct VisitRow {
    std::int64_t id, date;
    bool entry;     // the visit's entry page
    bool timeable;  // of a type that takes part in page timing
    bool timed;     // has a time already
    std::int64_t time = kKeepTime;
};

// Page timing of one whole visit: unless every timeable request but the last has a time
// already, each timeable request but the last gets the seconds to the next one, in the order
// of date and ID.
void timeWholeVisit(std::vector<VisitRow*>& timeable) {
    std::sort(timeable.begin(), timeable.end(), [](const VisitRow* a, const VisitRow* b) {
        return a->date != b->date ? a->date < b->date : a->id < b->id;
    });
    const bool untimed =
        std::any_of(timeable.begin(), timeable.end() - (timeable.empty() ? 0 : 1), [](const VisitRow* r) {
            return !r->timed;
        });
    if (untimed)
        for (std::size_t k = 0; k + 1 < timeable.size(); ++k) timeable[k]->time = timeable[k + 1]->date - timeable[k]->date;
}

// A visit in the making: what decides whether a request continues it, and its requests read
// since it began or since its last part was written.
struct Visit {
    std::int64_t number = 0;
    std::int64_t cookie = kNotKnown;
    std::int64_t client = kNotKnown;
    std::int64_t lastDate = 0;  // of its latest request so far
    bool hasEntryPage = false;
    bool inPart = false;  // a part of it is written, and it is kept in VisitsInPart
    // Its latest request of a timed type (by date, then ID), whose time waits for the
    // visitor's next such request; `row` is its place among `rows` while it is held there.
    struct Pending {
        std::int64_t id, date;
        std::optional<std::size_t> row;
    };
    std::optional<Pending> pending;
    std::vector<VisitRow> rows;
};

// Groups the open requests of the range (of any date without one) into visits. Each address
// of each server has at most one visit open; a visit ends where the gap between two of its
// requests is longer than a visit lasts, or where the client (or, using cookies, the cookie)
// changes. The requests are read in the order of time (server, address, cookie and ID
// breaking ties), so the visits found are those of reading each address's requests on their
// own in order of time, and the rows each commit writes lie close together in the file. A
// visit is written once it has ended: once a request ends it, or once the requests read are
// later than any request that could still continue it. With `timeVisits` each visit is also
// timed as the timing pass would time it, and written with its times.
//
// A visit that holds VisitRowsPerCommit requests is written in part: its requests so far are
// moved into Stats and what the pass needs to go on with it is kept in VisitsInPart, in the
// same transaction. So memory and a commit hold no more of one visit however long it is, and
// a pass that stops (cancelled, failed, killed) leaves each visit either whole, or in part
// with its record: the next pass takes up the visits in part where they were and finds the
// visits that one pass over all the requests would have found.
class VisitGrouping {
public:
    // foundBefore: visits the caller found before this pass (an update works out most of its
    // visits as it reads the lines); the progress text counts them, the result does not.
    VisitGrouping(LogDbRun& run, db::Database& database, StagedStatsWriter& writer,
                  const std::optional<DateRange>& range, bool timeVisits, std::int64_t foundBefore)
        : m_run(run),
          m_db(database),
          m_writer(writer),
          m_range(range),
          m_timeVisits(timeVisits),
          m_useCookies(run.UseCookiesForVisits),
          m_visitSeconds(VisitSeconds(run)),
          m_reach(m_useCookies ? 2 * m_visitSeconds : m_visitSeconds),
          m_partRows(std::max<std::int64_t>(1, run.VisitRowsPerCommit)),
          m_foundBefore(foundBefore) {}
    ~VisitGrouping() { dropCrowdedSecond(); }
    VisitGrouping(const VisitGrouping&) = delete;
    VisitGrouping& operator=(const VisitGrouping&) = delete;

    // Nullopt when cancelled.
    std::optional<VisitsFound> run();

private:
    // One request as the pass reads it.
    struct Request {
        std::int64_t id, domain, type, ip, client, date, cookie;
    };
    // A server and address.
    struct Visitor {
        std::int64_t domain, ip;
        bool operator==(const Visitor&) const = default;
    };
    struct VisitorHash {
        std::size_t operator()(const Visitor& v) const noexcept {
            return std::hash<std::int64_t>()(v.domain * 1000003 ^ v.ip);
        }
    };

    void countRequests();
    // Opens again the visits that a pass before wrote in part and had not ended.
    void resumeVisitsInPart();
    void reserveNumbers();
    // The next open request in the pass's order; false after the last. The requests are read
    // in runs of whole seconds, each by a statement of its own, so that no statement is open
    // across a commit (one would keep the connection's first view of the file to the pass's
    // end, and none of its commits could be copied back into the file).
    bool next(Request& r);
    // Reads the next run (it may be empty at the end of a crowded second's copy); sets
    // m_readAll with the last.
    void readRun();
    void readRows(const std::string& sql, const std::vector<Value>& params);
    // A second that holds more requests than a run is copied into a TEMP table keyed in the
    // pass's order and read from there in runs.
    void copyCrowdedSecond(const Value& second);
    void readCrowdedRun();
    void dropCrowdedSecond() noexcept;
    void showProgress();
    // Progress every kRowsPerStep rows; commits what was written when a commit is due. A
    // commit holds visits that have ended and parts of visits with their records, so a pass
    // that stops (cancelled, failed, killed) leaves every request either without a visit or in
    // a visit that is whole or taken up by the next pass. False on Cancel: what was written is
    // committed, the open visits are left to the next pass.
    bool step();
    // Whether the request starts a new visit of its visitor; one that continues the visit
    // fills in its cookie and client where they were not known yet.
    bool startsVisit(Visit& v, const Request& r);
    void openVisit(Visit& v, const Request& r);
    // Adds the request to the visit, marking whether it is its visit's entry page.
    void add(Visit& v, const Request& r);
    // Times the visit's newest request against its pending one: the earlier of the two (by
    // date, then ID) gets the seconds to the later, which waits for the next. The requests of
    // a visit come in order of date, so one that is not the later is of the pending one's
    // second and gets 0 (within a second the order of reading need not be that of ID).
    void time(Visit& v);
    // The visit has ended: stages each of its requests' visit number, entry page mark and time.
    void closeVisit(Visit& v);
    // Stages the requests the visit holds, moves them into Stats and records the visit in part.
    void writePart(Visit& v, const Visitor& visitor);
    void forgetPart(const Visit& v);
    void release(std::size_t rows) { m_held -= static_cast<std::int64_t>(rows); }
    // Closes the open visits that no request from `date` on can continue.
    void closeVisitsBefore(std::int64_t date);
    void closeAll();

    LogDbRun& m_run;
    db::Database& m_db;
    StagedStatsWriter& m_writer;
    const std::optional<DateRange>& m_range;
    bool m_timeVisits;
    const bool m_useCookies;
    const std::int64_t m_visitSeconds;
    const std::int64_t m_reach;  // the longest gap within a visit: a longer one always ends it
    const std::int64_t m_partRows;
    const std::int64_t m_foundBefore;
    const std::string m_text{texts::kProgressVisits};
    std::vector<std::int32_t> m_entryTypes;  // the object types a visit can enter by
    std::vector<std::int32_t> m_untimedTypes;

    std::string m_where;
    std::vector<Value> m_params;
    Value m_earliest;        // the date of the earliest open request
    std::int64_t m_lastId = 0;  // the last request of the snapshot: later ones are not read
    std::optional<Value> m_readTo;  // the date of the last request read
    bool m_readAll = false;
    std::vector<Request> m_batch;   // the run of requests being examined
    std::vector<Value> m_dates;     // their dates as stored
    std::size_t m_batchAt = 0;
    std::int64_t m_lastCookie = 0;  // the cookie of the last request read, as stored
    bool m_crowded = false;         // the run is read from the copy of a crowded second
    std::optional<Request> m_crowdedAfter;  // the key of the last request read from that copy
    std::int64_t m_total = 0;
    std::int32_t m_first = 0;     // the first reserved visit number
    std::int64_t m_lastNumber = 0;  // the last visit number given

    std::unordered_map<Visitor, Visit, VisitorHash> m_open;
    std::vector<std::int64_t> m_resumedTimed;  // visits taken up whose parts were timed
    std::int64_t m_held = 0;                   // requests held in open visits
    std::optional<std::int64_t> m_sweptAt;
    bool m_partTable = false;  // VisitsInPart exists
    std::int32_t m_found = 0;
    std::int64_t m_firstDate = std::numeric_limits<std::int64_t>::max();
    std::int64_t m_lastDate = std::numeric_limits<std::int64_t>::min();
    std::int64_t m_examined = 0;
    std::int64_t m_steps = 0;
};

constexpr std::string_view kVisitsInPart = "VisitsInPart";
constexpr std::string_view kCrowdedSecondName = "VisitCrowdedSecond";
constexpr std::string_view kCrowdedSecond = "temp.VisitCrowdedSecond";

std::optional<VisitsFound> VisitGrouping::run() {
    m_entryTypes = VisitEntryTypes(m_run);
    if (m_timeVisits) m_untimedTypes = UntimedObjectTypes(m_run);
    if (cancelRequested(m_run)) return std::nullopt;
    countRequests();
    resumeVisitsInPart();
    if (m_total == 0) {
        closeAll();
        m_writer.commit(false);
        return VisitsFound{};
    }
    if (cancelRequested(m_run)) {
        m_writer.commit(false);
        return std::nullopt;
    }
    setStatusText(m_run, m_text);
    reserveNumbers();

    Request r;
    while (next(r)) {
        m_firstDate = std::min(m_firstDate, r.date);
        m_lastDate = std::max(m_lastDate, r.date);
        // Sweeping once per minute of the log keeps the open visits to those of about the
        // last visit length.
        if (!m_sweptAt || r.date - *m_sweptAt >= 60) closeVisitsBefore(r.date);
        const Visitor visitor{r.domain, r.ip};
        const auto [it, fresh] = m_open.try_emplace(visitor);
        Visit& v = it->second;
        if (fresh || startsVisit(v, r)) {
            if (!fresh) closeVisit(v);
            openVisit(v, r);
        }
        add(v, r);
        if (static_cast<std::int64_t>(v.rows.size()) >= m_partRows) writePart(v, visitor);
        if (++m_examined % kRowsPerStep == 0 && !step()) return std::nullopt;
    }
    closeAll();
    m_writer.commit(false);
    // The pass's whole count, shown once stored: a commit that fails shows none.
    showProgress();
    VisitsFound found{m_found, DateRange{DateTime{m_firstDate}, DateTime{m_lastDate}}, std::nullopt, {}, {}};
    if (m_timeVisits && m_found > 0) found.timed = {m_first + 1, m_lastNumber};
    if (m_timeVisits) found.alsoTimed = m_resumedTimed;
    return found;
}

// The count and the numbers reserved for it come from one snapshot; the pass reads no request
// stored after it (ID past the snapshot's last), so it never reads more requests than it has
// numbers for.
void VisitGrouping::countRequests() {
    setStatus(m_run, m_text + " (Determining the total number of requests.  This could take several minutes.)", 100,
              0);
    m_where = std::string(kOpenRequests) + std::string(m_range ? kInRange : kAnyDate);
    if (m_range) m_params = {Value(m_range->from), Value(m_range->to)};
    m_writer.begin();
    m_writer.retrier().run([&] {
        db::Statement count = m_db.prepare("SELECT count(*), min(Date), max(ID) FROM Stats WHERE " + m_where);
        for (std::size_t i = 0; i < m_params.size(); ++i) count.bind(static_cast<int>(i + 1), m_params[i]);
        count.step();
        m_total = count.isNull(0) ? 0 : count.getInt64(0);
        m_earliest = count.get(1);
        m_lastId = count.isNull(2) ? 0 : count.getInt64(2);
    });
}

void VisitGrouping::resumeVisitsInPart() {
    m_writer.retrier().run([&] {
        m_open.clear();
        m_resumedTimed.clear();
        m_partTable = m_db.tableExists(kVisitsInPart);
        if (!m_partTable) return;
        db::Statement parts = m_db.prepare(
            "SELECT Session, DomainID, IPid, CookieID, ClientID, unixepoch(LastDate), EntryPage, PendingID, "
            "unixepoch(PendingDate) FROM VisitsInPart ORDER BY Session");
        while (parts.step()) {
            Visit& v = m_open[Visitor{parts.getInt64(1), parts.getInt64(2)}];
            v = Visit{};
            v.number = parts.getInt64(0);
            v.cookie = parts.getInt64(3);
            v.client = parts.getInt64(4);
            v.lastDate = parts.getInt64(5);
            v.hasEntryPage = !parts.isNull(6) && parts.getInt64(6) != 0;
            v.inPart = true;
            if (m_timeVisits && !parts.isNull(7)) {
                v.pending = Visit::Pending{parts.getInt64(7), parts.getInt64(8), std::nullopt};
                m_resumedTimed.push_back(v.number);
            }
        }
    });
}

void VisitGrouping::reserveNumbers() {
    m_first = dbGetNextID2(m_run, static_cast<std::int32_t>(m_total));
    // 0 is also a block's first number just after the counter wrapped; the stored counter
    // tells that apart from a failure (already diagnosed).
    if (m_first == 0) {
        const Value stored = m_db.queryValue("SELECT UniqueID FROM Variables");
        if (!stored.isInteger() || stored.integer() != m_total)
            throw std::runtime_error("no visit numbers could be reserved");
        // Numbers from the start again may be those of old visits, whose requests the timing
        // pass then times with the new ones: the visits are left to it.
        m_timeVisits = false;
        for (auto& [visitor, v] : m_open) v.pending.reset();
    }
    m_lastNumber = m_first;
}

bool VisitGrouping::next(Request& r) {
    while (m_batchAt == m_batch.size()) {
        if (m_readAll) return false;
        readRun();
    }
    r = m_batch[m_batchAt++];
    return true;
}

constexpr std::int64_t kRequestsPerRun = 10000;

// The columns read are ID, DomainID, ObjectTypeID, IPid, ClientID, the date in seconds,
// CookieID and the date as stored.
void VisitGrouping::readRows(const std::string& sql, const std::vector<Value>& params) {
    m_writer.retrier().run([&] {
        m_batch.clear();
        m_dates.clear();
        db::Statement rows = m_db.prepare(sql);
        for (std::size_t i = 0; i < params.size(); ++i) rows.bind(static_cast<int>(i + 1), params[i]);
        while (rows.step()) {
            m_lastCookie = idOrAbsent(rows, 6);
            m_batch.push_back({rows.getInt64(0), rows.getInt64(1), rows.getInt64(2), rows.getInt64(3),
                               idOrAbsent(rows, 4), rows.getInt64(5), m_useCookies ? m_lastCookie : kAbsent});
            m_dates.push_back(rows.get(7));
        }
    });
    m_batchAt = 0;
}

void VisitGrouping::readRun() {
    if (m_crowded) {
        readCrowdedRun();
        return;
    }
    if (!m_readTo) setStatusText(m_run, m_text + std::string(kSelectingRequests));
    // As few open requests as a run holds are read at once, found through the Session index
    // and sorted, rather than along the Date index, which passes over every request of the
    // dates they span (after an update that worked out its visits as it stored them, nearly
    // all of them).
    if (!m_readTo && m_total <= kRequestsPerRun) {
        std::vector<Value> params = m_params;
        params.emplace_back(m_lastId);
        const std::string dates = m_range ? " AND +Date >= ?1 AND +Date <= ?2" : " AND +Date IS NOT NULL";
        readRows("SELECT ID, DomainID, ObjectTypeID, IPid, ClientID, unixepoch(Date), CookieID, Date FROM Stats "
                 "WHERE Session IS NULL AND +IPid <> -1 AND +ObjectTypeID <> -1" + dates + " AND +ID <= ?" +
                     std::to_string(params.size()) + " ORDER BY Date, DomainID, IPid, CookieID, ID",
                 params);
        m_readAll = true;
        return;
    }
    // Through the Date index (the other terms are kept from choosing an index of their own),
    // so that only requests of one second are sorted, not the whole pass: a sort of millions
    // of rows holds as much memory again as the page cache.
    std::vector<Value> params = m_params;
    const auto param = [&params](Value v) {
        params.push_back(std::move(v));
        return "?" + std::to_string(params.size());
    };
    const std::string after = m_readTo ? "> " + param(*m_readTo) : ">= " + param(m_earliest);
    readRows("SELECT ID, DomainID, ObjectTypeID, IPid, ClientID, unixepoch(Date), CookieID, Date FROM Stats WHERE +" +
                 m_where + " AND +ID <= " +
                 param(Value(m_lastId)) + " AND Date " + after +
                 " ORDER BY Date, DomainID, IPid, CookieID, ID LIMIT " + param(Value(kRequestsPerRun)),
             params);
    if (static_cast<std::int64_t>(m_batch.size()) < kRequestsPerRun) {
        m_readAll = true;
        return;
    }
    // The run ends with a whole second: the requests of its last second wait for the next
    // run, unless the run holds no other second.
    std::size_t keep = m_batch.size();
    while (keep > 0 && m_dates[keep - 1] == m_dates.back()) --keep;
    if (keep > 0) {
        m_batch.resize(keep);
        m_readTo = m_dates[keep - 1];
        return;
    }
    const Value second = m_dates.back();
    copyCrowdedSecond(second);
    m_readTo = second;
    readCrowdedRun();
}

void VisitGrouping::copyCrowdedSecond(const Value& second) {
    std::vector<Value> params = m_params;
    params.emplace_back(m_lastId);
    params.push_back(second);
    // Keyed in the pass's order, so that neither the copy nor its reading needs a sort (a sort
    // of a crowded second holds as much memory as the page cache). An absent cookie is -1
    // here, as the pass reads it; the order of two requests without one does not matter.
    const std::string create = "CREATE TEMP TABLE " + std::string(kCrowdedSecondName) +
                               " (DomainID INTEGER, IPid INTEGER, CookieID INTEGER, ID INTEGER, ObjectTypeID INTEGER, "
                               "ClientID INTEGER, Seconds INTEGER, Date, PRIMARY KEY (DomainID, IPid, CookieID, ID)) "
                               "WITHOUT ROWID";
    const std::string copy = "INSERT INTO " + std::string(kCrowdedSecond) +
                             " SELECT coalesce(DomainID, 0), IPid, coalesce(CookieID, -1), ID, ObjectTypeID, ClientID, "
                             "unixepoch(Date), Date FROM Stats WHERE +" + m_where + " AND +ID <= ?" +
                             std::to_string(params.size() - 1) + " AND Date = ?" + std::to_string(params.size());
    m_writer.retrier().run([&] {
        m_db.exec("DROP TABLE IF EXISTS " + std::string(kCrowdedSecond));
        m_db.exec(create);
        m_db.exec(copy, params);
    });
    m_crowded = true;
    m_crowdedAfter.reset();
}

void VisitGrouping::readCrowdedRun() {
    const std::string columns = "SELECT ID, DomainID, ObjectTypeID, IPid, ClientID, Seconds, CookieID, Date FROM " +
                                std::string(kCrowdedSecond);
    const std::string order = " ORDER BY DomainID, IPid, CookieID, ID LIMIT ";
    if (m_crowdedAfter)
        readRows(columns + " WHERE (DomainID, IPid, CookieID, ID) > (?1, ?2, ?3, ?4)" + order + "?5",
                 {Value(m_crowdedAfter->domain), Value(m_crowdedAfter->ip), Value(m_crowdedAfter->cookie),
                  Value(m_crowdedAfter->id), Value(kRequestsPerRun)});
    else
        readRows(columns + order + "?1", {Value(kRequestsPerRun)});
    if (!m_batch.empty())
        m_crowdedAfter = Request{m_batch.back().id, m_batch.back().domain, 0, m_batch.back().ip, 0, 0, m_lastCookie};
    if (static_cast<std::int64_t>(m_batch.size()) < kRequestsPerRun) {
        m_crowded = false;
        dropCrowdedSecond();
    }
}

void VisitGrouping::dropCrowdedSecond() noexcept {
    try {
        m_db.exec("DROP TABLE IF EXISTS " + std::string(kCrowdedSecond));
    } catch (...) {
        // The TEMP table goes with the connection at the latest.
    }
}

void VisitGrouping::showProgress() {
    setStatus(m_run,
              m_text + " (" + formatCount(m_examined) + " of " + formatCount(m_total) + " requests examined.  " +
                  formatCount(m_foundBefore + m_found) + " visits found so far.)",
              100, static_cast<std::int32_t>(m_examined * 100 / (m_total > 0 ? m_total : m_examined)));
}

bool VisitGrouping::step() {
    // The count at the last request waits for the commit that stores the pass's visits.
    if (m_examined < m_total) showProgress();
    if (cancelRequested(m_run)) {
        m_writer.commit(false);
        return false;
    }
    if (commitDue(m_run, ++m_steps, m_writer)) m_writer.commit(true);
    return true;
}

bool VisitGrouping::startsVisit(Visit& v, const Request& r) {
    const std::int64_t gap = std::llabs(v.lastDate - r.date);
    if (m_useCookies) {
        if (gap > m_reach || (gap > m_visitSeconds && r.cookie != kAbsent && r.cookie != v.cookie))
            return true;
        if (r.client != kAbsent && v.client != kNotKnown && r.client != v.client) return true;
        if (r.cookie != kAbsent && v.cookie != kNotKnown && r.cookie != v.cookie) return true;
        if (r.cookie != kAbsent) v.cookie = r.cookie;
    } else {
        if (gap > m_reach) return true;
        if (r.client != kAbsent && v.client != kNotKnown && r.client != v.client) return true;
    }
    if (r.client != kAbsent) v.client = r.client;
    return false;
}

void VisitGrouping::openVisit(Visit& v, const Request& r) {
    if (m_lastNumber - m_first >= m_total) throw std::logic_error("more visits than reserved numbers");
    v = Visit{};
    v.number = ++m_lastNumber;
    ++m_found;
    v.cookie = r.cookie != kAbsent ? r.cookie : kNotKnown;
    v.client = r.client != kAbsent ? r.client : kNotKnown;
}

void VisitGrouping::add(Visit& v, const Request& r) {
    const auto has = [](const std::vector<std::int32_t>& types, std::int64_t type) {
        return std::find(types.begin(), types.end(), type) != types.end();
    };
    const bool entry = !v.hasEntryPage && has(m_entryTypes, r.type);
    if (entry) v.hasEntryPage = true;
    v.lastDate = r.date;
    const bool timeable = m_timeVisits && !has(m_untimedTypes, r.type);
    v.rows.push_back({r.id, r.date, entry, timeable, false});
    if (timeable) time(v);
    m_run.VisitRowsHeldPeak = std::max(m_run.VisitRowsHeldPeak, ++m_held);
}

void VisitGrouping::time(Visit& v) {
    VisitRow& row = v.rows.back();
    const std::size_t at = v.rows.size() - 1;
    if (!v.pending) {
        v.pending = Visit::Pending{row.id, row.date, at};
        return;
    }
    Visit::Pending& p = *v.pending;
    if (row.date < p.date || (row.date == p.date && row.id < p.id)) {
        row.time = p.date - row.date;
        return;
    }
    const std::int64_t seconds = row.date - p.date;
    if (p.row)
        v.rows[*p.row].time = seconds;
    else  // written with an earlier part, and moved into Stats with it
        m_writer.stage({p.id, v.number, 0, seconds});
    p = Visit::Pending{row.id, row.date, at};
}

void VisitGrouping::closeVisit(Visit& v) {
    for (const VisitRow& row : v.rows) m_writer.stage({row.id, v.number, row.entry ? kEntryPage : 0, row.time});
    release(v.rows.size());
    v.rows.clear();
    if (v.inPart) forgetPart(v);
}

void VisitGrouping::writePart(Visit& v, const Visitor& visitor) {
    for (const VisitRow& row : v.rows) m_writer.stage({row.id, v.number, row.entry ? kEntryPage : 0, row.time});
    release(v.rows.size());
    v.rows.clear();
    if (v.pending) v.pending->row.reset();
    // Moved at once, so that the pending request can be staged again with its time.
    m_writer.flush();
    const std::optional<Visit::Pending>& p = v.pending;
    m_writer.retrier().run([&] {
        if (!m_partTable) {
            for (const std::string& sql : sestral::logdb::createTableStatements(*sestral::logdb::findTable(kVisitsInPart)))
                m_db.exec(sql);
            m_partTable = true;
        }
        m_db.exec(
            "INSERT OR REPLACE INTO VisitsInPart (Session, DomainID, IPid, CookieID, ClientID, LastDate, EntryPage, "
            "PendingID, PendingDate) VALUES (?1, ?2, ?3, ?4, ?5, datetime(?6, 'unixepoch'), ?7, ?8, "
            "datetime(?9, 'unixepoch'))",
            {Value(v.number), Value(visitor.domain), Value(visitor.ip), Value(v.cookie), Value(v.client),
             Value(v.lastDate), Value(v.hasEntryPage ? kEntryPage : 0), p ? Value(p->id) : Value::null(),
             p ? Value(p->date) : Value::null()});
    });
    v.inPart = true;
}

void VisitGrouping::forgetPart(const Visit& v) {
    m_writer.retrier().run([&] { m_db.exec("DELETE FROM VisitsInPart WHERE Session = ?1", {Value(v.number)}); });
}

void VisitGrouping::closeVisitsBefore(std::int64_t date) {
    m_sweptAt = date;
    for (auto it = m_open.begin(); it != m_open.end();) {
        if (date - it->second.lastDate > m_reach) {
            closeVisit(it->second);
            it = m_open.erase(it);
        } else {
            ++it;
        }
    }
}

void VisitGrouping::closeAll() {
    for (auto& [visitor, v] : m_open) closeVisit(v);
    m_open.clear();
}

// The visit pass; nullopt when cancelled. On a failure the work since the last commit is
// rolled back, so that no visit is left in part, and the failure goes on to the caller.
// With `timeVisits` the visits are timed as they are written (see VisitsFound::timed).
// `foundBefore` visits found before the pass are counted in its progress text only. Its last
// status reaches the host.
std::optional<VisitsFound> determineVisits(LogDbRun& run, const std::optional<DateRange>& range,
                                           bool refreshHeartbeat, bool timeVisits, std::int64_t foundBefore = 0) {
    db::Database& database = openedRunDatabase(run);
    // EntryPage is written apart, for the few rows that are entry pages: a column in the SET
    // list costs an index update in every row the statement touches.
    const std::string setSession =
        timeVisits ? "UPDATE main.Stats SET Session = s.Session, TimeViewed = CASE WHEN s.TimeViewed = " +
                         std::to_string(kKeepTime) + " THEN Stats.TimeViewed ELSE s.TimeViewed END "
                   : "UPDATE main.Stats SET Session = s.Session ";
    StagedStatsWriter writer(run, database, "VisitStaging", {"Session", "EntryPage", "TimeViewed"},
                             {setSession + "FROM temp.VisitStaging AS s WHERE Stats.ID = s.ID",
                              "UPDATE main.Stats SET EntryPage = s.EntryPage FROM temp.VisitStaging AS s "
                              "WHERE Stats.ID = s.ID AND s.EntryPage <> 0"},
                             refreshHeartbeat);
    std::optional<VisitsFound> found = VisitGrouping(run, database, writer, range, timeVisits, foundBefore).run();
    showLastStatus(run);
    return found;
}

// The visit pass, its failures diagnosed; nullopt when it failed or was cancelled.
std::optional<VisitsFound> tryDetermineVisits(LogDbRun& run, const std::optional<DateRange>& range,
                                              bool refreshHeartbeat, bool timeVisits) {
    try {
        return determineVisits(run, range, refreshHeartbeat, timeVisits);
    } catch (const std::exception& e) {
        diagnose(run, "dbDetermineSessions: " + errorText(e));
        return std::nullopt;
    }
}

// Page timing over whole visits: every visit that has a request from `from` to `to` without a
// time, other than its last request, gets the time of each of its requests but the last: the
// seconds to the visitor's next request. Graphics, applets, audio and video take no part. A
// visit whose requests all have their times (the last has none by rule) is left alone, so a
// range may reach back over visits timed before; and a visit timed only in part by a pass that
// stopped is timed whole again, never from its middle. Commits and Cancel come between visits,
// and within a visit too long to hold: one of VisitRowsPerCommit requests or more is timed as
// its requests come (each one's next request in time is the one read before it), and those
// with a time keep it unless the requests held first showed the visit untimed. Whatever a pass
// that stops leaves of such a visit, the next times it as it would have.
class VisitTiming {
public:
    VisitTiming(LogDbRun& run, bool skipCount, bool refreshHeartbeat)
        : m_run(run),
          m_skipCount(skipCount),
          m_refreshHeartbeat(refreshHeartbeat),
          m_partRows(std::max<std::int64_t>(1, run.VisitRowsPerCommit)) {}

    // False when cancelled; throws on a failure (the work since the last commit is rolled back).
    // The visits that a visit pass timed as it wrote them (`done`) are passed over. The pass's
    // last status reaches the host.
    bool run(DateTime from, DateTime to, const std::optional<VisitsFound>& done = std::nullopt) {
        const bool finished = timeVisits(from, to, done);
        showLastStatus(m_run);
        return finished;
    }

private:
    bool timeVisits(DateTime from, DateTime to, const std::optional<VisitsFound>& done);
    void step();
    // A request of the visit being read (they come latest first): held, or timed at once
    // once the visit is too long to hold.
    void add(const VisitRow& row);
    // The visit being read holds as many requests as a part: their times are staged, and
    // those of its other requests as they come.
    void startStreaming();
    // The visit read so far is complete: stage its times.
    void timeVisit();

    LogDbRun& m_run;
    const bool m_skipCount;
    const bool m_refreshHeartbeat;
    const std::int64_t m_partRows;
    const std::string m_text{texts::kProgressPageTiming};
    std::int64_t m_total = 0;
    std::int64_t m_examined = 0;
    std::int64_t m_steps = 0;
    bool m_commitDue = false;
    bool m_cancelDue = false;
    std::vector<VisitRow> m_visit;
    std::vector<VisitRow*> m_timeable;
    bool m_streaming = false;      // the visit being read is timed as it comes
    bool m_streamAll = false;      // ... every request of it, not only those without a time
    std::int64_t m_laterDate = 0;  // ... and the date of its request read last
    StagedStatsWriter* m_writer = nullptr;
};

bool VisitTiming::timeVisits(DateTime from, DateTime to, const std::optional<VisitsFound>& done) {
    db::Database& database = openedRunDatabase(m_run);
    const std::vector<std::int32_t> excluded = UntimedObjectTypes(m_run);
    std::string timed = "Session IS NOT NULL";
    std::vector<Value> params{Value(from), Value(to)};
    if (!excluded.empty()) {
        timed += " AND ObjectTypeID NOT IN (";
        for (std::size_t i = 0; i < excluded.size(); ++i) {
            timed += (i ? ", ?" : "?") + std::to_string(params.size() + 1);
            params.emplace_back(excluded[i]);
        }
        timed += ")";
    }
    std::string untimed = " AND TimeViewed IS NULL AND Date >= ?1 AND Date <= ?2";
    if (done && done->timed) {
        untimed += " AND Session NOT BETWEEN ?" + std::to_string(params.size() + 1) + " AND ?" +
                   std::to_string(params.size() + 2);
        params.emplace_back(done->timed->first);
        params.emplace_back(done->timed->second);
    }
    if (done && !done->alsoTimed.empty()) {
        untimed += " AND Session NOT IN (";
        for (std::size_t i = 0; i < done->alsoTimed.size(); ++i) {
            untimed += (i ? ", ?" : "?") + std::to_string(params.size() + 1);
            params.emplace_back(done->alsoTimed[i]);
        }
        untimed += ")";
    }
    if (done) {
        // Each range is a term of the statement, whose depth SQLite bounds (1,000): past
        // kMaxSkippedRanges ranges only the widest are skipped, and the visits of the others
        // are timed again, to the times they have.
        std::vector<VisitNumbers> skipped = done->timedByImport;
        if (skipped.size() > kMaxSkippedRanges) {
            std::nth_element(skipped.begin(), skipped.begin() + kMaxSkippedRanges, skipped.end(),
                             [](const VisitNumbers& a, const VisitNumbers& b) {
                                 return a.second - a.first > b.second - b.first;
                             });
            skipped.resize(kMaxSkippedRanges);
        }
        for (const VisitNumbers& n : skipped) {
            untimed += " AND Session NOT BETWEEN ?" + std::to_string(params.size() + 1) + " AND ?" +
                       std::to_string(params.size() + 2);
            params.emplace_back(n.first);
            params.emplace_back(n.second);
        }
    }
    const std::string where = timed + " AND Session IN (SELECT Session FROM Stats WHERE " + timed + untimed + ")";

    if (cancelRequested(m_run)) return false;
    setStatus(m_run, m_text + " (Determining the total number of pages.  This could take several minutes.)", 100, 0);
    if (!m_skipCount) {
        auto retrier = makeRetrier(m_run, db::RetryForm::Plain);
        retrier.run([&] {
            const Value n = database.queryValue("SELECT count(*) FROM Stats WHERE " + where, params);
            m_total = n.isInteger() ? n.integer() : 0;
        });
    }

    setStatusText(m_run, m_text + std::string(kSelectingRequests));
    if (cancelRequested(m_run)) return false;

    StagedStatsWriter writer(m_run, database, "TimeViewedStaging", {"TimeViewed"},
                             {"UPDATE main.Stats SET TimeViewed = s.TimeViewed FROM temp.TimeViewedStaging AS s "
                              "WHERE Stats.ID = s.ID"},
                             m_refreshHeartbeat);
    m_writer = &writer;
    std::optional<PassRows> rows;
    bool more = false;
    writer.retrier().run([&] {
        rows.reset();
        rows.emplace(database, "TimingRows",
                     "SELECT ID, Session, unixepoch(Date), TimeViewed IS NOT NULL FROM Stats WHERE " + where +
                         " ORDER BY Session, Date DESC, ID DESC",
                     params);
        more = rows->step();
    });
    if (!more) return true;
    writer.begin();

    std::optional<std::int64_t> session;
    while (more) {
        const VisitRow row{rows->row().getInt64(0), rows->row().getInt64(2), false, true,
                           rows->row().getInt64(3) != 0};
        const std::int64_t rowSession = rows->row().getInt64(1);
        if (session && *session != rowSession) {
            timeVisit();
            if (m_cancelDue) {
                writer.commit(false);
                return false;
            }
            if (m_commitDue) {
                rows->pause();
                writer.commit(true);
                m_commitDue = false;
            }
        }
        session = rowSession;
        add(row);
        if (++m_examined % kRowsPerStep == 0) step();
        if (m_streaming && m_cancelDue) {
            writer.commit(false);
            return false;
        }
        if (m_streaming && m_commitDue) {
            rows->pause();
            writer.commit(true);
            m_commitDue = false;
        }
        more = rows->step();
    }
    rows.reset();
    timeVisit();
    writer.commit(false);
    return !m_cancelDue;
}

void VisitTiming::step() {
    const std::string text = m_text + " (" + formatCount(m_examined) + " of " + formatCount(m_total) +
                             " pages examined so far)";
    if (m_skipCount || m_total <= 0)
        setStatusText(m_run, text);
    else
        setStatus(m_run, text, 100, static_cast<std::int32_t>(m_examined * 100 / m_total));
    if (commitDue(m_run, ++m_steps, *m_writer)) m_commitDue = true;
    if (cancelRequested(m_run)) m_cancelDue = true;
}

void VisitTiming::add(const VisitRow& row) {
    if (m_streaming) {
        if (m_streamAll || !row.timed) m_writer->stage({row.id, m_laterDate - row.date});
        m_laterDate = row.date;
        return;
    }
    m_visit.push_back(row);
    m_run.VisitRowsHeldPeak = std::max(m_run.VisitRowsHeldPeak, static_cast<std::int64_t>(m_visit.size()));
    if (static_cast<std::int64_t>(m_visit.size()) >= m_partRows) startStreaming();
}

void VisitTiming::startStreaming() {
    // The rule of whole visits, over the requests held: the first is the visit's last so far.
    m_streamAll = std::any_of(m_visit.begin() + 1, m_visit.end(), [](const VisitRow& r) { return !r.timed; });
    for (std::size_t k = 1; k < m_visit.size(); ++k)
        if (m_streamAll || !m_visit[k].timed) m_writer->stage({m_visit[k].id, m_visit[k - 1].date - m_visit[k].date});
    m_laterDate = m_visit.back().date;
    m_visit.clear();
    m_streaming = true;
}

void VisitTiming::timeVisit() {
    if (m_streaming) {
        m_streaming = m_streamAll = false;
        return;
    }
    m_timeable.clear();
    for (VisitRow& row : m_visit) m_timeable.push_back(&row);
    timeWholeVisit(m_timeable);
    for (const VisitRow& row : m_visit)
        if (row.time != kKeepTime) m_writer->stage({row.id, row.time});
    m_visit.clear();
}

// The update's bookkeeping of page timing: the date from which whole visits are timed again
// because a pass that had to time them did not finish. It is kept in Variables.Flags as the
// item "TimingPendingFrom=<date>" among ";"-separated items.
constexpr std::string_view kTimingPendingItem = "TimingPendingFrom=";

std::vector<std::string> flagItems(db::Database& database) {
    const Value flags = database.queryValue("SELECT Flags FROM Variables ORDER BY rowid LIMIT 1");
    std::vector<std::string> items;
    if (!flags.isText()) return items;
    const std::string& text = flags.text();
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find(';', start), text.size());
        if (end > start) items.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

std::optional<DateTime> timingPendingFrom(db::Database& database) {
    for (const std::string& item : flagItems(database))
        if (item.rfind(kTimingPendingItem, 0) == 0) return db::parseDateText(item.substr(kTimingPendingItem.size()));
    return std::nullopt;
}

void setTimingPendingFrom(LogDbRun& run, db::Database& database, std::optional<DateTime> from) {
    auto retrier = makeRetrier(run, db::RetryForm::Plain);
    retrier.run([&] {
        db::Transaction t(database);
        std::string flags;
        for (const std::string& item : flagItems(database))
            if (item.rfind(kTimingPendingItem, 0) != 0) flags += (flags.empty() ? "" : ";") + item;
        if (from) flags += (flags.empty() ? "" : ";") + std::string(kTimingPendingItem) + db::formatDateText(*from);
        database.exec("UPDATE Variables SET Flags = ?1 WHERE rowid = (SELECT min(rowid) FROM Variables)",
                      {flags.empty() ? Value::null() : Value(flags)});
        t.commit();
    });
}

// The earliest date of a request that still waits for its visit; nullopt when none does.
std::optional<DateTime> firstOpenRequest(LogDbRun& run, db::Database& database) {
    Value first;
    auto retrier = makeRetrier(run, db::RetryForm::Plain);
    retrier.run([&] {
        first = database.queryValue("SELECT min(Date) FROM Stats WHERE " + std::string(kOpenRequests) +
                                    std::string(kAnyDate));
    });
    return first.isNull() ? std::nullopt : sestral::valueToDate(first);
}

// CalcTimeViewed, passing over the visits a visit pass timed.
void timeViewed(LogDbRun& run, DateTime from, DateTime to, bool skipCount, bool refreshHeartbeat,
                const std::optional<VisitsFound>& done) {
    try {
        VisitTiming(run, skipCount, refreshHeartbeat).run(from, to, done);
    } catch (const std::exception& e) {
        diagnose(run, errorText(e));
    }
}

std::optional<DateTime> earlier(std::optional<DateTime> a, std::optional<DateTime> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

}  // namespace

std::int64_t VisitSeconds(const LogDbRun& run) {
    return run.AssumedSessionLength > 0 ? std::int64_t{run.AssumedSessionLength} * 60 : kDefaultVisitSeconds;
}

std::vector<std::int32_t> VisitEntryTypes(LogDbRun& run) {
    return objectTypeIds(run, {"Page", "Application", "Download", "Other"});
}

std::vector<std::int32_t> UntimedObjectTypes(LogDbRun& run) {
    return objectTypeIds(run, {"Graphic", "VB/Java", "Audio", "Video"});
}

std::int32_t dbDetermineSessions(LogDbRun& run, DateTime from, DateTime to, bool skipPageCount, bool refreshHeartbeat) {
    if (from > to) return 0;
    const std::optional<VisitsFound> found =
        tryDetermineVisits(run, DateRange{from, to}, refreshHeartbeat, run.UpdatePageTiming);
    if (!found) return 0;
    if (run.UpdatePageTiming) timeViewed(run, from, to, skipPageCount, refreshHeartbeat, found);
    return found->count;
}

void CalcTimeViewed(LogDbRun& run, DateTime from, DateTime to, bool skipCount, bool refreshHeartbeat) {
    timeViewed(run, from, to, skipCount, refreshHeartbeat, std::nullopt);
}

UpdateVisits DetermineUpdateVisits(LogDbRun& run, DateTime firstStored, DateTime lastStored,
                                   const std::vector<VisitNumbers>& timedVisits, std::int64_t visitsFound) {
    UpdateVisits result;
    try {
        db::Database& database = openedRunDatabase(run);
        // Timing waits from the first request without a visit (whatever its date: an update
        // may have ended before its visits), the first request stored now, and what an update
        // before left untimed. That date is kept until the timing is done.
        std::optional<DateTime> timeFrom;
        if (run.UpdatePageTiming) {
            const std::optional<DateTime> pending = timingPendingFrom(database);
            timeFrom = earlier(earlier(pending, firstOpenRequest(run, database)),
                               firstStored <= lastStored ? std::optional<DateTime>(firstStored) : std::nullopt);
            if (timeFrom && timeFrom != pending) setTimingPendingFrom(run, database, timeFrom);
        }
        // Every request it reads is of timeFrom or later, so it can time its visits itself.
        std::optional<VisitsFound> found = determineVisits(run, std::nullopt, true, timeFrom.has_value(), visitsFound);
        if (!found) {
            result.outcome = PassOutcome::Cancelled;
            return result;
        }
        result.visits = found->count + static_cast<std::int32_t>(visitsFound);
        found->timedByImport = timedVisits;
        if (timeFrom) {
            if (!VisitTiming(run, false, true).run(*timeFrom, sestral::makeDateTime(9998, 12, 31, 23, 59, 59), found)) {
                result.outcome = PassOutcome::Cancelled;
                return result;
            }
            setTimingPendingFrom(run, runDatabase(run), std::nullopt);
        }
    } catch (const std::exception& e) {
        diagnose(run, "dbDetermineSessions: " + errorText(e));
        result.outcome = PassOutcome::Failed;
        result.error = e.what();
        if (const auto* d = dynamic_cast<const db::DbError*>(&e)) result.errorNumber = d->number();
    }
    return result;
}

double RecalcVisits(LogDbRun& run, const Value& StartDate, const Value& EndDate) {
    const std::string clear = "UPDATE Stats SET Session = NULL, EntryPage = NULL, TimeViewed = NULL";
    try {
        const std::optional<DateTime> from = sestral::valueToDate(StartDate);
        const std::optional<DateTime> to = sestral::valueToDate(EndDate);
        if (!from || !to) throw std::invalid_argument("Type mismatch");
        db::Database& database = openedRunDatabase(run);
        auto retrier = makeRetrier(run, db::RetryForm::Plain);
        retrier.run([&] {
            db::Transaction t(database);
            database.exec(clear);
            // No visit is left in part to be taken up.
            if (database.tableExists(kVisitsInPart)) database.exec("DELETE FROM VisitsInPart");
            t.commit();
        });
        if (*from > *to) return 0;
        const std::optional<VisitsFound> found = determineVisits(run, DateRange{*from, *to}, false, run.UpdatePageTiming);
        if (!found) return 0;
        if (run.UpdatePageTiming) VisitTiming(run, true, false).run(*from, *to, found);
        return found->count;
    } catch (const std::exception& e) {
        diagnose(run, "RecalcVisits: " + errorText(e) + " " + clear);
        throw;
    }
}

}  // namespace orvasta
