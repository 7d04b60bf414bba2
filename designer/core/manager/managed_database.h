// The log database that the Database Manager works on, and the manager's edits of it.
//
// SQLite locks the whole file for every write, so a write transaction held while the window
// is open would stop every report run, update and scheduled event for as long as the user
// keeps it open. The manager's edits are therefore kept, not written: each one runs at once
// on a copy in memory of the tables the window lists (the site-name groups and the log-file
// records), so that the lists show it and the database's own rules hold for it, and is kept
// as a statement for the file. apply() writes the kept statements in one short transaction;
// discard() forgets them. Until then the manager only reads the file.
//
// The connection holds the file's shared lock for its whole life, so compaction, cycling and
// deletion (which need the file to themselves) must close it first.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/retry.h"
#include "orvasta/host.h"

namespace sestral::designer {

// What the kept edits change, for the user to be told before they are written or forgotten.
struct PendingEdits {
    bool siteNameGroups = false;
    std::int64_t requests = 0;        // deleted
    std::int64_t logFileRecords = 0;  // cleared

    bool any() const { return siteNameGroups || requests > 0 || logFileRecords > 0; }
};

class ManagedDatabase {
public:
    // Opens an existing log database shared and writable (logdb/identity.h). Throws DbError:
    // 3024 missing, 3045 held by an operation that needs it alone, 3048 damaged, 3049 not a
    // log database (the file is left as it was).
    explicit ManagedDatabase(const std::string& path, int busyTimeoutSeconds = db::kDefaultBusyTimeoutSeconds);

    const std::string& path() const { return m_path; }
    db::Database& file() { return m_file; }
    // The copy of the listed tables (SiteNameGroups, LogFiles) with the kept edits in it.
    db::Database& copy() { return m_copy; }

    // Copies the listed tables from the file, forgetting every kept edit. Throws DbError
    // (3155 when the file lacks one of them).
    void load();

    // An edit of a listed table: runs on the copy and is kept for the file. A statement the
    // copy refuses throws its DbError and is not kept. `siteNames` marks an edit of the
    // site-name groups, which apply() follows with the change flag; any other edit is of the
    // log-file records, counted by the rows it changes in the copy.
    void edit(const std::string& sql, const std::vector<orvasta::Value>& params, db::RetryForm form,
              bool siteNames);
    // A deletion of requests, which are not copied: only kept. `requests` is how many it
    // deletes.
    void keep(const std::string& sql, const std::vector<orvasta::Value>& params, db::RetryForm form,
              std::int64_t requests);

    bool hasEdits() const { return !m_kept.empty(); }
    // A kept edit changed the site-name groups.
    bool siteNamesChanged() const { return m_pending.siteNameGroups; }
    const PendingEdits& pending() const { return m_pending; }

    // Writes the kept statements in order in one transaction, each under its retry rule (one
    // count per statement, as per button press), then, when the site-name groups were
    // edited, raises SiteNameGroupsChanged (plain rule), and commits. Afterwards nothing is
    // kept. On failure everything is rolled back, the edits are still kept and the DbError is
    // thrown. The retry waits go through the clock and the yield.
    void apply(orvasta::Clock& clock, const std::function<void()>& yield);
    // Forgets the kept edits: the copy is loaded from the file again.
    void discard() { load(); }

private:
    struct Kept {
        std::string sql;
        std::vector<orvasta::Value> params;
        db::RetryForm form;
    };

    std::string m_path;
    db::Database m_file;
    db::Database m_copy;
    std::vector<Kept> m_kept;
    PendingEdits m_pending;
};

}  // namespace sestral::designer
