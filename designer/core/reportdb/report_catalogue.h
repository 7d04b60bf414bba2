// The set of reports and toolbox elements of a report database: which reports exist, the
// lists the windows show, creating (new, copy, based on another), dropping and renaming a
// report, the outline's element names, the toolbox helpers, and importing reports and
// toolbox elements from another report database.
//
// Each change runs in one ReportTransaction (report_database.h): it is made whole or not at
// all, and inside the design window's transaction it is undone with it. Names from an
// imported file are checked against the report-name rules before they are used; every name
// enters SQL as a quoted identifier or a bound value. Lists are in name order without case.
// Failures of the database throw db::DbError; a refused name or secret throws ReportError.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "reportdb/imported_report.h"
#include "orvasta/value.h"

namespace sestral::designer {

class ReportDatabase;

// A report as the report lists show it.
struct ReportListItem {
    std::string name;
    std::string description;
    std::optional<orvasta::DateTime> lastModified;
    std::optional<orvasta::DateTime> created;
};

// A table of that name (without case) whose rows can be read, or a _sysReports row of that
// name. False also when the query fails.
bool ReportExists(ReportDatabase& database, const std::string& name);

std::vector<ReportListItem> LoadReportList(ReportDatabase& database);
std::vector<std::string> FillReportNameList(ReportDatabase& database);
// The report's Description, "" when it has none or no row. Serves an import source as well.
std::string GetReportDescription(ReportDatabase& database, const std::string& name);

struct CreatedReport {
    enum class Status { Created, Cancelled, Refused };
    Status status = Status::Cancelled;
    std::string name;     // the new report's name when created
    std::string message;  // why it was refused
};

inline constexpr const char* kReportExistsMessage = "There is already a report with that name.";

// A new report. With copyOf, the name is "Copy of " + that report's name and the new report
// holds all of its settings and rows; otherwise the name is `name` (empty: nothing is done)
// and the rows come from the template, or with basedOn from that report, whose settings it
// then takes. The first row in outline order is renamed after the new report (not in a
// copy); a report from the template also loses that row's caption and description. A name
// that is taken, too long or against the rules is refused with the message to show.
CreatedReport CreateReport(ReportDatabase& database, const std::string& name, const std::string& copyOf = "",
                           const std::string& basedOn = "");

// Drops the report's table, its row, its side-table entry and its secrets. False when the
// table could not be dropped (nothing is changed then).
bool DropReport(ReportDatabase& database, const std::string& name);

// Gives the table, its indexes, its row, its side-table entry and its secrets the new name.
// Checking the new name is the caller's task.
void RenameReport(ReportDatabase& database, const std::string& oldName, const std::string& newName);

// The names of the rows of the table whose Name is not Null, in Sequence order.
std::vector<std::string> GetElementNames(ReportDatabase& database, const std::string& table);
bool ElementExists(ReportDatabase& database, const std::string& table, const std::string& name);
void DeleteElementRow(ReportDatabase& database, const std::string& table, const std::string& name);
// BuiltIn of the toolbox row; true when there is no such row.
bool IsBuiltInElement(ReportDatabase& database, const std::string& name);

// Copies a report of the import source into the working database under a name made unique
// (Daily, Daily (1), ...), its settings kept to the data folder (imported_report.h); returns
// that name and what was changed. Its rows follow the template's. Throws ReportError when
// the source's name breaks the report-name rules.
ImportedReport ImportReport(ReportDatabase& working, ReportDatabase& source, const std::string& sourceName);
// Copies a toolbox element of the import source into the working toolbox under a unique
// name (caption: the old name when it had none), not built in. Nothing when it is missing.
void ImportToolboxElement(ReportDatabase& working, ReportDatabase& source, const std::string& elementName);

// The reports of the import source; with onlyNew, those whose name the working database
// lacks.
std::vector<ReportListItem> LoadImportReportList(ReportDatabase& working, ReportDatabase& source, bool onlyNew);

// The five categories of the toolbox tree: key, text and picture.
struct ToolboxCategory {
    const char* key;
    const char* text;
    int image;
};
inline constexpr ToolboxCategory kToolboxCategories[] = {{"section", "Sections", 1},
                                                         {"text", "Text", 2},
                                                         {"calculations", "Tables", 3},
                                                         {"graphs", "Graphs", 4},
                                                         {"mixed", "Combined Tables & Graphs", 5}};

// One toolbox element under its category.
struct ToolboxEntry {
    std::string category;  // a key of kToolboxCategories
    std::string name;
    int image = 1;         // the element's type, 1 for a section
};

// The toolbox of a database, ordered by type, then name. With `excludeFrom`, the elements
// whose name that database's toolbox already has are left out. A row of a type without a
// category goes under the category of the row before it.
std::vector<ToolboxEntry> LoadElementTree(ReportDatabase& database, ReportDatabase* excludeFrom = nullptr);
std::vector<ToolboxEntry> LoadImportElementTree(ReportDatabase& working, ReportDatabase& source, bool onlyNew);

}  // namespace sestral::designer
