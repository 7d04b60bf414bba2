/*
 * Constructs an output run over its run record and puts its outputs in place through the system
 * file system.
 */
#include "output/output_run.h"

#include "output/output_file.h"

namespace orvasta {

OutputRun::OutputRun(EngineServices& services) : RunRecord(services), FileSystem(&OutputFileSystem::system()) {}

OutputRun::~OutputRun() = default;

}  // namespace orvasta
