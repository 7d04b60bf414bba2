// The report record and the element record: one row of _sysReports and one row of an
// element table (or of the toolbox, _sysBaseElements) in memory, and the four operations
// that move them between memory and a report database.
//
// A record holds the row's values and nothing else: it has no defaults of its own (a new
// report's defaults are written into its row when the catalogue creates it). Rows are found
// by Name without regard to case; when an element table holds the name twice, the first row
// written is the one found.
//
// Load rules (which columns may be Null and how they read) follow the layout in
// report_layout.h. A Null where a rule forbids one, a value outside the 16-bit range of a
// 16-bit field and a missing column throw ReportError (or db::DbError from the database);
// nothing is caught here, so the caller's operation ends.
//
// Stored secrets. The ODBC passwords of a report and the password that an ftp:// entry of
// LogFile or OutputHTMLFile carries after its user name live in the secret store under names
// derived from the report (report_secrets.h), never in the file: saving writes the columns
// without them. Loading from the working database puts them back from the secret store, or
// takes a value still found in the row (written by an older version) when the store has
// none. Loading from an import source never reads the local secret store: what the source
// file holds is what is loaded.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "orvasta/value.h"

namespace sestral::designer {

class ReportDatabase;

// The eight kinds of styled report text, in the order the records and the engine keep them.
enum class FormatItem { Title, Description, LabelTop, ValueTop, Label, Value, NormalText, Section };
inline constexpr int kFormatItemCount = 8;
// "Title", "Description", ... as they stand in the column and property names.
const char* formatItemName(FormatItem item);
const char* formatItemName(int index);

struct FormatSettings {
    std::int16_t Alignment = 0;  // 0 automatic, 1 left, 2 right, 3 centre
    std::int32_t BackColor = 0;  // 0x00RRGGBB, or a system colour with the high bit set
    std::int32_t TextColor = 0;
    bool Bold = false;
    bool Italic = false;
    std::string Font;            // "(Default)" or a font name
    std::int32_t Size = 0;       // 0..4 for 6, 8, 9, 11 and 14 points

    friend bool operator==(const FormatSettings&, const FormatSettings&) = default;
};

struct ReportSettings {
    std::string Name;  // never loaded; set by the catalogue before it saves a copy
    std::string Description;
    std::string TimePeriod;
    orvasta::Value TimePeriodFrom;  // Null or "yyyy-mm-dd"
    orvasta::Value TimePeriodTo;
    std::string Domain;
    bool PrintDescriptions = false;
    bool OutputHTML = false;
    bool OutputText = false;
    bool OutputPlain = false;
    bool OutputEmail = false;
    std::int16_t URLOrTitle = 0;
    std::string DefaultDomain;
    std::int16_t TextType = 0;
    bool AutoDomain = false;
    std::int16_t IncludeExclude = 0;
    bool IncludePages = false;
    bool IncludeGraphics = false;
    bool IncludeAudio = false;
    bool IncludeVideo = false;
    bool IncludeApplications = false;
    bool IncludeJava = false;
    bool IncludeDownloads = false;
    bool IncludeOther = false;
    bool IncludeErrors = false;
    std::string IncludeHours;
    std::string IncludeDays;
    std::string IncludeGroups;
    std::string IncludeVisitorIPs;
    std::string IncludeVisitorSiteNames;
    std::string IncludeProperties;
    std::string IncludeEntryPages;
    std::string IncludeEntrySources;
    std::string IncludeAdNames;
    std::string IncludeAdGroups;
    std::string OutputHTMLFile;  // may hold an ftp:// target with its password
    std::string OutputTextFile;
    std::string OutputPlainFile;
    std::string Template;
    std::string PlainTextTemplate;
    bool Update = false;
    std::string UpdateOnlyDomain;
    std::string UpdateOnlyURL;
    std::string DirName;
    std::string URL;
    std::string Realm;
    std::string UserName;
    bool ReverseDNSLookup = false;
    std::string EmailList;
    std::string EmailSubject;
    std::string GIFDir;
    bool GIFDeleteOld = false;
    bool OverrideLog = false;
    std::int16_t LogSource = 0;
    std::string LogFile;  // may hold ftp:// entries with their passwords
    std::string ODBCLogUserName;
    std::string ODBCLogPassword;
    std::string ODBCLogDataSource;  // column ODBCLogDatasource
    std::string ODBCLogTable;
    std::string LogLineFormat;  // the server's own format line of the log file's lines; empty: recognised
    bool OverrideDB = false;
    std::int16_t DBSource = 0;
    std::string DatabaseFile;
    std::string ODBCDBUserName;
    std::string ODBCDBPassword;
    std::string ODBCDBDatasource;
    std::int32_t GraphBackColor = 0;
    bool AssumeOneGroup = false;
    bool UseSiteNameGroups = false;
    std::int16_t FormatTableBorderBorder = 0;
    std::array<FormatSettings, kFormatItemCount> Format{};

