// The channels through which every engine worker reports: progress published in the status
// properties, the Cancel property, messages for the user (written into the output in place
// of the report and returned by the method) and silent diagnostics. Also the retry rule for
// database errors, bound to the engine's clock and the host's event loop.
//
// Everything here runs on the engine's thread. The host acts during a call only from its
// yield callback: it may read ReportName, ReportCount and NumReports there and set Cancel.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/retry.h"
#include "run/run_record.h"
#include "run/yield_throttle.h"

namespace orvasta {

// Copies StatusText, StatusIndex and StatusTotal to ReportName, ReportCount and NumReports
// when the run's DisplayStatus is on (every time), and lets the host's event loop run
// (throttled). Nothing when DisplayStatus is 0.
void ShowStatus(RunRecord& run);

// Sets the run's progress and shows it.
void setStatus(RunRecord& run, std::string_view text, std::int32_t total, std::int32_t index);

// At the end of a pass: the host's event loop runs now, whatever the throttle says, when a
// status was published that the host has not had the chance to read. Otherwise the pass's
// last status, published within the throttle's interval of the loop's last run, would be
// replaced by the next pass's first before the host looked.
void showLastStatus(const RunRecord& run);

// Clears the published progress ("", 0, 0) when DisplayStatus is on: the end of a statistic
// element, the base query or the filter builder.
void clearPublishedStatus(RunRecord& run);

// Lets the host's event loop run, throttled to one call per kYieldIntervalMs of the engine's
// monotonic clock (per engine object). For long loops that report no progress.
void processHostEvents(const RunRecord& run);

// The engine's Cancel property: set by the host, only read by the engine (never reset).
bool cancelRequested(const RunRecord& run);

// Shows a message for the user: it becomes the run's Message (replacing an earlier one),
// which the method returns, and the run frame writes it into the output in place of the
// report when the call ends (output_frame.h: writePendingMessage).
void ShowMessage(RunRecord& run, std::string_view title, std::string_view text);
// The same, but the page says `page` while the method returns `text`: a token that hosts
// compare (texts::kUserCancel) is no text for a reader of the page.
void ShowMessage(RunRecord& run, std::string_view title, std::string_view text, std::string_view page);

// Hands the host a warning of the run (runWarnings): something it could not do and went on
// without, in words for the user, with every known password masked as in the diagnostics.
void warnHost(const RunRecord& run, std::string_view text);

// The silent diagnostic sink (historically DebugMsgBox, though it shows nothing):
// "<procedure>: <text>" (or the text alone), with the run's and the engine's passwords
// masked; never shown to the user.
void diagnose(const RunRecord& run, std::string_view text);
void diagnose(const RunRecord& run, std::string_view procedure, std::string_view text);

// A retry rule for one call of a procedure, waiting on the engine's clock: make one per call
// and run every statement of the call through it, so its count limits the whole call.
sestral::db::Retrier makeRetrier(const RunRecord& run, sestral::db::RetryForm form);

// The engine's clock.
Clock& clockOf(const RunRecord& run);

}  // namespace orvasta
