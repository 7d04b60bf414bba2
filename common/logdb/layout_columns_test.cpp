#include "logdb/layout_columns.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "db/database_lock.h"
#include "logdb/schema.h"
#include "testing/child_process.h"
#include "testing/log_database.h"
#include "testing/temp_dir.h"

namespace sestral::logdb {
namespace {

// A log database of the previous layout, marked, as the version before made it: the layout
// step gives it the columns once and, since that version left it as the umask made it, takes
// the permissions of others away from it and its side and lock files, saying from which mode
// to which. A file others may not use keeps its mode and is not mentioned.
TEST(LayoutColumns, AFileOfAnEarlierLayoutGetsItsColumnsOnceAndIsKeptFromOthers) {
    const struct {
        mode_t before;
        mode_t after;
        const char* diagnostic;  // empty: none
    } cases[] = {
        {0644, 0640, " was made by an earlier version with mode 0644; the permissions of others were removed from it "
                     "and its side files (now 0640)"},
        {0666, 0660, " was made by an earlier version with mode 0666; the permissions of others were removed from it "
                     "and its side files (now 0660)"},
        {0600, 0600, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.diagnostic);
        test::TempDir dir;
        const std::string path = dir.file("db" + std::to_string(n++) + ".qxd");
        db::Database earlier = test::createLogDatabase(path);
        earlier.exec("ALTER TABLE LogFiles DROP COLUMN UnchangedSinceUtc");
        earlier.exec("INSERT INTO LogFiles (FileName, LastPosition) VALUES ('/logs/access.log', 4096)");
        test::writeFile(db::lockFilePath(path), "");
        for (const std::string& f : {path, path + "-wal", path + "-shm", db::lockFilePath(path)})
            ASSERT_EQ(::chmod(f.c_str(), c.before), 0) << f;

        std::vector<std::string> said;
        db::Database database = db::Database::openExisting(path);
        ASSERT_TRUE(AddLayoutColumns(database, [&](std::string_view text) { said.emplace_back(text); }));
        EXPECT_EQ(database.queryValue("SELECT LastPosition FROM LogFiles WHERE UnchangedSinceUtc IS NULL"),
                  orvasta::Value(4096));
        for (const std::string& f : {path, path + "-wal", path + "-shm", db::lockFilePath(path)})
            EXPECT_EQ(test::fileMode(f), static_cast<unsigned>(c.after)) << f;
        if (*c.diagnostic == '\0')
            EXPECT_TRUE(said.empty());
        else
            EXPECT_EQ(said, std::vector<std::string>{"openLogDatabase: " + path + c.diagnostic});

        said.clear();
        ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
        EXPECT_FALSE(AddLayoutColumns(database, [&](std::string_view text) { said.emplace_back(text); }))
            << "taken once";
        EXPECT_EQ(test::fileMode(path), static_cast<unsigned>(c.before));
        EXPECT_TRUE(said.empty());
    }
}

}  // namespace
}  // namespace sestral::logdb