    FormatSettings& format(FormatItem item) { return Format[static_cast<int>(item)]; }
    const FormatSettings& format(FormatItem item) const { return Format[static_cast<int>(item)]; }

    friend bool operator==(const ReportSettings&, const ReportSettings&) = default;
};

struct ElementSettings {
    std::string Name;
    std::string DisplayAs;
    std::int16_t Sequence = 0;
    std::string Description;
    std::int16_t ElementType = 0;  // 0 or 1 section, 2 text, 3 table, 4 graph, 5 both; 100 hidden
    std::int16_t CalcType = 0;     // 0 standard, 1 crosstab
    std::string Report;            // one of the report kinds (run/engine_config.h)
    std::int16_t GraphStyle = 0;   // 1..10
    std::string CrosstabDown;
    std::string CrosstabAcross;
    bool DisplayTable = false;
    bool DisplayGraph = false;
    bool ShowHits = false;
    bool ShowAverageHits = false;
    bool ShowPercentOfHits = false;
    bool ShowBytes = false;
    bool ShowDelay = false;
    bool ShowAvgTimeViewed = false;
    bool ShowVisits = false;
    bool ShowAvgVisits = false;
    std::string Grouping;
    std::string Sort;
    std::int16_t TimeConsolidation = 0;
    std::int32_t MaxResults = 0;  // stored within the 16-bit range
    std::int16_t ItemsOrPercent = 0;
    std::int16_t TopBottom = 0;
    std::int32_t MinHits = 0;     // stored within the 16-bit range
    std::string IgnoreThisDomain;
    bool UseDomainNotURL = false;
    bool SubstituteGroupForURL = false;
    bool AlwaysShowAsTable = false;
    bool OverrideFilter = false;
    std::int16_t IncludeExclude = 0;
    bool IncludePages = false;
    bool IncludeGraphics = false;
    bool IncludeAudio = false;
    bool IncludeVideo = false;
    bool IncludeApplications = false;
    bool IncludeJava = false;
    bool IncludeDownloads = false;
    bool IncludeOther = false;
    std::string IncludeEntryPages;
    std::string IncludeEntrySources;
    std::string IncludeAdNames;
    std::string IncludeAdGroups;
    std::int32_t AdCategorize = 0;
    std::string URL;
    std::string DirName;
    std::string Realm;
    std::string Domain;
    std::string UserName;
    bool IncludeErrors = false;
    std::string IncludeHours;
    std::string IncludeDays;
    std::string IncludeGroups;
    std::string IncludeVisitorIPs;
    std::string IncludeVisitorSiteNames;
    std::string IncludeProperties;

    friend bool operator==(const ElementSettings&, const ElementSettings&) = default;
};

// Fills `settings` from the _sysReports row of that name. False when there is no such row:
// `settings` is then a blank record, so nothing of a report loaded before can be taken for
// this one's. Name is not touched.
bool LoadReportSettings(ReportDatabase& database, const std::string& reportName, ReportSettings& settings);

// Writes `settings` into the row of that name (a new row when there is none). The format
// columns (FormatTableBorderBorder and the 56 Format<Item><Attribute>) only with withFormat;
// otherwise they keep what they hold. The secrets go to the secret store, staged until the
// caller's transaction commits (report_database.h). Only on the working database.
void SaveReportSettings(ReportDatabase& database, const std::string& reportName, const ReportSettings& settings,
                        bool withFormat = false);

// Fills `element` from the row of that name in the table. False when there is none, and
// `element` is left as it was (the toolbox prepares a record and edits it that way).
bool LoadElement(ReportDatabase& database, const std::string& table, const std::string& elementName,
                 ElementSettings& element);

// Writes every field, Name included, into the row found by elementName (a new row when there
// is none): saving with an existing row's name and another element.Name renames that row.
// An empty text is stored as Null. BuiltIn of the toolbox is never written.
void SaveElement(ReportDatabase& database, const std::string& table, const std::string& elementName,
                 const ElementSettings& element);

}  // namespace sestral::designer
