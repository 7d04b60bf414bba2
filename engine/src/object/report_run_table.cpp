#include "object/report_run_table.h"

#include "orvasta/engine_error.h"

namespace orvasta {

namespace {

[[noreturn]] void outOfRange() {
    throw EngineError(errors::kSubscriptOutOfRange, "Subscript out of range");
}

}  // namespace

std::int32_t RunTable::NewReportRun() {
    std::int32_t id = 1;
    while (id <= RunCount() && m_runs[static_cast<size_t>(id)]) ++id;
    auto run = std::make_unique<ReportRun>(m_services);
    run->InUse = true;
    run->UseFormatSettings = true;
    if (id > RunCount()) m_runs.push_back(std::move(run));
    else m_runs[static_cast<size_t>(id)] = std::move(run);
    return id;
}

void RunTable::FreeReportRun(std::int32_t id) {
    if (!isRunning(id)) outOfRange();
    m_runs[static_cast<size_t>(id)].reset();
    if (id == RunCount()) m_runs.pop_back();
}

ReportRun& RunTable::at(std::int32_t id) {
    if (!isRunning(id)) outOfRange();
    return *m_runs[static_cast<size_t>(id)];
}

bool RunTable::isRunning(std::int32_t id) const {
    return id >= 1 && id <= RunCount() && m_runs[static_cast<size_t>(id)] != nullptr;
}

}  // namespace orvasta
