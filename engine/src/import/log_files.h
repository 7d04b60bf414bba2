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
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orvasta/update_counts.h"
#include "orvasta/value.h"
#include "import/log_layout.h"
#include "import/remote_listing.h"
#include "run/ftp_copy.h"

namespace orvasta {

struct ImportRun;

struct LogFileEntry {
    // Local: the full path. Remote: the address without the password
    // ("ftp://user@host:port/folder/name", the port when not 21), so that files of one name
    // on two servers or in two folders are two files.
    std::string FileName;
    DateTime FileDate;         // modification time (local civil time)
    std::int64_t FileSize = 0;
    bool IsRemote = false;
    // The layout of its lines: Unknown to recognise it from the file's first lines (the run's
    // format line, when it gives one, is every entry's: BuildLogFileList).
    LogLayout Layout = LogLayout::Unknown;
    // The server's own format line of its lines, as the LogLineFormat setting gives one (a log
    // found in the server's configuration with a format of its own), so that the logs of one
    // update may each have their own. The run's LogLineFormat, when it gives one, wins; with
    // neither, the layout is recognised.
    std::string FormatLine;
    // The format line the file is read with when its Layout is FormatLine: FormatLine compiled
    // (BuildLogFileList); null for the run's own.
    std::shared_ptr<const LogFormatLine> LineFormat;
    // Remote entries only.
    std::string Host;
    std::int32_t Port = 21;
    std::string UserName, Password, Folder;
    std::string RemoteFile;  // the name the listing gave, in Folder
};
// A remote entry's FileSize is the size its listing gives, -1 when it gives none.

// "Netscape", "O'Reilly WebSite", "Microsoft Internet Information Server" for the texts
// that name those servers (see the rules in the source); anything else unchanged.
std::string IdentifyServerSoftware(const std::string& serverSoftware);

// Whether the (normalised) server software is one of the two spellings of the server that
// can log into an ODBC table.
bool isOdbcLoggingServer(const std::string& serverSoftware);

// A file time (seconds since the epoch, UTC) as the local civil time that entries carry.
DateTime localFileTime(std::int64_t secondsSinceEpoch);

// Whether a file name matches a wildcard pattern: "*" any run of characters, "?" one
// character, letters compared without regard to ASCII case; "base.*" also matches "base".
bool matchesFilePattern(std::string_view name, std::string_view pattern);

// Lists the files of `folder` that match the pattern for that server software: base + ".*"
// for named server software, "in*.log" for the ODBC-capable server (base ignored), base
// itself for "(None)". Entries are appended to `list` (cleared first) in file-date order;
// the result is their count. A folder that is not there gives none; one that cannot be read
// (no permission: on Debian a web server's logs are for group adm) gives none and is added to
// `unreadable` (when given) with why. Only regular files (or links to them) are entries;
// folders and other kinds of file are passed over in silence, while a matching name whose
// status cannot be read (a link to nothing, no permission on the way to it) is added to
// `unreadable` with why. A name gone since the folder was read
// is passed over.
int GetDefaultLogPattern(const std::string& base, const std::string& folder, const std::string& serverSoftware,
                         std::vector<LogFileEntry>& list, std::vector<UnreadLogSource>* unreadable = nullptr);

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
    EndUpdate,  // the server logs nothing, or the run's format line cannot read a log (its
                // message says why): end the update without reading
};

// The update's list of log files from the run's LogFile, or by discovery when it is empty.
// Relative local names are taken from the data folder. Matched names that cannot be read go
// to the run's ListFailures. The run's LogLineFormat is compiled first (compileLineFormat),
// and when it gives one, it is the layout of every entry, local or remote, found or given.
LogListResult BuildLogFileList(ImportRun& run, const std::string& serverSoftware, std::vector<LogFileEntry>& list);

// The server software of the run as given: RunServerSoftware, else the engine's DefaultServer
// setting (not normalised).
std::string runServerSoftware(const ImportRun& run);

// Finds the logs of the installed web server from its settings (the server's keys in the
// settings store) and configuration file when LogFile is empty: the WebSite server's transfer
// logs (its virtual hosts' too), the logs or the ODBC table of the ODBC-capable server, or
// the access log of a Netscape server. May set the run's LogFormat, LogSource and ODBC log
// settings; the logs of the ODBC-capable server are listed in the comma layout. A LogType
// that is not a number throws; missing values find no files.
//
// Any other server software (none named included) finds the logs that the configuration of
// the Apache and nginx installed under the settings' root names (server_logs/,
// General\ServerConfigRoot): each log with its rotated and compressed files (the log's name
// followed by anything), each entry with its server's format line unless recognition reads
// its layout. A configuration file that could not be read goes to the run's ListFailures
// (what it names is not guessed); the targets that are no files (off, a program, the system
// log) go to the diagnostics, and to ListFailures too when no log was found, as why nothing is
// read.
LogListResult DiscoverServerLogs(ImportRun& run, const std::string& serverSoftware, std::vector<LogFileEntry>& list);

// ---- Remote logs ----------------------------------------------------------------------------
//
// An ftp:// entry names a remote folder and a file pattern ("ftp://host[:port]/folder/access*
// user password", ftp_address.h). Its files are listed with LIST (Unix and DOS forms) and
// each entry keeps the listed name, the date the listing gives and the server's access data.
// It keeps the size the listing gives as well (import/remote_listing.h reads the lines). While
// an update runs, a folder listed once is not listed again in it, not even by an update that
// runs inside it (the one that loads a new database). Listing and fetch failures go to the
// silent diagnostics, the password masked; a listing failure is also kept in the run
// (ListFailures, the address and why) so that the update can name it among the sources
// it could not read. A Cancel ends the listing and lists no further entry; it is no failure.
// Messages quote an entry's address only, never its login, and names as quoteRemoteName
// (run/remote_name.h) gives them.

// Lists the files of an ftp:// entry into `list` (cleared first), sorted; the count.
int GetRemoteLogFiles(ImportRun& run, const std::string& entry, std::vector<LogFileEntry>& list);

// Adds the entries of one remote folder listing whose names match the pattern's last
// component, in one pass over the listing. The folder is tried as given, with "/" in front,
// one level up and that with "/" in front; a listing that finds nothing in a relative folder
// is tried once more with "/" in front. The transfer carries the server's access data.
void UpdateRemoteList(ImportRun& run, FtpTransfer& transfer, const std::string& folder,
                      const std::string& pattern, std::vector<LogFileEntry>& list);

// Fetches a remote entry whole (binary) into the local file, which the caller made private;
// true only when the whole file arrived. Otherwise `reason` (when given) says why.
bool FTPGetLogFile(ImportRun& run, const LogFileEntry& entry, const std::string& localFile,
                   std::string* reason = nullptr);

// Ends what the remote fetches keep open between files; each transfer has its own connection,
// so nothing is left.
void CloseFTPForm(ImportRun& run);

}  // namespace orvasta
