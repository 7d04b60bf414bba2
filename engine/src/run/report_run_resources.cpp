/*
 * Special members are defined here, where the included headers complete the types the unique_ptr
 * members own.
 */
#include "run/report_run_resources.h"

#include "db/database.h"
#include "output/output_file.h"
#include "import/request_store.h"

namespace orvasta {

RunResources::RunResources() = default;
RunResources::~RunResources() = default;
RunResources::RunResources(RunResources&&) noexcept = default;
RunResources& RunResources::operator=(RunResources&&) noexcept = default;

}  // namespace orvasta
