/*
 * Reads web-request rows from a server's ODBC logging table and turns each one into a LogRequest.
 * OdbcLogCursor::open connects read-only, quotes the table name for the driver, and runs a query
 * from a start time ordered by server and time. next then fetches one row at a time into a map
 * keyed by column number, which text reads by lower-cased column name. ReadODBCLogRecord maps
 * those columns onto the request and splits extra fields appended to the target. It also lets
 * alreadyStored count off rows of the start second that an earlier import stored, while the free
 * helpers build the connect text and keep the password out of error messages.
 */
#include "import/odbc_log_reader.h"

#include <sql.h>
#include <sqlext.h>

#include <cctype>
#include <cstring>
#include <vector>

#include "dateparse.h"
#include "db/date_text.h"
#include "import/import_run.h"
#include "import/log_parser.h"
#include "model/log_text.h"
#include "text_helpers.h"

namespace orvasta {

namespace {

// SQL_SUCCESS_WITH_INFO counts as success because it carries warnings such as truncated data,
// which next relies on to keep reading a long column.
bool succeeded(SQLRETURN rc) {
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// The driver's diagnostic records of a handle, one line each.
std::string diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    std::string out;
    // Reads at most five records; the first record number the driver lacks ends the loop, so a
    // handle without diagnostics gives an empty text.
    for (SQLSMALLINT i = 1; i <= 5; ++i) {
        SQLCHAR state[6] = {0};
        SQLCHAR message[512] = {0};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!succeeded(SQLGetDiagRec(type, handle, i, state, &native, message, sizeof message, &length))) break;
        if (!out.empty()) out += "; ";
        out += reinterpret_cast<const char*>(state);
        out += " ";
        out += reinterpret_cast<const char*>(message);
    }
    return out;
}

// Removes every occurrence of a secret from a text meant for diagnostics.
std::string withoutSecret(std::string text, const std::string& secret) {
    // An empty password is returned unchanged because there is nothing to mask.
    if (secret.empty()) return text;
    // Driver messages may repeat parts of the connect text, so the password is masked before a
    // message reaches error().
    return sestral::ReplaceAll(text, secret, "***");
}

bool needsBraces(const std::string& v) {
    // A ";" would end the attribute early and braces are the quoting syntax itself, so any of
    // them, or a blank at either end, forces the braced form.
    return v.find_first_of(";{}") != std::string::npos || (!v.empty() && (v.front() == ' ' || v.back() == ' '));
}

void wipe(std::string& s) {
    // Writing through a volatile pointer keeps the zeroing of the password-bearing text from being
    // dropped as a dead store before the string is cleared.
    volatile char* p = s.data();
    for (std::size_t i = 0; i < s.size(); ++i) p[i] = 0;
    s.clear();
}

}  // namespace

std::string odbcAttributeValue(const std::string& value) {
    if (!needsBraces(value)) return value;
    std::string out = "{";
    for (char c : value) {
        out += c;
        // Inside braces a "}" is written twice, so "x}y" becomes "{x}}y}"; a "{" is not doubled,
        // so "{x" becomes "{{x}".
        if (c == '}') out += '}';
    }
    out += '}';
    return out;
}

std::string OdbcConnectText(const std::string& dataSource, const std::string& userName, const std::string& password) {
    return "DSN=" + odbcAttributeValue(dataSource) + ";UID=" + odbcAttributeValue(userName) +
           ";PWD=" + odbcAttributeValue(password) + ";";
}

std::optional<std::string> odbcQuotedName(const std::string& name, const std::string& quoteChar) {
    // An empty name or one holding a NUL cannot form an identifier, so both are refused whatever
    // the quote character.
    if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
    // A driver without identifier quotes reports a blank, which trimming turns into the empty text
    // that selects the unquoted path.
    const std::string quote(trimBlanks(quoteChar));
    if (quote.empty()) {
        // Unquoted, only letters, digits, "_" and "." pass, so a name such as "log; DROP" is
        // refused instead of being placed into the SQL.
        for (char c : name)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')) return std::nullopt;
        return name;
    }
    // Each quote inside the name is doubled, so in"etlog with the quote " becomes "in""etlog".
    return quote + sestral::ReplaceAll(name, quote, quote + quote) + quote;
}

struct OdbcLogCursor::Handles {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    bool connected = false;

