#include "db/database_lock.h"

#include <gtest/gtest.h>

#include "db/database.h"
#include "testing/db_error.h"
#include "testing/temp_dir.h"

namespace sestral::db {
namespace {

using test::fileExists;
using test::TempDir;
using test::writeFile;

int errorOf(const std::function<void()>& f) { return test::dbErrorOf(f); }

class DatabaseLockTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("SESTRAL.QXD");
    void SetUp() override { Database::create(path).exec("CREATE TABLE t (x)"); }
};

TEST_F(DatabaseLockTest, NormalOpenersShareButExcludeExclusiveOperations) {
    {
        Database first = Database::openExisting(path);
        Database second = Database::openExisting(path);
        Database reader = Database::openReadOnly(path);
        EXPECT_EQ(errorOf([&] { ExclusiveDatabaseLock lock(path); }), err::kFileInUse);
        first.close();
        second.close();
        EXPECT_EQ(errorOf([&] { ExclusiveDatabaseLock lock(path); }), err::kFileInUse);
    }
    ExclusiveDatabaseLock lock(path);
    EXPECT_EQ(errorOf([&] { Database::openExisting(path); }), err::kFileInUse);
    EXPECT_EQ(errorOf([&] { Database::openReadOnly(path); }), err::kFileInUse);
    EXPECT_EQ(errorOf([&] { ExclusiveDatabaseLock again(path); }), err::kFileInUse);
    EXPECT_EQ(errorOf([&] { deleteDatabaseFiles(path); }), err::kFileInUse);
    EXPECT_TRUE(fileExists(path));
}

TEST_F(DatabaseLockTest, HolderOfTheExclusiveLockOpensUnderIt) {
    ExclusiveDatabaseLock lock(path);
    OpenOptions options;
    options.heldLock = &lock;
    Database db = Database::openExisting(path, options);
    db.exec("INSERT INTO t VALUES (1)");
    EXPECT_EQ(errorOf([&] { Database::openExisting(path); }), err::kFileInUse);

    writeFile(dir.file("other.qxd"), "");
    EXPECT_EQ(errorOf([&] { Database::openExisting(dir.file("other.qxd"), options); }), err::kGeneral);
}

TEST_F(DatabaseLockTest, CreatingMeetsTheLockToo) {
    const std::string fresh = dir.file("new.qxd");
    ExclusiveDatabaseLock lock(fresh);
    EXPECT_EQ(errorOf([&] { Database::create(fresh); }), err::kFileInUse);
    EXPECT_FALSE(fileExists(fresh));
}

TEST_F(DatabaseLockTest, DeleteRemovesTheSideFiles) {
    for (const char* suffix : {"-wal", "-shm", "-journal"}) writeFile(path + suffix, "x");
    ASSERT_TRUE(fileExists(lockFilePath(path)));
    EXPECT_TRUE(deleteDatabaseFiles(path));
    for (const char* suffix : {"", "-wal", "-shm", "-journal", ".lck"}) EXPECT_FALSE(fileExists(path + suffix)) << suffix;
    EXPECT_FALSE(deleteDatabaseFiles(path));
    EXPECT_FALSE(fileExists(lockFilePath(path)));
}

TEST_F(DatabaseLockTest, RenameKeepsWorkLeftInTheJournalByACrash) {
    const std::string crashed = dir.file("crashed.qxd");
    {
        Database db = Database::openExisting(path);
        db.exec("PRAGMA wal_autocheckpoint = 0");
        db.exec("INSERT INTO t VALUES ('kept')");
        // A copy taken now is what a crash leaves: the row is only in the -wal file.
        writeFile(crashed, test::readFile(path));
        writeFile(crashed + "-wal", test::readFile(path + "-wal"));
    }
    const std::string moved = dir.file("SESTRAL-1997-05.QXD");
    EXPECT_EQ(errorOf([&] { renameDatabaseFiles(crashed, path); }), err::kAlreadyExists);
    {
        Database open = Database::openExisting(crashed);
        EXPECT_EQ(errorOf([&] { renameDatabaseFiles(crashed, moved); }), err::kFileInUse);
    }
    renameDatabaseFiles(crashed, moved);
    for (const char* suffix : {"", "-wal", "-shm", ".lck"}) EXPECT_FALSE(fileExists(crashed + suffix)) << suffix;
    EXPECT_FALSE(fileExists(moved + "-wal"));
    EXPECT_EQ(Database::openExisting(moved).queryValue("SELECT x FROM t"), orvasta::Value("kept"));
    EXPECT_EQ(errorOf([&] { renameDatabaseFiles(crashed, dir.file("again.qxd")); }), err::kFileNotFound);
}

}  // namespace
}  // namespace sestral::db
