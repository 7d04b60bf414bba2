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
#include "orvasta/texts.h"
#include "run/progress.h"
#include "logdb/recompute.h"
#include "logdb/unique_id.h"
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

// Groups the open requests of the range (of any date without one) into visits; nullopt when
// cancelled.
std::optional<VisitsFound> groupIntoVisits(LogDbRun& run, db::Database& database, StagedStatsWriter& writer,
                                           const std::optional<DateRange>& range) {
    const std::string visitsText(texts::kProgressVisits);
    const std::vector<std::int32_t> entryTypes = objectTypeIds(run, {"Page", "Application", "Download", "Other"});
    auto isEntryType = [&](std::int64_t type) {
        for (std::int32_t id : entryTypes)
            if (id == type) return true;
        return false;
    };

    if (cancelRequested(run)) return std::nullopt;
    setStatus(run,
              visitsText + " (Determining the total number of requests.  This could take several minutes.)", 100, 0);

    // The count, the selection and the numbers reserved for them come from one snapshot, so
    // the rows read are exactly the rows counted.
    const std::string where = std::string(kOpenRequests) + std::string(range ? kInRange : kAnyDate);
    std::vector<Value> params;
    if (range) params = {Value(range->from), Value(range->to)};
    writer.begin();
    std::int64_t total = 0;
    writer.retrier().run([&] {
        const Value n = database.queryValue("SELECT count(*) FROM Stats WHERE " + where, params);
        total = n.isInteger() ? n.integer() : 0;
    });

    setStatusText(run, visitsText + std::string(kSelectingRequests));
    db::Statement rows = database.prepare(
        "SELECT ID, DomainID, ObjectTypeID, IPid, ClientID, unixepoch(Date), CookieID FROM Stats WHERE " + where +
        " ORDER BY DomainID, IPid, Date, CookieID, ID");
    for (std::size_t i = 0; i < params.size(); ++i) rows.bind(static_cast<int>(i + 1), params[i]);
    bool any = false;
    writer.retrier().run([&] {
        rows.reset();
        any = rows.step();
    });
    if (!any) {
        writer.commit(false);
        return VisitsFound{};
    }
    if (cancelRequested(run)) {
        writer.commit(false);
        return std::nullopt;
    }
    setStatusText(run, visitsText);

    const std::int64_t visitSeconds =
        run.AssumedSessionLength > 0 ? std::int64_t{run.AssumedSessionLength} * 60 : kDefaultVisitSeconds;
    const std::int32_t first = dbGetNextID2(run, static_cast<std::int32_t>(total));
    // 0 is also a block's first number just after the counter wrapped; the stored counter
    // tells that apart from a failure (already diagnosed).
    if (first == 0) {
        const Value stored = database.queryValue("SELECT UniqueID FROM Variables");
        if (!stored.isInteger() || stored.integer() != total)
            throw std::runtime_error("no visit numbers could be reserved");
    }

    const bool useCookies = run.UseCookiesForVisits;
    std::int64_t previousDate = sestral::makeDateTime(1900, 1, 1).seconds;
    std::int64_t previousIP = 0;
    std::int64_t previousDomain = 0;
    Visit visit;
    visit.number = first;
    bool inVisit = false;
    std::int32_t found = 0;
    std::int64_t firstDate = std::numeric_limits<std::int64_t>::max();
    std::int64_t lastDate = std::numeric_limits<std::int64_t>::min();
    std::int64_t examined = 0;
    std::int64_t steps = 0;

    do {
        const std::int64_t id = rows.getInt64(0);
        const std::int64_t domain = rows.getInt64(1);
        const std::int64_t type = rows.getInt64(2);
        const std::int64_t ip = rows.getInt64(3);
        const std::int64_t client = idOrAbsent(rows, 4);
        const std::int64_t date = rows.getInt64(5);
        const std::int64_t cookie = useCookies ? idOrAbsent(rows, 6) : kAbsent;
        const std::int64_t gap = std::llabs(previousDate - date);
        firstDate = std::min(firstDate, date);
        lastDate = std::max(lastDate, date);

        if (++examined % kRowsPerStep == 0) {
            setStatus(run,
                      visitsText + " (" + formatCount(examined) + " of " + formatCount(total) + " requests examined.  " +
                          formatCount(found) + " visits found so far.)",
                      100, static_cast<std::int32_t>(examined * 100 / (total > 0 ? total : examined)));
            if (++steps % kStepsPerCommit == 0) writer.commit(true);
            if (cancelRequested(run)) {
                writer.commit(false);
                return std::nullopt;
            }
        }

        bool newVisit;
        if (useCookies) {
            if (ip != previousIP || domain != previousDomain || gap > 2 * visitSeconds ||
                (gap > visitSeconds && cookie != kAbsent && cookie != visit.cookie))
                newVisit = true;
            else if (client != kAbsent && visit.client != kNotKnown && client != visit.client)
                newVisit = true;
            else if (cookie != kAbsent && visit.cookie != kNotKnown && cookie != visit.cookie)
                newVisit = true;
            else {
                newVisit = false;
                if (cookie != kAbsent) visit.cookie = cookie;
                if (client != kAbsent) visit.client = client;
            }
        } else {
            if (ip != previousIP || domain != previousDomain || gap > visitSeconds)
                newVisit = true;
            else if (client != kAbsent && visit.client != kNotKnown && client != visit.client)
                newVisit = true;
            else {
                newVisit = false;
                if (client != kAbsent) visit.client = client;
            }
        }
        // The first row always opens a visit, however long the visits may last.
        if (newVisit || !inVisit) {
            if (visit.number - first >= total) throw std::logic_error("more visits than reserved numbers");
            ++visit.number;
            ++found;
            visit.cookie = cookie != kAbsent ? cookie : kNotKnown;
            visit.client = client != kAbsent ? client : kNotKnown;
            visit.hasEntryPage = false;
            inVisit = true;
        }

        const bool entry = !visit.hasEntryPage && isEntryType(type);
        if (entry) visit.hasEntryPage = true;
        writer.stage({id, visit.number, entry ? kEntryPage : 0});

        previousDate = date;
        previousIP = ip;
        previousDomain = domain;

    } while (rows.step());

    rows = {};
    writer.commit(false);
    return VisitsFound{found, DateRange{DateTime{firstDate}, DateTime{lastDate}}};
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
        return groupIntoVisits(run, database, writer, range);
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
        DebugMsgBox(run, "dbDetermineSessions: " + errorText(e));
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
        DebugMsgBox(run, errorText(e));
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
        DebugMsgBox(run, "RecalcVisits: " + errorText(e) + " " + clear);
        return 0;
    }
}

}  // namespace orvasta
