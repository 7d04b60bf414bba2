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

// The run's own password values: e-mail and both ODBC connections.
std::vector<std::string> runSecrets(const RunRecord& run);

// Hands one diagnostic, already masked, to the host's sink and the diagnostics log. Never
// throws and never changes what the engine does: a log that cannot be written is skipped.
void writeDiagnostic(const HostContext& host, std::string_view text);

}  // namespace orvasta
