// The channels through which every engine worker reports: progress published in the status
// properties, the Cancel property, messages for the user (written into the output in place
// of the report and returned by the method) and silent diagnostics. Also the retry rule for
// database errors, bound to the engine's clock and the host's event loop.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/retry.h"
#include "report_run.h"

namespace orvasta {

// Copies StatusText, StatusIndex and StatusTotal to ReportName, ReportCount and NumReports
// when the run's DisplayStatus is on, and lets the host's event loop run.
void ShowStatus(ReportRun& run);

// Sets the run's progress and shows it.
void setStatus(ReportRun& run, std::string_view text, std::int32_t total, std::int32_t index);

// Clears the published progress ("", 0, 0) when DisplayStatus is on: the end of a statistic
// element, the base query or the filter builder.
void clearPublishedStatus(ReportRun& run);

// The engine's Cancel property: set by the host, only read by the engine.
bool cancelRequested(const ReportRun& run);

// Shows a message for the user: it replaces the run's output and becomes the run's Message,
// which the method returns.
void ShowMessage(ReportRun& run, std::string_view title, std::string_view text);

// The silent diagnostic sink: "<procedure>: <text>"; never shown to the user.
void DebugMsgBox(const ReportRun& run, std::string_view text);

// A retry rule for one call of a procedure, waiting on the engine's clock.
sestral::db::Retrier makeRetrier(const ReportRun& run, sestral::db::RetryForm form);

// The engine's clock (the system clock of a record made outside an engine).
Clock& clockOf(const ReportRun& run);

}  // namespace orvasta
