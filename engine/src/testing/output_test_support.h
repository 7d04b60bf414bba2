// Shared by the output and graph tests: an engine on a manual clock, a private folder for
// output files, runs with or without the report's format settings, and a real reader of the
// files written.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "clock.h"
#include "datetime.h"
#include "object/engine_factory.h"
#include "object/kestrom32.h"
#include "testing/temp_dir.h"

namespace orvasta::test {

class OutputTest : public ::testing::Test {
protected:
    std::shared_ptr<sestral::ManualClock> clock =
        std::make_shared<sestral::ManualClock>(sestral::makeDateTime(2024, 3, 5, 14, 7, 9));
    std::vector<std::string> diagnostics;
    std::unique_ptr<Kestrom32Impl> engine = [this] {
        HostContext host;
        host.clock = clock;
        host.diagnostics = [this](const std::string& text) { diagnostics.push_back(text); };
        return std::make_unique<Kestrom32Impl>(completeHostContext(host));
    }();
    sestral::test::TempDir dir;

    // A run of RunReport's kind: built-in format defaults.
    std::unique_ptr<ReportRun> plainRun() { return engine->newLocalRun(); }

    // A run of BeginReport's kind, its format colours left unchosen.
    std::unique_ptr<ReportRun> formattedRun() {
        auto run = engine->newLocalRun();
        run->UseFormatSettings = true;
        ReportRun& r = *run;
        for (std::int32_t* back : {&r.FormatNormalTextBackColor, &r.FormatSectionBackColor, &r.FormatTitleBackColor,
                                   &r.FormatDescriptionBackColor, &r.FormatLabelTopBackColor, &r.FormatValueTopBackColor,
                                   &r.FormatLabelBackColor, &r.FormatValueBackColor})
            *back = static_cast<std::int32_t>(0x8000000F);
        for (std::int32_t* text : {&r.FormatNormalTextTextColor, &r.FormatSectionTextColor, &r.FormatTitleTextColor,
                                   &r.FormatDescriptionTextColor, &r.FormatLabelTopTextColor, &r.FormatValueTopTextColor,
                                   &r.FormatLabelTextColor, &r.FormatValueTextColor})
            *text = static_cast<std::int32_t>(0x80000012);
        for (std::int32_t* size : {&r.FormatNormalTextSize, &r.FormatSectionSize, &r.FormatTitleSize,
                                   &r.FormatDescriptionSize, &r.FormatLabelTopSize, &r.FormatValueTopSize,
                                   &r.FormatLabelSize, &r.FormatValueSize})
            *size = 2;
        return run;
    }
};

// The standard output of a program run with an argument vector; nullopt when it cannot be
// started or fails.
inline std::optional<std::string> runProgram(const std::vector<std::string>& argv) {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

}  // namespace orvasta::test
