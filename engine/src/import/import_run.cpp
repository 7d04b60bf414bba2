/*
 * Passes the same services to RunRecord and LogDbRun; releasing statements drops the request
 * store.
 */
#include "import/import_run.h"

#include "import/request_store.h"
#include "visits/import_visits.h"

namespace orvasta {

ImportRun::ImportRun(EngineServices& services) : RunRecord(services), LogDbRun(services) {}

ImportRun::~ImportRun() = default;

void ImportRun::releaseStatements() { Requests.reset(); }

}  // namespace orvasta
