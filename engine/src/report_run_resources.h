// What a run owns beyond plain values: handles that must be closed however the run ends
// (EndReport, freeing the run, destroying the engine object with the run still open, or an
// exception leaving a call that used a run of its own). Members are destroyed in reverse
// order of declaration, so a connection is declared before the statements and cursors that
// use it. Special members are defined out of line so that members may be std::unique_ptr to
// types that are only declared here.
#pragma once

namespace orvasta {

struct RunResources {
    RunResources();
    ~RunResources();
    RunResources(RunResources&&) noexcept;
    RunResources& operator=(RunResources&&) noexcept;
    RunResources(const RunResources&) = delete;
    RunResources& operator=(const RunResources&) = delete;

    // Filled by the database layer: the log database connection (with its transaction state),
    // and the statements that stand for the run's cursors: Stats for appending, LogFiles,
    // Servers, the lookup tables of kinds 1..21, Variables and the parameter tables, and the
    // element's query.

    // Filled by the output writers: the open HTML, text/RTF and comma-text outputs, the graph
    // being drawn, the HTTP client of the page-title fetcher, and temporary files deleted
    // with the run.
};

}  // namespace orvasta
