/*
 * Opens report databases, upgrading the file and filling the side table, and for the working role
 * moves the passwords kept in rows into the secret store. It also stages secrets per transaction
 * and builds the messages for failed opens. ReportDatabase keeps m_levels, a stack of
 * staged-secret maps with one entry per open ReportTransaction. A transaction pushes a level when
 * it begins, merges that level into its parent on an inner commit, and at the outermost commit
 * writes it to the store before committing the file. secret() looks through the levels, innermost
 * first, before it asks the store. OpenReportDatabase and OpenImportDatabase wrap open and turn
 * exceptions into a boolean; openProblem maps the error number to a ReportOpenProblem and a
 * message.
 */
#include "reportdb/report_database.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "clock.h"
#include "reportdb/report_secrets.h"
#include "reportdb/report_upgrade.h"
#include "settings_keys.h"
#include "reportdb/table_info.h"
#include "text_helpers.h"

namespace sestral::designer {

namespace {

// SQLite's data version: it changes with every commit of another connection to the file, and
// with none of this connection's own.
std::int64_t othersVersion(db::Database& db) { return db.queryValue("PRAGMA data_version").integer(); }

}  // namespace

ReportDatabase::ReportDatabase(db::Database db, Role role, ReportServices services)
    : m_db(std::move(db)), m_role(role), m_services(std::move(services)) {
    // Without a clock service, the system clock is used.
    if (!m_services.clock) m_services.clock = std::make_shared<SystemClock>();
    // Records the version at open, so the first changedByOthers compares against the file as it
    // was opened.
    m_othersVersion = othersVersion(m_db);
}

ReportDatabase::~ReportDatabase() = default;

// Example: the version is 5 at open and another connection commits, making it 6. The first call
// answers true and stores 6; later calls answer false until the next foreign commit.
bool ReportDatabase::changedByOthers() {
    const std::int64_t version = othersVersion(m_db);
    if (version == m_othersVersion) return false;
    m_othersVersion = version;
    return true;
}

std::unique_ptr<ReportDatabase> ReportDatabase::open(const std::string& path, Role role, ReportServices services) {
    // The constructor is private, so the object is built with new rather than std::make_unique.
    std::unique_ptr<ReportDatabase> database(
        new ReportDatabase(db::Database::openExisting(path, {services.busyTimeoutSeconds}), role, services));
    UpgradeReportDatabase(database->m_db, role == Role::Working ? UpgradeFor::Working : UpgradeFor::Import);
    // For the working role, a failure here propagates out of open. For an import source the same
    // bookkeeping is attempted, but a DbError is swallowed and the database is still returned.
    if (role == Role::Working) {
        {
            db::Transaction bookkeeping(database->m_db);
            completeTableInfo(database->m_db, database->now());
            bookkeeping.commit();
        }
        moveRowSecretsToStore(*database);
    } else {
        try {
            db::Transaction bookkeeping(database->m_db);
            completeTableInfo(database->m_db, database->now());
            bookkeeping.commit();
        } catch (const db::DbError&) {
            // A source that cannot take the side table lists its reports without dates.
        }
    }
    return database;
}

orvasta::DateTime ReportDatabase::now() const { return m_services.clock->now(); }

// Names are folded to ASCII lower case for the levels, which are searched innermost first, so the
// most recent stage wins. An empty staged value means "removed" and hides whatever the store
// holds. The store itself is asked with the unfolded name.
std::optional<std::string> ReportDatabase::secret(const std::string& name) const {
    if (m_role == Role::Import) return std::nullopt;
    const std::string key = asciiLowerText(name);
    for (auto level = m_levels.rbegin(); level != m_levels.rend(); ++level) {
        const auto found = level->find(key);
        if (found != level->end()) {
            if (found->second.empty()) return std::nullopt;
            return found->second;
        }
    }
    if (!m_services.secrets) return std::nullopt;
    return m_services.secrets->get(name);
}

void ReportDatabase::stageSecret(const std::string& name, const std::string& value) {
    if (m_role == Role::Import) throw ReportError("An import source keeps no secrets");
    if (m_levels.empty()) throw ReportError("A secret can only be written inside a transaction");
    m_levels.back()[asciiLowerText(name)] = value;
}

// Returns what each changed name held before, so the change can be undone. Example: with staged
// {a:"x", b:""} and a store holding only b="y", a is put (prior a: none) and b is removed (prior
// b: "y").
std::vector<ReportDatabase::Prior> ReportDatabase::writeSecrets(const Staged& staged) {
    std::vector<Prior> prior;
    for (const auto& [name, value] : staged) {
        const std::optional<std::string> before =
            m_services.secrets ? m_services.secrets->get(name) : std::optional<std::string>();
        // A missing store only matters when something would actually change, so nothing is written
        // and no error is raised for names already as wanted.
        if (value.empty() ? !before : before == value) continue;  // already as wanted
        if (!m_services.secrets) throw ReportError("There is no secret store to keep the passwords in");
        // The prior value is recorded before the write, so a failing write is also restored by
        // putSecretsBack.
        prior.push_back({name, before});
        if (!(value.empty() ? m_services.secrets->remove(name) : m_services.secrets->put(name, value))) {
            putSecretsBack(prior);
            throw ReportError("The passwords of the report could not be stored");
        }
    }
    return prior;
}

// Entries are added only after the store was found present, so the store pointer exists whenever
// this loop runs. A none value removes the name, any other value restores it.
void ReportDatabase::putSecretsBack(const std::vector<Prior>& prior) {
    for (const Prior& p : prior) {
        if (p.value)
            m_services.secrets->put(p.name, *p.value);
        else
            m_services.secrets->remove(p.name);
    }
}

// The design window still counts a held transaction, but the connection is no longer in one, so
// SQLite has ended it by itself.
bool ReportDatabase::heldTransactionUndone() const { return m_held > 0 && !m_db.inTransaction(); }

db::Database& ReportTransaction::connectionFor(ReportDatabase& database) {
    if (database.heldTransactionUndone()) throw ReportError(kHeldTransactionUndone);
    return database.m_db;
}

ReportTransaction::ReportTransaction(ReportDatabase& database)
    : m_database(database), m_transaction(connectionFor(database)), m_level(database.m_levels.size()) {
    m_database.m_levels.emplace_back();
}

ReportTransaction::~ReportTransaction() {
    if (m_transaction.isActive()) rollback();
}

void ReportTransaction::commit() {
    if (!m_transaction.isActive()) throw ReportError("The transaction has already ended");
    // This level is moved out and removed before committing, so the staged secrets are no longer
    // readable once commit starts.
    ReportDatabase::Staged staged = std::move(m_database.m_levels[m_level]);
    m_database.m_levels.resize(m_level);
    if (!m_transaction.isOutermost()) {
        m_transaction.commit();
        ReportDatabase::Staged& parent = m_database.m_levels.back();
        // On an inner commit, the child's entries overwrite the parent's entries of the same name.
        for (auto& [name, value] : staged) parent[name] = std::move(value);
        return;
    }
    std::vector<ReportDatabase::Prior> prior;
    try {
        prior = m_database.writeSecrets(staged);
        // The secrets are written first, then the file is committed. If writeSecrets itself
        // throws, prior stays empty (it has already restored its own writes); if the file commit
        // throws, every written secret is put back.
        m_transaction.commit();
    } catch (...) {
        m_database.putSecretsBack(prior);
        m_transaction.rollback();
        throw;
    }
}

void ReportTransaction::rollback() {
    // Drops this level and any deeper one still present. The size check matters because commit may
    // already have removed the level.
    if (m_database.m_levels.size() > m_level) m_database.m_levels.resize(m_level);
    if (m_transaction.isActive()) m_transaction.rollback();
}

std::string reportDatabaseMissingMessage(const std::string& folder) {
    return "The database could not be found so " + keys::kProgramTitle +
           " cannot run.  Confirm that ZVRPT20S.MDB is in the same folder as this application (" + folder + ").";
}

// Makes and then removes a uniquely named file in the folder. On failure it returns the system's
// reason from errno.
std::optional<std::string> folderNotWritable(const std::string& folder) {
    std::string probe = JoinPath(folder, ".sestral-write-XXXXXX");
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) return std::string(std::strerror(errno));
    ::close(fd);
    ::unlink(probe.c_str());
    return std::nullopt;
}

