// The record of a report run: every part's state in one record, as the run table keeps it
// (object/report_run_table.h) and the report's driver works on it.
#pragma once

#include "graph/graph_run.h"
#include "import/import_run.h"

namespace orvasta {

struct ReportRun final : ImportRun, GraphRun {
    explicit ReportRun(EngineServices& services)
        : RunRecord(services),
          LogDbRun(services),
          OutputRun(services),
          QueryRun(services),
          ImportRun(services),
          GraphRun(services) {}
};

}  // namespace orvasta
