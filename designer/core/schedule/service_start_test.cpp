/*
 * Tests the start-type setup against stub systemctl and loginctl programs placed first on PATH.
 * The stubs record each command line and end with an exit code that a test can set. The fixture
 * points XDG_CONFIG_HOME into a temporary folder, so every unit the tests write lands there, and
 * it replaces only the systemd check in the real host, so commands really spawn. Separate tests
 * cover the unit-folder rules and check the written unit with systemd-analyze when that is
 * installed. A final test covers how the log place is named.
 */
#include "schedule/service_start.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "paths.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"
#include "text_helpers.h"

namespace sestral::designer {
namespace {

using sestral::test::readFile;
using sestral::test::writeFile;

// The running test binary serves as an existing absolute program path for ExecStart.
std::string ownProgram() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// systemctl and loginctl replaced by a stub that appends its command line to a record and
// ends with the exit code kept in a file beside it (0 when there is none).
class ServiceStartTest : public ::testing::Test {
protected:
    // dir, config and path are declared before setup, so by the time this body runs
    // XDG_CONFIG_HOME and PATH already point into the temporary folder.
    ServiceStartTest() {
        MakeDirectoryPath(dir.file("bin"));
        for (const char* name : {"systemctl", "loginctl"}) {
            const std::string stub = dir.file(std::string("bin/") + name);
            // Each stub appends its own name and arguments as one line, then exits with the number
            // in exit-code, or 0 when that file is absent.
            writeFile(stub, "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> '" + dir.file("record") +
                                "'\nexit $(cat '" + dir.file("exit-code") + "' 2>/dev/null || echo 0)\n");
            ::chmod(stub.c_str(), 0755);
        }
        setup.program = ownProgram();
        setup.dataFolder = dir.file("data");
        setup.shareFolder = paths::shareFolder();
        // The value is read after config is set, so it resolves to dir/config/systemd/user.
        setup.unitFolder = userUnitFolder();
        setup.userName = "webmaster";
        host = systemServiceHost([this](const std::string& line) { diagnostics.push_back(line); });
        // Only the systemd check is replaced, so run still spawns through PATH and finds the
        // stubs.
        host.systemdRunning = [this] { return systemdRuns; };
    }
    // Every unit a test writes goes below its own temporary folder, never the user's.
    void SetUp() override { ASSERT_EQ(setup.unitFolder.rfind(dir.path() + "/", 0), 0u) << setup.unitFolder; }

