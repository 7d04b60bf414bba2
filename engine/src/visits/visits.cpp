#include "visits/visits.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "datetime.h"
#include "db/transaction.h"
#include "logdb/logdb_open.h"
#include "logdb/recompute.h"
#include "logdb/unique_id.h"
#include "orvasta/texts.h"
#include "run/progress.h"
#include "vbformat.h"

namespace orvasta {

namespace db = sestral::db;

namespace {

constexpr std::int64_t kRowsPerStep = 100;
constexpr std::int64_t kStepsPerCommit = 500;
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
};

std::string formatCount(std::int64_t n) { return sestral::vbFormatNumber(n, "#,##0"); }

std::string errorText(const std::exception& e) {
    if (const auto* d = dynamic_cast<const db::DbError*>(&e)) return std::to_string(d->number()) + " " + d->what();
    return e.what();
}

void setStatusText(LogDbRun& run, const std::string& text) {
    setStatus(run, text, run.StatusTotal, run.StatusIndex);
}

db::Database& openRunDatabase(LogDbRun& run) {
    if (!dbOpen(run)) throw db::DbError(db::err::kCannotOpen, "The log database could not be opened.");
    return runDatabase(run);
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
    }

    // One row: the Stats ID, then a value for each staged column.
    void stage(std::initializer_list<std::int64_t> row) {
        m_pending.insert(m_pending.end(), row.begin(), row.end());
        if (m_pending.size() == m_width * kRowsPerInsert) insertPending();
    }

    // Writes the staged rows, refreshes the heartbeat and commits; `again` begins the next
    // transaction.
    void commit(bool again) {
        insertPending();
        if (m_staged > 0) {
            for (db::Statement& update : m_updates) m_retrier.run([&] { update.execute(); });
            m_retrier.run([&] { m_clear.execute(); });
            m_staged = 0;
        }
        if (m_refreshHeartbeat)
            m_retrier.run(
                [&] { m_db.exec("UPDATE Variables SET LogUpdateTime = ?1", {Value(clockOf(m_run).now())}); });
        if (m_transaction) m_retrier.run([&] { m_transaction->commit(); });
        m_transaction.reset();
        if (again) begin();
    }

    // After a failure: keeps what can still be written, reporting nothing.
    void commitIgnoringErrors() {
        try {
            commit(false);
        } catch (...) {
        }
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
    std::vector<db::Statement> m_updates;
    db::Statement m_clear, m_stageMany, m_stageOne;
    std::vector<std::int64_t> m_pending;
    std::int64_t m_staged = 0;
};

// A visit in the making.
struct Visit {
    std::int64_t number = 0;
    std::int64_t cookie = kNotKnown;
    std::int64_t client = kNotKnown;
    bool hasEntryPage = false;
};

// Groups the open requests of the range (of any date without one) into visits. The requests
// are read in the order of server, address and time; a visit ends where the server or the
// address changes, where the gap between two requests is longer than a visit lasts, or where
// the client (or, using cookies, the cookie) changes.
class VisitGrouping {
public:
    VisitGrouping(LogDbRun& run, db::Database& database, StagedStatsWriter& writer,
                  const std::optional<DateRange>& range)
        : m_run(run),
          m_db(database),
          m_writer(writer),
          m_range(range),
          m_useCookies(run.UseCookiesForVisits),
          m_visitSeconds(run.AssumedSessionLength > 0 ? std::int64_t{run.AssumedSessionLength} * 60
                                                      : kDefaultVisitSeconds) {}

    // Nullopt when cancelled.
    std::optional<VisitsFound> run();

private:
    // One request as the pass reads it.
    struct Request {
        std::int64_t id, domain, type, ip, client, date, cookie;
    };

    void countRequests();
    bool selectRequests();  // false when there is none
    void reserveNumbers();
    Request current() const;
    // Progress, commit steps and Cancel every kRowsPerStep rows; false on Cancel.
    bool step();
    // Whether the request starts a new visit; one that continues the visit fills in its
    // cookie and client where they were not known yet.
    bool startsVisit(const Request& r);
    void openVisit(const Request& r);
    // The request's visit number, and whether it is its visit's entry page.
    void stage(const Request& r);

    LogDbRun& m_run;
    db::Database& m_db;
    StagedStatsWriter& m_writer;
    const std::optional<DateRange>& m_range;
    const bool m_useCookies;
    const std::int64_t m_visitSeconds;
    const std::string m_text{texts::kProgressVisits};
    std::vector<std::int32_t> m_entryTypes;  // the object types a visit can enter by