    // Frees in the reverse order of allocation: the statement first, then the connection, which is
    // disconnected only when SQLDriverConnect succeeded, then the environment.
    ~Handles() {
        if (stmt != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (connected) SQLDisconnect(dbc);
        if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        if (env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
};

OdbcLogCursor::OdbcLogCursor() = default;
OdbcLogCursor::~OdbcLogCursor() = default;

// Dropping m_h frees every ODBC handle; clearing the row, the column map and the per-server skip
// counts lets the same cursor be opened again from a clean state.
void OdbcLogCursor::close() {
    m_h.reset();
    m_columns.clear();
    m_row.clear();
    m_toSkip.clear();
    m_rowNumber = 0;
}

bool OdbcLogCursor::open(const ImportRun& run, DateTime since, StoredCount storedCount) {
    // Together with building into the local h, this leaves m_h null after any failed open, so next
    // then returns false and countRows returns 0.
    close();
    m_error.clear();
    m_since = since;
    // The bound parameter points into m_sinceText, so the text must stay unchanged while the
    // statements use it; it is set here, before any binding.
    m_sinceText = sestral::db::formatDateText(since);
    m_storedCount = std::move(storedCount);
    auto h = std::make_unique<Handles>();

    // The ODBC 3 version is set on the environment before the connection handle is allocated from
    // it.
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h->env)) ||
        !succeeded(SQLSetEnvAttr(h->env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) ||
        !succeeded(SQLAllocHandle(SQL_HANDLE_DBC, h->env, &h->dbc))) {
        m_error = "The ODBC environment could not be set up.";
        return false;
    }
    SQLSetConnectAttr(h->dbc, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0);

    std::string connect = OdbcConnectText(run.ODBCLogDataSource, run.ODBCLogUserName, run.ODBCLogPassword);
    const SQLRETURN rc = SQLDriverConnect(h->dbc, nullptr, reinterpret_cast<SQLCHAR*>(connect.data()),
                                          static_cast<SQLSMALLINT>(connect.size()), nullptr, 0, nullptr,
                                          SQL_DRIVER_NOPROMPT);
    // The connect text holds the password in clear, so it is zeroed right after the driver has
    // used it, before either outcome is handled.
    wipe(connect);
    if (!succeeded(rc)) {
        m_error = "Data source \"" + run.ODBCLogDataSource + "\" could not be opened: " +
                  withoutSecret(diagnostics(SQL_HANDLE_DBC, h->dbc), run.ODBCLogPassword);
        return false;
    }
    h->connected = true;

    SQLCHAR quote[8] = {0};
    SQLSMALLINT quoteLength = 0;
    // A driver that cannot report its quote character is treated as having none, so only plain
    // names are accepted.
    if (!succeeded(SQLGetInfo(h->dbc, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote, &quoteLength))) quote[0] = 0;
    const auto table = odbcQuotedName(run.ODBCLogTable, reinterpret_cast<const char*>(quote));
    if (!table) {
        m_error = "The log table name \"" + run.ODBCLogTable + "\" cannot be used with this data source.";
        return false;
    }
    m_table = *table;

    if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, h->dbc, &h->stmt))) {
        m_error = "The ODBC statement could not be made.";
        return false;
    }
    // LIKE 'W3SVC%' is a coarse filter that also admits names such as W3SVCX; ReadODBCLogRecord
    // decides for each row.
    const std::string sql = "SELECT * FROM " + m_table +
                            " WHERE LogTime >= ? AND service LIKE 'W3SVC%' ORDER BY serverip, LogTime";
    // SQL_NTS marks the bound since text as NUL-terminated, which the std::string buffer provides.
    SQLLEN sinceLength = SQL_NTS;
    if (!succeeded(SQLPrepare(h->stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS)) ||
        !succeeded(SQLBindParameter(h->stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, m_sinceText.size(), 0,
                                    m_sinceText.data(), static_cast<SQLLEN>(m_sinceText.size() + 1), &sinceLength)) ||
        !succeeded(SQLExecute(h->stmt))) {
        m_error = "The log table could not be read: " +
                  withoutSecret(diagnostics(SQL_HANDLE_STMT, h->stmt), run.ODBCLogPassword);
        return false;
    }

    SQLSMALLINT columns = 0;
    SQLNumResultCols(h->stmt, &columns);
    // Names are keyed in lower case so that text can be called with any case; a column that cannot
    // be described is left out and reads as absent, and with duplicate names the later column
    // number wins.
    for (SQLSMALLINT i = 1; i <= columns; ++i) {
        SQLCHAR name[256] = {0};
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (succeeded(SQLDescribeCol(h->stmt, i, name, sizeof name, &nameLength, &type, &size, &digits, &nullable)))
            m_columns[sestral::asciiLowerText(reinterpret_cast<const char*>(name))] = i;
    }
    // The handles become the cursor's only on full success, so a half-opened connection is never
    // kept.
    m_h = std::move(h);
    return true;
}

