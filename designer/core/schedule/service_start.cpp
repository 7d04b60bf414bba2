/*
 * Installs the scheduler's systemd user unit, or disables it, and names where the scheduler's log
 * can be read. SetServiceStartType drives the work in a fixed order. It first checks that systemd
 * runs and that the unit folder is absolute. Then it either disables the unit, or fills the
 * shipped template through startUnitText and unitQuoted, writes it, and runs systemctl and
 * loginctl through the ServiceHost, stopping at the first step that fails. systemServiceHost
 * connects that host to runProgram, which spawns without a shell and discards the child's output.
 * schedulerLogPlace turns the standard-error descriptor into the text that schedulerWindowTitle
 * shows.
 */
#include "schedule/service_start.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "file_lock.h"
#include "settings_keys.h"
#include "text_helpers.h"

// Passed to posix_spawnp so that systemctl and loginctl inherit this process's environment.
extern char** environ;

namespace sestral::designer {

namespace {

// The template's fields: the program first, then the data and shared-data folders.
const char* const kTemplateFields[] = {"@PROGRAM@", "@DATA_FOLDER@", "@SHARE_FOLDER@"};

// The text inside a double-quoted word of a unit file: backslash and quote escaped, "%"
// doubled (specifiers). Nothing when the text holds a control character, or when it is the
// program's path and holds a quote or a backslash (systemd takes no such program name).
std::optional<std::string> unitQuoted(const std::string& text, bool program) {
    // The text 50%"x" comes out as 50%%\"x\", while a program path holding a quote gives nothing
    // at all.
    std::string out;
    for (const char c : text) {
        // The cast to unsigned char lets bytes of 0x80 and above pass through; as a signed char
        // they would compare as negative and be rejected.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
        if (program && (c == '"' || c == '\'' || c == '\\')) return std::nullopt;
        // The escape goes in before the character itself, so one backslash becomes two.
        if (c == '\\' || c == '"') out += '\\';
        if (c == '%') out += c;
        out += c;
    }
    return out;
}

int runProgram(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    // The pointers stay valid because arguments outlives the spawn; the const_cast only fits the
    // char* array that posix_spawnp takes.
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    // The argument vector must end with a null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // All three standard descriptors of the child go to /dev/null, so no systemctl or loginctl
    // output reaches this program's terminal or log.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawnp looks argv[0] up on PATH, which is what lets the tests put stub programs first.
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    // The wait is retried after EINTR, so a signal does not lose the child's exit status.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    // A child killed by a signal reports -1, the same as one that never started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string commandText(const std::vector<std::string>& arguments) {
    std::string text;
    // Arguments are joined with single spaces and no quoting, only for messages:
    // {"systemctl","--user","daemon-reload"} gives "systemctl --user daemon-reload".
    for (const std::string& a : arguments) text += (text.empty() ? "" : " ") + a;
    return text;
}

}  // namespace

std::string userUnitFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute value counts, so "cfg" or "" falls through to HOME.
    if (config && *config == '/') return std::string(config) + "/systemd/user";
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return std::string(home) + "/.config/systemd/user";
    // The empty result makes SetServiceStartType refuse to write anything.
    return "";
}

std::optional<std::string> startUnitText(const std::string& templateText, const ServiceSetup& setup) {
    // This order matches kTemplateFields, and index 0, the program, gets the stricter check in
    // unitQuoted.
    const std::string* values[] = {&setup.program, &setup.dataFolder, &setup.shareFolder};
    std::string text = templateText;
    for (std::size_t i = 0; i < std::size(values); ++i) {
        const auto quoted = unitQuoted(*values[i], i == 0);
        if (!quoted) return std::nullopt;
        // Every occurrence of the field is replaced; a field the template lacks leaves the text as
        // it was.
        text = ReplaceAll(text, kTemplateFields[i], *quoted);
    }
    return text;
}

