// What a report brought in from another report database may do here. Its files, folders and
// addresses were chosen by its maker, on another machine: at import the report is kept to
// this machine's data folder until the user chooses otherwise in the Design window.
//   - Output files keep their names without their folders: a name without a folder is
//     written into the data folder. An ftp:// upload is removed (the page is written to
//     output.htm in the data folder).
//   - A graphics folder that is absolute or climbs out with ".." goes back to the default.
//   - Templates, the report's own log settings (files, ftp:// entries, format line, ODBC
//     source) and its own log database settings are cleared: the preferences' apply.
//   - The e-mail list is cleared and the report sends no e-mail.
// Only the import does this; what the user types into the Design window stays as typed.
#pragma once

#include <string>
#include <vector>

namespace sestral::designer {

struct ReportSettings;

// A report as imported: the name it got and what was changed in it (one line each, as the
// user reads it; none when it was already confined).
struct ImportedReport {
    std::string name;
    std::vector<std::string> changes;
};

// Confines the settings as above; the changes made.
std::vector<std::string> keepInsideDataFolder(ReportSettings& settings);

// The one message that tells, at the end of an import, which reports were changed and how;
// "" when none was.
std::string importChangesMessage(const std::vector<ImportedReport>& reports);

}  // namespace sestral::designer