std::string dataFolderNotWritableMessage(const std::string& folder, const std::string& reason) {
    return "The data folder " + folder + " cannot be written (" + reason + "), so " + keys::kProgramTitle +
           " cannot run.  Make the folder writable for you, or set SESTRAL_HOME to a folder that is.";
}

namespace {

// What went wrong, and the message that says so.
ReportOpenProblem openProblem(const std::string& path, const std::exception& error, std::string& message) {
    // An exception that is not a DbError has number 0 and skips the folder check, so it always
    // ends as Other.
    const auto* failure = dynamic_cast<const db::DbError*>(&error);
    const int number = failure ? failure->number() : 0;
    switch (number) {
        case db::err::kFileNotFound:
            message = reportDatabaseMissingMessage(PathFolder(path));
            return ReportOpenProblem::Missing;
        case db::err::kNotADatabase:
        case db::err::kTableMissing:
        case db::err::kItemMissing:
            message = "The file " + path + " is not a report database, so it was not opened.";
            return ReportOpenProblem::NotReportDatabase;
        case db::err::kLocked:
        case db::err::kFileInUse:
            message = "The report database " + path + " is in use: another " + keys::kProgramTitle +
                      " designer has a report open in its Design window.  Close that window, then try again.";
            return ReportOpenProblem::Busy;
        default: break;
    }
    if (failure) {
        const std::string folder = PathFolder(path);
        // An unlisted DbError is put down to the folder when no file can be made there; a path
        // without a folder is probed in ".".
        if (const auto reason = folderNotWritable(folder.empty() ? "." : folder)) {
            message = "The report database " + path + " cannot be opened because its folder cannot be written (" +
                      *reason + ").";
            return ReportOpenProblem::NotWritable;
        }
    }
    message = "The report database " + path + " could not be opened (" + error.what() + ").";
    return ReportOpenProblem::Other;
}

}  // namespace

bool OpenReportDatabase(const std::string& path, const ReportServices& services,
                        std::unique_ptr<ReportDatabase>& database, std::string& message, ReportOpenProblem* problem) {
    ReportOpenProblem found = ReportOpenProblem::None;
    try {
        // On success the message is cleared. On any std::exception the pointer is reset and the
        // message and kind come from openProblem.
        database = ReportDatabase::open(path, ReportDatabase::Role::Working, services);
        message.clear();
    } catch (const std::exception& e) {
        database.reset();
        found = openProblem(path, e, message);
    }
    if (problem) *problem = found;
    return found == ReportOpenProblem::None;
}

// Any failure answers false with the pointer reset; no message or kind is produced.
bool OpenImportDatabase(const std::string& path, const ReportServices& services,
                        std::unique_ptr<ReportDatabase>& database) {
    try {
        database = ReportDatabase::open(path, ReportDatabase::Role::Import, services);
        return true;
    } catch (const std::exception&) {
        database.reset();
        return false;
    }
}

}  // namespace sestral::designer
