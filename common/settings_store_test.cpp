/*
 * Tests the file settings store and its free functions against a real file in a temporary folder.
 * Each test gets a fresh folder and a store on settings.conf in it. It writes through that store
 * and checks the values through the same store, a second store on the same path, or a forked
 * child. The tests with a child pass turns through pipes, so each step in one process happens
 * after a known step in the other. Damaged and unreadable files are made by writing bytes, or a
 * folder, directly in the file's place.
 */
#include "settings_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace sestral {
namespace {

using namespace std::string_literals;

// A four-level key path used by most tests; its first write has to create every level.
const std::string kOptions = "Software\\Brellick\\SestralEngine\\Options";

using test::exitCode;
using test::fileMode;
using test::Pipe;
using test::spawn;

// Members are built in declaration order: dir must exist before path is taken from it, and path
// before the store is made on it.
class SettingsStoreTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string path = dir.file("settings.conf");
    FileSettingsStore store{path};
};

TEST_F(SettingsStoreTest, ValuesOfAnyBytesAndLengthRoundTrip) {
    // Each case holds bytes a text file could take for structure or drop: line breaks, brackets,
    // hashes and percent signs, NULs inside the value, surrounding blanks, non-ASCII UTF-8, a
    // value over 100000 bytes, a name with '=' and brackets, and the empty name for the key's own
    // value.
    struct Case {
        std::string name;
        std::string value;
    } cases[] = {
        {"Plain", "True"},
        {"Empty", ""},
        {"Lines", "one\ntwo\r\nthree\n"},
        {"Structure", "[x]=#end%41%\n#end\n"},
        {"Nul", "a\0b\0"s},
        {"Blanks", "  padded  "},
        {"Utf8", "K\xC3\xB6ln \xE2\x82\xAC"},
        {"Long", std::string(100000, 'x') + "!"},
        {"Name=With[Odd]#Chars\n", "v"},
        {"", "the key's own value"},
    };
    // Every case is written before any is read, so each value must survive the rewrites made by
    // the later writes.
    for (const auto& c : cases) ASSERT_TRUE(store.write(kOptions, c.name, c.value)) << c.name;
    // A second store starts with no parsed copy, so the reads below come from the bytes on disk.
    FileSettingsStore fresh(path);
    for (const auto& c : cases) EXPECT_EQ(fresh.read(kOptions, c.name, "missing"), c.value) << c.name;
    // Both the settings file and the lock file are private to their owner.
    EXPECT_EQ(fileMode(path), 0600u);
    EXPECT_EQ(fileMode(path + ".lock"), 0600u);
}

TEST_F(SettingsStoreTest, MissingValuesGiveTheDefault) {
    EXPECT_EQ(store.read(kOptions, "Nothing"), "");
    EXPECT_EQ(store.read(kOptions, "Nothing", "dflt"), "dflt");
    ASSERT_TRUE(store.write(kOptions, "Other", "x"));
    EXPECT_EQ(store.read(kOptions, "Nothing", "dflt"), "dflt");
    EXPECT_EQ(store.read("Software\\Missing", "Other", "dflt"), "dflt");
    // The value written under Other was x; no file of that name may appear beside the settings
    // file.
    EXPECT_FALSE(test::fileExists(dir.file("x")));
}

TEST_F(SettingsStoreTest, KeysAndNamesIgnoreCaseAndKeepTheFirstSpelling) {
    // Three spellings of one path: the trailing separator of the second and the leading and
    // doubled ones of the third are ignored, so all three land below the same two top levels.
    ASSERT_TRUE(store.write("Software\\Brellick\\App", "LogFile", "a"));
    ASSERT_TRUE(store.write("SOFTWARE\\brellick\\APP\\", "LOGFILE", "b"));
    ASSERT_TRUE(store.write("\\software\\\\BRELLICK\\Other", "x", "c"));
    // The second write replaced the value with b, but the name keeps its first spelling LogFile,
    // as valueNames shows next.
    EXPECT_EQ(store.read("software\\BRELLICK\\app", "logfile"), "b");
    EXPECT_EQ(store.valueNames("Software\\Brellick\\App"), std::vector<std::string>{"LogFile"});
    // The new key below an existing one takes its parents' spelling.
    EXPECT_EQ(store.subkeys("Software"), std::vector<std::string>{"Brellick"});
    EXPECT_EQ(store.subkeys("software\\brellick"), (std::vector<std::string>{"App", "Other"}));
}

