/*
 * Records a new log database in the engine's Database key: its source always, and its file only
 * when the source is 0. A run without an engine writes nothing.
 */
#include "engine_settings.h"

#include "kestrom32.h"

namespace orvasta {

void SaveDatabaseSettings(const ReportRun& run) {
    if (!run.Engine) return;
    SettingsStore& settings = *run.Engine->host().settings;
    settings.write(kEngineDatabaseKey, "DBSource", std::to_string(run.DBSource));
    if (run.DBSource == 0) settings.write(kEngineDatabaseKey, "DatabaseFile", run.DatabaseFile);
}

}  // namespace orvasta