    std::string m_where;
    std::vector<Value> m_params;
    db::Statement m_rows;
    std::int64_t m_total = 0;
    std::int32_t m_first = 0;  // the first reserved visit number

    Visit m_visit;
    bool m_inVisit = false;
    std::int64_t m_previousDate = sestral::makeDateTime(1900, 1, 1).seconds;
    std::int64_t m_previousIP = 0;
    std::int64_t m_previousDomain = 0;
    std::int32_t m_found = 0;
    std::int64_t m_firstDate = std::numeric_limits<std::int64_t>::max();
    std::int64_t m_lastDate = std::numeric_limits<std::int64_t>::min();
    std::int64_t m_examined = 0;
    std::int64_t m_steps = 0;
};

std::optional<VisitsFound> VisitGrouping::run() {
    m_entryTypes = objectTypeIds(m_run, {"Page", "Application", "Download", "Other"});
    if (cancelRequested(m_run)) return std::nullopt;
    countRequests();
    if (!selectRequests()) {
        m_writer.commit(false);
        return VisitsFound{};
    }
    if (cancelRequested(m_run)) {
        m_writer.commit(false);
        return std::nullopt;
    }
    setStatusText(m_run, m_text);
    reserveNumbers();

    do {
        const Request r = current();
        m_firstDate = std::min(m_firstDate, r.date);
        m_lastDate = std::max(m_lastDate, r.date);
        if (++m_examined % kRowsPerStep == 0 && !step()) return std::nullopt;
        // The first row always opens a visit, however long the visits may last.
        if (startsVisit(r) || !m_inVisit) openVisit(r);
        stage(r);
        m_previousDate = r.date;
        m_previousIP = r.ip;
        m_previousDomain = r.domain;
    } while (m_rows.step());

    m_rows = {};
    m_writer.commit(false);
    return VisitsFound{m_found, DateRange{DateTime{m_firstDate}, DateTime{m_lastDate}}};
}

// The count, the selection and the numbers reserved for them come from one snapshot, so the
// rows read are exactly the rows counted.
void VisitGrouping::countRequests() {
    setStatus(m_run, m_text + " (Determining the total number of requests.  This could take several minutes.)", 100,
              0);
    m_where = std::string(kOpenRequests) + std::string(m_range ? kInRange : kAnyDate);
    if (m_range) m_params = {Value(m_range->from), Value(m_range->to)};
    m_writer.begin();
    m_writer.retrier().run([&] {
        const Value n = m_db.queryValue("SELECT count(*) FROM Stats WHERE " + m_where, m_params);
        m_total = n.isInteger() ? n.integer() : 0;
    });
}

bool VisitGrouping::selectRequests() {
    setStatusText(m_run, m_text + std::string(kSelectingRequests));
    m_rows = m_db.prepare("SELECT ID, DomainID, ObjectTypeID, IPid, ClientID, unixepoch(Date), CookieID FROM Stats WHERE " +
                          m_where + " ORDER BY DomainID, IPid, Date, CookieID, ID");
    for (std::size_t i = 0; i < m_params.size(); ++i) m_rows.bind(static_cast<int>(i + 1), m_params[i]);
    bool any = false;
    m_writer.retrier().run([&] {
        m_rows.reset();
        any = m_rows.step();
    });
    return any;
}

void VisitGrouping::reserveNumbers() {
    m_first = dbGetNextID2(m_run, static_cast<std::int32_t>(m_total));
    // 0 is also a block's first number just after the counter wrapped; the stored counter
    // tells that apart from a failure (already diagnosed).
    if (m_first == 0) {
        const Value stored = m_db.queryValue("SELECT UniqueID FROM Variables");
        if (!stored.isInteger() || stored.integer() != m_total)
            throw std::runtime_error("no visit numbers could be reserved");
    }
    m_visit.number = m_first;
}

VisitGrouping::Request VisitGrouping::current() const {
    return {m_rows.getInt64(0),
            m_rows.getInt64(1),
            m_rows.getInt64(2),
            m_rows.getInt64(3),
            idOrAbsent(m_rows, 4),
            m_rows.getInt64(5),
            m_useCookies ? idOrAbsent(m_rows, 6) : kAbsent};
}

bool VisitGrouping::step() {
    setStatus(m_run,
              m_text + " (" + formatCount(m_examined) + " of " + formatCount(m_total) + " requests examined.  " +
                  formatCount(m_found) + " visits found so far.)",
              100, static_cast<std::int32_t>(m_examined * 100 / (m_total > 0 ? m_total : m_examined)));
    if (++m_steps % kStepsPerCommit == 0) m_writer.commit(true);
    if (cancelRequested(m_run)) {
        m_writer.commit(false);
        return false;
    }
    return true;
}

bool VisitGrouping::startsVisit(const Request& r) {
    const std::int64_t gap = std::llabs(m_previousDate - r.date);
    if (r.ip != m_previousIP || r.domain != m_previousDomain) return true;
    Visit& v = m_visit;
    if (m_useCookies) {
        if (gap > 2 * m_visitSeconds || (gap > m_visitSeconds && r.cookie != kAbsent && r.cookie != v.cookie))
            return true;
        if (r.client != kAbsent && v.client != kNotKnown && r.client != v.client) return true;
        if (r.cookie != kAbsent && v.cookie != kNotKnown && r.cookie != v.cookie) return true;
        if (r.cookie != kAbsent) v.cookie = r.cookie;
    } else {
        if (gap > m_visitSeconds) return true;
        if (r.client != kAbsent && v.client != kNotKnown && r.client != v.client) return true;
    }
    if (r.client != kAbsent) v.client = r.client;
    return false;
}

void VisitGrouping::openVisit(const Request& r) {
    if (m_visit.number - m_first >= m_total) throw std::logic_error("more visits than reserved numbers");
    ++m_visit.number;
    ++m_found;
    m_visit.cookie = r.cookie != kAbsent ? r.cookie : kNotKnown;
    m_visit.client = r.client != kAbsent ? r.client : kNotKnown;
    m_visit.hasEntryPage = false;
    m_inVisit = true;
}

void VisitGrouping::stage(const Request& r) {
    const bool entry = !m_visit.hasEntryPage &&
                       std::find(m_entryTypes.begin(), m_entryTypes.end(), r.type) != m_entryTypes.end();
    if (entry) m_visit.hasEntryPage = true;
    m_writer.stage({r.id, m_visit.number, entry ? kEntryPage : 0});
}

// The visit pass; on a failure what was staged is still committed (errors ignored) before the
// failure goes on to the caller.
std::optional<VisitsFound> determineVisits(LogDbRun& run, const std::optional<DateRange>& range,
                                           bool refreshHeartbeat) {
    db::Database& database = openRunDatabase(run);
    // EntryPage is written apart, for the few rows that are entry pages: a column in the SET
    // list costs an index update in every row the statement touches.
    StagedStatsWriter writer(
        run, database, "VisitStaging", {"Session", "EntryPage"},
        {"UPDATE main.Stats SET Session = s.Session FROM temp.VisitStaging AS s WHERE Stats.ID = s.ID",
         "UPDATE main.Stats SET EntryPage = s.EntryPage FROM temp.VisitStaging AS s "
         "WHERE Stats.ID = s.ID AND s.EntryPage <> 0"},
        refreshHeartbeat);
    try {
        return VisitGrouping(run, database, writer, range).run();
    } catch (...) {
        writer.commitIgnoringErrors();
        throw;
    }
}

// The visit pass, its failures diagnosed; nullopt when it failed or was cancelled.
std::optional<VisitsFound> tryDetermineVisits(LogDbRun& run, const std::optional<DateRange>& range,
                                              bool refreshHeartbeat) {
    try {
        return determineVisits(run, range, refreshHeartbeat);
    } catch (const std::exception& e) {
        diagnose(run, "dbDetermineSessions: " + errorText(e));
        return std::nullopt;
    }
}

}  // namespace

