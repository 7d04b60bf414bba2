/*
 * Turns analysed log requests into rows of the Stats table: every text field becomes the id of its
 * row in a lookup table, which is found or added on the run's log database. A lookup goes through
 * the in-memory caches of GetIDGeneric and GetURLID, then the store's maps of values this update
 * knows, then the prepared seek and insert statements of RequestStore. Stats rows are held and
 * written 64 to a statement, while FlushRequests writes the rest together with the deferred edits
 * of addresses seen again. Rows Stats refuses as too long move their line from the stored counts
 * to the rejected ones.
 */
#include "import/request_store.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "db/error.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "import/import_run.h"
#include "import/request_analysis.h"
#include "model/log_text.h"
#include "model/lookup_tables.h"
#include "run/engine_services.h"
#include "run/progress.h"
#include "text_helpers.h"
#include "visits/import_visits.h"

namespace orvasta {

namespace db = sestral::db;

namespace {

// Rows go into Stats this many in one INSERT: far fewer statements than a row at a time, and
// a statement's parameters (24 a row) stay well within SQLite's limit.
constexpr std::size_t kRowsPerStatement = 64;
// The maps of known values hold this many values at most, together (about 30 MB): past it
// the largest map is dropped and refills from the database, which keeps every value anyway.
// An update of millions of lines meets hundreds of thousands of addresses.
constexpr std::size_t kMaxKnown = 1u << 18;

// The Stats columns the import writes, in the order of a row's values.
constexpr std::array<std::string_view, 24> kStatsColumns = {
    "Date",     "IPid",          "DomainID",  "RealmID",       "UserNameID",
    "RequestTypeID", "URLID",    "ObjectTypeID", "DirectoryID", "SourceID",
    "EmailNameID", "CookieID",   "ClientID",  "HTTPStatus",    "Bytes",
    "Delay",    "ApplicationID", "ApplicationArgumentID", "RedirectID", "DateInfoID",
    "HourID",   "Session",       "EntryPage", "TimeViewed"};
// Indexes of Session, EntryPage and TimeViewed among the 24 Stats columns, the values the visit
// tracking fills in.
constexpr ImportVisits::Columns kVisitColumns{21, 22, 23};

std::string q(std::string_view name) {
    return db::quoteIdentifier(name);
}

// Quoted names in kStatsColumns order, which is also the order insertRows binds a row's values in.
std::string columnList() {
    std::string out;
    for (auto c : kStatsColumns) {
        if (!out.empty()) out += ", ";
        out += q(c);
    }
    return out;
}

// The key column is ?1 and the kind's own columns follow from ?2, the numbers bindNewRowColumns
// and prepareUrlRow bind; for kIP that is LookupAttempts ?2, LastSeen ?3, DateAdded ?4, Site_Name
// ?5, Extension ?6. Kinds without a case (kApplication among them) insert only the key.
std::string insertSql(int kind) {
    const LookupTableInfo& t = lookupTables()[static_cast<std::size_t>(kind)];
    std::vector<std::string_view> columns{t.keyColumn};
    switch (kind) {
    case kClient: columns.insert(columns.end(), {"Browser", "Operating_System"}); break;
    case kDateInfo:
        columns.insert(columns.end(),
                       {"Year", "Month", "Week", "Day_of_Month", "Day_of_Week", "Year_and_Month", "Year_and_Week"});
        break;
    case kHour: columns.push_back("Hour"); break;
    case kIP: columns.insert(columns.end(), {"LookupAttempts", "LastSeen", "DateAdded", "Site_Name", "Extension"}); break;
    case kSource: columns.insert(columns.end(), {"Source_Site", "Source_Path"}); break;
    case kURL:
        columns.insert(columns.end(), {"URLExtension", "pDirectory", "pObjectType", "pApplication", "IsRedirect"});
        break;
    default: break;
    }
    std::string names, params;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        names += (i ? ", " : "") + q(columns[i]);
        params += (i ? ", ?" : "?") + std::to_string(i + 1);
    }
    return "INSERT INTO main." + q(t.table) + " (" + names + ") VALUES (" + params + ")";
}

// Column 0 is the id; for URLs columns 1 to 4 are the remembered attributes, in the order seek
// reads them.
std::string seekSql(int kind) {
    const LookupTableInfo& t = lookupTables()[static_cast<std::size_t>(kind)];
    std::string cols = q(t.idColumn);
    if (kind == kURL) cols += ", \"pDirectory\", \"pObjectType\", \"pApplication\", \"IsRedirect\"";
    return "SELECT " + cols + " FROM main." + q(t.table) + " WHERE " + q(t.keyColumn) + " = ?1";
}

// Kinds 1 to 17 have lookup tables, the range the constructor prepares statements for.
bool storedKind(int kind) {
    return kind >= 1 && kind <= 17;
}

std::optional<std::int32_t> optionalId(const db::Statement& s, int column) {
    if (s.isNull(column)) return std::nullopt;
    return static_cast<std::int32_t>(s.getInt64(column));
}

void bindText(db::Statement& s, int index, const OptText& text) {
    if (text)
        s.bind(index, std::string_view(*text));
    else
        s.bindNull(index);
}

void bindId(db::Statement& s, int index, const std::optional<std::int32_t>& id) {
    if (id)
        s.bind(index, *id);
    else
        s.bindNull(index);
}

void pauseForRetry(const ImportRun& run) {
    sestral::PauseSeconds(2, clockOf(run), run.services().host().yield);
}

// Called in a handler: a damaged file ends the update (going on line after line would only
// fail again); every other failure stays the row's.
void rethrowFileDamage(const std::exception& e) {
    // The bare throw rethrows the exception being handled, which is why this is called only inside
    // a catch block; outside one the program would terminate.
    if (const auto* d = dynamic_cast<const db::DbError*>(&e); d && d->isFileDamage()) throw;
}

std::string describe(const db::DbError& e) {
    return std::to_string(e.number()) + ": " + e.what();
}

}  // namespace