    std::vector<std::string> commands() const {
        std::vector<std::string> lines;
        const std::string record = sestral::test::fileExists(dir.file("record")) ? readFile(dir.file("record")) : "";
        // Lines are split on '\n', and a trailing piece without a newline is dropped; the echo in
        // each stub always ends its line.
        for (std::size_t start = 0, end; (end = record.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(record.substr(start, end - start));
        return lines;
    }

    sestral::test::TempDir dir;
    sestral::test::ScopedEnv config{"XDG_CONFIG_HOME", dir.file("config").c_str()};
    // The stub folder goes first so that it wins over any real systemctl or loginctl on PATH.
    sestral::test::ScopedEnv path{"PATH", (dir.file("bin") + ":" + std::getenv("PATH")).c_str()};
    ServiceSetup setup;
    ServiceHost host;
    bool systemdRuns = true;
    std::vector<std::string> diagnostics;
};

TEST_F(ServiceStartTest, StartingAtBootWritesEnablesAndLingersStoppingDisables) {
    EXPECT_EQ(setup.unitFolder, dir.file("config/systemd/user"));
    const std::string unit = dir.file("config/systemd/user/BrellickSestral.service");

    // Nothing to disable yet.
    EXPECT_TRUE(SetServiceStartType(false, setup, host));
    // With no unit file present, the disable step is skipped and no command runs.
    EXPECT_TRUE(commands().empty());

    EXPECT_TRUE(SetServiceStartType(true, setup, host));
    EXPECT_EQ(commands(), (std::vector<std::string>{"systemctl --user daemon-reload",
                                                    "systemctl --user enable BrellickSestral.service",
                                                    "loginctl enable-linger webmaster"}));
    const std::string text = readFile(unit);
    // The program path appears inside double quotes, as unitQuoted writes it.
    EXPECT_NE(text.find("ExecStart=\"" + setup.program + "\" /Service\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Environment=\"SESTRAL_HOME=" + setup.dataFolder + "\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Environment=QT_QPA_PLATFORM=offscreen\n"), std::string::npos);
    EXPECT_NE(text.find("Restart=on-failure\n"), std::string::npos);
    // replaceFile was asked for 0644, and only the permission bits are compared.
    EXPECT_EQ(sestral::test::fileMode(unit) & 0777, 0644u);

    EXPECT_TRUE(SetServiceStartType(false, setup, host));
    EXPECT_EQ(commands().back(), "systemctl --user disable BrellickSestral.service");
    // Disabling leaves the unit file in place.
    EXPECT_TRUE(sestral::test::fileExists(unit));
    EXPECT_TRUE(diagnostics.empty());
}

TEST_F(ServiceStartTest, WhatCannotBeDoneGoesToTheDiagnosticsAndTheCaller) {
    systemdRuns = false;
    std::string reason;
    EXPECT_FALSE(SetServiceStartType(true, setup, host, &reason));
    // The caller's reason and the first diagnostic carry the same sentence.
    EXPECT_EQ(reason, diagnostics.at(0));
    // This second call adds no diagnostic, so the count stays at 1.
    EXPECT_TRUE(SetServiceStartType(false, setup, host)) << "nothing starts it at boot without systemd";
    EXPECT_TRUE(commands().empty());
    EXPECT_FALSE(sestral::test::fileExists(dir.file("config/systemd/user/BrellickSestral.service")));
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_NE(diagnostics[0].find("systemd does not run"), std::string::npos);

    systemdRuns = true;
    // From now on every stub exits 1, so the first command fails.
    writeFile(dir.file("exit-code"), "1\n");
    EXPECT_FALSE(SetServiceStartType(true, setup, host));
    // Only daemon-reload ran, so enable and linger never reached the record.
    EXPECT_EQ(commands().size(), 1u);  // the steps after a failed one are not taken
    EXPECT_EQ(diagnostics.back(), "systemctl --user daemon-reload ended with exit code 1.");

    // Names a unit file cannot carry: a line break anywhere, a quote in the program's path.
    setup.dataFolder = "/home/web\nmaster";
    // The line break is caught before any command runs, which keeps the record at one line.
    EXPECT_FALSE(SetServiceStartType(true, setup, host));
    EXPECT_NE(diagnostics.back().find("cannot carry"), std::string::npos);
    setup.dataFolder = dir.file("data");
    setup.program = "/opt/\"sestral\"/vorrel";
    EXPECT_FALSE(SetServiceStartType(true, setup, host));
    EXPECT_NE(diagnostics.back().find("cannot carry"), std::string::npos);
    // The four diagnostics are: no systemd, the failed daemon-reload, and the two characters that
    // cannot be carried.
    EXPECT_EQ(diagnostics.size(), 4u);
}

TEST_F(ServiceStartTest, TheUnitFolderIsAbsoluteOrThereIsNone) {
    struct Case {
        const char* config;
        const char* home;
        std::string folder;
    };
    const Case cases[] = {
        {"/cfg", "/home/web", "/cfg/systemd/user"},
        {"cfg", "/home/web", "/home/web/.config/systemd/user"},
        {"", "/home/web", "/home/web/.config/systemd/user"},
        {nullptr, "web", ""},
        {nullptr, "", ""},
        {nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.config ? c.config : "(unset)") + " " + (c.home ? c.home : "(unset)"));
        sestral::test::ScopedEnv configHome("XDG_CONFIG_HOME", c.config);
        sestral::test::ScopedEnv home("HOME", c.home);
        EXPECT_EQ(userUnitFolder(), c.folder);
    }
    // Without one, or with a relative one, nothing is written anywhere.
    for (const char* folder : {"", "systemd/user"}) {
        setup.unitFolder = folder;
        EXPECT_FALSE(SetServiceStartType(true, setup, host));
        // The path checked is relative, so it looks beside the working directory.
        EXPECT_FALSE(sestral::test::fileExists(JoinPath(folder, kStartUnit)));
        EXPECT_TRUE(commands().empty());
        EXPECT_NE(diagnostics.back().find("no folder for the user's services"), std::string::npos);
    }
}

TEST_F(ServiceStartTest, TheUnitPassesSystemdsCheck) {
    if (sestral::test::runProgram({"systemd-analyze", "--version"}).exitCode != 0)
        GTEST_SKIP() << "systemd-analyze is not installed (Debian package systemd)";
    // A program and folders whose names need the unit file's quoting.
    const std::string odd = dir.file("Sestral 100% $HOME");
    MakeDirectoryPath(odd);
    setup.program = odd + "/vorrel";
    // The symlink gives the odd path a real executable behind it, so verify can accept ExecStart.
    ASSERT_EQ(::symlink(ownProgram().c_str(), setup.program.c_str()), 0);
    setup.dataFolder = odd + "/\"data\" \\ %i";
    setup.unitFolder = dir.file("units");
    EXPECT_TRUE(SetServiceStartType(true, setup, host));
    const std::string runtime = dir.file("runtime");
    MakeDirectoryPath(runtime);
    ::chmod(runtime.c_str(), 0700);
    // The user-mode check gets a private runtime folder of its own here.
    sestral::test::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.c_str());
    const auto check = sestral::test::runProgram(
        {"systemd-analyze", "--user", "verify", JoinPath(setup.unitFolder, kStartUnit)}, true);
    EXPECT_EQ(check.exitCode, 0) << check.output;
    // Any warning output counts as a failure, not only the exit code.
    EXPECT_EQ(check.output, "");

