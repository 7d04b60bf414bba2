// Test support: a private data folder that the real engine works in, with the settings and
// secret stores on it, a clock pinned to a given moment, and access logs made by the sample-
// log generator (sestral-loggen, built beside the tests) so that they end when a test needs.
// Making one also loads the name-resolution library from the engine's folder (see the .cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "clock.h"
#include "testing/manual_clock.h"
#include "orvasta/host.h"
#include "secret_store.h"
#include "settings_store.h"
#include "testing/temp_dir.h"

namespace sestral::designer {
struct DesignerSession;
}

namespace sestral::designer::test {

class EngineSite {
public:
    // The clock stands at `now`.
    explicit EngineSite(orvasta::DateTime now);

    const std::string& folder() const { return m_folder.path(); }
    std::string file(const std::string& name) const { return m_folder.file(name); }
    orvasta::HostContext host() const;

    // Writes a combined-format log over the `days` days that end the day before the clock's
    // day into the data folder (somewhat more than `lines` lines: what the generator writes
    // for those days when asked for twice as many over twice as long), and returns its path;
    // "" when the generator cannot be run or its log does not reach yesterday.
    std::string generateLog(const std::string& name, long lines, int days);

    // The client addresses of a log, each once, in the order they first appear.
    static std::vector<std::string> clientAddresses(const std::string& logPath);

    // The session of a designer on this data folder, as its start makes it: folders, stores
    // and clock, and the shipped report database installed here and opened. False, with the
    // message, when that database cannot be opened.
    bool openSession(DesignerSession& session, std::string& message) const;

private:
    sestral::test::TempDir m_folder;  // first: the stores below live in it

public:
    std::shared_ptr<FileSettingsStore> settings;
    std::shared_ptr<FileSecretStore> secrets;
    std::shared_ptr<sestral::test::ManualClock> clock;
};

}  // namespace sestral::designer::test
