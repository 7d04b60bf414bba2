#include "logdb/upgrade.h"

namespace sestral::logdb {

bool dbMakeVersion(db::Database&, float&, UpgradeForm, const UpgradeContext&) {
    // The upgrade steps are being written.
    return false;
}

}  // namespace sestral::logdb
