// The designer's stored settings as the engine's properties: a report's settings with the
// preferences before a run (or the preferences alone before a database update), and one
// element's settings before each RunElement. The designer's words (period names with
// blanks, report kinds as listed, grouping and sort words) become the engine's. Some
// properties are fixed for this system whatever is stored.
//
// Both only set properties, in a fixed order, through the engine's public interface. One
// engine object serves every element of a run, so a property that an element does not set
// keeps what the element before it set.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "orvasta/kestrom32.h"
#include "reportdb/report_records.h"

namespace sestral::designer {

class ReportDatabase;
struct PreferenceSettings;

// The 32 report kinds an element can report on, in the order the designer lists them.
inline constexpr std::string_view kReportKinds[] = {
    "Totals",
    "URLs",
    "Pages",
    "Domains (virtual servers)",
    "Directories",
    "Object types",
    "Browsers",
    "Operating systems",
    "Organizations",
    "Countries",
    "Regions",
    "Number of visitors",
    "Number of visitors based on cookies",
    "Number of new visitors",
    "Number of users",
    "Jumps within this site",
    "Jumps to other sites",
    "List of visiting site names",
    "List of visiting IPs",
    "List of new visitors (Site name)",
    "List of new visitors (IP)",
    "List of sources (Referrers)",
    "List of users",
    "Number of unique cookies",
    "List of cookies",
    "Entry pages",
    "Exit pages",
    "Path to pages",
    "Previous pages",
    "Number of single page visits",
    "List of single page visits",
    "Application arguments (queries)",
};

// Copies the report's settings and the preferences into the engine (updateOnly false), or
// only the preferences (updateOnly true; no report is read). False, with nothing set, when
// the report has no row or no time period. The report's settings as read go to `loaded`
// when one is given.
bool ConfigureEngineReport(ReportDatabase& database, const std::string& reportName, orvasta::Kestrom32& engine,
                           bool updateOnly, const PreferenceSettings& preferences, ReportSettings* loaded = nullptr);

// Loads the element into `element` and copies it into the engine. When the element has no
// row, `element` keeps (and the engine gets again) the previous element's values. A stored
// type 0 is a section.
void ConfigureEngineElement(ReportDatabase& database, const std::string& reportName, const std::string& elementName,
                            orvasta::Kestrom32& engine, ElementSettings& element);

// Whether a text has "/" inside an at-sign field: "@" signs pair up from the left, and an
// "@" without a partner ends the scan.
bool HasSlashInSubstitution(std::string_view text);

inline constexpr const char* kSlashInSubstitutionMessage =
    "You have a file name that has a / within a substitution field.  For example, MyOutput@mm/dd/yy@.  This is "
    "not valid because you cannot use the / character as part of a file name.  Consider changing / to -.";

// False when one of the report's three output file names has "/" inside an at-sign field
// (the caller shows kSlashInSubstitutionMessage). Reads the named report itself; a report
// without a row has no names to refuse.
bool CheckOutputFileNames(ReportDatabase& database, const std::string& reportName);

}  // namespace sestral::designer
