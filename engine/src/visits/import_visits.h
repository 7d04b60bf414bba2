// Visits worked out while a log update stores its requests: each Stats row is held until its
// visit, entry page mark and page-view time are known, then handed on with them, so that the
// visit pass after the update has almost nothing left to do and no row is written twice.
//
// The values are those the visit pass would give the same rows, stored in the order this
// hands them on (the order of their IDs): the requests of each server are taken in the pass's
// order (date, cookie, then the order they came in) once the log's time has moved a reorder
// window past them, and each address of each server keeps one visit open. What cannot be
// decided here is handed on without a visit (Session Null) and left to the pass, always as
// whole runs of an address's requests that begin where a visit begins and end at a gap longer
// than a visit, so that the pass finds in them what one pass over all requests would have:
//  - a request earlier than requests of its server already taken (later than the window):
//    its address's requests of this update lose the visits given so far;
//  - at a commit (the requests read so far must then be in the file): the visits still open
//    and the requests still waiting in the window;
//  - a visit whose requests of one second outgrow what is held, and everything once the rows
//    held outgrow their bound or visit numbers cannot be had.
// The visits taken back are emptied in the database by clearing statements run after the
// rows reach the file and before the commit, so a commit never holds a part of a visit. The
// update's end (or Cancel) ends every visit still open, as the pass would.
//
// Not used (everything left to the pass) with cookies deciding visits, or when the database
// holds requests still waiting for a visit or visits in part at the update's start.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/database.h"
#include "logdb/log_db_run.h"
#include "orvasta/value.h"
#include "visits/visits.h"

namespace orvasta {

// What grouping needs of a Stats row.
struct VisitRequest {
    std::int64_t date = 0;  // seconds
    std::int64_t domain = 0, ip = 0, cookie = 0, client = 0;
    std::optional<std::int64_t> type;  // ObjectTypeID
};

class ImportVisits {
public:
    // Hands a row on to the store; false when the disk is full.
    using Sink = std::function<bool(std::vector<Value>&& row)>;
    // Where Session, EntryPage and TimeViewed are in a row.
    struct Columns {
        std::size_t session, entryPage, timeViewed;
    };

    // Nullptr when the update leaves its visits to the pass (see above); reads the database.
    static std::unique_ptr<ImportVisits> open(LogDbRun& run, Sink sink, Columns columns);

    ImportVisits(LogDbRun& run, Sink sink, Columns columns);
    ~ImportVisits();
    ImportVisits(const ImportVisits&) = delete;
    ImportVisits& operator=(const ImportVisits&) = delete;

    // A row to store; false when a row handed on met a full disk.
    bool add(const VisitRequest& request, std::vector<Value>&& row);
    // Before the rows are flushed for a commit: hands on every row held. With `last` (the
    // update stores no more) the open visits end; otherwise they are taken back.
    bool releaseHeld(bool last);
    // After the flush, in the transaction to be committed: clears the visits taken back.
    void clearTakenBack(sestral::db::Database& database);
    // After a rollback: holds nothing more, gives no more visits.
    void discard();

    // The visits given and kept, for the page-timing pass to pass over (they are timed).
    std::vector<VisitNumbers> numbersGiven() const;
    // How many visits it gave and kept: those taken back, an address's included, are the pass's.
    std::int64_t visitsGiven() const { return m_off ? 0 : m_visits; }

private:
    struct Row {
        std::int64_t seq = 0;
        std::vector<Value> values;
        bool timed = false;  // of a type that takes part in page timing
        bool entry = false;  // the visit's entry page
    };
    struct Waiting {
        std::int64_t ip = 0, client = 0;
        std::optional<std::int64_t> type;
        std::vector<Value> values;
        bool released = false;  // handed on without a visit at a commit
    };
    struct Visitor {
        std::int64_t lastDate = 0;
        bool takenBack = false;  // its requests go to the pass until a gap longer than a visit
        std::int64_t number = 0;
        std::int64_t client = 0;
        bool hasEntryPage = false;
        // Its requests of the second of its latest timed one, held for that one's time.
        std::int64_t heldDate = 0;
        std::vector<Row> held;
    };
    struct WaitKey {
        std::int64_t date, cookie, seq;
        auto operator<=>(const WaitKey&) const = default;
    };
    struct Server {
        std::map<WaitKey, Waiting> waiting;
        std::optional<std::int64_t> newest;   // date of the newest request come
        std::optional<std::int64_t> frontier; // date of the latest request taken
        std::int64_t sweptAt = 0;
        std::unordered_map<std::int64_t, Visitor> visitors;
    };

    void take(Server& server, const WaitKey& key, Waiting&& w);
    void takeUntil(Server& server, std::optional<std::int64_t> before);
    void startVisit(Visitor& v, const WaitKey& key, Waiting& w);
    void addToVisit(Visitor& v, const WaitKey& key, Waiting& w);
    // Hands on the held rows of the visit's latest second; `next` is the date of the visit's
    // next timed request (none when the visit has ended).
    void releaseHeldSecond(Visitor& v, std::optional<std::int64_t> next);
    void endVisit(Visitor& v) { releaseHeldSecond(v, std::nullopt); }
    // The visit goes back to the pass: its rows held go without one, the rows handed on are
    // cleared before the commit.
    void takeBack(Visitor& v);
    // The rows a visit taken back holds (those of its latest second) go on without a visit.
    void handWithoutVisit(Visitor& v);
    void holdWithoutVisit(Visitor& v, const WaitKey& key, Waiting& w);
    // The rows waiting in the window go on without a visit (they stay there, marked).
    void handWaiting(Server& server);
    void takeBackAddress(Server& server, std::int64_t domain, std::int64_t ip, std::int64_t date);
    void sweep(Server& server, std::int64_t date);
    void turnOff();
    bool nextNumber(std::int64_t& number);
    void hand(std::vector<Value>&& values, std::optional<std::int64_t> session = std::nullopt, bool entry = false,
              std::optional<std::int64_t> time = std::nullopt);
    void countHeld(std::int64_t n);
    void noteType(std::int64_t type);
    bool isEntryType(const std::optional<std::int64_t>& type) const;
    bool isTimed(const std::optional<std::int64_t>& type) const;

    LogDbRun& m_run;
    Sink m_sink;
    Columns m_columns;
    const std::int64_t m_visitSeconds;
    const bool m_timeVisits;
    std::vector<std::int32_t> m_entryTypes, m_untimedTypes;
    std::vector<std::int64_t> m_typesSeen;
    std::unordered_map<std::int64_t, Server> m_servers;
    std::int64_t m_seq = 0;
    std::int64_t m_held = 0;
    bool m_off = false;
    bool m_turnOffDue = false;  // turned off once the rows being taken are through
    bool m_diskFull = false;
    std::int64_t m_visits = 0;
    std::vector<VisitNumbers> m_given;  // blocks reserved, the last one being drawn from
    std::int64_t m_nextNumber = 0, m_lastReserved = -1;
    // Clearing due before the next commit.
    std::vector<std::int64_t> m_clearVisits;
    std::vector<std::pair<std::int64_t, std::int64_t>> m_clearAddresses;
    std::int64_t m_addressesTakenBack = 0;
    bool m_clearAll = false;
};

}  // namespace orvasta
