#include "reportdb/imported_report.h"

#include "reportdb/report_records.h"
#include "text_helpers.h"

namespace sestral::designer {

namespace {

bool isFtpAddress(std::string_view name) {
    const std::string_view trimmed = trimBlanks(name);
    return trimmed.size() >= 6 && equalsNoCase(trimmed.substr(0, 6), "ftp://");
}

// The name after its last folder separator; a report from another system may use either.
std::string withoutFolder(const std::string& name) {
    const std::size_t separator = name.find_last_of("/\\");
    std::string file = separator == std::string::npos ? name : name.substr(separator + 1);
    if (file == "." || file == "..") file.clear();
    return file;
}

// A folder that, taken from the data folder, stays inside it.
bool staysInside(const std::string& folder) {
    if (folder.empty()) return true;
    if (folder[0] == '/' || folder[0] == '\\' || (folder.size() > 1 && folder[1] == ':')) return false;
    std::size_t start = 0;
    while (start <= folder.size()) {
        const std::size_t end = std::min(folder.find_first_of("/\\", start), folder.size());
        if (trimBlanks(std::string_view(folder).substr(start, end - start)) == "..") return false;
        start = end + 1;
    }
    return true;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// An output file name kept without its folder; a change is told as `what`.
void confineOutputFile(std::string& name, const char* what, std::vector<std::string>& changes) {
    if (name.empty()) return;
    if (isFtpAddress(name)) {
        // The address may hold a password: it is not repeated.
        name.clear();
        changes.push_back(std::string("the FTP upload of the ") + what + " was removed");
        return;
    }
    const std::string file = withoutFolder(name);
    if (file == name) return;
    changes.push_back(std::string("the ") + what + " " + quoted(name) +
                      (file.empty() ? " was cleared" : " is now " + quoted(file) + " in the data folder"));
    name = file;
}

template <class... Field>
bool anySet(const Field&... fields) {
    return ((fields != Field{}) || ...);
}

}  // namespace

std::vector<std::string> keepInsideDataFolder(ReportSettings& s) {
    std::vector<std::string> changes;
    confineOutputFile(s.OutputHTMLFile, "HTML page file", changes);
    confineOutputFile(s.OutputPlainFile, "text file", changes);
    confineOutputFile(s.OutputTextFile, "comma-separated file", changes);
    if (!staysInside(s.GIFDir)) {
        changes.push_back("the graphics folder " + quoted(s.GIFDir) + " was cleared");
        s.GIFDir.clear();
    }
    if (anySet(s.Template, s.PlainTextTemplate)) {
        changes.push_back("its templates were cleared");
        s.Template.clear();
        s.PlainTextTemplate.clear();
    }
    if (anySet(s.OverrideLog, s.LogSource, s.LogFile, s.ODBCLogUserName, s.ODBCLogPassword, s.ODBCLogDataSource,
               s.ODBCLogTable, s.LogLineFormat)) {
        changes.push_back("its own log settings were cleared: the global log settings apply");
        s.OverrideLog = false;
        s.LogSource = 0;
        s.LogFile.clear();
        s.ODBCLogUserName.clear();
        s.ODBCLogPassword.clear();
        s.ODBCLogDataSource.clear();
        s.ODBCLogTable.clear();
        s.LogLineFormat.clear();
    }
    if (anySet(s.OverrideDB, s.DBSource, s.DatabaseFile, s.ODBCDBUserName, s.ODBCDBPassword, s.ODBCDBDatasource)) {
        changes.push_back("its own database settings were cleared: the global database settings apply");
        s.OverrideDB = false;
        s.DBSource = 0;
        s.DatabaseFile.clear();
        s.ODBCDBUserName.clear();
        s.ODBCDBPassword.clear();
        s.ODBCDBDatasource.clear();
    }
    if (anySet(s.EmailList)) {
        changes.push_back("it no longer sends e-mail to " + quoted(s.EmailList));
        s.EmailList.clear();
        s.OutputEmail = false;
    }
    return changes;
}

std::string importChangesMessage(const std::vector<ImportedReport>& reports) {
    std::string list;
    for (const ImportedReport& report : reports) {
        if (report.changes.empty()) continue;
        list += "\n\n" + report.name + ":";
        for (const std::string& change : report.changes) list += "\n- " + change;
    }
    if (list.empty()) return "";
    return "Imported reports write, read and send nothing outside this computer's data folder until you choose "
           "otherwise in the Design window.  These reports were changed:" +
           list;
}

}  // namespace sestral::designer
