// An open report database: the working one, in which reports are kept, designed and run,
// or a second one opened as the source of an import.
//
// Opening brings an older file up to the current schema in place (report_upgrade.h). The
// working database then moves any password still stored in its rows into the secret store,
// so that no secret stays in the file. An import source is only read (besides its upgrade):
// its passwords are never looked up in, nor filed into, the local secret store except
// through the rows that an import writes into the working database.
//
// Writes and secrets. Every change to the file runs inside a ReportTransaction. Secrets
// (report_secrets.h) written during a transaction are staged with it and reach the secret
// store only when the outermost level commits; a rolled-back level takes its staged secrets
// with it. So the design window, which keeps one transaction open for its whole visit,
// undoes a typed password on Cancel along with everything else. While staged, a secret
// reads back as staged. At the outermost commit the staged secrets are written first, then
// the file is committed; when either fails the secrets are put back as they were and the
// transaction is not committed.
//
// A held transaction. The design window keeps one transaction open for its whole visit
// (DesignTransaction, design/design_transaction.h). While it is held, every write must fall inside
// it: when the database has undone it by itself (SQLite ends the whole transaction after a
// disk-full or I/O error), a new ReportTransaction refuses to start, so that no later write
// of the visit is committed on its own behind the user's Cancel.
//
// One thread. A ReportDatabase must outlive its transactions.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/transaction.h"
#include "orvasta/host.h"

namespace sestral::designer {

// What the report database reaches the world through.
struct ReportServices {
    std::shared_ptr<orvasta::SecretStore> secrets;
    std::shared_ptr<orvasta::Clock> clock;
    // How long a write waits for another connection's transaction (a design visit of
    // another designer holds one for its whole visit).
    int busyTimeoutSeconds = db::kDefaultBusyTimeoutSeconds;
};

// A failure of the report records or the catalogue that is not the database's own: a Null
// where a row must hold a value, a number beyond its field, a name refused, a secret that
// could not be stored.
class ReportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ReportDatabase {
public:
    enum class Role { Working, Import };

    // Opens and upgrades the file. Throws db::DbError (3024 when it is missing) or
    // ReportError; a step of the upgrade that failed has left the file at the version of the
    // last step that succeeded.
    static std::unique_ptr<ReportDatabase> open(const std::string& path, Role role, ReportServices services);

    ReportDatabase(const ReportDatabase&) = delete;
    ReportDatabase& operator=(const ReportDatabase&) = delete;
    ~ReportDatabase();

    Role role() const { return m_role; }
    const std::string& path() const { return m_db.path(); }
    db::Database& db() { return m_db; }
    orvasta::DateTime now() const;

    // The secret of that name: staged by an open transaction, else the secret store's.
    // Always nothing for an import source.
    std::optional<std::string> secret(const std::string& name) const;
    // Stages a secret (an empty value removes it) in the innermost open transaction.
    // Throws ReportError when no transaction is open or the database is an import source.
    void stageSecret(const std::string& name, const std::string& value);

    // A transaction is held and the database has undone it by itself.
    bool heldTransactionUndone() const;

    // Whether another connection (another designer on the same file) has committed a change
    // since the open or the last time this answered true.
    bool changedByOthers();

private:
    friend class ReportTransaction;
    friend class DesignTransaction;
    using Staged = std::map<std::string, std::string>;  // folded name -> value ("" removes)

    struct Prior {
        std::string name;
        std::optional<std::string> value;
    };

    ReportDatabase(db::Database db, Role role, ReportServices services);
    // Writes the staged secrets into the store and returns what they replaced; when one
    // cannot be written, the others are put back and ReportError is thrown.
    std::vector<Prior> writeSecrets(const Staged& staged);
    void putSecretsBack(const std::vector<Prior>& prior);

    db::Database m_db;
    Role m_role;
    ReportServices m_services;
    std::vector<Staged> m_levels;  // one per open ReportTransaction, innermost last
    int m_held = 0;                // DesignTransactions open
    std::int64_t m_othersVersion = 0;  // the file's version as of others' commits, last seen
};

// A transaction on a report database together with the secrets written inside it. Levels
// nest (inner levels are savepoints); one that goes without commit rolls back.
class ReportTransaction {
public:
    explicit ReportTransaction(ReportDatabase& database);
    ~ReportTransaction();
    ReportTransaction(const ReportTransaction&) = delete;
    ReportTransaction& operator=(const ReportTransaction&) = delete;

    // Throws ReportError or db::DbError when the outermost commit fails; the level is then
    // rolled back.
    void commit();
    void rollback();
    bool isActive() const { return m_transaction.isActive(); }

private:
    // The connection to begin on; throws ReportError kHeldTransactionUndone when a held
    // transaction was undone by the database.
    static db::Database& connectionFor(ReportDatabase& database);

    ReportDatabase& m_database;
    db::Transaction m_transaction;
    std::size_t m_level;
};

inline constexpr const char* kHeldTransactionUndone =
    "The report database could not keep the changes of this design session (the disk may be full or the file "
    "could not be written), so none of them were saved.  The Design window closes; the report is as it was "
    "before.";

// Why a report database could not be opened.
enum class ReportOpenProblem {
    None,
    Missing,            // no such file
    NotReportDatabase,  // not an SQLite file, or one without the report database's tables
    Busy,               // another connection holds a write transaction (a design visit)
    NotWritable,        // its folder cannot be written (the journal files live there)
    Other,
};

// The opens of the designer. OpenReportDatabase gives the message for the user when it
// fails, naming the true cause, and what kind of failure it was (whether the message is
// shown is the caller's choice: the scheduler service shows nothing).
bool OpenReportDatabase(const std::string& path, const ReportServices& services,
                        std::unique_ptr<ReportDatabase>& database, std::string& message,
                        ReportOpenProblem* problem = nullptr);
bool OpenImportDatabase(const std::string& path, const ReportServices& services,
                        std::unique_ptr<ReportDatabase>& database);

// The file name of the working report database in the data folder.
inline constexpr const char* kReportDatabaseFileName = "ZVRPT20S.MDB";

// The message of a working report database that cannot be opened from that folder.
std::string reportDatabaseMissingMessage(const std::string& folder);

// Why no file can be made in the folder (the system's reason); nothing when one can.
std::optional<std::string> folderNotWritable(const std::string& folder);
// The message of a data folder in which nothing can be written, with the reason.
std::string dataFolderNotWritableMessage(const std::string& folder, const std::string& reason);

}  // namespace sestral::designer
