#include "engine_site.h"

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <algorithm>
#include <cstdlib>

#include "datetime.h"
#include "orvasta/kestrom32.h"
#include "paths.h"
#include "reportdb/report_seed.h"
#include "shell/session.h"
#include "settings_keys.h"
#include "text_helpers.h"
#include "vbformat.h"

extern char** environ;

namespace sestral::designer::test {

namespace {

// The generator, found by going up from this test program to the build folder.
std::string logGenerator() {
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    for (int up = 0; up < 4 && !folder.empty(); ++up, folder = folder.parent_path()) {
        const std::filesystem::path candidate = folder / "tools" / "sestral-loggen";
        if (std::filesystem::exists(candidate)) return candidate.string();
    }
    return "";
}

// The day number of a line's "[dd/Mon/yyyy:" time stamp; 0 when it has none.
std::int64_t dayOfLine(const std::string& line) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::size_t open = line.find('[');
    if (open == std::string::npos || line.size() < open + 12) return 0;
    for (int m = 0; m < 12; ++m)
        if (line.compare(open + 4, 3, months[m]) == 0)
            return daysFromCivil(std::atoi(line.c_str() + open + 8), m + 1, std::atoi(line.c_str() + open + 1));
    return 0;
}

// The engine loads the name-resolution library by name from its own folder. Under the
// sanitizers the interceptor of that load stands between, so the engine's folder is not
// searched; loaded here first from there, the library is then found by its name.
void preloadNameLibrary() {
    Dl_info engine{};
    if (::dladdr(reinterpret_cast<void*>(&orvasta::createKestrom32), &engine) && engine.dli_fname)
        ::dlopen((PathFolder(engine.dli_fname) + "libpelvane.so").c_str(), RTLD_NOW | RTLD_NODELETE);
}

}  // namespace

EngineSite::EngineSite(orvasta::DateTime now)
    : settings(std::make_shared<FileSettingsStore>(m_folder.file(FileSettingsStore::kFileName))),
      secrets(std::make_shared<FileSecretStore>(m_folder.path())),
      clock(std::make_shared<sestral::test::ManualClock>(now)) {
    // The web servers installed on this machine stay out of the tests.
    settings->write(keys::kEngineGeneralKey, keys::kServerConfigRootValue, m_folder.file("machine"));
    preloadNameLibrary();
}

bool EngineSite::openSession(DesignerSession& session, std::string& message) const {
    session.dataFolder = folder();
    session.shareFolder = paths::shareFolder();
    session.settings = settings;
    session.secrets = secrets;
    session.clock = clock;
    session.reportDatabasePath = installReportDatabase(folder(), session.shareFolder);
    return OpenReportDatabase(session.reportDatabasePath, session.reportServices(), session.reports, message);
}

orvasta::HostContext EngineSite::host() const {
    orvasta::HostContext host;
    host.dataFolder = m_folder.path();
    host.settings = settings;
    host.secrets = secrets;
    host.clock = clock;
    return host;
}

std::string EngineSite::generateLog(const std::string& name, long lines, int days) {
    const std::string program = logGenerator();
    if (program.empty()) return "";
    // The generator's visits run out a while before the end of the days it is given, so it
    // gets twice the days (and lines) and the lines after yesterday are cut off.
    const std::int64_t today = dayNumber(clock->now());
    const std::string whole = file(name + ".whole");
    std::vector<std::string> args = {program,     "--lines", std::to_string(2 * lines),
                                     "--days",    std::to_string(2 * days),
                                     "--start",   vbFormatDate(DateTime{(today - days) * kSecondsPerDay}, "yyyy-mm-dd"),
                                     "--out",     whole};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = 0;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0 ||
        ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "";
    std::ifstream in(whole);
    std::ofstream out(file(name));
    std::string line;
    std::int64_t last = 0;
    while (std::getline(in, line)) {
        const std::int64_t day = dayOfLine(line);
        if (day >= today) continue;
        last = std::max(last, day);
        out << line << '\n';
    }
    std::filesystem::remove(whole);
    return last == today - 1 && out.good() ? file(name) : "";
}

std::vector<std::string> EngineSite::clientAddresses(const std::string& logPath) {
    std::vector<std::string> addresses;
    std::set<std::string> seen;
    std::ifstream in(logPath);
    std::string line;
    while (std::getline(in, line)) {
        const std::string address = line.substr(0, line.find(' '));
        if (!address.empty() && seen.insert(address).second) addresses.push_back(address);
    }
    return addresses;
}

}  // namespace sestral::designer::test
