#include "import/remote_log_copy.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <string>

#include "testing/child_process.h"
#include "testing/foreign_files.h"
#include "testing/temp_dir.h"
#include "testing/test_engine.h"

namespace orvasta {
namespace {

using sestral::test::fileExists;
using sestral::test::writeFile;

// A copy is its update's alone while the update reads it, and goes with it; one that an update
// killed while fetching left behind is removed by the next update, and nothing else is.
TEST(RemoteLogCopies, TheNextUpdateRemovesWhatAKilledUpdateLeftAndNothingElse) {
    test::TestEngine engine;
    const std::string data = engine->host().dataFolder;
    {
        RemoteLogCopy copy(data);
        ASSERT_TRUE(copy.made());
        EXPECT_EQ(sestral::test::fileMode(copy.path()), 0600u);
        EXPECT_EQ(copy.path().rfind(data + "/remote-log-", 0), 0u);
    }
    EXPECT_TRUE(sestral::test::folderContents(data).empty()) << "a copy goes with its update";

    const pid_t killed = sestral::test::spawn([&] {
        RemoteLogCopy copy(data);
        writeFile(copy.path(), "10.0.0.1 - alice [01/Mar/2026:10:00:00 +0000] \"GET /private HTTP/1.0\" 200 1\n");
        std::raise(SIGKILL);
        return 0;
    });
    EXPECT_EQ(sestral::test::exitCode(killed), -1);
    ASSERT_EQ(sestral::test::folderContents(data).size(), 1u);
    const std::string leftover = data + "/" + sestral::test::folderContents(data).begin()->first;

    RemoteLogCopy running(data);  // another update, still reading its copy
    writeFile(running.path(), "being read\n");
    const std::string empty = data + "/remote-log-a1b2c3";  // one made a moment ago
    writeFile(empty, "");
    const std::string notACopy = data + "/remote-log-notes.txt";
    writeFile(notACopy, "mine\n");

    writeFile(data + "/access.log", "10.0.0.2 - - [01/Mar/2026:10:00:05 +0000] \"GET / HTTP/1.0\" 200 50\n");
    engine->setLogFile(data + "/access.log");
    engine->UpdateDatabase();
    EXPECT_FALSE(fileExists(leftover));
    EXPECT_TRUE(engine.diagnosed("dbUpdate: copies of remote logs left by a stopped update removed: 1"));
    for (const std::string& kept : {running.path(), empty, notACopy}) EXPECT_TRUE(fileExists(kept)) << kept;
}

}  // namespace
}  // namespace orvasta
