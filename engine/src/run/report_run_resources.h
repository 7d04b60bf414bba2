// What a run owns beyond plain values: handles that must be closed however the run ends
// (EndReport, freeing the run, destroying the engine object with the run still open, or an
// exception leaving a call that used a run of its own). Members are destroyed in reverse
// order of declaration, so a connection is declared before the statements and cursors that
// use it. Special members are defined out of line so that members may be std::unique_ptr to
// types that are only declared here.
#pragma once

#include <memory>

namespace sestral::db {
class Database;
}

namespace orvasta {

class OutputFile;
class RequestStore;

struct RunResources {
    RunResources();
    ~RunResources();
    RunResources(RunResources&&) noexcept;
    RunResources& operator=(RunResources&&) noexcept;
    RunResources(const RunResources&) = delete;
    RunResources& operator=(const RunResources&) = delete;

    // The run's log database connection (open while the run's DatabaseOpen is True). The
    // statements that stand for the run's cursors (Stats for appending, LogFiles, Servers,
    // the lookup tables of kinds 1..21, Variables, the element's query) are declared after
    // it.
    std::unique_ptr<sestral::db::Database> LogDatabase;

    // The import's prepared statements on LogDatabase (lookup tables, Stats, the staged rows)
    // and its lookup caches (request_store.h).
    std::unique_ptr<RequestStore> Requests;

    // The HTML output and the plain (ASCII text or RTF) output; null when the run has not
    // started that output. A closed file stays as the sign that the output was written.
    std::unique_ptr<OutputFile> HtmlFile;
    std::unique_ptr<OutputFile> RtfFile;

    // Still to come from other writers: the comma-text outputs, the HTTP client of the
    // page-title fetcher, and temporary files deleted with the run.
};

}  // namespace orvasta
