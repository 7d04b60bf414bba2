// Test support for the report's e-mail: a stand-in for the system's mail program.
#pragma once

#include <sys/stat.h>

#include <string>

#include "orvasta/host.h"
#include "run/engine_settings.h"
#include "testing/temp_dir.h"

namespace orvasta::test {

// Writes a mail program into the folder and names it in the engine setting: it keeps its
// arguments (a line each) in "<program>.args" and the message in "<program>.message", says
// `says` on its standard error and ends with the exit code. Returns its path.
inline std::string stubSendmail(const sestral::test::TempDir& folder, SettingsStore& settings, int exitCode = 0,
                                const std::string& says = "") {
    const std::string path = folder.file("sendmail");
    sestral::test::writeFile(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\ncat > \"$0.message\"\n" +
                                       (says.empty() ? std::string() : "echo '" + says + "' >&2\n") + "exit " +
                                       std::to_string(exitCode) + "\n");
    ::chmod(path.c_str(), 0755);
    settings.write(kEngineGeneralKey, kSendmailValue, path);
    return path;
}

}  // namespace orvasta::test
