#include "visits/import_visits.h"

#include <algorithm>

#include "logdb/logdb_open.h"
#include "logdb/unique_id.h"
#include "visits/visits.h"

namespace orvasta {

namespace db = sestral::db;

namespace {

// Requests of a server come up to this much earlier than the newest one without losing
// their visit (real logs run up to a minute back, and a minute more is cheap).
constexpr std::int64_t kReorderSeconds = 120;
// The rows held at once (about 1 KB each), and the rows of one second of one visit.
constexpr std::int64_t kHeldRowsBound = 32768;
constexpr std::int64_t kSecondRowsBound = 4096;
// Addresses whose requests were taken back for a late request; past it, everything goes to
// the pass (the clearing costs a statement per address).
constexpr std::int64_t kAddressesTakenBackBound = 4096;
constexpr std::int32_t kNumbersPerBlock = 4096;
constexpr std::int64_t kSweepSeconds = 60;
// A client not known yet in the open visit.
constexpr std::int64_t kNotKnown = -2;
constexpr std::int64_t kAbsent = -1;
// EntryPage True as stored.
constexpr std::int64_t kEntryPage = -1;

constexpr const char* kClearColumns = "UPDATE main.Stats SET Session = NULL, EntryPage = NULL, TimeViewed = NULL WHERE ";

bool contains(const std::vector<std::int32_t>& types, const std::optional<std::int64_t>& type) {
    return type && std::find(types.begin(), types.end(), *type) != types.end();
}

}  // namespace

std::unique_ptr<ImportVisits> ImportVisits::open(LogDbRun& run, Sink sink, Columns columns) {
    if (!run.VisitsDuringImport || run.UseCookiesForVisits || !run.DatabaseOpen || !run.LogDatabase) return nullptr;
    db::Database& database = runDatabase(run);
    // Requests that still wait for their visit (an update that ended early) or visits in
    // part go on with this update's requests in the pass.
    const Value open = database.queryValue(
        "SELECT EXISTS (SELECT 1 FROM Stats WHERE Session IS NULL AND +IPid <> -1 AND +ObjectTypeID <> -1 AND "
        "+Date IS NOT NULL)");
    if (open.isInteger() && open.integer() != 0) return nullptr;
    if (database.tableExists("VisitsInPart")) {
        const Value parts = database.queryValue("SELECT EXISTS (SELECT 1 FROM VisitsInPart)");
        if (parts.isInteger() && parts.integer() != 0) return nullptr;
    }
    return std::make_unique<ImportVisits>(run, std::move(sink), columns);
}

ImportVisits::ImportVisits(LogDbRun& run, Sink sink, Columns columns)
    : m_run(run),
      m_sink(std::move(sink)),
      m_columns(columns),
      m_visitSeconds(VisitSeconds(run)),
      m_timeVisits(run.UpdatePageTiming) {}

ImportVisits::~ImportVisits() = default;

void ImportVisits::noteType(std::int64_t type) {
    // An object type's row is made with the first URL of its kind, so the types are looked
    // up again whenever one not seen before comes.
    if (std::find(m_typesSeen.begin(), m_typesSeen.end(), type) != m_typesSeen.end()) return;
    m_typesSeen.push_back(type);
    m_entryTypes = VisitEntryTypes(m_run);
    m_untimedTypes = UntimedObjectTypes(m_run);
}

bool ImportVisits::isEntryType(const std::optional<std::int64_t>& type) const { return contains(m_entryTypes, type); }

bool ImportVisits::isTimed(const std::optional<std::int64_t>& type) const {
    return m_timeVisits && !contains(m_untimedTypes, type);
}

void ImportVisits::countHeld(std::int64_t n) { m_held += n; }

void ImportVisits::hand(std::vector<Value>&& values, std::optional<std::int64_t> session, bool entry,
                        std::optional<std::int64_t> time) {
    values[m_columns.session] = session ? Value(*session) : Value::null();
    values[m_columns.entryPage] = entry ? Value(kEntryPage) : Value::null();
    values[m_columns.timeViewed] = time ? Value(*time) : Value::null();
    if (!m_sink(std::move(values))) m_diskFull = true;
}

bool ImportVisits::add(const VisitRequest& request, std::vector<Value>&& row) {
    // Requests without an address or object type never belong to a visit; where they fall
    // among the IDs does not matter.
    if (m_off || request.ip == kAbsent || !request.type || *request.type == kAbsent) {
        hand(std::move(row));
        return !m_diskFull;
    }
    noteType(*request.type);
    Server& server = m_servers[request.domain];
    if (server.frontier && request.date <= *server.frontier) {
        takeBackAddress(server, request.domain, request.ip, request.date);
        hand(std::move(row));
    } else {
        server.newest = std::max(server.newest.value_or(request.date), request.date);
        server.waiting.emplace(WaitKey{request.date, request.cookie, ++m_seq},
                               Waiting{request.ip, request.client, request.type, std::move(row), false});
        countHeld(1);
        takeUntil(server, *server.newest - kReorderSeconds);
        // Past the bound the oldest requests are taken before their window has passed.
        while (m_held > kHeldRowsBound && !server.waiting.empty() && !m_turnOffDue)
            takeUntil(server, server.waiting.begin()->first.date + 1);
        if (m_held > kHeldRowsBound) m_turnOffDue = true;
    }
    if (m_turnOffDue) turnOff();
    return !m_diskFull;
}

void ImportVisits::takeUntil(Server& server, std::optional<std::int64_t> before) {
    while (!server.waiting.empty() && !m_turnOffDue) {
        auto it = server.waiting.begin();
        if (before && it->first.date >= *before) break;
        auto node = server.waiting.extract(it);
        take(server, node.key(), std::move(node.mapped()));
    }
}

void ImportVisits::take(Server& server, const WaitKey& key, Waiting&& w) {
    if (!w.released) countHeld(-1);
    server.frontier = key.date;
    if (key.date - server.sweptAt >= kSweepSeconds) sweep(server, key.date);
    const auto [it, fresh] = server.visitors.try_emplace(w.ip);
    Visitor& v = it->second;
    if (fresh) {
        startVisit(v, key, w);
        return;
    }
    const std::int64_t gap = key.date - v.lastDate;
    if (v.takenBack) {
        if (gap > m_visitSeconds) {
            handWithoutVisit(v);
            v = Visitor{};
            startVisit(v, key, w);
            return;
        }
        v.lastDate = key.date;
        if (!w.released) holdWithoutVisit(v, key, w);
        return;
    }
    if (w.released) {  // handed on without a visit at a commit: the visit goes to the pass
        takeBack(v);
        v.lastDate = key.date;
        return;
    }
    if (gap > m_visitSeconds || (w.client != kAbsent && v.client != kNotKnown && w.client != v.client)) {
        endVisit(v);
        v = Visitor{};
        startVisit(v, key, w);
        return;
    }
    if (w.client != kAbsent) v.client = w.client;
    addToVisit(v, key, w);
}

void ImportVisits::startVisit(Visitor& v, const WaitKey& key, Waiting& w) {
    v.lastDate = key.date;
    if (w.released) {
        v.takenBack = true;
        return;
    }
    if (!nextNumber(v.number)) {
        v.takenBack = true;
        hand(std::move(w.values));
        return;
    }
    ++m_visits;
    v.client = w.client != kAbsent ? w.client : kNotKnown;
    addToVisit(v, key, w);
}

void ImportVisits::addToVisit(Visitor& v, const WaitKey& key, Waiting& w) {
    v.lastDate = key.date;
    const bool entry = !v.hasEntryPage && isEntryType(w.type);
    if (entry) v.hasEntryPage = true;
    const bool timed = isTimed(w.type);
    Row row{key.seq, std::move(w.values), timed, entry};
    if (!v.held.empty() && v.heldDate == key.date) {
        v.held.push_back(std::move(row));
        countHeld(1);
        if (static_cast<std::int64_t>(v.held.size()) > std::min(kSecondRowsBound, m_run.VisitRowsPerCommit)) takeBack(v);
        return;
    }
    if (!timed) {
        hand(std::move(row.values), v.number, entry);
        return;
    }
    if (!v.held.empty()) releaseHeldSecond(v, key.date);
    v.heldDate = key.date;
    v.held.push_back(std::move(row));
    countHeld(1);
}

void ImportVisits::releaseHeldSecond(Visitor& v, std::optional<std::int64_t> next) {
    // In the order they came, as the pass orders a second's requests by ID; each timed one
    // gets the seconds to the next timed one: 0 within the second, and the latest the time
    // to the visit's next second, none when the visit has ended.
    std::sort(v.held.begin(), v.held.end(), [](const Row& a, const Row& b) { return a.seq < b.seq; });
    const Row* latest = nullptr;
    for (const Row& r : v.held)
        if (r.timed) latest = &r;
    for (Row& r : v.held) {
        std::optional<std::int64_t> time;
        if (r.timed) time = &r == latest ? (next ? std::optional<std::int64_t>(*next - v.heldDate) : std::nullopt) : 0;
        hand(std::move(r.values), v.number, r.entry, time);
    }
    countHeld(-static_cast<std::int64_t>(v.held.size()));
    v.held.clear();
}

void ImportVisits::handWithoutVisit(Visitor& v) {
    // In the order they came: the pass times a second's requests in the order of their IDs.
    std::sort(v.held.begin(), v.held.end(), [](const Row& a, const Row& b) { return a.seq < b.seq; });
    for (Row& r : v.held) hand(std::move(r.values));
    countHeld(-static_cast<std::int64_t>(v.held.size()));
    v.held.clear();
}

void ImportVisits::holdWithoutVisit(Visitor& v, const WaitKey& key, Waiting& w) {
    if (!v.held.empty() && v.heldDate != key.date) handWithoutVisit(v);
    v.heldDate = key.date;
    v.held.push_back(Row{key.seq, std::move(w.values), false, false});
    countHeld(1);
    // Past the bound the second's requests go on in the order they are taken, which is the
    // order they came but for requests of other cookies.
    if (static_cast<std::int64_t>(v.held.size()) > kSecondRowsBound) handWithoutVisit(v);
}

void ImportVisits::takeBack(Visitor& v) {
    if (v.takenBack) {
        handWithoutVisit(v);
        return;
    }
    if (v.number != 0) {
        m_clearVisits.push_back(v.number);
        --m_visits;
    }
    handWithoutVisit(v);
    v.takenBack = true;
    v.number = 0;
}

void ImportVisits::takeBackAddress(Server& server, std::int64_t domain, std::int64_t ip, std::int64_t date) {
    const auto [it, fresh] = server.visitors.try_emplace(ip);
    Visitor& v = it->second;
    if (!fresh) takeBack(v);  // the rows it holds go before the late one
    v.takenBack = true;
    v.lastDate = fresh ? date : std::max(v.lastDate, date);
    m_clearAddresses.emplace_back(domain, ip);
    if (++m_addressesTakenBack > kAddressesTakenBackBound) m_turnOffDue = true;
}

void ImportVisits::sweep(Server& server, std::int64_t date) {
    server.sweptAt = date;
    for (auto it = server.visitors.begin(); it != server.visitors.end();) {
        if (date - it->second.lastDate > m_visitSeconds) {
            if (it->second.takenBack)
                handWithoutVisit(it->second);
            else
                endVisit(it->second);
            it = server.visitors.erase(it);
        } else {
            ++it;
        }
    }
}

bool ImportVisits::nextNumber(std::int64_t& number) {
    if (m_nextNumber > m_lastReserved) {
        const std::int32_t first = dbGetNextID2(m_run, kNumbersPerBlock);
        // 0: a failure, or the counter wrapped (numbers from the start may be old visits').
        if (first == 0) {
            m_turnOffDue = true;
            return false;
        }
        // first .. first + kNumbersPerBlock are ours (first itself goes unused), so a block
        // right after the last one continues its range.
        if (!m_given.empty() && m_given.back().second + 1 == first)
            m_given.back().second = std::int64_t{first} + kNumbersPerBlock;
        else
            m_given.emplace_back(std::int64_t{first} + 1, std::int64_t{first} + kNumbersPerBlock);
        m_nextNumber = std::int64_t{first} + 1;
        m_lastReserved = std::int64_t{first} + kNumbersPerBlock;
    }
    number = m_nextNumber++;
    return true;
}

void ImportVisits::turnOff() {
    m_turnOffDue = false;
    if (m_off) return;
    m_off = true;
    m_clearAll = true;
    for (auto& [domain, server] : m_servers) {
        for (auto& [ip, v] : server.visitors) handWithoutVisit(v);
        handWaiting(server);
    }
    m_servers.clear();
    m_held = 0;
}

void ImportVisits::handWaiting(Server& server) {
    // In the order they came, as for a second's requests held.
    std::vector<std::pair<std::int64_t, Waiting*>> byArrival;
    for (auto& [key, w] : server.waiting)
        if (!w.released) byArrival.emplace_back(key.seq, &w);
    std::sort(byArrival.begin(), byArrival.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [seq, w] : byArrival) {
        hand(std::move(w->values));
        w->values = {};
        w->released = true;
        countHeld(-1);
    }
}

bool ImportVisits::releaseHeld(bool last) {
    if (m_off) return !m_diskFull;
    for (auto& [domain, server] : m_servers) {
        if (last) {
            takeUntil(server, std::nullopt);
            if (m_turnOffDue) break;
            for (auto& [ip, v] : server.visitors) {
                if (v.takenBack)
                    handWithoutVisit(v);
                else
                    endVisit(v);
            }
            continue;
        }
        for (auto& [ip, v] : server.visitors) takeBack(v);
        handWaiting(server);
    }
    if (m_turnOffDue) turnOff();
    if (last) m_servers.clear();
    return !m_diskFull;
}

void ImportVisits::clearTakenBack(db::Database& database) {
    if (m_clearAll) {
        for (const VisitNumbers& n : m_given)
            database.exec(std::string(kClearColumns) + "Session BETWEEN ?1 AND ?2", {Value(n.first), Value(n.second)});
        m_given.clear();
        m_clearAll = false;
    } else {
        if (!m_clearVisits.empty()) {
            db::Statement clear = database.prepare(std::string(kClearColumns) + "Session = ?1");
            for (const std::int64_t n : m_clearVisits) {
                clear.bind(1, n);
                clear.execute();
            }
        }
        std::sort(m_clearAddresses.begin(), m_clearAddresses.end());
        m_clearAddresses.erase(std::unique(m_clearAddresses.begin(), m_clearAddresses.end()), m_clearAddresses.end());
        if (!m_clearAddresses.empty()) {
            // Through the address's index: the numbers of an update cover most of its rows.
            const std::string rows = "IPid = ?1 AND +DomainID = ?2 AND +Session BETWEEN ?3 AND ?4";
            db::Statement visits = database.prepare("SELECT count(DISTINCT Session) FROM main.Stats WHERE " + rows);
            db::Statement clear = database.prepare(std::string(kClearColumns) + rows);
            for (const auto& [domain, ip] : m_clearAddresses)
                for (const VisitNumbers& n : m_given) {
                    // The visits the address had go to the pass, which counts them.
                    visits.bind(1, ip).bind(2, domain).bind(3, n.first).bind(4, n.second);
                    if (visits.step()) m_visits -= visits.getInt64(0);
                    visits.reset();
                    clear.bind(1, ip).bind(2, domain).bind(3, n.first).bind(4, n.second);
                    clear.execute();
                }
        }
    }
    m_clearVisits.clear();
    m_clearAddresses.clear();
}

void ImportVisits::discard() {
    // The rows handed on since the last commit are gone with the rollback; those held are
    // dropped. What was committed keeps its visits (all ended), the rest goes to the pass.
    m_servers.clear();
    m_held = 0;
    m_off = true;
    m_clearAll = false;
    m_clearVisits.clear();
    m_clearAddresses.clear();
}

std::vector<VisitNumbers> ImportVisits::numbersGiven() const { return m_given; }

}  // namespace orvasta
