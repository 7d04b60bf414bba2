#include "file_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "testing/temp_dir.h"

namespace sestral {
namespace {

TEST(FileLock, ReplaceFileLeavesOnlyTheNewCopyWithTheGivenMode) {
    test::TempDir dir;
    std::string path = dir.file("data");
    test::writeFile(path, "old");
    ASSERT_TRUE(replaceFile(path, std::string("new\0bytes", 9), 0640));
    EXPECT_EQ(test::readFile(path), std::string("new\0bytes", 9));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1);  // no temporary file left behind

    EXPECT_FALSE(replaceFile(dir.file("missing-folder/data"), "x"));
}

TEST(FileLock, ReadWholeFileTellsMissingFromFailed) {
    test::TempDir dir;
    std::string bytes = "stale";
    EXPECT_EQ(readWholeFile(dir.file("none"), bytes), ReadStatus::Missing);
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(readWholeFile(dir.path(), bytes), ReadStatus::Failed);
    std::string big(200000, 'z');
    test::writeFile(dir.file("big"), big);
    EXPECT_EQ(readWholeFile(dir.file("big"), bytes), ReadStatus::Ok);
    EXPECT_EQ(bytes, big);
}

TEST(FileLock, LockIsReleasedWithItsObject) {
    test::TempDir dir;
    {
        FileLock lock(dir.file("x.lock"));
        EXPECT_TRUE(lock.held());
    }
    FileLock again(dir.file("x.lock"));  // released by the first object's end
    EXPECT_TRUE(again.held());
    EXPECT_FALSE(FileLock(dir.file("missing/x.lock")).held());
}

}  // namespace
}  // namespace sestral
