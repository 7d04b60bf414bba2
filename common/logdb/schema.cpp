/*
 * Defines the log database's layout once as a list of TableDef values and renders it as SQLite
 * DDL. buildTables fills the list in creation order, and logTables builds it on first use and
 * keeps it. columnDefinition renders one column, createTableStatements renders a table plus its
 * indexes, and createSchemaStatements joins every table's statements. Three constant lists record
 * the indexes the layout no longer creates and the columns added to it later. From them come
 * retiredIndexNames, which the open uses to drop old indexes, and originalColumns, the columns any
 * older file is sure to have. Name lookups fold ASCII case, in line with the layout's
 * case-insensitive names.
 */
#include "schema.h"

#include <algorithm>
#include <array>

namespace sestral::logdb {

namespace {

using T = ColumnType;
// P and U keep the long index lists in buildTables readable.
constexpr IndexKind P = IndexKind::Plain;
constexpr IndexKind U = IndexKind::Unique;

// A Text column with a length limit whose values may not be empty, so it gets both CHECKs.
ColumnDef text(std::string_view name, int size) { return {name, T::Text, size}; }
// Like text, but an empty string is allowed, so no nonempty CHECK is emitted.
ColumnDef textZ(std::string_view name, int size) { return {name, T::Text, size, true}; }
// A non-text column: size stays 0 and neither text flag applies.
ColumnDef col(std::string_view name, ColumnType type) { return {name, type}; }

// The order of push_back is the order of creation. Within a table, column order becomes the CREATE
// TABLE column order, which is why the later-added LogFiles columns come last.
std::vector<TableDef> buildTables() {
    std::vector<TableDef> t;
    // The index column "IPID" differs in case from the column "IPid". TableDef::column still finds
    // it because names compare without case, and the index is named Stats_IPID. The unique index
    // on ID is a Counter, so createTableStatements emits no statement for it.
    t.push_back({"Stats",
                 {col("Date", T::Date), col("IPid", T::Long), col("DomainID", T::Long), col("RealmID", T::Long),
                  col("UserNameID", T::Long), col("RequestTypeID", T::Long), col("URLID", T::Long),
                  col("ObjectTypeID", T::Long), col("DirectoryID", T::Long), col("SourceID", T::Long),
                  col("EmailNameID", T::Long), col("CookieID", T::Long), col("ClientID", T::Long),
                  col("HTTPStatus", T::Integer), col("Bytes", T::Long), col("Delay", T::Double),
                  col("ApplicationID", T::Long), col("ApplicationArgumentID", T::Long), col("RedirectID", T::Long),
                  col("DateInfoID", T::Long), col("HourID", T::Long), col("Session", T::Long),
                  col("EntryPage", T::Boolean), col("TimeViewed", T::Long), col("ID", T::Counter)},
                 // The indexes a query seeks or groups by (see kRetiredIndexes for those no
                 // query needs).
                 {{"Date", P},
                  {"IPID", P},
                  {"DomainID", P},
                  {"URLID", P},
                  {"CookieID", P},
                  {"UserNameID", P},
                  {"DirectoryID", P},
                  {"ObjectTypeID", P},
                  {"SourceID", P},
                  {"ClientID", P},
                  {"DateInfoID", P},
                  {"HourID", P},
                  {"RedirectID", P},
                  {"Session", P},
                  {"ID", U}}});
    t.push_back({"iIP",
                 {text("IP", 255), text("Site_Name", 255), text("Visitor_Site_Group", 255), text("Extension", 255),
                  col("LookupAttempts", T::Integer), col("IPID", T::Counter), col("DateAdded", T::Date),
                  col("LastSeen", T::Date)},
                 {{"IP", U},
                  {"Site_Name", P},
                  {"Visitor_Site_Group", P},
                  {"Extension", P},
                  {"DateAdded", P},
                  {"IPID", U}}});
    // Domain uses textZ, so an empty domain is stored rather than rejected.
    t.push_back({"iDomain", {textZ("Domain", 64), col("DomainID", T::Counter)}, {{"Domain", U}, {"DomainID", U}}});
    t.push_back({"iParameters",
                 {col("ID", T::Long), col("ParamID", T::Long), text("ParamValue", 255)},
                 {{"ID", P}, {"ParamID", P}, {"ParamValue", P}}});
    t.push_back({"iParameterNames",
                 {text("Parameter", 255), col("ParamID", T::Counter)},
                 {{"Parameter", U}, {"ParamID", U}}});
    t.push_back({"iSourceParameters",
                 {col("ID", T::Long), col("SourceParamID", T::Long), text("SourceParamValue", 255)},
                 {{"ID", P}, {"SourceParamID", P}, {"SourceParamValue", P}}});
    t.push_back({"iSourceParameterNames",
                 {text("SourceParameter", 255), col("SourceParamID", T::Counter)},
                 {{"SourceParameter", U}, {"SourceParamID", U}}});
    t.push_back({"iRealm", {text("Realm", 64), col("RealmID", T::Counter)}, {{"Realm", U}, {"RealmID", U}}});
    t.push_back({"iUserName",
                 {text("User_Name", 64), col("UserNameID", T::Counter)},
                 {{"User_Name", U}, {"UserNameID", U}}});
    t.push_back({"iRequestType",
                 {text("Request_Type", 64), col("RequestTypeID", T::Counter)},
                 {{"Request_Type", U}, {"RequestTypeID", U}}});
    t.push_back({"iURL",
                 {text("URL", 255), text("GroupName", 255), text("URLExtension", 255), col("pDirectory", T::Long),
                  col("pObjectType", T::Long), col("pApplication", T::Long), col("IsRedirect", T::Boolean),
                  col("URLID", T::Counter)},
                 {{"URL", U}, {"GroupName", P}, {"URLExtension", P}, {"URLID", U}}});
    t.push_back({"iObjectType",
                 {text("Object_Type", 20), col("ObjectTypeID", T::Counter)},
                 {{"Object_Type", U}, {"ObjectTypeID", U}}});
    t.push_back({"iDirectory",
                 {text("Directory", 255), col("DirectoryID", T::Counter)},
                 {{"Directory", U}, {"DirectoryID", U}}});
    t.push_back({"iSource",
                 {text("Source_URL", 255), text("Source_Site", 255), text("Source_Site_Group", 255),
                  text("Source_Path", 255), col("SourceID", T::Counter)},
                 {{"Source_URL", U}, {"Source_Site", P}, {"Source_Site_Group", P}, {"Source_Path", P}, {"SourceID", U}}});
    t.push_back({"iEmailName",
                 {text("Email_Name", 64), col("EmailNameID", T::Counter)},
                 {{"Email_Name", U}, {"EmailNameID", U}}});
    t.push_back({"iClient",
                 {text("Client", 255), text("Browser", 255), text("Operating_System", 255), col("ClientID", T::Counter)},
                 {{"Client", U}, {"Browser", P}, {"Operating_System", P}, {"ClientID", U}}});
    t.push_back({"iApplication",
                 {textZ("Application", 255), col("ApplicationID", T::Counter)},
                 {{"Application", U}, {"ApplicationID", U}}});
    t.push_back({"iApplicationArgument",
                 {text("Application_Argument", 255), text("Application_Arg_Group", 255),
                  col("ApplicationArgumentID", T::Counter)},
                 {{"Application_Argument", U}, {"Application_Arg_Group", P}, {"ApplicationArgumentID", U}}});
    t.push_back({"iRedirect",
                 {text("Redirect", 255), col("RedirectID", T::Counter)},
                 {{"Redirect", U}, {"RedirectID", U}}});
    t.push_back({"iCookie", {text("Cookie", 255), col("CookieID", T::Counter)}, {{"Cookie", U}, {"CookieID", U}}});
    t.push_back({"iDateInfo",
                 {col("DateInfoID", T::Counter), text("Year", 4), text("Month", 2), text("Week", 2), text("Day", 10),
                  text("Day_of_Month", 2), text("Day_of_Week", 15), text("Year_and_Month", 7),
                  text("Year_and_Week", 7)},
                 {{"DateInfoID", U},
                  {"Day", U},
                  {"Year", P},
                  {"Month", P},
                  {"Week", P},
                  {"Day_of_Month", P},
                  {"Day_of_Week", P},
                  {"Year_and_Month", P},
                  {"Year_and_Week", P}}});
    t.push_back({"iHour",
                 {col("HourID", T::Counter), text("Hour", 2), text("Year_and_Hour", 11)},
                 {{"HourID", U}, {"Hour", P}, {"Year_and_Hour", U}}});
    // Variables has no indexes, so only its CREATE TABLE is emitted.
    t.push_back({"Variables",
                 {col("Version", T::Single), col("LogUpdateTime", T::Date), col("UniqueID", T::Long),
                  col("GroupsChanged", T::Boolean), col("ObjectTypesChanged", T::Boolean),
                  col("BrowsersChanged", T::Boolean), col("OperatingSystemsChanged", T::Boolean),
                  col("SiteNameGroupsChanged", T::Boolean), col("AppArgGroupsChanged", T::Boolean),
                  col("FirstDayOfWeekChanged", T::Boolean), text("Flags", 255), col("LastUpdateTime", T::Date)},
                 {}});
    t.push_back({"Servers", {textZ("ServerName", 255), col("LastTimeDate", T::Date)}, {{"ServerName", P}}});
    // The five columns from Fingerprint on are listed in kAddedColumns. They stay last, so adding
    // them to an older file with ALTER TABLE leaves the same column order as a new file.
    t.push_back({"LogFiles",
                 {text("FileName", 255), col("LastTimeDate", T::Date), col("LastFileSize", T::Long),
                  textZ("FirstLine", 255), col("LastPosition", T::Long), text("Fingerprint", 255),
                  col("UnchangedSince", T::Date), col("UnchangedSinceUtc", T::Long), text("StoredHash", 255),
                  col("DataEnd", T::Long)},
                 {{"FileName", P}}});
    // Org.Extension is the only column marked required, so it is the only one that gets NOT NULL.
    ColumnDef extension = text("Extension", 3);
    extension.required = true;
    t.push_back({"Org",
                 {extension, text("Country", 75), text("Region", 75), text("Organization", 255)},
                 {{"Extension", P}}});
    t.push_back({"Groups",
                 {text("GroupName", 255), text("URL", 255), text("Argument", 255)},
                 {{"GroupName", P}, {"URL", P}, {"Argument", P}}});
    t.push_back({"SiteNameGroups", {text("GroupName", 255), text("Arg", 255)}, {{"GroupName", P}, {"Arg", P}}});
    t.push_back({"AppArgGroups", {text("GroupName", 255), text("Arg", 255)}, {{"GroupName", P}, {"Arg", P}}});
    t.push_back({"ObjectTypes",
                 {text("Object_Type", 255), text("ObjectTypeExtension", 255), col("ObjectTypeID", T::Counter)},
                 {{"Object_Type", P}, {"ObjectTypeExtension", P}, {"ObjectTypeID", U}}});
    t.push_back({"Browsers",
                 {text("Browser", 255), text("BrowserIdentifier", 255), col("BrowserSequence", T::Long),
                  col("BrowserID", T::Counter)},
                 {{"Browser", P}, {"BrowserIdentifier", P}, {"BrowserSequence", P}, {"BrowserID", U}}});
    t.push_back({"OperatingSystems",
                 {text("OperatingSystem", 255), text("OSIdentifier", 255), col("OSSequence", T::Long),
                  col("OSID", T::Counter)},
                 {{"OperatingSystem", P}, {"OSIdentifier", P}, {"OSSequence", P}, {"OSID", U}}});
    t.push_back({"AdGroups",
                 {text("GroupName", 255), text("AdName", 255), text("ImpressionURL", 255), text("ImpressionQuery", 255),
                  text("ClickThruURL", 255), text("ClickThruQuery", 255)},
                 {{"GroupName", P},
                  {"AdName", P},
                  {"ImpressionURL", P},
                  {"ImpressionQuery", P},
                  {"ClickThruURL", P},
                  {"ClickThruQuery", P}}});
    // The visits a visit pass wrote in part and had not ended when it stopped: what the next
    // pass needs to go on with each (its visitor, cookie, browser, latest request, whether it
    // has its entry page, and its latest request of a timed type, whose time waits for the
    // visitor's next request). A file made before the table was added gets it from the first
    // pass that needs it.
    t.push_back({"VisitsInPart",
                 {col("Session", T::Long), col("DomainID", T::Long), col("IPid", T::Long), col("CookieID", T::Long),
                  col("ClientID", T::Long), col("LastDate", T::Date), col("EntryPage", T::Boolean),
                  col("PendingID", T::Long), col("PendingDate", T::Date)},
                 {{"Session", U}}});
    // Returned by value and kept in logTables' static. The string_view names refer to string
    // literals, so they stay valid for the whole program.
    return t;
}

// Indexes that files of this version made before may still carry, and no query needs. Of
// Stats: no plan reads RequestTypeID or ApplicationID by their index; one on
// ApplicationArgumentID served only as a narrower copy of the table to scan; HTTPStatus < 400
// and TimeViewed IS NULL hold for most rows or a third of them, which a scan reads faster than
// the index would fetch them; EntryPage's index only counted rows, which any other index
// does. Kept, they made each stored request write six more index entries, and the visit
// passes rewrite two of them for every request. Of iIP: nothing reads LastSeen, and the
// addresses still to look up are chosen by ifnull(LookupAttempts, 0), which no index serves;
// kept, every address seen again in an update moved its entry in both, at a page of its own
// in a large table.
constexpr std::array<RetiredIndex, 8> kRetiredIndexes = {{{"Stats", "RequestTypeID"},
                                                          {"Stats", "ApplicationID"},
                                                          {"Stats", "ApplicationArgumentID"},
                                                          {"Stats", "HTTPStatus"},
                                                          {"Stats", "TimeViewed"},
                                                          {"Stats", "EntryPage"},
                                                          {"iIP", "LookupAttempts"},
                                                          {"iIP", "LastSeen"}}};

// Columns that the layout gained within this version (after any column of its table): files
// made before lack them until an open adds them.
constexpr std::array<AddedColumn, 5> kAddedColumns = {{{"LogFiles", "Fingerprint"},
                                                       {"LogFiles", "UnchangedSince"},
                                                       {"LogFiles", "UnchangedSinceUtc"},
                                                       {"LogFiles", "StoredHash"},
                                                       {"LogFiles", "DataEnd"}}};

// Columns that the first format did not have and the schema upgrade adds to older files.
constexpr std::array<AddedColumn, 8> kUpgradedColumns = {{{"iIP", "Visitor_Site_Group"},
                                                          {"iSource", "Source_Site_Group"},
                                                          {"iApplicationArgument", "Application_Arg_Group"},
                                                          {"Variables", "SiteNameGroupsChanged"},
                                                          {"Variables", "AppArgGroupsChanged"},
                                                          {"Variables", "LastUpdateTime"},
                                                          {"Stats", "ID"},
                                                          {"LogFiles", "LastFileSize"}}};

// Compares byte by byte, folding only ASCII A-Z. For example, "ipid" matches "IPid", and strings
// of different lengths never match.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// Wraps a name in double quotes and doubles any quote inside it, so a"b becomes "a""b". This keeps
// any name usable as an SQL identifier.
std::string quoted(std::string_view name) {
    std::string q = "\"";
    for (char c : name) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

}  // namespace

// A linear scan that returns the first column whose name matches without case, or nullptr when
// none does.
const ColumnDef* TableDef::column(std::string_view n) const {
    for (const auto& c : columns)
        if (sameName(c.name, n)) return &c;
    return nullptr;
}

// Built once on the first call (a function-local static, which C++ initialises once even with
// concurrent callers), then shared by every caller.
const std::vector<TableDef>& logTables() {
    static const std::vector<TableDef> tables = buildTables();
    return tables;
}

// Searches logTables in creation order. The table names are distinct, so at most one can match.
const TableDef* findTable(std::string_view name) {
    for (const auto& t : logTables())
        if (sameName(t.name, name)) return &t;
    return nullptr;
}

// Joins the names as given, without quoting or changing case. For example, ("Stats", "IPID") gives
// "Stats_IPID", the name retiredIndexNames and the CREATE INDEX statements both use.
std::string indexName(std::string_view table, std::string_view column) {
    return std::string(table) + "_" + std::string(column);
}

// Builds one column clause. For iDomain.Domain (Text 64, zero length allowed) it gives "Domain"
// TEXT COLLATE NOCASE CONSTRAINT "size_iDomain_Domain" CHECK (length("Domain") <= 64), with no
// nonempty CHECK.
std::string columnDefinition(const TableDef& table, const ColumnDef& c) {
    std::string q = quoted(c.name);
    std::string d = q;
    switch (c.type) {
    case ColumnType::Counter:
        // Returns early, so NOT NULL is never appended to a counter, whatever `required` says.
        return d + " INTEGER PRIMARY KEY AUTOINCREMENT";
    // The declared types tell the database layer how to read a value back: BOOLEAN as a
    // Boolean, DATETIME as a date.
    case ColumnType::Boolean:
        d += " BOOLEAN";
        break;
    case ColumnType::Integer:
        // In SQLite, SMALLINT still gets integer affinity. The name only marks the column as
        // ColumnType::Integer.
        d += " SMALLINT";
        break;
    case ColumnType::Long:
        d += " INTEGER";
        break;
    case ColumnType::Single:
    // Single and Double both map to REAL, so the declaration no longer tells them apart.
    case ColumnType::Double:
        d += " REAL";
        break;
    case ColumnType::Date:
        d += " DATETIME";
        break;
    case ColumnType::Text: {
        d += " TEXT COLLATE NOCASE";
        std::string base = std::string(table.name) + "_" + std::string(c.name);
        // The constraint name is built from the raw table and column names and then quoted as a
        // whole. A NULL value passes this CHECK, because SQLite fails a CHECK only when it
        // evaluates to false.
        d += " CONSTRAINT " + quoted("size_" + base) + " CHECK (length(" + q + ") <= " + std::to_string(c.size) + ")";
        // The nonempty CHECK is named separately from the size CHECK, so each failure can be told
        // apart by name.
        if (!c.zeroLengthAllowed) d += " CONSTRAINT " + quoted("nonempty_" + base) + " CHECK (" + q + " <> '')";
        break;
    }
    }
    // Added after the type and any CHECKs, so it always ends the clause.
    if (c.required) d += " NOT NULL";
    return d;
}

std::vector<std::string> createTableStatements(const TableDef& table) {
    std::vector<std::string> out;
    // Columns are joined by ", " in definition order, with no trailing separator.
    std::string sql = "CREATE TABLE " + quoted(table.name) + " (";
    for (size_t i = 0; i < table.columns.size(); ++i) {
        if (i) sql += ", ";
        sql += columnDefinition(table, table.columns[i]);
    }
    sql += ")";
    out.push_back(sql);
    for (const auto& ix : table.indexes) {
        const ColumnDef* c = table.column(ix.column);
        // A Counter column is already INTEGER PRIMARY KEY, which is its unique index, so a second
        // index would only duplicate it. An index whose column is not found (c null) is still
        // emitted.
        if (c && c->type == ColumnType::Counter) continue;
        out.push_back(std::string(ix.kind == IndexKind::Unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") +
                      quoted(indexName(table.name, ix.column)) + " ON " + quoted(table.name) + " (" +
                      quoted(ix.column) + ")");
    }
    return out;
}

std::vector<std::string> createSchemaStatements() {
    std::vector<std::string> out;
    // Each table's CREATE TABLE comes before its own indexes, and tables follow logTables order.
    for (const auto& t : logTables()) {
        auto s = createTableStatements(t);
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

// Returns a copy, so callers cannot change the constant list.
std::vector<RetiredIndex> retiredIndexes() { return {kRetiredIndexes.begin(), kRetiredIndexes.end()}; }

std::vector<std::string> retiredIndexNames() {
    std::vector<std::string> names;
    // For example, {"iIP", "LastSeen"} gives "iIP_LastSeen", the same name createTableStatements
    // would have given that index.
    for (const RetiredIndex& index : kRetiredIndexes) names.push_back(indexName(index.table, index.column));
    return names;
}

std::vector<AddedColumn> addedColumns() { return {kAddedColumns.begin(), kAddedColumns.end()}; }

// Keeps, in table order, every column listed in neither kUpgradedColumns nor kAddedColumns,
// matching names without case. For LogFiles this leaves FileName, LastTimeDate, FirstLine and
// LastPosition: LastFileSize is an upgraded column, and the five from Fingerprint on are added
// ones.
std::vector<std::string_view> originalColumns(const TableDef& table) {
    const std::vector<AddedColumn> added = addedColumns();
    auto later = [&](std::string_view column) {
        auto is = [&](const AddedColumn& a) { return sameName(a.table, table.name) && sameName(a.column, column); };
        return std::any_of(kUpgradedColumns.begin(), kUpgradedColumns.end(), is) ||
               std::any_of(added.begin(), added.end(), is);
    };
    std::vector<std::string_view> names;
    for (const ColumnDef& c : table.columns)
        if (!later(c.name)) names.push_back(c.name);
    return names;
}

std::string insertInitialVariablesStatement() {
    // The Version written here is the same 2.71 as kCurrentVersion. SiteNameGroupsChanged is -1,
    // which is true under the -1/0/NULL Boolean convention. Every other column starts NULL.
    return "INSERT INTO \"Variables\" (\"Version\", \"UniqueID\", \"SiteNameGroupsChanged\") VALUES (2.71, 1, -1)";
}

}  // namespace sestral::logdb
