#include "db/database_lock.h"

#include <gtest/gtest.h>

#include "db/database.h"
#include "testing/child_process.h"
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

// Deleted, or emptied where the database was made in a file that was empty before: the file
// itself (the same file, with its mode) stays, of no byte.
TEST_F(DatabaseLockTest, DeleteRemovesTheSideFilesOrEmptiesTheFile) {
    for (const DatabaseFile kept : {DatabaseFile::Removed, DatabaseFile::Emptied}) {
        SCOPED_TRACE(kept == DatabaseFile::Removed ? "removed" : "emptied");
        if (!fileExists(path)) Database::create(path).exec("CREATE TABLE t (x)");
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        const test::FileAttributes attributes = test::fileAttributes(path);
        for (const char* suffix : {"-wal", "-shm", "-journal"}) writeFile(path + suffix, "x");
        ASSERT_TRUE(fileExists(lockFilePath(path)));
        EXPECT_TRUE(deleteDatabaseFiles(path, kept));
        for (const char* suffix : {"-wal", "-shm", "-journal", ".lck"})
            EXPECT_FALSE(fileExists(path + suffix)) << suffix;
        if (kept == DatabaseFile::Emptied) {
            EXPECT_EQ(test::readFile(path), "");
            EXPECT_EQ(test::fileAttributes(path), attributes);
            EXPECT_TRUE(deleteDatabaseFiles(path, kept)) << "a file of no byte is still there";
            ::unlink(path.c_str());
        }
        EXPECT_FALSE(fileExists(path));
        EXPECT_FALSE(deleteDatabaseFiles(path, kept));
        EXPECT_FALSE(fileExists(lockFilePath(path)));
    }
}

// Only the database made in the file is emptied: bytes of another program's, or a database
// that does not carry the mark the database was made with, stay as they are with the journal
// files beside them; the lock file, ours, goes.
TEST_F(DatabaseLockTest, EmptyingLeavesWhatIsNotTheDatabaseMadeInTheFile) {
    constexpr std::int32_t kMark = 0x51584442;
    ::unlink(path.c_str());
    OpenOptions marked;
    marked.applicationId = kMark;
    Database::create(path, marked).close();
    EXPECT_TRUE(deleteDatabaseFiles(path, DatabaseFile::Emptied, kMark));
    EXPECT_EQ(test::readFile(path), "");

    Database::openExisting(path).exec("CREATE TABLE theirs (x)");  // unmarked
    const std::string database = test::readFile(path);
    for (const std::string& theirs : {std::string("their notes, not a database\n"), database}) {
        writeFile(path, theirs);
        writeFile(path + "-journal", "their journal");
        writeFile(lockFilePath(path), "");
        EXPECT_FALSE(deleteDatabaseFiles(path, DatabaseFile::Emptied, kMark));
        EXPECT_EQ(test::readFile(path), theirs);
        EXPECT_EQ(test::readFile(path + "-journal"), "their journal");
        EXPECT_FALSE(fileExists(lockFilePath(path)));
    }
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

// The update lock goes with its process: held in another process it refuses an update and an
// exclusive operation at once; within one process it is shared; a process that was killed
// holding it leaves it free.
TEST_F(DatabaseLockTest, TheUpdateLockBelongsToAProcess) {
    test::Pipe holding, done;
    const pid_t other = test::spawn([&] {
        UpdateLock lock(path);
        if (!lock.held()) return 1;
        holding.send();
        done.receive();
        return 0;
    });
    ASSERT_TRUE(holding.receive());
    EXPECT_EQ(UpdateLock(path).state(), UpdateLock::State::HeldElsewhere);
    EXPECT_EQ(errorOf([&] { ExclusiveDatabaseLock lock(path); }), err::kFileInUse);
    EXPECT_EQ(errorOf([&] { deleteDatabaseFiles(path); }), err::kFileInUse);
    done.send();
    EXPECT_EQ(test::exitCode(other), 0);

    // Killed while holding it (no destructor runs): free at once.
    const pid_t killed = test::spawn([&] {
        static UpdateLock lock(path);
        return lock.held() ? 0 : 1;
    });
    EXPECT_EQ(test::exitCode(killed), 0);

    UpdateLock outer(path);
    ASSERT_TRUE(outer.held());
    {
        UpdateLock inner(path);  // the load of a new database inside an update
        EXPECT_TRUE(inner.held());
        ExclusiveDatabaseLock repair(path);  // the update's own repair
        EXPECT_FALSE(repair.holdsUpdateLock());
    }
    EXPECT_TRUE(UpdateLock::heldByThisProcess(path));
    outer.release();
    EXPECT_FALSE(UpdateLock::heldByThisProcess(path));
}

TEST_F(DatabaseLockTest, DeleteAndRenameTakeTheUpdateLockFileAlong) {
    UpdateLock(path).release();
    ASSERT_TRUE(fileExists(updateLockFilePath(path)));
    const std::string moved = dir.file("moved.qxd");
    renameDatabaseFiles(path, moved);
    EXPECT_FALSE(fileExists(updateLockFilePath(path)));
    UpdateLock(moved).release();
    EXPECT_TRUE(deleteDatabaseFiles(moved));
    EXPECT_FALSE(fileExists(updateLockFilePath(moved)));
    EXPECT_FALSE(fileExists(lockFilePath(moved)));
}

}  // namespace
}  // namespace sestral::db
