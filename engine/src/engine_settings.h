// The engine's own settings key and what the engine reads and writes there.
#pragma once

#include <string>

#include "report_run.h"

namespace orvasta {

inline const std::string kEngineKey = "Software\\Brellick\\SestralEngine";
inline const std::string kEngineOptionsKey = kEngineKey + "\\Options";
inline const std::string kEngineDatabaseKey = kEngineKey + "\\Database";
inline const std::string kEngineGeneralKey = kEngineKey + "\\General";
inline const std::string kEngineJetKey = kEngineKey + "\\Engines\\Jet";

// Records a newly created log database under the Database subkey: DBSource, and the
// DatabaseFile of the run that created it.
void SaveDatabaseSettings(const ReportRun& run);

}  // namespace orvasta
