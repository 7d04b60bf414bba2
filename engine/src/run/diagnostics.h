// The engine's silent diagnostics: trapped errors that no worker handles otherwise, and the
// SQL being run when they happened. Nothing here is ever shown to the user.
//
// A diagnostic goes to the host's diagnostics sink and, when the engine key's
// Options\DiagnosticsLog value names a file, is appended to that file with a time stamp
// (a relative name is taken in the data folder; a new file is private to its owner, 0600).
// Passwords never reach either: every text is masked on its way out (mask_secrets.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "orvasta/host.h"

namespace orvasta {

struct RunRecord;

// The run's own password values: e-mail, both ODBC connections and those that the ftp://
// entries of its LogFile and OutputHTMLFile carry, and those it took out of them.
std::vector<std::string> runSecrets(const RunRecord& run);

// Adds a password that the run uses but its settings may not show (one taken out of an
// ftp:// entry) to those its diagnostics mask.
void maskTakenPassword(RunRecord& run, const std::string& password);

// The same passwords of the engine's properties or a run's settings (both name them alike).
std::vector<std::string> settingSecrets(const std::string& emailPassword, const std::string& odbcLogPassword,
                                        const std::string& odbcDbPassword, const std::string& logFile,
                                        const std::string& outputHtmlFile);
template <class Settings>
std::vector<std::string> settingSecrets(const Settings& s) {
    return settingSecrets(s.EmailPassword, s.ODBCLogPassword, s.ODBCDBPassword, s.LogFile, s.OutputHTMLFile);
}

// Hands one diagnostic, already masked, to the host's sink and the diagnostics log. Never
// throws and never changes what the engine does: a log that cannot be written is skipped.
void writeDiagnostic(const HostContext& host, std::string_view text);

}  // namespace orvasta
