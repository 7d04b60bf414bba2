// The engine object's table of open runs. Ids run from 1; RunCount is the highest id in use
// or kept for reuse.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "report/report_run.h"

namespace orvasta {

// A fresh record of a run, its hooks wired to the parts of the engine that serve them: an
// open that creates the log database loads the logs into it (the update of the log import),
// and the Domain fields look their names up (the name look-ups).
std::unique_ptr<ReportRun> makeReportRun(EngineServices& services);

class RunTable {
public:
    // Every run of the table refers to the services, which must outlive the table.
    explicit RunTable(EngineServices& services) : m_services(services) {}

    // Takes the lowest free id (or adds one after the last) and gives it a wholly fresh record,
    // marked in use and with format settings on. Nothing of an earlier run with the same id
    // survives.
    std::int32_t NewReportRun();

    // Closes everything the run holds and frees its id. Only freeing the last id shrinks the
    // table, by one; a freed id below it stays free for reuse. Throws EngineError 9 for an
    // id that is not a running run.
    void FreeReportRun(std::int32_t id);

    // The running run with that id; throws EngineError 9 for any other id (0, negative,
    // beyond the table, or freed).
    ReportRun& at(std::int32_t id);

    std::int32_t RunCount() const { return static_cast<std::int32_t>(m_runs.size()) - 1; }
    bool isRunning(std::int32_t id) const;

private:
    EngineServices& m_services;
    // Index = run id; slot 0 is never used. A free id holds no record at all, so no state can
    // leak from a freed run into the next one.
    std::vector<std::unique_ptr<ReportRun>> m_runs = std::vector<std::unique_ptr<ReportRun>>(1);
};

}  // namespace orvasta