std::int32_t dbDetermineSessions(LogDbRun& run, DateTime from, DateTime to, bool skipPageCount, bool refreshHeartbeat) {
    if (from > to) return 0;
    const std::optional<VisitsFound> found = tryDetermineVisits(run, DateRange{from, to}, refreshHeartbeat);
    if (!found) return 0;
    if (run.UpdatePageTiming) CalcTimeViewed(run, from, to, skipPageCount, refreshHeartbeat);
    return found->count;
}

void CalcTimeViewed(LogDbRun& run, DateTime from, DateTime to, bool skipCount, bool refreshHeartbeat) {
    const std::string timingText(texts::kProgressPageTiming);
    try {
        db::Database& database = openRunDatabase(run);
        const std::vector<std::int32_t> excluded = objectTypeIds(run, {"Graphic", "VB/Java", "Audio", "Video"});
        std::string where = "TimeViewed IS NULL AND Session IS NOT NULL AND Date >= ?1 AND Date <= ?2";
        std::vector<Value> params{Value(from), Value(to)};
        if (!excluded.empty()) {
            where += " AND ObjectTypeID NOT IN (";
            for (std::size_t i = 0; i < excluded.size(); ++i) {
                where += (i ? ", ?" : "?") + std::to_string(params.size() + 1);
                params.emplace_back(excluded[i]);
            }
            where += ")";
        }

        if (cancelRequested(run)) return;
        setStatus(run, timingText + " (Determining the total number of pages.  This could take several minutes.)",
                  100, 0);
        std::int64_t total = 0;
        if (!skipCount) {
            auto retrier = makeRetrier(run, db::RetryForm::Plain);
            retrier.run([&] {
                const Value n = database.queryValue("SELECT count(*) FROM Stats WHERE " + where, params);
                total = n.isInteger() ? n.integer() : 0;
            });
        }

        setStatusText(run, timingText + std::string(kSelectingRequests));
        if (cancelRequested(run)) return;

        StagedStatsWriter writer(run, database, "TimeViewedStaging", {"TimeViewed"},
                                 {"UPDATE main.Stats SET TimeViewed = s.TimeViewed FROM temp.TimeViewedStaging AS s "
                                  "WHERE Stats.ID = s.ID"},
                                 refreshHeartbeat);
        db::Statement rows = database.prepare("SELECT ID, Session, unixepoch(Date) FROM Stats WHERE " + where +
                                              " ORDER BY Session, Date DESC, ID DESC");
        for (std::size_t i = 0; i < params.size(); ++i) rows.bind(static_cast<int>(i + 1), params[i]);
        bool more = false;
        writer.retrier().run([&] {
            rows.reset();
            more = rows.step();
        });
        if (!more) return;
        writer.begin();

        std::optional<std::int64_t> previousSession;
        std::int64_t previousDate = 0;
        std::int64_t examined = 0;
        std::int64_t steps = 0;
        try {
            while (more) {
                const std::int64_t id = rows.getInt64(0);
                const std::int64_t session = rows.getInt64(1);
                const std::int64_t date = rows.getInt64(2);
                if (++examined % kRowsPerStep == 0) {
                    const std::string text = timingText + " (" + formatCount(examined) + " of " + formatCount(total) +
                                             " pages examined so far)";
                    if (skipCount || total <= 0)
                        setStatusText(run, text);
                    else
                        setStatus(run, text, 100, static_cast<std::int32_t>(examined * 100 / total));
                    if (++steps % kStepsPerCommit == 0) writer.commit(true);
                    if (cancelRequested(run)) {
                        writer.commit(false);
                        return;
                    }
                }
                if (previousSession && *previousSession == session) {
                    // Rows come latest first: the previous row is the visitor's next request.
                    writer.stage({id, previousDate - date});
                }
                previousSession = session;
                previousDate = date;
                more = rows.step();
            }
            rows = {};
            writer.commit(false);
        } catch (...) {
            rows = {};
            writer.commitIgnoringErrors();
            throw;
        }
    } catch (const std::exception& e) {
        diagnose(run, errorText(e));
    }
}

