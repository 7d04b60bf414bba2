// Where a report's secrets live in the secret store: under the report's name and the
// column's name (names compare without case, as report names do). Four columns carry one:
// the two ODBC passwords and the ftp:// passwords of LogFile and OutputHTMLFile
// (preferences/ftp_passwords.h). They follow the report when it is renamed and go when it is dropped.
#pragma once

#include <string>

namespace sestral::designer {

class ReportDatabase;

inline constexpr const char* kReportSecretColumns[] = {"ODBCLogPassword", "ODBCDBPassword", "LogFile",
                                                        "OutputHTMLFile"};

std::string reportSecretName(const std::string& report, const std::string& column);

// Stage, in the caller's open transaction, the move of a report's secrets to a new name and
// their removal.
void moveReportSecrets(ReportDatabase& database, const std::string& oldName, const std::string& newName);
void removeReportSecrets(ReportDatabase& database, const std::string& report);

// Moves every password still held in the rows of _sysReports (written by an older version
// or by hand) into the secret store and empties its place in the row. A secret the store
// already holds for that report wins over the row's. Working database only.
void moveRowSecretsToStore(ReportDatabase& database);

}  // namespace sestral::designer