ServiceHost systemServiceHost(std::function<void(const std::string&)> diagnostics) {
    // The existence of /run/systemd/system is taken as the sign that systemd runs the system.
    return {runProgram, [] { return ::access("/run/systemd/system", F_OK) == 0; }, std::move(diagnostics)};
}

bool SetServiceStartType(bool startAtBoot, const ServiceSetup& setup, const ServiceHost& host, std::string* reason) {
    // Both the diagnostics and the caller's reason receive the same sentence.
    const auto fail = [&](const std::string& why) {
        host.diagnostics(why);
        if (reason) *reason = why;
        return false;
    };
    if (!host.systemdRunning()) {
        // Without a service manager nothing starts the scheduler at boot: stopping that is done.
        if (!startAtBoot) return true;
        return fail("systemd does not run this system, so nothing can start the scheduler service when the "
                    "system boots.");
    }
    // A relative folder would be taken from wherever the program happens to run.
    if (setup.unitFolder.empty() || setup.unitFolder[0] != '/') {
        host.diagnostics("There is no folder for the user's services (neither XDG_CONFIG_HOME nor HOME names one): "
                         "the scheduler service's start type was not changed.");
        return false;
    }
    const std::string unit = JoinPath(setup.unitFolder, kStartUnit);
    const auto step = [&](const std::vector<std::string>& arguments) {
        const int code = host.run(arguments);
        if (code == 0) return true;
        return fail(commandText(arguments) + " ended with exit code " + std::to_string(code) + ".");
    };

    if (!startAtBoot) {
        std::string existing;
        // Only a missing unit skips the disable, since a unit never written was never enabled; any
        // other read status still runs the disable.
        if (readWholeFile(unit, existing) == ReadStatus::Missing) return true;
        return step({"systemctl", "--user", "disable", kStartUnit});
    }

    // The template has the unit's own name and lies in the shared-data folder.
    const std::string templatePath = JoinPath(setup.shareFolder, kStartUnit);
    std::string templateText;
    if (readWholeFile(templatePath, templateText) != ReadStatus::Ok)
        return fail("The service template " + templatePath + " could not be read.");
    const auto text = startUnitText(templateText, setup);
    if (!text) {
        return fail(std::string("The path of the program or of its folders holds a character that ") + kStartUnit +
                    " cannot carry (a control character, or a quote or backslash in the program's path).");
    }
    // The folder is created first because an account that never had user services may not have
    // one.
    if (!MakeDirectoryPath(setup.unitFolder) || !replaceFile(unit, *text, 0644))
        return fail("The service unit " + unit + " could not be written.");
    // The && chain stops at the first failure; daemon-reload comes before enable so that the
    // manager sees the new file.
    return step({"systemctl", "--user", "daemon-reload"}) && step({"systemctl", "--user", "enable", kStartUnit}) &&
           step({"loginctl", "enable-linger", setup.userName});
}

std::string serviceSetUpFailedMessage(const std::string& reason) {
    return "The scheduler service could not be set up.  " + reason +
           "\n\nThe service settings were left as they were before.";
}

std::string schedulerLogPlace(int fd, const char* journalStream) {
    struct stat st {};
    // A closed or invalid descriptor such as -1 makes fstat fail.
    if (::fstat(fd, &st) != 0) return "standard error";
    // The announced value must match this descriptor's "dev:ino" exactly, for instance "2049:131".
    if (journalStream &&
        std::string(journalStream) == std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino))
        return std::string("journalctl --user -u ") + kStartUnit;
    std::error_code ec;
    // The link under /proc/self/fd names the file or terminal behind the descriptor.
    const std::string target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
    // Pipes and sockets have no name to look at.
    return !ec && !target.empty() && target[0] == '/' ? target : "standard error";
}

std::string schedulerWindowTitle(const std::string& logPlace) {
    return keys::kProgramTitle + " Scheduler v2.5 - log: " + logPlace;
}

}  // namespace sestral::designer
