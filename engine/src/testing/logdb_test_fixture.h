// Test fixture of the log-database tests: the test engine, with a shared-data folder of the
// test's choice, a run made by it, and the helpers that look into database files.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testing/log_database.h"
#include "testing/test_engine.h"

namespace orvasta::test {

using sestral::test::countRows;
using sestral::test::queryFile;
using sestral::test::sqliteTool;

class LogDbTest : public ::testing::Test {
protected:
    // An empty shared-data folder is the default one (the build's shipped data).
    explicit LogDbTest(std::string shareFolder = {}) : engine(withShareFolder(std::move(shareFolder))) {}
    // A host of the test's own (its yield, say); what it leaves out is completed as above.
    explicit LogDbTest(HostContext host) : engine(std::move(host)) {}

    std::string file(const std::string& name) const { return engine.data.file(name); }
    bool diagnosed(const std::string& prefix) const { return engine.diagnosed(prefix); }

    TestEngine engine;
    std::unique_ptr<ReportRun> run = engine.newRun();

private:
    static HostContext withShareFolder(std::string folder) {
        HostContext c;
        c.shareFolder = std::move(folder);
        return c;
    }
};

}  // namespace orvasta::test
