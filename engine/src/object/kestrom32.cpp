#include "object/kestrom32.h"

#include <new>
#include <utility>

#include "db/error.h"
#include "graph/graph.h"
#include "import/log_update.h"
#include "logdb/logdb_cycle.h"
#include "logdb/logdb_open.h"
#include "logdb/recompute.h"
#include "logdb/run_snapshot.h"
#include "names/name_resolver.h"
#include "output/ftp_delivery.h"
#include "output/output_frame.h"
#include "paths.h"
#include "query/base_query.h"
#include "query/query_temp.h"
#include "report/cgi_profile.h"
#include "report/report_driver.h"
#include "run/diagnostics.h"
#include "run/engine_settings.h"
#include "run/progress.h"
#include "text_helpers.h"
#include "vbformat.h"
#include "visits/visits.h"

namespace orvasta {

namespace {

// Frees a run of the table when the call that took it ends, however it ends.
class FreeRunOnExit {
public:
    FreeRunOnExit(RunTable& table, std::int32_t id) : m_table(table), m_id(id) {}
    ~FreeRunOnExit() {
        if (m_table.isRunning(m_id)) m_table.FreeReportRun(m_id);
    }
    FreeRunOnExit(const FreeRunOnExit&) = delete;
    FreeRunOnExit& operator=(const FreeRunOnExit&) = delete;

private:
    RunTable& m_table;
    std::int32_t m_id;
};

// Writes the message that the run of a call recorded into the run's output when the call
// ends, however it ends (output_frame.h: writePendingMessage). Declared after anything that
// frees the run, so it goes first.
class PendingMessageOnExit {
public:
    explicit PendingMessageOnExit(ReportRun& run) : m_run(run) {}
    ~PendingMessageOnExit() {
        try {
            writePendingMessage(m_run);
        } catch (...) {
            // The page is a courtesy; the call's own outcome stands.
        }
    }
    PendingMessageOnExit(const PendingMessageOnExit&) = delete;
    PendingMessageOnExit& operator=(const PendingMessageOnExit&) = delete;

private:
    ReportRun& m_run;
};

// The Performance setting over a call that works on the log database, for as long as the call
// lasts (ThreadPriorityScope): the host's priority is never lowered for good. A run of the
// object's table keeps the value its BeginReport read; a run of the call's own reads it here.
[[nodiscard]] ThreadPriorityScope priorityOfOwnRun(ReportRun& run) {
    ReadPerformanceSetting(run);
    return SetProcessPriority(run);
}

}  // namespace

void rethrowAtBoundary(const Kestrom32Impl& engine, std::string_view where) {
    try {
        throw;
    } catch (const EngineError&) {
        throw;
    } catch (const sestral::db::DbError& e) {
        engine.diagnose(where, e.what());
        throw EngineError(e.number(), e.what());
    } catch (const std::bad_alloc&) {
        throw EngineError(errors::kOutOfMemory, "Out of memory");
    } catch (const std::exception& e) {
        engine.diagnose(where, e.what());
        throw EngineError(errors::kInternalError, e.what());
    } catch (...) {
        engine.diagnose(where, "unknown exception");
        throw EngineError(errors::kInternalError, "Internal error");
    }
}

Kestrom32Impl::Kestrom32Impl(HostContext context)
    : m_services(EngineServices::Parts{
          std::move(context), std::make_shared<LibraryNameResolver>(), InitTables(), this, this,
          [this] { return settingSecrets(m_props); }}),
      m_runs(m_services) {}

// Runs still open are closed with their records.
Kestrom32Impl::~Kestrom32Impl() = default;

void Kestrom32Impl::diagnose(std::string_view where, std::string_view text) const {
    m_services.diagnose(where, text);
}

void Kestrom32Impl::publishStatus(const std::string& text, std::int32_t index, std::int32_t total) {
    m_props.ReportName = text;
    m_props.ReportCount = index;
    m_props.NumReports = total;
}

void Kestrom32Impl::clearStatus() {
    m_props.ReportName.clear();
    m_props.ReportCount = 0;
    m_props.NumReports = 0;
}

std::int32_t Kestrom32Impl::newTableRun() { return m_runs.NewReportRun(); }

std::unique_ptr<ReportRun> Kestrom32Impl::newLocalRun() { return makeReportRun(m_services); }

Value Kestrom32Impl::get(std::string_view name) const {
    return boundary("get", [&] { return getProperty(m_props, name); });
}

void Kestrom32Impl::set(std::string_view name, const Value& value) {
    boundary("set", [&] { setProperty(m_props, name, value); });
}

void Kestrom32Impl::RealMain(const std::string&, const std::string&) {}

void Kestrom32Impl::BeginFilterOverride(std::int32_t) {}

void Kestrom32Impl::EndFilterOverride(std::int32_t) {}

std::string Kestrom32Impl::RunReport(const Value& CmdLine) {
    return boundary("RunReport", [&] {
        auto run = newLocalRun();
        const ThreadPriorityScope priority = priorityOfOwnRun(*run);
        PendingMessageOnExit message(*run);
        // With a command line the run holds only what the Windows CGI profile it names gives
        // (response file, server software and port); the properties are not used then, and a
        // missing profile leaves the request empty.
        if (CmdLine.isEmpty())
            CopyPropsToRun(m_props, *run);
        else
            ReadCgiProfile(*run, sestral::valueToText(CmdLine));
        // An ftp:// page is taken as an upload before the pictures choose their folder.
        takeFtpTarget(*run, true);
        WaitForRunningUpdate(*run);
        UpdateBrowsers(*run);
        UpdateOperatingSystems(*run);
        UpdateObjectTypes(*run);
        iReport(*run);
        return run->Message;
    });
}

std::string Kestrom32Impl::UpdateDatabase() {
    return boundary("UpdateDatabase", [&] {
        auto run = newLocalRun();
        const ThreadPriorityScope priority = priorityOfOwnRun(*run);
        PendingMessageOnExit message(*run);
        CopyPropsToRun(m_props, *run);
        const bool updated = dbUpdate(*run, run->ReverseDNSLookup);
        const LogLineCounts& lines = run->Counts.lines;
        if (updated && !run->Counts.unread.empty())
            showMessage(*run, "Database Updated", notEveryFileReadMessage(run->Counts));
        else if (updated && lines.read > 0 && lines.stored == 0)
            showMessage(*run, "Database Updated", storedNothingMessage(lines));
        else if (updated)
            showMessage(*run, "Database Updated", texts::kUpdateSucceeded);
        else if (m_props.Cancel)
            ShowUpdateCancelled(*run);
        else if (run->Message.empty())
            showMessage(*run, "Database Update Failed", texts::kUpdateFailed);
        return run->Message;
    });
}

std::int32_t Kestrom32Impl::BeginReport(const std::string& ReportName) {
    return boundary("BeginReport", [&] {
        const std::int32_t id = newTableRun();
        try {
            ReportRun& run = m_runs.at(id);
            PendingMessageOnExit message(run);
            const ThreadPriorityScope priority = priorityOfOwnRun(run);
            CopyPropsToRun(m_props, run);
            run.ReportTitle = ReportName;
            run.CallingAppPath.clear();  // only RunReport runs know a calling-program folder
            run.GraphFiles.clear();
            run.GraphFilesConverted = 0;
            startReportOutput(run);
        } catch (...) {
            m_runs.FreeReportRun(id);
            throw;
        }
        return id;
    });
}

void Kestrom32Impl::startReportOutput(ReportRun& run) {
    StartReportOutput(run);
    // A report begun while another process updates the database opens it only after the
    // update (a Cancel meanwhile stops the recomputations below at once).
    WaitForRunningUpdate(run);
    // What the database manager may have changed is recomputed now; URL groups wait for the
    // first element that needs them. None of the results stops the report from beginning.
    UpdateBrowsers(run);
    UpdateSiteName(run, false);
    UpdateAppArgGroups(run, false);
    UpdateOperatingSystems(run);
    UpdateObjectTypes(run);
}

void Kestrom32Impl::BeginElement(std::int32_t id) {
    boundary("BeginElement", [&] { BeginElementBody(m_runs.at(id)); });
}

std::string Kestrom32Impl::RunElement(std::int32_t id) {
    return boundary("RunElement", [&] {
        ReportRun& run = m_runs.at(id);
        const ThreadPriorityScope priority = SetProcessPriority(run);
        PendingMessageOnExit message(run);
        return runElementBody(run);
    });
}

std::string Kestrom32Impl::runElementBody(ReportRun& run) {
    std::string result;
    run.AppendFile = true;  // every later start of an output keeps what the file holds

    // An element may switch the outputs off for itself; the report's choice comes back
    // after it, whatever happens in between.
    struct Saved {
        ReportRun& run;
        bool html, text, plain, graph;
        std::int16_t topGraphPoints;
        ~Saved() {
            run.OutputHTML = html;
            run.OutputText = text;
            run.OutputPlain = plain;
            run.OutputGraph = graph;
            run.TopGraphPoints = topGraphPoints;
        }
    } saved{run, run.OutputHTML, run.OutputText, run.OutputPlain, run.OutputGraph, run.TopGraphPoints};

    CopyElementPropsToRun(m_props, run);
    if (!run.DisplayTable) {
        run.OutputHTML = false;
        run.OutputPlain = false;
        run.OutputText = false;
    }
    run.OutputGraph = run.DisplayGraph;
    run.UseFormatSettings = true;
    run.StatusIndex += 1;  // StatusText is the element's name since the copy

    switch (run.ElementType) {
    case 0:
    case 1:
        writeSectionElement(run);
        break;
    case 2:
        writeTextElement(run);
        break;
    default:
        iReport(run);
        if (!run.Message.empty()) result = run.Message;
        break;
    }
    return result;
}

void Kestrom32Impl::iReport(ReportRun& run) { orvasta::iReport(run); }

void Kestrom32Impl::EndReport(std::int32_t id) {
    boundary("EndReport", [&] {
        ReportRun& run = m_runs.at(id);
        const ThreadPriorityScope priority = SetProcessPriority(run);
        FreeRunOnExit freeRun(m_runs, id);
        PendingMessageOnExit message(run);
        // The elements are over: what follows (outputs put in place, mail, upload) reads
        // nothing of the log database.
        releaseRunSnapshot(run);
        // Each element finished its own pictures; these are any an element left. They are
        // finished before the outputs end, which keep or drop the pictures with the page.
        if (run.GraphFiles.size() > run.GraphFilesConverted) ConvertGraphToGIF(run);
        EndOutput(run);
        DeleteQueryDef(run, run.BaseQueryName);
    });
}

std::string Kestrom32Impl::GetDBFileName(const std::string& BaseFileName) {
    return boundary("GetDBFileName", [&] { return m_services.databaseFile(BaseFileName); });
}

std::string Kestrom32Impl::GetDomains() {
    return boundary("GetDomains", [&] {
        const std::int32_t id = newTableRun();
        FreeRunOnExit freeRun(m_runs, id);
        ReportRun& run = m_runs.at(id);
        const ThreadPriorityScope priority = priorityOfOwnRun(run);
        PendingMessageOnExit message(run);
        CopyPropsToRun(m_props, run);
        if (!WaitForRunningUpdate(run)) return std::string();
        return dbGetDomainList(run);
    });
}

double Kestrom32Impl::RecalcVisits(std::int32_t id, const Value& StartDate, const Value& EndDate) {
    return boundary("RecalcVisits", [&] {
        ReportRun& run = m_runs.at(id);
        const ThreadPriorityScope priority = SetProcessPriority(run);
        PendingMessageOnExit message(run);
        releaseRunSnapshot(run);  // it writes
        return orvasta::RecalcVisits(run, StartDate, EndDate);
    });
}

double Kestrom32Impl::CycleDatabase(std::int32_t id) {
    return boundary("CycleDatabase", [&] {
        ReportRun& run = m_runs.at(id);
        const ThreadPriorityScope priority = SetProcessPriority(run);
        PendingMessageOnExit message(run);
        releaseRunSnapshot(run);  // it writes
        return CycleRunDatabase(run);
    });
}

void Kestrom32Impl::showMessage(ReportRun& run, std::string_view title, std::string_view text) {
    ShowMessage(run, title, text);
}

}  // namespace orvasta
