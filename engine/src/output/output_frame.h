// The frame of a report's outputs: starting both at the beginning of a report, ending them,
// the message page that replaces them, and what the HTML and plain-file passes share (file
// names, the date range, rewriting a finished file).
//
// A run writes at most two files: the HTML page (html_output.h) and the plain file, ASCII
// text or RTF (rtf_output.h, text_output.h). Their handles belong to the run's resources;
// a writer whose output is not open does nothing.
#pragma once

#include <functional>
#include <memory>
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
// plain file name, its footer, post-pass and column alignment. Then, unless the run was
// cancelled, the outputs are put in place (commitOutputs) and only after that the page is
// uploaded to its ftp:// target and the plain output mailed (email_delivery.h:
// mailPlainOutput). A cancelled run drops what it wrote (dropOutputs): the previous report
// stays as it was, and nothing is uploaded or mailed. The run's pictures go with a page that
// was not put in place, as with a cancelled run (OutputRun::endPictures).
void EndOutput(OutputRun& run);

// Puts every output the run has finished (closed) in place (output_file.h: commit). An output
// whose writing failed is not put in place: the previous file stays, or no file is written
// where none stood. Either failure is a warning of the run naming the file and the reason (and
// whether a previous file was kept). True when every finished output is in place.
bool commitOutputs(OutputRun& run);

// Drops what the run wrote and did not put in place: the outputs' temporary files and the
// run's new pictures with their copies, which no page that stays refers to.
void dropOutputs(OutputRun& run);

// A new output file for the run's output at path (a full path), its missing folders made
// first; the temporary files are the run's own (output_file.h). Null when the output cannot
// be started: the host is then warned, once per file in a run, with the reason, and the
// diagnostics get it.
std::unique_ptr<OutputFile> startOutputFile(OutputRun& run, const std::string& path);

// What an output restarted in append mode continues: the run's own content of that output
// when the previous handle is of the same file (put in place or not), else the file at path,
// only when it is a regular file. False when there is none to continue.
bool readOldOutput(OutputFile* previous, const std::string& path, std::string& old);

// A message page in place of the report: the first named output (HTML, else the plain file)
// is started afresh (whatever the run wrote there before is dropped), holds the title and
// the text, and is put in place at once, a cancelled run's included; an ftp:// page is
// uploaded unless the run was cancelled. Nothing when neither output is named.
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

// The pass over a finished output: its content is read, changed by `change` and written back
// into the run's own copy. False, with the diagnostic "<procedure>: ...", when there is no
// such output or it cannot be read or rewritten (the output then counts as failed).
bool rewriteFinishedOutput(OutputRun& run, OutputFile* file, std::string_view procedure,
                           const std::function<std::string(std::string)>& change);

}  // namespace orvasta