std::int64_t OdbcLogCursor::countRows() {
    if (!m_h) return 0;
    // The count runs on its own statement on the same connection, so the main statement's result
    // set stays open; it repeats the main query's filter without the ordering, and any failure or
    // a Null count gives 0.
    SQLHSTMT count = SQL_NULL_HSTMT;
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, m_h->dbc, &count))) return 0;
    const std::string sql = "SELECT COUNT(*) FROM " + m_table + " WHERE LogTime >= ? AND service LIKE 'W3SVC%'";
    SQLLEN sinceLength = SQL_NTS;
    std::int64_t n = 0;
    SQLBIGINT value = 0;
    SQLLEN indicator = 0;
    if (succeeded(SQLPrepare(count, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS)) &&
        succeeded(SQLBindParameter(count, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, m_sinceText.size(), 0,
                                   m_sinceText.data(), static_cast<SQLLEN>(m_sinceText.size() + 1), &sinceLength)) &&
        succeeded(SQLExecute(count)) && succeeded(SQLFetch(count)) &&
        succeeded(SQLGetData(count, 1, SQL_C_SBIGINT, &value, sizeof value, &indicator)) && indicator != SQL_NULL_DATA)
        n = value;
    // The count statement is freed on every path.
    SQLFreeHandle(SQL_HANDLE_STMT, count);
    return n;
}

bool OdbcLogCursor::next() {
    // The previous row is dropped first, so after the last row or an error text returns nullopt
    // for every column.
    m_row.clear();
    if (!m_h) return false;
    if (!succeeded(SQLFetch(m_h->stmt))) return false;
    ++m_rowNumber;
    // Every column in order: some drivers read columns only forward.
    SQLSMALLINT columns = 0;
    SQLNumResultCols(m_h->stmt, &columns);
    std::vector<char> buffer(4096);
    for (SQLSMALLINT i = 1; i <= columns; ++i) {
        std::string value;
        bool isNull = false;
        while (true) {
            SQLLEN indicator = 0;
            // Data is read as text in chunks: a 5000-byte value first gives indicator 5000 with
            // SQL_SUCCESS_WITH_INFO, so 4095 bytes are kept and the last byte holds the
            // terminator; the next call returns the remaining 905 bytes with SQL_SUCCESS, which
            // ends the loop.
            const SQLRETURN rc = SQLGetData(m_h->stmt, i, SQL_C_CHAR, buffer.data(), static_cast<SQLLEN>(buffer.size()), &indicator);
            // SQL_NO_DATA means the column has been read in full; text already collected is kept.
            if (rc == SQL_NO_DATA) break;
            // A read error is stored as Null rather than failing the whole row.
            if (!succeeded(rc)) {
                isNull = true;
                break;
            }
            if (indicator == SQL_NULL_DATA) {
                isNull = true;
                break;
            }
            const std::size_t got =
                indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(buffer.size()) ? buffer.size() - 1
                                                                                             : static_cast<std::size_t>(indicator);
            value.append(buffer.data(), got);
            if (rc == SQL_SUCCESS) break;
        }
        if (isNull)
            m_row[i] = std::nullopt;
        else
            m_row[i] = sestral::toValidUtf8(value);
    }
    return true;
}

std::optional<std::string> OdbcLogCursor::text(std::string_view column) const {
    const auto c = m_columns.find(sestral::asciiLowerText(column));
    if (c == m_columns.end()) return std::nullopt;
    const auto v = m_row.find(c->second);
    if (v == m_row.end()) return std::nullopt;
    return v->second;
}

bool OdbcLogCursor::alreadyStored(const OptText& server, DateTime when) {
    // Only rows exactly at the start second can have been stored by the update that chose it; any
    // later row, or a cursor opened without a count function, is never skipped.
    if (when != m_since || !m_storedCount) return false;
    auto it = m_toSkip.find(server);
    if (it == m_toSkip.end()) it = m_toSkip.emplace(server, m_storedCount(server, when)).first;
    if (it->second <= 0) return false;
    --it->second;
    return true;
}

