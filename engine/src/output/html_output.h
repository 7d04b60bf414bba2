// The HTML output of a run: the page head, the line writer every HTML writer uses, the
// footer, and the pass over the finished page (body colours, the list of sections, the date
// markers).
//
// Everything handed to WriteHTML is markup and written as it stands: text from the log
// database, a name look-up or a report setting goes through HtmlEscape (output_escape.h)
// first.
#pragma once

#include <string_view>

#include "output/output_run.h"

namespace orvasta {

// The last line of every page; the append mode cuts an old page at its first occurrence.
extern const std::string_view kHtmlFooter;

// Starts the HTML output in the file OutputHTMLFile names (outputFilePath) and publishes that
// path as the engine's LastOutputHTMLFile; an ftp:// name is taken as the target of an upload
// first (ftp_delivery.h: takeFtpTarget), so the page is its local file. An output the run had open is closed first:
// flushed when appending, dropped unwritten when replacing.
//  - AppendFile on and an old page (output_frame.h: readOldOutput): the old page, cut before
//    its footer, is kept and followed by CR LF; no new head. True.
//  - Otherwise the file is created afresh (its folders too). The response of a Windows CGI
//    request (LocalOutput off, the file is CgiOutputFile) begins with its header lines. The
//    head declares UTF-8 and carries the title, which becomes ReportTitle. True.
// False when the file cannot be written (the host is warned, output_frame.h:
// startOutputFile); every later HTML write then does nothing.
bool StartHTMLOutput(OutputRun& run, std::string_view title);

// Writes the markup and CR LF when the HTML output is open; errors are ignored.
void WriteHTML(OutputRun& run, std::string_view markup);

// Ends the open HTML output: the footer and an empty line, the file closed, then
// MergeHTMLTemplate. The page is put in place, and uploaded to an ftp:// target, by the end
// of the run (output_frame.h). False, and nothing done, when the output is not open (never
// started, or ended already).
bool EndHTMLOutput(OutputRun& run);

// The pass over the finished page: with noTemplate, the normal text's chosen colours go into
// the first <BODY>; the first "<!-- Section Names -->" becomes a numbered list of the run's
// sections (each linked to its anchor, the one the marker stands in shown unlinked); the date
// markers get their dates. The run's own copy of the page is rewritten (output_frame.h:
// rewriteFinishedOutput). False when the run wrote no page or it cannot be read or rewritten.
bool MergeHTMLTemplate(OutputRun& run, bool noTemplate);

// Whether the run's HTML output is open for writing.
bool htmlOutputOpen(const OutputRun& run);

}  // namespace orvasta
