// The Windows CGI request a RunReport command line may name: the words of the command line
// and the profile file (an INI file written by the web server) that the first word names.
// Only the response file, the server software and the server port are taken from it; form
// data is never read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "report/report_run.h"

namespace orvasta {

inline constexpr int kMaxCommandWords = 9;

// Splits a command line into words at blanks (a run of blanks is one separator), after
// trimming it. At most kMaxCommandWords words: the last one takes the rest of the line as it
// stands. words is resized to kMaxCommandWords, the words from index 0 and empty texts after
// them. Returns the number of words (0 for an empty or blank line).
int SplitCommandWords(std::string_view text, std::vector<std::string>& words);

// A key of an INI file: sections and keys are compared without case, the first one found
// counts, lines are trimmed, ";" starts a comment line, and a value written in matching
// quotes loses them. "" when the file, section or key is missing. With an empty key: the
// section's key names, separated by NUL characters.
std::string readProfileText(const std::string& path, std::string_view section, std::string_view key);

// readProfileText on the run's CgiProfilePath.
std::string ReadProfileValue(const ReportRun& run, std::string_view section, std::string_view key);

// Results of ReadCgiProfile.
inline constexpr int kCgiNoCommandLine = 0;
inline constexpr int kCgiNoProfile = 1;
inline constexpr int kCgiProfileRead = -1;

// Fills the run's CGI request from a command line "<profile> <content file> <output file>":
//   CgiProfilePath    the first word (a relative name is taken in the data folder)
//   CgiOutputFile     the third word, else the "Output File" key of [System]
//   CgiServerSoftware the "Server Software" key of [CGI]
//   CgiServerPort     the "Server Port" key of [CGI] as a number; -1 when it is missing,
//                     empty or not a whole number in the range of a port
// Returns kCgiNoCommandLine for a blank command line, kCgiNoProfile when the first word does
// not name an existing file (only CgiProfilePath is set then), else kCgiProfileRead.
int ReadCgiProfile(ReportRun& run, std::string_view commandLine);

}  // namespace orvasta
