/*
 * Checks replaceFile, readWholeFile and FileLock in a temporary folder: what a replacement leaves
 * behind, how reads tell missing from failed, when a lock is released, and which modes exclude
 * each other. Two locks in the same process conflict, because each FileLock opens its own file
 * description.
 */
#include "file_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace sestral {
namespace {

TEST(FileLock, ReplaceFileLeavesOnlyTheNewCopyWithTheGivenMode) {
    test::TempDir dir;
    std::string path = dir.file("data");
    test::writeFile(path, "old");
    // Nine bytes with a NUL inside check that the content is written by length, not as a C string.
    ASSERT_TRUE(replaceFile(path, std::string("new\0bytes", 9), 0640));
    EXPECT_EQ(test::readFile(path), std::string("new\0bytes", 9));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1);  // no temporary file left behind

    // mkostemp cannot create the temporary in a missing folder, so nothing is written.
    EXPECT_FALSE(replaceFile(dir.file("missing-folder/data"), "x"));
}

TEST(FileLock, ReadWholeFileTellsMissingFromFailed) {
    test::TempDir dir;
    std::string bytes = "stale";
    EXPECT_EQ(readWholeFile(dir.file("none"), bytes), ReadStatus::Missing);
    EXPECT_EQ(bytes, "");
    // Opening a folder read-only succeeds but reading it fails, so this reports Failed, not
    // Missing.
    EXPECT_EQ(readWholeFile(dir.path(), bytes), ReadStatus::Failed);
    // 200000 bytes take several passes through the 64 KiB read buffer.
    std::string big(200000, 'z');
    test::writeFile(dir.file("big"), big);
    EXPECT_EQ(readWholeFile(dir.file("big"), bytes), ReadStatus::Ok);
    EXPECT_EQ(bytes, big);
}

TEST(FileLock, LockIsReleasedWithItsObject) {
    test::TempDir dir;
    using Mode = FileLock::Mode;
    using Wait = FileLock::Wait;
    {
        FileLock lock(dir.file("x.lock"), Mode::Exclusive, Wait::UntilFree);
        EXPECT_TRUE(lock.held());
        EXPECT_EQ(test::fileMode(dir.file("x.lock")), 0600u);
    }
    FileLock again(dir.file("x.lock"), Mode::Exclusive, Wait::UntilFree);  // released by the first object's end
    EXPECT_TRUE(again.held());
    again.release();
    EXPECT_FALSE(again.held());
    // This temporary takes the lock without waiting, which succeeds only because release() dropped
    // it.
    EXPECT_TRUE(FileLock(dir.file("x.lock"), Mode::Exclusive, Wait::Never).held());

    const FileLock missing(dir.file("missing/x.lock"), Mode::Exclusive, Wait::UntilFree);
    EXPECT_FALSE(missing.held());
    EXPECT_FALSE(missing.opened());
    // The open fails with ENOENT, which is not one of the errors that lead to a read-only retry.
    EXPECT_EQ(missing.error(), ENOENT);
}

TEST(FileLock, SharedLocksCoexistAndAnExclusiveOneExcludesEveryOther) {
    test::TempDir dir;
    const std::string path = dir.file("db.lck");
    using Mode = FileLock::Mode;
    using Wait = FileLock::Wait;
    {
        FileLock first(path, Mode::Shared, Wait::Never);
        FileLock second(path, Mode::Shared, Wait::Never);
        EXPECT_TRUE(first.held() && second.held());
        const FileLock exclusive(path, Mode::Exclusive, Wait::Never);
        EXPECT_FALSE(exclusive.held());
        EXPECT_TRUE(exclusive.opened());
        EXPECT_EQ(exclusive.error(), EWOULDBLOCK);
    }
    FileLock exclusive(path, Mode::Exclusive, Wait::Never);
    ASSERT_TRUE(exclusive.held());
    EXPECT_FALSE(FileLock(path, Mode::Shared, Wait::Never).held());
    FileLock moved = std::move(exclusive);
    EXPECT_TRUE(moved.held());
    EXPECT_FALSE(exclusive.held());
    EXPECT_FALSE(FileLock(path, Mode::Exclusive, Wait::Never).held()) << "the lock moves with the object";

    // A lock file that may only be read still locks (root may write it anyway).
    moved.release();
    // With mode 0400 the read-write open fails with EACCES for an ordinary user, so the lock comes
    // through the read-only open.
    ASSERT_EQ(::chmod(path.c_str(), 0400), 0);
    {
        FileLock readOnly(path, Mode::Exclusive, Wait::Never);
        EXPECT_TRUE(readOnly.held());
        EXPECT_FALSE(FileLock(path, Mode::Shared, Wait::Never).held());
    }
}

}  // namespace
}  // namespace sestral
