// Bringing a log database of an older layout up to format 2.71. Both the engine (when it
// opens an older database or template) and the designer (database manager, import) run it.
#pragma once

#include <functional>
#include <string_view>

#include "db/database.h"
#include "orvasta/host.h"

namespace sestral::logdb {

// The engine's form passes over every failure of its last steps and always stores 2.71;
// the designer's form gives up on them as on every other step.
enum class UpgradeForm { Engine, Designer };

struct UpgradeContext {
    orvasta::Clock& clock;                                   // the retry waits
    std::function<void()> yield;                             // the host's event loop
    std::function<void(std::string_view)> diagnostics;      // silent diagnostics
    std::function<void()> showProgress;                      // engine form: publish the status text
};

// Upgrades the database from `version` (read from Variables by the caller) step by step;
// `version` holds the version reached. True when every step ran and 2.71 was stored.
bool dbMakeVersion(db::Database& database, float& version, UpgradeForm form, const UpgradeContext& context);

}  // namespace sestral::logdb
