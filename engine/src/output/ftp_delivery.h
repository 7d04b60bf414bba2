// Delivery of the HTML output by FTP: an HTML output file named ftp://... is written to a
// local file in the data folder and uploaded, with the GIF pictures of its graphs, when the
// HTML output ends (html_output.h: EndHTMLOutput). A message page that takes the report's
// place is uploaded the same way.
//
// The target is "ftp://host[:port]/folder/name.htm [user [password]]" (ftp_address.h).
// No part of it becomes a local path but the file name, made safe; the login never appears in
// a path, a property or a diagnostic.
#pragma once

#include <string>

#include "output/output_run.h"

namespace orvasta {

// Fills the run's FTP target from an (already substituted) ftp:// target and sets
// OutputHTMLFile to the local file: the target's file name in the data folder, "output.htm"
// when it names none. A target that names no server leaves the server empty (the upload
// then fails and says so). False only on an unexpected error.
bool GetLocalFileName(OutputRun& run, const std::string& target);

// When OutputHTMLFile is an ftp:// target: takes it (GetLocalFileName) and sets HtmlToFtp;
// with substitute, the target's at-sign fields are substituted first. A target that cannot
// be taken leaves no HTML file name, so that it never becomes a local path.
void takeFtpTarget(OutputRun& run, bool substitute);

// Uploads the finished page, then (when it arrived) each of its pictures; a picture that
// fails does not stop the others. Failures go to the diagnostics and, but for a cancel, to the
// host as a warning of the run ("The report page ... could not be uploaded to ...: why."): the
// report itself ran.
void FTPTheOutput(OutputRun& run);

// Uploads one local file to the target's server: remote is a name relative to the target's
// folder (a folder part beginning with "/" is taken from the server's root). True when it
// arrived; otherwise `why`, when given, says what went wrong.
bool SplitFTPTarget(OutputRun& run, const std::string& local, const std::string& remote, bool isMain,
                    std::string* why = nullptr);

}  // namespace orvasta