// ---- RequestStore -----------------------------------------------------------------------

RequestStore::RequestStore(db::Database& database) : m_db(&database), m_handle(database.handle()) {
    // The statements are indexed by kind, so slot 0 stays unprepared.
    for (int kind = 1; kind <= 17; ++kind) {
        m_seek[static_cast<std::size_t>(kind)] = m_db->prepare(seekSql(kind));
        m_insert[static_cast<std::size_t>(kind)] = m_db->prepare(insertSql(kind));
    }
    // Run at the flush for each address seen again: its LookupAttempts go back to 0 and LastSeen
    // becomes the request's date.
    m_editIP = m_db->prepare("UPDATE main.\"iIP\" SET \"LookupAttempts\" = 0, \"LastSeen\" = ?1 WHERE \"IPID\" = ?2");
}

RequestStore::~RequestStore() = default;

// The handle was taken at construction, so a store prepared on another connection, or on a closed
// database, answers false and requestStoreOf opens a new one.
bool RequestStore::belongsTo(const db::Database* database) const {
    return database && database->isOpen() && database->handle() == m_handle;
}

namespace {

// ASCII letters folded as NOCASE folds them.
inline unsigned char folded(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

}  // namespace

// Folding before hashing gives "ABC" and "abc" the same hash, as FoldedEqual calls them equal; a
// hash that differed would put case variants in different buckets.
std::size_t RequestStore::FoldedHash::operator()(std::string_view text) const noexcept {
    // FNV-1a over the folded bytes.
    std::uint64_t h = 14695981039346656037ull;
    for (char c : text) {
        h ^= folded(c);
        h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
}

// Folding never changes a byte's length, so texts of different sizes can never be equal.
bool RequestStore::FoldedEqual::operator()(std::string_view a, std::string_view b) const noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (folded(a[i]) != folded(b[i])) return false;
    return true;
}

std::optional<KnownLookupRow> RequestStore::known(int kind, std::string_view value) {
    auto& map = m_known[static_cast<std::size_t>(kind)];
    auto it = map.find(value);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

void RequestStore::remember(int kind, std::string_view value, const KnownLookupRow& row) {
    // Past the limit the whole largest map is emptied and the count drops by its size; its values
    // are sought in the database again when next met.
    if (m_knownCount >= kMaxKnown) {
        auto& largest = *std::max_element(m_known.begin(), m_known.end(),
                                           [](const auto& a, const auto& b) { return a.size() < b.size(); });
        m_knownCount -= largest.size();
        largest.clear();
    }
    auto& map = m_known[static_cast<std::size_t>(kind)];
    // The key is stored lowered, so case variants share one entry; insert_or_assign reports a new
    // key only once, so replacing the row of a known value does not raise the count.
    if (map.insert_or_assign(sestral::asciiLowerText(value), row).second) ++m_knownCount;
}

// A value found in the database is remembered, a missing one is not, so a value that was never
// added is asked for again each time.
std::optional<KnownLookupRow> RequestStore::seek(int kind, std::string_view value) {
    if (auto row = known(kind, value)) return row;
    db::Statement& s = m_seek[static_cast<std::size_t>(kind)];
    s.bind(1, value);
    std::optional<KnownLookupRow> found;
    if (s.step()) {
        KnownLookupRow row;
        row.id = static_cast<std::int32_t>(s.getInt64(0));
        if (kind == kURL) {
            row.pDirectory = optionalId(s, 1);
            row.pObjectType = optionalId(s, 2);
            row.pApplication = optionalId(s, 3);
            row.isRedirect = s.getBool(4);
        }
        found = row;
    }
    // Reset before returning so the statement can be bound again for the next value.
    s.reset();
    if (found) remember(kind, value, *found);
    return found;
}

db::Statement& RequestStore::insertStatement(int kind) {
    return m_insert[static_cast<std::size_t>(kind)];
}

// Parameters are numbered row after row: row r, column c is ?(r × 24 + c + 1), so 64 rows use ?1
// to ?1536.
std::string RequestStore::insertRowsSql(std::size_t rows) {
    std::string values;
    int parameter = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        values += r ? ", (" : "(";
        for (std::size_t c = 0; c < kStatsColumns.size(); ++c)
            values += (c ? ", ?" : "?") + std::to_string(++parameter);
        values += ')';
    }
    return "INSERT INTO main.\"Stats\" (" + columnList() + ") VALUES " + values;
}

// m_pending is flat, 24 values a row, so row 3 is m_pending[72] to m_pending[95].
void RequestStore::insertRows(db::Statement& insert, std::size_t first, std::size_t rows) {
    const std::size_t width = kStatsColumns.size();
    for (std::size_t i = 0; i < rows * width; ++i)
        insert.bind(static_cast<int>(i + 1), m_pending[first * width + i]);
    insert.execute();
}

void RequestStore::insertHeld(std::vector<RefusedRow>& refused) {
    const std::size_t rows = m_pending.size() / kStatsColumns.size();
    if (rows == 0) return;
    // Only a full batch uses the 64-row statement, prepared the first time it is needed; a failure
    // other than a value too long propagates with the rows still held.
    if (rows == kRowsPerStatement) {
        if (!m_insertFull.valid()) m_insertFull = m_db->prepare(insertRowsSql(kRowsPerStatement));
        try {
            insertRows(m_insertFull, 0, rows);
            return;
        } catch (const db::DbError& e) {
            // The statement wrote none of them; one at a time tells the refused row apart.
            if (e.number() != db::err::kValueTooLong) throw;
        }
    }
    // Fewer rows come only at a flush. A failure half way undoes the rows written before it.
    db::Transaction all(*m_db);
    if (!m_insertOne.valid()) m_insertOne = m_db->prepare(insertRowsSql(1));
    std::vector<RefusedRow> left;
    // A row refused as too long is skipped with its source and message, and the rows after it are
    // still written.
    for (std::size_t done = 0; done < rows; ++done) {
        try {
            insertRows(m_insertOne, done, 1);
        } catch (const db::DbError& e) {
            if (e.number() != db::err::kValueTooLong) throw;
            left.push_back({m_pendingSources[done], e.what()});
        }
    }
    all.commit();
    // Refused rows reach the caller only after the commit, so a failure leaves the caller's list
    // unchanged.
    refused.insert(refused.end(), left.begin(), left.end());
}

// The row has 25 values: the 24 Stats columns are moved into m_pending and the last one, the
// counts source, into m_pendingSources, whose size is the number of held rows.
void RequestStore::holdStatsRow(std::vector<Value>&& row) {
    const std::int32_t source = static_cast<std::int32_t>(row.back().integer());
    m_pending.insert(m_pending.end(), std::make_move_iterator(row.begin()),
                     std::make_move_iterator(row.begin() + static_cast<std::ptrdiff_t>(kStatsColumns.size())));
    m_pendingSources.push_back(source);
}

bool RequestStore::heldRowsFull() const { return m_pendingSources.size() >= kRowsPerStatement; }

// When insertHeld throws, the held rows are kept, so a retry writes them again.
void RequestStore::writeHeldRows() {
    std::vector<RefusedRow> refused;
    insertHeld(refused);
    letGoOfHeldRows(std::move(refused));
}

void RequestStore::letGoOfHeldRows(std::vector<RefusedRow>&& refused) {
    m_pending.clear();
    m_pendingSources.clear();
    m_refused.insert(m_refused.end(), std::make_move_iterator(refused.begin()), std::make_move_iterator(refused.end()));
}

std::vector<RefusedRow> RequestStore::takeRefusedRows() { return std::exchange(m_refused, {}); }

// On a full disk the answer is false and both the held rows and the address edits are kept for a
// later flush; other database errors propagate.
bool RequestStore::flush() {
    try {
        // All or nothing, so that a retry after a failure writes nothing twice.
        db::Transaction step(*m_db);
        std::vector<RefusedRow> refused;
        insertHeld(refused);
        for (const auto& [id, when] : m_ipEdits) {
            m_editIP.bind(1, when).bind(2, id);
            m_editIP.execute();
        }
        step.commit();
        // Only now: a failure before the commit undid the rows, which must be written again.
        letGoOfHeldRows(std::move(refused));
        m_ipEdits.clear();
    } catch (const db::DbError& e) {
        if (e.number() == db::err::kDiskFull) return false;
        throw;
    }
    return true;
}

// Drops without writing everything held, the refused rows and every cache; the prepared statements
// stay.
void RequestStore::discard() {
    m_pending.clear();
    m_pendingSources.clear();
    m_refused.clear();
    m_ipEdits.clear();
    m_cache.clear();
    for (auto& map : m_known) map.clear();
    m_knownCount = 0;
}

// ---- The run's store ----------------------------------------------------------------------

void OpenRequestStore(ImportRun& run) {
    // The old store is released first, so its statements are gone before the new ones are
    // prepared.
    run.Requests.reset();
    if (!run.LogDatabase || !run.LogDatabase->isOpen())
        throw std::logic_error("the run's log database is not open");
    run.Requests = std::make_unique<RequestStore>(*run.LogDatabase);
    // The request analysis cache starts empty with every new store.
    run.AnalysisCache = RequestAnalysisCache();
}

void CloseRequestStore(ImportRun& run) {
    run.Requests.reset();
}

// Every lookup and write reaches the store through here, so a changed connection reopens it.
RequestStore& requestStoreOf(ImportRun& run) {
    if (!run.Requests || !run.Requests->belongsTo(run.LogDatabase.get()))
        OpenRequestStore(run);
    return *run.Requests;
}

// ---- Lookups ------------------------------------------------------------------------------

namespace {

// The id of a found row; URLs pass their attributes on, and an address seen again gets its
// row edited (deferred to the flush).
std::int32_t useFoundRow(RequestStore& store, LogRequest& r, int kind, const KnownLookupRow& row) {
    // A found URL row gives the request its directory, object type, application and redirect flag;
    // a found address also has its LastSeen edit queued for the flush.
    if (kind == kURL) {
        r.DirectoryID = row.pDirectory;
        r.ObjectTypeID = row.pObjectType;
        r.ApplicationID = row.pApplication;
        r.IsRedirect = row.isRedirect;
    } else if (kind == kIP) {
        store.noteIPSeen(row.id, r.Date);
    }
    return row.id;
}

bool isHostName(std::string_view address) {
    for (char c : address)
        if (c != '.' && c != '/' && (c < '0' || c > '9')) return true;
    return false;
}

struct UrlRowColumns {
    OptText URLExtension;
    std::optional<std::int32_t> pDirectory, pObjectType, pApplication;
    bool IsRedirect = false;
};

// Binds the columns after the key of a new row of the kind, working them out from the request
// first. For URLs this is done by the caller.
void bindNewRowColumns(ImportRun& run, LogRequest& r, int kind, std::string_view value, db::Statement& s) {
    // Each case runs the stage that gives the columns of its new row, so a stage runs only for
    // values not found before.
    switch (kind) {
    case kClient:
        AnalyzeRequest(run, r, kStageAgent);
        bindText(s, 2, r.Browser);
        bindText(s, 3, r.Operating_System);
        break;
    case kDateInfo:
        AnalyzeRequest(run, r, kStageDateParts);
        s.bind(2, r.Year).bind(3, r.Month).bind(4, r.Week).bind(5, r.Day_of_Month).bind(6, r.Day_of_Week);
        s.bind(7, r.Year_and_Month).bind(8, r.Year_and_Week);
        break;
    case kHour:
        AnalyzeRequest(run, r, kStageHour);
        s.bind(2, r.Hour);
        break;
    case kSource:
        AnalyzeRequest(run, r, kStageReferrer);
        bindText(s, 2, r.Source_Site);
        bindText(s, 3, r.Source_Path);
        break;
    case kApplication: {
        const OptText before = r.Application_Argument;
        AnalyzeRequest(run, r, kStagePath);
        // Only an argument the path stage split off just now gets looked up here; one the request
        // had before is left alone.
        if (r.Application_Argument && r.Application_Argument != before)
            GetIDGeneric(run, r, r.Application_Argument, kApplicationArgument);
        break;
    }
    case kIP: {
        // A new address has 0 lookup attempts and the request's date as both LastSeen and
        // DateAdded.
        s.bind(2, 0).bind(3, r.Date).bind(4, r.Date);
        if (isHostName(value)) {
            s.bind(5, value);
            const std::size_t dot = value.rfind('.');
            if (dot != std::string_view::npos && dot + 1 < value.size())
                s.bind(6, value.substr(dot + 1));
            else
                s.bindNull(6);
        } else {
            s.bindNull(5).bindNull(6);
        }
        break;
    }
    default: break;
    }
}

// Writes a prepared new row: its id, or a duplicate-key error (another row has the key).
std::int32_t writeNewRow(RequestStore& store, db::Statement& s) {
    s.execute();
    return static_cast<std::int32_t>(store.database().lastInsertId());
}

// One look-up of GetID: the row of the value is sought, or inserted, or found as the row
// that refused the insert. Seeking goes first while it has found more rows than it missed;
// otherwise the insert goes first and the unique key refuses a known value.
class IdLookup {
public:
    // m_hits and m_misses refer to the run's counters for the kind, so the choice of seeking first
    // carries from one lookup to the next until FlushRequests sets them to zero.
    IdLookup(ImportRun& run, LogRequest& r, int kind, std::string value)
        : m_run(run),
          m_r(r),
          m_kind(kind),
          m_value(std::move(value)),
          m_store(requestStoreOf(run)),
          m_hits(run.LookupHits[static_cast<std::size_t>(kind)]),
          m_misses(run.LookupMisses[static_cast<std::size_t>(kind)]) {}