TEST_F(SettingsStoreTest, EnumerationCreatesLevelsAndKeepsAStableOrder) {
    ASSERT_TRUE(store.write("A\\b\\c\\d", "v", "1"));
    ASSERT_TRUE(store.write("A\\Zeta", "v", "1"));
    ASSERT_TRUE(store.write("A\\alpha", "v", "1"));
    ASSERT_TRUE(store.write("A\\alpha", "second", "1"));
    ASSERT_TRUE(store.write("A\\alpha", "first", "1"));
    // Case-folded order gives alpha, b, Zeta, where plain ASCII order would put Zeta first; b
    // exists only because A\b\c\d holds a value below it.
    EXPECT_EQ(EnumRegistrySubkeys(store, "A"), (std::vector<std::string>{"alpha", "b", "Zeta"}));
    EXPECT_EQ(EnumRegistrySubkeys(store, "A\\b"), std::vector<std::string>{"c"});
    // The empty key is the root, whose only direct subkey is A.
    EXPECT_EQ(EnumRegistrySubkeys(store, ""), std::vector<std::string>{"A"});
    EXPECT_TRUE(EnumRegistrySubkeys(store, "A\\b\\c\\d").empty());
    EXPECT_TRUE(EnumRegistrySubkeys(store, "Missing").empty());
    // Names come back in the order of first writing, not alphabetically.
    EXPECT_EQ(store.valueNames("A\\alpha"), (std::vector<std::string>{"v", "second", "first"}));
    EXPECT_TRUE(store.valueNames("A\\b").empty());  // a level that holds no values itself
}

TEST_F(SettingsStoreTest, FreeFunctionsKeepExistingAndSeparateRoots) {
    EXPECT_EQ(RegReadString(store, kOptions, "Interval", "60"), "60");
    EXPECT_TRUE(RegWriteString(store, kOptions, "Interval", "x"));
    // keepExisting finds a present, non-empty value: true is returned and x stays.
    EXPECT_TRUE(RegWriteString(store, kOptions, "Interval", "y", true));
    EXPECT_EQ(RegReadString(store, kOptions, "Interval"), "x");
    EXPECT_TRUE(RegWriteString(store, kOptions, "Blank", ""));
    EXPECT_TRUE(RegWriteString(store, kOptions, "Blank", "filled", true));  // empty counts as missing
    EXPECT_EQ(RegReadString(store, kOptions, "Blank"), "filled");

    // A CurrentUser value lives under its own top-level key, so the same path read as LocalMachine
    // does not see it.
    EXPECT_TRUE(RegWriteString(store, kOptions, "Root", "user", false, RegistryRoot::CurrentUser));
    EXPECT_EQ(RegReadString(store, kOptions, "Root", "none"), "none");
    EXPECT_EQ(RegReadString(store, kOptions, "Root", "none", RegistryRoot::CurrentUser), "user");
}

TEST_F(SettingsStoreTest, FolderIsCreatedPrivateAndDefaultPathIsInTheDataFolder) {
    FileSettingsStore nested(dir.file("sub/deeper/settings.conf"));
    ASSERT_TRUE(nested.write("K", "n", "v"));
    // Missing folders along the path are created private by the first write.
    EXPECT_EQ(fileMode(dir.file("sub/deeper")), 0700u);
    EXPECT_EQ(FileSettingsStore::defaultPath(), std::string(std::getenv("SESTRAL_HOME")) + "/settings.conf");
}