    // The same unit with a program that does not exist fails the check: the check looks at it.
    setup.program = odd + "/missing";
    // Writing the unit does not check that the program exists; only verify does.
    EXPECT_TRUE(SetServiceStartType(true, setup, host));
    EXPECT_NE(sestral::test::runProgram({"systemd-analyze", "--user", "verify", JoinPath(setup.unitFolder, kStartUnit)},
                                        true)
                  .exitCode,
              0);
}

// The scheduler instance's title names where its standard error goes: the service's journal
// only when the descriptor is the connection the service manager announced.
TEST(SchedulerLogPlace, NamesTheJournalTheFileOrStandardError) {
    sestral::test::TempDir dir;
    const std::string log = dir.file("scheduler.log");
    const int file = ::open(log.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(file, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(file, &st), 0);
    // The file's own "dev:ino" stands for the connection the service manager would announce.
    const std::string stream = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);

    EXPECT_EQ(schedulerLogPlace(file, stream.c_str()), "journalctl --user -u BrellickSestral.service");
    EXPECT_EQ(schedulerLogPlace(file, nullptr), log);
    // A "dev:ino" that does not match falls back to the file's path.
    EXPECT_EQ(schedulerLogPlace(file, "1:2"), log);
    // A pipe's link under /proc is not an absolute path, so "standard error" is returned.
    EXPECT_EQ(schedulerLogPlace(pipeEnds[1], nullptr), "standard error");
    // fstat fails on -1.
    EXPECT_EQ(schedulerLogPlace(-1, nullptr), "standard error");
    for (const int fd : {file, pipeEnds[0], pipeEnds[1]}) ::close(fd);
}

}  // namespace
}  // namespace sestral::designer
