#include "run/diagnostics.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "paths.h"
#include "ftp_address.h"
#include "run/engine_settings.h"
#include "run/run_record.h"
#include "vbdate.h"

namespace orvasta {

namespace {

// One log entry per line: line breaks inside a diagnostic (SQL text) are written as "\n".
std::string oneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\\n";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

void appendToLog(const std::string& path, const std::string& line) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

}  // namespace

std::vector<std::string> runSecrets(const RunRecord& run) {
    std::vector<std::string> secrets = settingSecrets(run);
    secrets.insert(secrets.end(), run.TakenPasswords.begin(), run.TakenPasswords.end());
    return secrets;
}

void maskTakenPassword(RunRecord& run, const std::string& password) {
    if (password.empty()) return;
    auto& taken = run.TakenPasswords;
    if (std::find(taken.begin(), taken.end(), password) == taken.end()) taken.push_back(password);
}

std::vector<std::string> settingSecrets(const std::string& emailPassword, const std::string& odbcLogPassword,
                                        const std::string& odbcDbPassword, const std::string& logFile,
                                        const std::string& outputHtmlFile) {
    std::vector<std::string> secrets{emailPassword, odbcLogPassword, odbcDbPassword};
    for (const std::string* list : {&logFile, &outputHtmlFile})
        for (std::string& p : sestral::ftpPasswordsIn(*list)) secrets.push_back(std::move(p));
    return secrets;
}

void writeDiagnostic(const HostContext& host, std::string_view text) {
    try {
        if (host.diagnostics) host.diagnostics(std::string(text));
    } catch (...) {
        // A failing sink must not change what the engine does.
    }
    try {
        if (!host.settings) return;
        const std::string name = host.settings->read(kEngineOptionsKey, kDiagnosticsLogValue);
        if (name.empty()) return;
        const std::string path = sestral::paths::anchorPath(host.dataFolder, name);
        std::string stamp;
        if (host.clock) stamp = sestral::isoDateTimeText(host.clock->now()) + " ";
        appendToLog(path, stamp + oneLine(text) + "\n");
    } catch (...) {
        // The log is a convenience; nothing about it may reach the caller.
    }
}

}  // namespace orvasta
