// The list of log files an update reads: built from the run's LogFile setting (local file
// names and wildcard patterns separated by "|", with at-sign fields), and the name of the
// web-server software that decides whether the ODBC logging table can be a source.
//
// Order: the list is sorted by ascending file date (files of equal date by name), which is
// the order in which one server's rotated logs were written, so the update's acceptance rule
// (nothing older than the server's newest stored request) keeps the older files too.
//
// Names: local entries are full paths; two entries are the same file only when their paths
// are equal byte for byte (file names on this system are case-sensitive). Within a folder a
// wildcard pattern matches names without regard to ASCII case, and "base.*" also matches
// "base" itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "orvasta/value.h"

namespace orvasta {

struct ImportRun;

struct LogFileEntry {
    std::string FileName;      // local: full path; remote: the listed name
    DateTime FileDate;         // modification time (local civil time)
    std::int64_t FileSize = 0;
    bool IsRemote = false;
    // Remote entries only.
    std::string Host;
    std::int32_t Port = 21;
    std::string UserName, Password, Folder;
};

// "Netscape", "O'Reilly WebSite", "Microsoft Internet Information Server" for the texts
// that name those servers (see the rules in the source); anything else unchanged.
std::string IdentifyServerSoftware(const std::string& serverSoftware);

// Whether the (normalised) server software is one of the two spellings of the server that
// can log into an ODBC table.
bool isOdbcLoggingServer(const std::string& serverSoftware);

// Whether a file name matches a wildcard pattern: "*" any run of characters, "?" one
// character, letters compared without regard to ASCII case; "base.*" also matches "base".
bool matchesFilePattern(std::string_view name, std::string_view pattern);

// Lists the files of `folder` that match the pattern for that server software: base + ".*"
// for named server software, "in*.log" for the ODBC-capable server (base ignored), base
// itself for "(None)". Entries are appended to `list` (cleared first) in file-date order;
// the result is their count. An unreadable folder gives none.
int GetDefaultLogPattern(const std::string& base, const std::string& folder, const std::string& serverSoftware,
                         std::vector<LogFileEntry>& list);

// Appends every entry of `add` from index `first` on whose name `list` does not hold yet.
void AddMissingRecords(std::vector<LogFileEntry>& list, const std::vector<LogFileEntry>& add, std::size_t first = 0);

// Sorts the list by ascending file date; entries of equal date keep the order of their names.
void sortLogFileEntries(std::vector<LogFileEntry>& list);

// A whole text file; empty on any error.
std::string ReadFileText(const std::string& path);

// What building the list decided.
enum class LogListResult {
    Files,      // read the list (it may be empty)
    Odbc,       // the run's LogSource became 1: read the ODBC logging table instead
    EndUpdate,  // the server logs nothing: end the update without reading
};

// The update's list of log files from the run's LogFile, or by discovery when it is empty.
// Relative local names are taken from the data folder.
LogListResult BuildLogFileList(ImportRun& run, const std::string& serverSoftware, std::vector<LogFileEntry>& list);

// ---- Not built yet: discovery and remote files ------------------------------------------
// These keep their place in the update; each does nothing yet.

// Finds the logs of the installed web server from its configuration when LogFile is empty.
LogListResult DiscoverServerLogs(ImportRun& run, const std::string& serverSoftware, std::vector<LogFileEntry>& list);

// Lists the files of an ftp:// entry (host, folder, pattern, user name and password).
int GetRemoteLogFiles(ImportRun& run, const std::string& entry, std::vector<LogFileEntry>& list);

// Fetches a remote entry into the local file; true when it was fetched.
bool FTPGetLogFile(ImportRun& run, const LogFileEntry& entry, const std::string& localFile);

// Ends the connection of the remote fetches.
void CloseFTPForm(ImportRun& run);

}  // namespace orvasta
