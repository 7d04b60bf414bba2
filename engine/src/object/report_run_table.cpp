/*
 * Implements the run table. Ids index a vector whose slot 0 stays empty. NewReportRun fills the
 * lowest empty slot or appends, FreeReportRun destroys the record and pops only the last slot, and
 * at and isRunning share one check that the id is in range and its slot holds a record.
 * makeReportRun wires each record's hooks to the log update, the domain look-up and the date
 * range, each capturing the record by reference.
 */
#include "object/report_run_table.h"

#include "import/log_update.h"
#include "names/reverse_dns.h"
#include "orvasta/engine_error.h"
#include "query/base_query.h"

namespace orvasta {

namespace {

[[noreturn]] void outOfRange() {
    throw EngineError(errors::kSubscriptOutOfRange, "Subscript out of range");
}

}  // namespace

std::unique_ptr<ReportRun> makeReportRun(EngineServices& services) {
    // The hooks capture the record by reference. That holds after the unique_ptr moves into the
    // table, because moving the pointer leaves the record where it is on the heap.
    auto run = std::make_unique<ReportRun>(services);
    ReportRun& r = *run;
    // The update before a report or of its own looks up no host names here; the reverse-DNS
    // pass does that where the report asks for it.
    r.LoadLogsIntoNewDatabase = [&r] { return dbUpdate(r, false); };
    r.LookUpDomain = [&r](const std::string& entry) { return lookUpDomainEntry(r, entry); };
    r.DateRangeOfRun = [&r](Value& first, Value& last) { return dbGetDateRange(r, first, last); };
    return run;
}

std::int32_t RunTable::NewReportRun() {
    std::int32_t id = 1;
    while (id <= RunCount() && m_runs[static_cast<size_t>(id)]) ++id;
    auto run = makeReportRun(m_services);
    run->InUse = true;
    run->UseFormatSettings = true;
    if (id > RunCount()) m_runs.push_back(std::move(run));
    else m_runs[static_cast<size_t>(id)] = std::move(run);
    return id;
}

void RunTable::FreeReportRun(std::int32_t id) {
    if (!isRunning(id)) outOfRange();
    m_runs[static_cast<size_t>(id)].reset();
    // Freeing 3 from [empty, a, empty, b] leaves [empty, a, empty]: RunCount drops to 2 and id 2
    // stays free.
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
