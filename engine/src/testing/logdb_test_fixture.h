// Test fixture of the log-database tests: an engine on a private data folder with a clock
// that never waits, the diagnostics it receives, and small helpers to look into files.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "clock.h"
#include "db/database.h"
#include "object/engine_factory.h"
#include "object/kestrom32.h"
#include "testing/temp_dir.h"

namespace orvasta::test {

class LogDbTest : public ::testing::Test {
protected:
    explicit LogDbTest(std::string shareFolder = {}) : engine(makeContext(std::move(shareFolder))) {
        run = engine.newLocalRun();
    }

    HostContext makeContext(std::string shareFolder) {
        HostContext c;
        c.dataFolder = data.path();
        c.shareFolder = std::move(shareFolder);
        c.clock = clock;
        c.diagnostics = [this](const std::string& text) { diagnostics.push_back(text); };
        return completeHostContext(c);
    }

    std::string file(const std::string& name) const { return data.file(name); }

    // Whether a diagnostic text begins with the prefix.
    bool diagnosed(const std::string& prefix) const {
        for (const auto& d : diagnostics)
            if (d.rfind(prefix, 0) == 0) return true;
        return false;
    }

    sestral::test::TempDir data;
    std::shared_ptr<sestral::ManualClock> clock = std::make_shared<sestral::ManualClock>();
    std::vector<std::string> diagnostics;
    Kestrom32Impl engine;
    std::unique_ptr<ReportRun> run;
};

// One value of a query on a database file, opened read-only for the moment.
inline Value queryFile(const std::string& path, const std::string& sql) {
    auto db = sestral::db::Database::openReadOnly(path);
    return db.queryValue(sql);
}

inline std::int64_t countRows(const std::string& path, const std::string& table) {
    return queryFile(path, "SELECT count(*) FROM " + sestral::db::quoteIdentifier(table)).integer();
}

// What the stock sqlite3 program prints for a statement on a file (argument vector, no shell).
inline std::string sqliteTool(const std::string& path, const std::string& sql) {
    int out[2];
    if (::pipe(out) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(out[0]);
        ::close(out[1]);
        ::execlp("sqlite3", "sqlite3", "-batch", path.c_str(), sql.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return text;
}

}  // namespace orvasta::test