TEST_F(SettingsStoreTest, ACutOrForeignFileReadsEmptyAndIsKeptAsideBeforeRewriting) {
    ASSERT_TRUE(store.write(kOptions, "A", "alpha"));
    ASSERT_TRUE(store.write(kOptions, "B", "beta"));
    const std::string whole = test::readFile(path);
    // Every proper prefix of a valid file, from empty to one byte short, must read as no content
    // at all.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        test::writeFile(path, whole.substr(0, cut));
        FileSettingsStore reader(path);
        // Never a shortened value: a cut file is not a settings file at all.
        ASSERT_EQ(reader.read(kOptions, "A", "dflt"), "dflt") << "cut at " << cut;
        ASSERT_EQ(reader.read(kOptions, "B", "dflt"), "dflt") << "cut at " << cut;
        // The first store's cached parse must also be dropped once the bytes change under it.
        ASSERT_EQ(store.read(kOptions, "B", "dflt"), "dflt") << "cut at " << cut;
    }

    const std::string foreign = "[Options]\nA=from another program\n";
    test::writeFile(path, foreign);
    // A file in another program's format reads as empty as well.
    EXPECT_EQ(store.read(kOptions, "A", "dflt"), "dflt");
    ASSERT_TRUE(store.write(kOptions, "C", "gamma"));
    // The write first moved the foreign bytes aside to .bad-1, then wrote a fresh file holding
    // only C.
    EXPECT_EQ(test::readFile(path + ".bad-1"), foreign);
    EXPECT_EQ(store.read(kOptions, "C"), "gamma");
    EXPECT_EQ(store.valueNames(kOptions), std::vector<std::string>{"C"});

    test::writeFile(path, "junk");
    ASSERT_TRUE(store.write(kOptions, "D", "delta"));
    // A second damaged file takes the next free number; .bad-1 is left as it was.
    EXPECT_EQ(test::readFile(path + ".bad-1"), foreign);
    EXPECT_EQ(test::readFile(path + ".bad-2"), "junk");
}

TEST_F(SettingsStoreTest, AnUnreadableFileIsNeverReplaced) {
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);  // a folder in the file's place cannot be read
    EXPECT_EQ(store.read(kOptions, "A", "dflt"), "dflt");
    // The read gave the default, but writes must fail rather than replace what cannot be read.
    EXPECT_FALSE(store.write(kOptions, "A", "x"));
    EXPECT_FALSE(RegWriteString(store, kOptions, "A", "x"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(SettingsStoreTest, TwoProcessesSeeEachOthersWrites) {
    ASSERT_TRUE(store.write(kOptions, "Ping", "0"));
    EXPECT_EQ(store.read(kOptions, "Ping"), "0");  // the parent now holds a parsed copy
    Pipe toChild, toParent;
    // The child makes its store before waiting but reads only after the parent's second write, so
    // Ping must be 1 from disk; exit codes 2 to 4 name the step that failed.
    pid_t child = spawn([&] {
        FileSettingsStore other(path);
        if (!toChild.receive()) return 2;
        if (other.read(kOptions, "Ping") != "1") return 3;
        if (!other.write(kOptions, "Pong", "2")) return 4;
        toParent.send();
        return 0;
    });
    ASSERT_TRUE(store.write(kOptions, "Ping", "1"));
    toChild.send();
    ASSERT_TRUE(toParent.receive());
    // The parent's cached parse predates the child's write; the read must notice the changed
    // bytes.
    EXPECT_EQ(store.read(kOptions, "Pong"), "2");
    EXPECT_EQ(store.read(kOptions, "Ping"), "1");
    EXPECT_EQ(exitCode(child), 0);
}

// Both processes write 40 distinct names at once; each write re-reads under the lock, so neither
// drops the other's additions and all 80 names remain.
TEST_F(SettingsStoreTest, ConcurrentWritersLoseNothing) {
    constexpr int kEach = 40;
    Pipe go;
    pid_t child = spawn([&] {
        FileSettingsStore other(path);
        if (!go.receive()) return 2;
        for (int i = 0; i < kEach; ++i)
            if (!other.write(kOptions, "child" + std::to_string(i), std::to_string(i))) return 3;
        return 0;
    });
    go.send();
    for (int i = 0; i < kEach; ++i) ASSERT_TRUE(store.write(kOptions, "parent" + std::to_string(i), "p"));
    ASSERT_EQ(exitCode(child), 0);
    for (int i = 0; i < kEach; ++i) {
        EXPECT_EQ(store.read(kOptions, "child" + std::to_string(i)), std::to_string(i));
        EXPECT_EQ(store.read(kOptions, "parent" + std::to_string(i)), "p");
    }
    EXPECT_EQ(store.valueNames(kOptions).size(), 2u * kEach);
}

}  // namespace
}  // namespace sestral