    std::int32_t run();

private:
    std::optional<std::int32_t> seekFirst();
    // The columns of a new URL row. An id when the URL's look-up ends here: the URL that
    // analysing it gave, or 0 for a URL that is only split.
    std::optional<std::int32_t> prepareUrlRow(db::Statement& insert, bool splitOnly, UrlRowColumns& url);
    std::int32_t insertRow(db::Statement& insert, const UrlRowColumns& url);
    // Writes the row, once more after a pause when the database was busy.
    std::int32_t writeWithRetry(db::Statement& insert);
    // A row found after the look-up counted a miss.
    std::int32_t foundAfterMiss(const KnownLookupRow& row);
    std::int32_t report(const db::DbError& e);

    ImportRun& m_run;
    LogRequest& m_r;
    const int m_kind;
    const std::string m_value;
    RequestStore& m_store;
    double& m_hits;
    double& m_misses;
    // Names the step a failure is reported under: "Seek", "AddNew" or "Update".
    const char* m_step = "Seek";
};

std::int32_t IdLookup::run() {
    try {
        // A URL with a query is only split: the cut URL is what gets a row.
        const std::size_t query = m_kind == kURL ? m_value.find('?') : std::string::npos;
        // "/a.exe?q=1" is only split, while "/a.exe?" with nothing after the "?" is looked up as
        // it stands.
        const bool splitOnly = query != std::string::npos && query + 1 != m_value.size();
        if (!splitOnly)
            if (auto id = seekFirst()) return *id;

        m_step = "AddNew";
        db::Statement& insert = m_store.insertStatement(m_kind);
        UrlRowColumns url;
        if (m_kind == kURL) {
            // The URL's lookup may end while its columns are worked out: it restarts on the cut
            // URL, or gives 0.
            if (auto id = prepareUrlRow(insert, splitOnly, url)) return *id;
        } else {
            bindNewRowColumns(m_run, m_r, m_kind, m_value, insert);
        }
        // The key is bound after the other columns, once it is clear a new row is needed.
        insert.bind(1, std::string_view(m_value));
        // A value this update already knows is a duplicate key without asking the database.
        if (auto row = m_store.known(m_kind, m_value)) return foundAfterMiss(*row);
        return insertRow(insert, url);
    } catch (const db::DbError& e) {
        // A damaged file propagates; every other database error is reported and the lookup gives
        // 0.
        if (e.isFileDamage()) throw;
        return report(e);
    }
}

std::optional<std::int32_t> IdLookup::seekFirst() {
    // With both counters at 0, as at the start of an update, the insert goes first; a skipped seek
    // and a missed one both count a miss.
    if (m_hits > m_misses) {
        if (auto row = m_store.seek(m_kind, m_value)) {
            m_hits += 1;
            return useFoundRow(m_store, m_r, m_kind, *row);
        }
    }
    m_misses += 1;
    return std::nullopt;
}

std::optional<std::int32_t> IdLookup::prepareUrlRow(db::Statement& insert, bool splitOnly, UrlRowColumns& url) {
    LogRequest& r = m_r;
    bool changed = false;
    // An ApplicationID of -1 means no application id has been worked out yet, so the path stage
    // runs and its application is looked up.
    if (r.ApplicationID == -1) {
        const OptText before = r.URL;
        AnalyzeRequest(m_run, r, kStagePath);
        changed = r.URL != before;
        r.ApplicationID = GetIDGeneric(m_run, r, r.Application, kApplication);
    }
    // The path stage cut the URL (a query or "//" part split off): the cut URL is looked up in its
    // place and its id is the answer.
    if (changed) return GetID(m_run, r, kURL, r.URL);
    // A URL with a query that stayed whole, or whose path was worked out before, gets no row of
    // its own.
    if (splitOnly) return 0;
    AnalyzeRequest(m_run, r, kStageDirectory);
    url.URLExtension = r.URLExtension;
    // The directory stage can name an application by the file's object type, and that application
    // is looked up only if it has no id yet.
    if (r.ApplicationID == -1 && r.Application) r.ApplicationID = GetIDGeneric(m_run, r, r.Application, kApplication);
    r.DirectoryID = GetIDGeneric(m_run, r, r.Directory, kDirectory);
    r.ObjectTypeID = GetIDGeneric(m_run, r, r.Object_Type, kObjectType);
    // The row records the application its requests go to, however it was found.
    url.pApplication = r.ApplicationID;
    url.pDirectory = r.DirectoryID;
    url.pObjectType = r.ObjectTypeID;
    url.IsRedirect = r.IsRedirect;
    bindText(insert, 2, url.URLExtension);
    bindId(insert, 3, url.pDirectory);
    bindId(insert, 4, url.pObjectType);
    bindId(insert, 5, url.pApplication);
    insert.bind(6, url.IsRedirect);
    return std::nullopt;
}

// On a duplicate key the existing row is sought: found, it counts as found after a miss, and not
// found gives -1. A value too long, a full disk or a changed row gives 0 without a report, and any
// other error is reported. A new row is remembered with its URL attributes so that known() gives
// them back later.
std::int32_t IdLookup::insertRow(db::Statement& insert, const UrlRowColumns& url) {
    m_step = "Update";
    std::int32_t id = 0;
    try {
        id = writeWithRetry(insert);
    } catch (const db::DbError& e) {
        if (e.isFileDamage()) throw;
        if (e.number() != db::err::kDuplicateKey) {
            if (e.number() == db::err::kValueTooLong || e.number() == db::err::kDiskFull ||
                e.number() == db::err::kRowChanged)
                return 0;
            return report(e);
        }
        m_step = "Seek";
        if (auto row = m_store.seek(m_kind, m_value)) return foundAfterMiss(*row);
        return -1;
    }
    KnownLookupRow row;
    row.id = id;
    if (m_kind == kURL) {
        row.pDirectory = url.pDirectory;
        row.pObjectType = url.pObjectType;
        row.pApplication = url.pApplication;
        row.isRedirect = url.IsRedirect;
    }
    m_store.remember(m_kind, m_value, row);
    return id;
}

// Only an engine error outside the listed numbers is tried once more after 2 seconds; a second
// failure reaches insertRow.
std::int32_t IdLookup::writeWithRetry(db::Statement& insert) {
    try {
        return writeNewRow(m_store, insert);
    } catch (const db::DbError& e) {
        const int n = e.number();
        if (n == db::err::kDuplicateKey || n == db::err::kValueTooLong || n == db::err::kDiskFull ||
            n == db::err::kRowChanged || !e.isEngineError() || e.isFileDamage())
            throw;
        pauseForRetry(m_run);
        return writeNewRow(m_store, insert);
    }
}

// Takes back the miss seekFirst counted, so the lookup counts one hit: after 3 such lookups from
// 0, hits are 3, misses 0, and the next lookup seeks first.
std::int32_t IdLookup::foundAfterMiss(const KnownLookupRow& row) {
    m_hits += 1;
    m_misses -= 1;
    return useFoundRow(m_store, m_r, m_kind, row);
}

std::int32_t IdLookup::report(const db::DbError& e) {
    const LookupTableInfo& table = lookupTables()[static_cast<std::size_t>(m_kind)];
    // The message reads as "GetID: number: text", then the step, the key column and the value made
    // fit for display.
    diagnose(m_run, "GetID: " + describe(e) + " " + m_step + " " + std::string(table.keyColumn) + " " +
                        sestral::escapeForDisplay(m_value));
    return 0;
}

}  // namespace

// An absent value has no row and gives -1, the id an unknown kind also never gets: it gives 0 with
// a diagnostic. The value is cut to the kind's key size in characters before the lookup.
std::int32_t GetID(ImportRun& run, LogRequest& r, int kind, const OptText& given) {
    if (!given) return -1;
    if (!storedKind(kind)) {
        diagnose(run, "GetID: IDType not found = " + std::to_string(kind));
        return 0;
    }
    return IdLookup(run, r, kind, std::string(leftChars(*given, static_cast<std::size_t>(lookupKeySize(kind))))).run();
}

std::int32_t GetIDGeneric(ImportRun& run, LogRequest& r, const OptText& given, int kind) {
    // URLs are rejected here because GetURLID keeps their cache.
    if (kind < 1 || kind > 17 || kind == kURL) {
        diagnose(run, "IDType not found = " + std::to_string(kind));
        return 0;
    }
    try {
        RequestStore& store = requestStoreOf(run);
        KindCache& c = store.cache().kinds[static_cast<std::size_t>(kind)];
        std::optional<std::string_view> value;
        if (given) value = leftChars(*given, static_cast<std::size_t>(lookupKeySize(kind)));

        std::int32_t id = 0;
        bool miss = false;
        if (!value) {
            // A NullID of 0 means no absent value has been looked up yet; the first one caches the
            // -1 GetID gives, and later absent values reuse it without a lookup.
            if (c.NullID != 0) {
                id = c.NullID;
                c.LastValue.reset();
                c.LastID = id;
            } else {
                miss = true;
            }
        } else if (c.LastValue && *c.LastValue == *value) {
            id = c.LastID;
        } else {
            const std::size_t hash = lookupHash(*value);
            // The hash is compared before the text to skip most slots cheaply; a slot number of 0
            // means no match.
            const int slot = c.ring.find(
                [&](const LookupSlot& s) { return s.value && s.hash == hash && *s.value == *value; });
            if (slot) {
                const LookupSlot& s = c.ring.slots[static_cast<std::size_t>(slot)];
                id = s.id;
                c.LastValue = s.value;
                c.LastID = id;
            } else {
                miss = true;
            }
        }
        if (miss) {
            // GetID may change the request's fields, one of which the value may be.
            OptText copy;
            if (value) copy = std::string(*value);
            id = GetID(run, r, kind, copy);
            c.LastID = id;
            c.LastValue = copy;
            const std::size_t hash = copy ? lookupHash(*copy) : 0;
            c.ring.store(LookupSlot{std::move(copy), hash, id});
            if (!c.LastValue) c.NullID = id;
        }
        // Every argument lookup, cached or not, works the redirect target out from the current
        // request's argument.
        if (kind == kApplicationArgument) RedirectFromArgument(r);
        return id;
    } catch (const std::exception& e) {
        // A damaged file propagates; any other failure is reported and the field gets 0.
        rethrowFileDamage(e);
        diagnose(run, "GetIDGeneric: IDTYPE=" + std::to_string(kind) + " " + e.what());
        return 0;
    }
}

namespace {

void useUrlEntry(ImportRun& run, LogRequest& r, const UrlCacheEntry& e) {
    // The query (or "//" part) of the URL as given still belongs to this request: its
    // application argument and redirect target come from it as they did the first time.
    if (e.given && e.cutUrl != e.given) {
        // The path stage reruns on the full URL, after which the cut URL and the cached ids
        // replace what it left.
        r.URL = e.given;
        AnalyzeRequest(run, r, kStagePath);
    }
    r.URL = e.cutUrl;
    r.DirectoryID = e.DirectoryID;
    r.ObjectTypeID = e.ObjectTypeID;
    r.ApplicationID = e.ApplicationID;
    r.IsRedirect = e.IsRedirect;
}

}  // namespace

// The cache entry of the last URL is tried first, then the ring, then GetID; an absent URL has an
// entry of its own.
std::int32_t GetURLID(ImportRun& run, LogRequest& r, const OptText& given) {
    try {
        RequestStore& store = requestStoreOf(run);
        UrlCache& u = store.cache().urls;
        OptText url;
        if (given) url = std::string(leftChars(*given, static_cast<std::size_t>(lookupKeySize(kURL))));

        if (!url) {
            if (u.hasAbsent) {
                u.current = UrlCache::kAbsentEntry;
                useUrlEntry(run, r, u.absent);
                return u.absent.id;
            }
        } else {
            const std::size_t hash = lookupHash(*url);
            auto matches = [&](const UrlCacheEntry& e) { return e.given && e.hash == hash && *e.given == *url; };
            int slot = 0;
            if (u.current > 0 && matches(u.ring.slots[static_cast<std::size_t>(u.current)]))
                slot = u.current;
            else
                slot = u.ring.find(matches);
            if (slot) {
                u.current = slot;
                const UrlCacheEntry& e = u.ring.slots[static_cast<std::size_t>(slot)];
                useUrlEntry(run, r, e);
                return e.id;
            }
        }

        r.URL = url;
        std::int32_t id = GetID(run, r, kURL, url);
        // The lookup cut the URL, so the cut URL is looked up as well and gets a cache entry of
        // its own; the application and redirect flag worked out from the full URL are kept over
        // those of the cut URL's row.
        if (r.URL != url) {
            const auto keptApplication = r.ApplicationID;
            const bool keptRedirect = r.IsRedirect;
            const OptText cut = r.URL;
            id = GetURLID(run, r, cut);
            r.ApplicationID = keptApplication;
            r.IsRedirect = keptRedirect;
        }
        // The entry is keyed by the URL as given and holds the cut URL and its attributes, so the
        // same URL again needs only the path stage.
        UrlCacheEntry e;
        e.id = id;
        e.given = url;
        e.hash = url ? lookupHash(*url) : 0;
        e.cutUrl = r.URL;
        e.DirectoryID = r.DirectoryID;
        e.ObjectTypeID = r.ObjectTypeID;
        e.ApplicationID = r.ApplicationID;
        e.IsRedirect = r.IsRedirect;
        if (!url) {
            u.hasAbsent = true;
            u.absent = e;
        }
        // The ring gives the slot the entry went to, which becomes the one tried first next time.
        u.current = u.ring.store(std::move(e));
        return id;
    } catch (const std::exception& e) {
        rethrowFileDamage(e);
        diagnose(run, std::string("GetURLID: ") + e.what());
        return 0;
    }
}

// ---- Stats rows ------------------------------------------------------------------------------

bool AddNew(ImportRun& run, LogRequest& r) {
    auto id = [](std::int32_t n) { return Value(n); };
    auto optId = [](const std::optional<std::int32_t>& n) { return n ? Value(*n) : Value::null(); };

    // The last value is the row's source, for the counts should Stats refuse the row.
    std::vector<Value> row(kStatsColumns.size() + 1);
    row.back() = Value(run.CountsSource);
    row[0] = Value(r.Date);
    // A status outside the 16-bit range, such as 70000, is stored as NULL.
    row[13] = r.HTTPStatus >= -32768 && r.HTTPStatus <= 32767 ? Value(r.HTTPStatus) : Value::null();
    row[14] = Value(r.Bytes);
    row[15] = r.Delay ? Value(*r.Delay) : Value::null();
    // The order matters: GetURLID sets the object type, directory, application and redirect fields
    // the later columns read, and the argument lookup works out the Redirect looked up after it.
    row[1] = id(GetIDGeneric(run, r, r.IP, kIP));
    row[2] = id(GetIDGeneric(run, r, r.Domain, kDomain));
    row[3] = id(GetIDGeneric(run, r, r.Realm, kRealm));
    row[4] = id(GetIDGeneric(run, r, r.User_Name, kUserName));
    row[11] = id(GetIDGeneric(run, r, r.Cookie, kCookie));
    row[5] = id(GetIDGeneric(run, r, r.Request_Type, kRequestType));
    row[6] = id(GetURLID(run, r, r.URL));
    row[7] = optId(r.ObjectTypeID);
    row[8] = optId(r.DirectoryID);
    row[9] = id(GetIDGeneric(run, r, r.Source_URL, kSource));
    row[10] = id(GetIDGeneric(run, r, r.Email_Name, kEmailName));
    row[12] = id(GetIDGeneric(run, r, r.Client, kClient));
    row[16] = optId(r.ApplicationID);
    // Arguments that are not stored get -1, the id of an absent value.
    row[17] = id(run.StoreApplicationArguments ? GetIDGeneric(run, r, r.Application_Argument, kApplicationArgument) : -1);
    row[18] = id(GetIDGeneric(run, r, r.Redirect, kRedirect));
    row[19] = id(GetIDGeneric(run, r, r.Day, kDateInfo));
    row[20] = id(GetIDGeneric(run, r, r.Year_and_Hour, kHour));

    row[kVisitColumns.session] = row[kVisitColumns.entryPage] = row[kVisitColumns.timeViewed] = Value::null();
    // With visit tracking the row goes to the visits first, with the date in seconds, domain,
    // address, cookie, client and object type, and comes back through the StageStatsRow callback
    // set in OpenImportVisits; false means a full disk.
    if (run.Visits)
        return run.Visits->add(VisitRequest{r.Date.seconds, row[2].integer(), row[1].integer(), row[11].integer(),
                                            row[12].integer(),
                                            r.ObjectTypeID ? std::optional<std::int64_t>(*r.ObjectTypeID) : std::nullopt},
                               std::move(row));
    return StageStatsRow(run, std::move(row));
}

namespace {

// Runs a write of held rows, once more after 2 seconds when it fails with a database error
// other than a full disk or a damaged file; what fails again is thrown.
template <class F>
void writeWithOneRetry(ImportRun& run, F&& write) {
    try {
        write();
    } catch (const db::DbError& e) {
        // Errors that are not the engine's, a full disk and a damaged file are thrown without a
        // second try.
        if (!e.isEngineError() || e.number() == db::err::kDiskFull || e.isFileDamage()) throw;
        pauseForRetry(run);
        write();
    }
}

// The line of a row that Stats refused for its own content was counted as stored (or is
// about to be, when the row was the one just added): it counts as unreadable instead.
void countRefusedRows(ImportRun& run, RequestStore& store) {
    // Each refused line leaves the stored count for the rejected one, in the total and in its
    // source's counts when the source index is within range.
    for (const RefusedRow& refused : store.takeRefusedRows()) {
        diagnose(run, "AddNew: " + std::to_string(db::err::kValueTooLong) + ": " + refused.why +
                          "; the request's line counts as unreadable");
        std::vector<LogLineCounts*> counts{&run.Counts.lines};
        if (refused.source >= 0 && static_cast<std::size_t>(refused.source) < run.Counts.sources.size())
            counts.push_back(&run.Counts.sources[static_cast<std::size_t>(refused.source)].lines);
        for (LogLineCounts* c : counts) {
            --c->stored;
            ++c->rejected;
        }
    }
}

}  // namespace

// Rows are held until 64 have gathered and only then written. On a full disk the answer is false
// and the rows stay held; any other database error propagates after one retry.
bool StageStatsRow(ImportRun& run, std::vector<Value>&& row) {
    RequestStore& store = requestStoreOf(run);
    store.holdStatsRow(std::move(row));
    if (!store.heldRowsFull()) return true;
    try {
        writeWithOneRetry(run, [&] { store.writeHeldRows(); });
    } catch (const db::DbError& e) {
        if (e.number() == db::err::kDiskFull) return false;
        throw;
    }
    // Refused rows are counted only after the write they were refused in.
    countRefusedRows(run, store);
    return true;
}

void OpenImportVisits(ImportRun& run) {
    run.Visits = ImportVisits::open(
        run, [&run](std::vector<Value>&& row) { return StageStatsRow(run, std::move(row)); }, kVisitColumns);
}

// Held rows and address edits are written with one retry; false means a full disk. The hit and
// miss counters then start from zero, so the next update begins by inserting first.
bool FlushRequests(ImportRun& run) {
    RequestStore& store = requestStoreOf(run);
    bool ok = false;
    writeWithOneRetry(run, [&] { ok = store.flush(); });
    run.LookupHits.fill(0);
    run.LookupMisses.fill(0);
    countRefusedRows(run, store);
    return ok;
}

void DiscardRequests(ImportRun& run) {
    // Nothing held is written: the visits and the store drop what they hold, and the analysis
    // cache starts empty.
    if (run.Visits) run.Visits->discard();
    if (run.Requests) {
        if (run.Requests->belongsTo(run.LogDatabase.get()))
            run.Requests->discard();
        else
            run.Requests.reset();  // its connection is gone, and its ids with it
    }
    run.AnalysisCache = RequestAnalysisCache();
}

// Counts the Stats rows stored at one second for a domain; a request without a domain was stored
// with DomainID -1, the id of an absent value.
std::int64_t StoredRequestsAt(db::Database& database, const OptText& domain, DateTime second) {
    if (!domain)
        return database.queryValue("SELECT COUNT(*) FROM \"Stats\" WHERE \"Date\" = ?1 AND \"DomainID\" = -1", {second})
            .integer();
    // Cut to the key size as GetID cut it when the row was stored, so the same key is compared.
    const std::string key(leftChars(*domain, static_cast<std::size_t>(lookupKeySize(kDomain))));
    return database
        .queryValue("SELECT COUNT(*) FROM \"Stats\" WHERE \"Date\" = ?1 AND \"DomainID\" = "
                    "(SELECT \"DomainID\" FROM \"iDomain\" WHERE \"Domain\" = ?2)",
                    {second, key})
        .integer();
}

}  // namespace orvasta
