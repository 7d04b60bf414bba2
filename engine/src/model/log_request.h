// The working record of one request on its way from a log line (or a row of the ODBC log
// table) into the Stats table, and the record of lines the import could not read.
//
// The update driver owns one LogRequest for the whole update and passes it to every parse;
// the parser clears it before each line or row, so no field carries over from the line
// before. Text fields are UTF-8; a field without a value is stored as a database Null.
// Field names are the names of the log-database columns they feed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/log_text.h"
#include "orvasta/value.h"

namespace orvasta {

using OptText = std::optional<std::string>;

// What became of the last line or row given to the parser.
enum class LineStatus {
    Accepted,       // a request to store
    Excluded,       // a request the run's exclusion lists leave out
    NotWebRequest,  // a line of another service of the server (FTP, ...)
    Rejected,       // not a request that can be read (see LogRequest::Reason)
    AlreadyStored,  // an ODBC row of the boundary second that an earlier update stored
    Directive,      // a line that sets how the lines after it are read: neither request nor unreadable
};

struct LogRequest {
    DateTime Date;
    OptText IP, Domain, Realm, User_Name, Request_Type, URL, URLExtension;
    OptText Source_URL, Source_Site, Source_Path, Email_Name, Client;
    std::int64_t HTTPStatus = 0;
    std::int64_t Bytes = 0;
    std::optional<double> Delay;  // seconds
    OptText Application, Application_Argument, Operating_System, Browser, Redirect, Directory;
    OptText Object_Type;
    std::string Year, Month, Week, Day_of_Month, Day_of_Week, Year_and_Month, Year_and_Week, Hour;
    std::string Day, Year_and_Hour;  // "mm/dd/yy" and "mm/dd/yy hh", set for every accepted request
    // Ids taken over from the URL's row: -1 while unknown or absent; nullopt when the row
    // holds Null there (the Stats row then holds Null as well).
    std::optional<std::int32_t> DirectoryID = -1, ObjectTypeID = -1, ApplicationID = -1;
    bool IsRedirect = false;
    OptText Cookie;

    LineStatus Status = LineStatus::Accepted;
    std::string_view Reason;  // why the line was rejected; a static text

    // Back to the state before a line: every field without a value, ids -1.
    void clear() { *this = LogRequest(); }
};

// The one-entry caches of the analysis: the last agent with its browser and its operating
// system, the last extension with its object type. Compared exactly (letter case counts).
struct RequestAnalysisCache {
    std::optional<std::string> browserAgent, browser;
    std::optional<std::string> osAgent, os;
    std::optional<std::string> extension, objectType;
};

// Lines (or rows) that could not be read: all of them counted, the first few kept with
// where they came from, for the update's message and diagnostics.
struct RejectedLogLine {
    std::string source;        // file name or data source
    std::int64_t lineNumber;   // 1-based; the row number for the ODBC table
    std::string reason;
    // The line as the log holds it (bytes that were not UTF-8 included), cut to
    // kKeptTextLength characters: shown only through sestral::escapeForDisplay.
    std::string text;
};

struct RejectedLogLines {
    static constexpr std::size_t kKept = 20;
    static constexpr std::size_t kKeptTextLength = 1000;

    std::int64_t count = 0;
    std::vector<RejectedLogLine> first;

    void note(std::string_view source, std::int64_t lineNumber, std::string_view reason, std::string_view text) {
        ++count;
        if (first.size() < kKept)
            first.push_back({std::string(source), lineNumber, std::string(reason),
                             std::string(leftChars(text, kKeptTextLength))});
    }
    void clear() {
        count = 0;
        first.clear();
    }
};

}  // namespace orvasta
