#include "paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "testing/temp_dir.h"

namespace sestral::paths {
namespace {

TEST(Paths, AnchorPathKeepsAbsoluteAndEmptyAndAnchorsRelative) {
    struct Case {
        const char* folder;
        const char* path;
        const char* expected;
    } cases[] = {
        {"/data", "", ""},
        {"/data", "/var/log/x.log", "/var/log/x.log"},
        {"/data", "SESTRAL.QXD", "/data/SESTRAL.QXD"},
        {"/data/", "sub/x.htm", "/data/sub/x.htm"},
        {"", "x.htm", "x.htm"},
    };
    for (const auto& c : cases) EXPECT_EQ(anchorPath(c.folder, c.path), c.expected) << c.folder << " + " << c.path;
}

TEST(Paths, DataFolderIsCreatedPrivateFromSestralHome) {
    test::TempDir tmp;
    std::string home = tmp.path() + "/a/b/home";
    test::ScopedEnv env("SESTRAL_HOME", (home + "/").c_str());
    EXPECT_EQ(dataFolder(), home);
    struct stat st {};
    ASSERT_EQ(::stat(home.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Paths, DataFolderFallsBackToXdgDataHome) {
    test::TempDir tmp;
    test::ScopedEnv home("SESTRAL_HOME", nullptr);
    test::ScopedEnv xdg("XDG_DATA_HOME", tmp.path().c_str());
    EXPECT_EQ(dataFolder(), tmp.path() + "/sestral");
}

TEST(Paths, ShareFolderHonoursOverride) {
    test::ScopedEnv share("SESTRAL_SHARE", "/opt/x/share/");
    EXPECT_EQ(shareFolder(), "/opt/x/share");
}

TEST(Paths, MakeFoldersCreatesEveryLevelAndAcceptsExisting) {
    test::TempDir tmp;
    std::string deep = tmp.path() + "/x/y/z";
    EXPECT_TRUE(makeFolders(deep));
    EXPECT_TRUE(makeFolders(deep));
    EXPECT_FALSE(makeFolders(""));
    std::string file = tmp.path() + "/file";
    test::writeFile(file, "x");
    EXPECT_FALSE(makeFolders(file + "/below"));
}

}  // namespace
}  // namespace sestral::paths