namespace {

// Empty text counts as no value; with dashIsNone, the log's "-" placeholder does too.
OptText columnText(const OdbcLogCursor& cursor, std::string_view column, bool dashIsNone = false) {
    auto v = cursor.text(column);
    if (!v || v->empty() || (dashIsNone && *v == "-")) return std::nullopt;
    return v;
}

std::optional<DateTime> readLogTime(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string_view t = trimBlanks(*text);
    // Fractional seconds are cut only after a full "YYYY-MM-DD HH:MM:SS" of 19 characters, so
    // "1997-10-10 12:00:05.123" reads as 12:00:05, while an earlier dot, as in a dotted date, is
    // kept.
    if (const std::size_t dot = t.find('.'); dot != std::string_view::npos && dot >= 19) t = t.substr(0, dot);
    if (auto d = sestral::db::parseDateText(t)) return d;
    return sestral::parseDate(std::string(t));
}

// The whole number of a numeric column; nothing when it lies outside what a count can hold.
std::optional<std::int64_t> wholeNumber(const std::optional<std::string>& text) {
    const double d = logNumber(text.value_or(""));
    // The negated test also refuses NaN; the bounds lie just inside the int64 range, so a text
    // such as 1e30 gives nullopt instead of an overflowing cast.
    if (!(d > -9.2e18 && d < 9.2e18)) return std::nullopt;
    return static_cast<std::int64_t>(d);
}

bool noValue(const OptText& t) {
    return !t || t->empty() || *t == "-";
}

}  // namespace

bool ReadODBCLogRecord(ImportRun& run, LogRequest& r, OdbcLogCursor& cursor) {
    r.clear();
    // The query selects the services that begin like the web's; the site number is checked here.
    if (const auto service = cursor.text("service"); service && !isWebService(trimBlanks(*service))) {
        r.Status = LineStatus::NotWebRequest;
        return false;
    }
    const auto when = readLogTime(cursor.text("LogTime"));
    if (!when) {
        r.Status = LineStatus::Rejected;
        r.Reason = "unreadable date";
        return false;
    }
    r.Date = *when;
    r.IP = columnText(cursor, "ClientHost");
    r.User_Name = columnText(cursor, "username", true);
    r.Domain = columnText(cursor, "serverip");
    // processingtime is in milliseconds, so 20 becomes a Delay of 0.02 seconds; a Null column
    // leaves Delay unset.
    if (const auto t = cursor.text("processingtime")) r.Delay = logNumber(*t) / 1000.0;
    const auto bytes = wholeNumber(cursor.text("bytessent"));
    const auto status = wholeNumber(cursor.text("servicestatus"));
    // A byte count or status that cannot be a whole number rejects the whole row before the
    // remaining fields are read.
    if (!bytes || !status) {
        r.Status = LineStatus::Rejected;
        r.Reason = "number out of range";
        return false;
    }
    r.Bytes = *bytes;
    r.HTTPStatus = *status;
    r.Request_Type = columnText(cursor, "operation");
    r.Application_Argument = columnText(cursor, "parameters", true);
    r.URL = columnText(cursor, "target", true);

    // A logging extension may append agent, referrer and cookie to the target.
    if (r.URL && r.URL->find(',') != std::string::npos) {
        const std::vector<std::string> parts = [&] {
            std::vector<std::string> out;
            std::size_t from = 0;
            while (true) {
                const std::size_t comma = r.URL->find(',', from);
                // Empty parts are kept, so "/a,,x" gives three parts with an empty agent.
                out.push_back(r.URL->substr(from, comma == std::string::npos ? std::string::npos : comma - from));
                if (comma == std::string::npos) break;
                from = comma + 1;
            }
            return out;
        }();
        const std::size_t n = parts.size();
        // The find above guarantees at least two parts, so parts[1] always exists.
        r.URL = parts[0].empty() ? OptText() : OptText(parts[0]);
        r.Client = parts[1];
        // A missing or "-" agent ends the split, so referrer and cookie stay unset even when more
        // parts follow.
        if (noValue(r.Client)) {
            r.Client.reset();
        } else if (n == 3) {
            r.Source_URL = parts[2];
        } else if (n > 3) {
            if (parts[1].find("MSIE 3") != std::string::npos && parts[1].find("Windows 95;") != std::string::npos) {
                r.Client = parts[1] + "," + parts[2];
                r.Source_URL = parts[3];
                if (n > 4) r.Cookie = parts[4];
            } else {
                r.Source_URL = parts[2];
                r.Cookie = parts[3];
            }
        }
        if (noValue(r.Cookie)) r.Cookie.reset();
        if (noValue(r.Source_URL)) r.Source_URL.reset();
    }

    // alreadyStored is consulted only for rows FinishLogRequest accepts, so excluded rows never
    // use up a server's stored count.
    if (!FinishLogRequest(run, r)) return false;
    if (cursor.alreadyStored(r.Domain, r.Date)) {
        r.Status = LineStatus::AlreadyStored;
        return false;
    }
    return true;
}

}  // namespace orvasta
