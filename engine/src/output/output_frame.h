// The frame of a report's outputs: starting both at the beginning of a report, ending them,
// the message page that replaces them, and what the HTML and plain-file passes share (file
// names, the date range, rewriting a finished file).
//
// A run writes at most two files: the HTML page (html_output.h) and the plain file, ASCII
// text or RTF (rtf_output.h, text_output.h). Their handles belong to the run's resources;
// a writer whose output is not open does nothing.
#pragma once

#include <string>
#include <string_view>

#include "orvasta/value.h"
#include "output/output_run.h"

namespace orvasta {

// The output begin of a report: both file names get their at-sign fields (made safe for a
// file name), then the HTML output starts with the report title when OutputHTML is on and
// the plain output when OutputPlain is on, each only with a file name. An ftp:// HTML target
// is written to a local file and uploaded when the HTML output ends (ftp_delivery.h).
void StartReportOutput(OutputRun& run);

// The output end of a report: the HTML footer and post-pass when OutputHTML is on; with a
// plain file name, its footer, post-pass and column alignment, and then its e-mail
// (email_delivery.h: mailPlainOutput).
void EndOutput(OutputRun& run);

// A message page in place of the report: the first named output (HTML, else the plain file)
// is started afresh (whatever the run wrote there before is dropped) and holds the title and
// the text. Nothing when neither output is named.
void writeMessagePage(OutputRun& run, std::string_view title, std::string_view text);

// The end of a call of the run frame: the message ShowMessage recorded in the run, if any,
// written as a message page (writeMessagePage). What the run wrote into its outputs after the
// message is replaced with the rest.
void writePendingMessage(OutputRun& run);

// The file an output name stands for: its at-sign fields substituted (report, element and
// range fields kept, values made safe for a file name), a relative name anchored at the data
// folder. "" for "".
std::string outputFilePath(const OutputRun& run, std::string_view name);

// The text with the first "<!-- FirstDate -->", "<!-- FirstDateAndTime -->",
// "<!-- LastDate -->" and "<!-- LastDateAndTime -->" replaced by the long date (and the
// medium time) of the first and last request of the run's filtered data (its DateRangeOfRun);
// a marker whose date is not known (no base query, no requests) stays.
std::string fillDateMarkers(OutputRun& run, std::string text);

// Replaces a finished output file by new content: written to a new temporary file beside it
// and renamed into place, keeping the file's permissions. False when that fails; the file is
// then unchanged and no temporary file is left.
bool rewriteOutputFile(const std::string& path, std::string_view content);

}  // namespace orvasta
