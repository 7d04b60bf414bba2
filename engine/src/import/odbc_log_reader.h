// Reading the web server's logging table over ODBC (unixODBC).
//
// The table has the server's ODBC logging columns: ClientHost, username, LogTime, service,
// machine, serverip, processingtime, bytesrecvd, bytessent, servicestatus, win32status,
// operation, target, parameters (names compared without case). The reader selects the
// rows of the web service (service W3SVC, alone or with the number of its site) from a given
// time on, ordered by server and time, on a connection opened read-only.
//
// The connect text holds the password: it is never written to a message or a diagnostic.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "model/log_request.h"
#include "orvasta/value.h"

namespace orvasta {

struct ImportRun;

// "DSN=<source>;UID=<user>;PWD=<password>;" with each value in braces (a "}" doubled) when it
// holds ";", "{", "}" or a blank at either end, as it is otherwise.
std::string OdbcConnectText(const std::string& dataSource, const std::string& userName, const std::string& password);

// A value as an attribute value of a connect text (see OdbcConnectText).
std::string odbcAttributeValue(const std::string& value);

// The table name as an identifier of the data source: in its quote character with that
// character doubled inside; a source without identifier quotes takes only names of letters,
// digits, "_" and "." (nullopt otherwise).
std::optional<std::string> odbcQuotedName(const std::string& name, const std::string& quoteChar);

class OdbcLogCursor {
public:
    // How many requests of that server (serverip; absent = no value) at that second Stats
    // already holds. The update supplies it (StoredRequestsAt on its log database).
    using StoredCount = std::function<std::int64_t(const OptText& server, DateTime second)>;

    OdbcLogCursor();
    ~OdbcLogCursor();
    OdbcLogCursor(const OdbcLogCursor&) = delete;
    OdbcLogCursor& operator=(const OdbcLogCursor&) = delete;

    // Connects read-only with the run's ODBCLogDataSource, ODBCLogUserName and
    // ODBCLogPassword and runs the query for the rows of ODBCLogTable from `since` on. False
    // when the source or the query cannot be opened; error() then says why (without the
    // connect text).
    bool open(const ImportRun& run, DateTime since, StoredCount storedCount = {});
    void close();
    const std::string& error() const { return m_error; }

    // The number of rows the query selects (a separate count on the same connection).
    std::int64_t countRows();

    // Moves to the next row; false after the last one or on an error.
    bool next();
    std::int64_t rowNumber() const { return m_rowNumber; }

    // The current row's column as text (UTF-8); nullopt for Null or a column the table lacks.
    std::optional<std::string> text(std::string_view column) const;

    // For ReadODBCLogRecord: whether an accepted row of that server at the boundary second is
    // one an earlier update stored (then it is counted off and skipped).
    bool alreadyStored(const OptText& server, DateTime when);

private:
    struct Handles;
    std::unique_ptr<Handles> m_h;
    std::map<std::string, int> m_columns;  // lower-case name -> 1-based column
    std::map<int, std::optional<std::string>> m_row;
    std::string m_error;
    std::string m_table;
    std::string m_sinceText;
    DateTime m_since;
    StoredCount m_storedCount;
    std::map<std::optional<std::string>, std::int64_t> m_toSkip;  // remaining per server
    std::int64_t m_rowNumber = 0;
};

// Reads the cursor's current row into the request (cleared first), with the common end of a
// log line (referrer, exclusion test, first analysis stage). True when the row is a request
// to store; request.Status tells excluded, rejected and already stored rows apart. A row
// whose time does not read or whose byte count or status is beyond a whole number is rejected.
bool ReadODBCLogRecord(ImportRun& run, LogRequest& request, OdbcLogCursor& cursor);

}  // namespace orvasta