std::int32_t DetermineUpdateVisits(LogDbRun& run, DateTime firstStored, DateTime lastStored) {
    // Every open request, whatever its date: so the requests of an update that ended before
    // its visits get theirs now. Page timing covers what was examined and what was stored.
    const std::optional<VisitsFound> found = tryDetermineVisits(run, std::nullopt, true);
    if (!found) return 0;
    if (run.UpdatePageTiming) {
        std::optional<DateRange> timed = found->examined;
        if (firstStored <= lastStored)
            timed = timed ? DateRange{std::min(timed->from, firstStored), std::max(timed->to, lastStored)}
                          : DateRange{firstStored, lastStored};
        if (timed) CalcTimeViewed(run, timed->from, timed->to, false, true);
    }
    return found->count;
}

double RecalcVisits(LogDbRun& run, const Value& StartDate, const Value& EndDate) {
    const std::string clear = "UPDATE Stats SET Session = NULL, EntryPage = NULL, TimeViewed = NULL";
    try {
        const std::optional<DateTime> from = sestral::valueToDate(StartDate);
        const std::optional<DateTime> to = sestral::valueToDate(EndDate);
        if (!from || !to) throw std::invalid_argument("Type mismatch");
        db::Database& database = openRunDatabase(run);
        auto retrier = makeRetrier(run, db::RetryForm::Plain);
        retrier.run([&] { database.exec(clear); });
        return dbDetermineSessions(run, *from, *to, true);
    } catch (const std::exception& e) {
        diagnose(run, "RecalcVisits: " + errorText(e) + " " + clear);
        return 0;
    }
}

}  // namespace orvasta
