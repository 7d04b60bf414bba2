// The run's log database: its connection, the definition tables loaded from it, and the hook
// through which an open that had to create the file loads the logs into it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/database.h"
#include "run/run_record.h"

namespace orvasta {

struct LogDbRun : virtual RunRecord {
    explicit LogDbRun(EngineServices& services) : RunRecord(services) {}
    ~LogDbRun() override = default;

    // Lets go of everything prepared on the connection; called before the connection closes.
    // A part that prepares statements of its own on it overrides this.
    virtual void releaseStatements() {}

    bool DatabaseOpen = false;  // the run's log database is open
    // The connection (open while DatabaseOpen is True).
    std::unique_ptr<sestral::db::Database> LogDatabase;

    // Loads the configured logs into a database that dbOpen has just created for the run;
    // true when that succeeded. It may open and close the run's database itself. Wired by the
    // engine object to the update of the log import; unset, a new database stays empty.
    std::function<bool()> LoadLogsIntoNewDatabase;

    // Loaded definition tables: one row per definition, columns as the loader gives them.
    using DefinitionRows = std::vector<std::vector<std::string>>;
    DefinitionRows BrowserDefs, SiteNameGroupDefs, UrlGroupDefs, AppArgGroupDefs, ObjectTypeDefs, OSDefs;
    bool GroupsUpdated = false;  // the URL groups were recomputed in this run
};

}  // namespace orvasta
