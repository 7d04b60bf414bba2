/*
 * Exercises FileSecretStore against a real temporary folder. It checks that values round-trip,
 * binary ones included, that names ignore case, and how removal behaves. It also checks the modes
 * and contents of the files the store writes, and that values are shared between store objects and
 * between forked processes. Last, it checks how damaged, swapped, cut or unreadable key and
 * secrets files read and are replaced. Child processes start with spawn and wait on a Pipe, and
 * they report which of their checks failed through exit codes 2 and 3.
 */
#include "secret_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace sestral {
namespace {

using namespace std::string_literals;

using test::exitCode;
using test::fileMode;
using test::Pipe;
using test::spawn;

// Each test gets its own temporary folder; the data folder inside it does not exist until the
// store's first put creates it.
class SecretStoreTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string folder = dir.file("data");
    std::string dataFile = folder + "/secrets.dat";
    std::string keyFile = folder + "/secrets.key";
    FileSecretStore store{folder};
};

TEST_F(SecretStoreTest, PutGetOverwriteAndRemove) {
    // The s suffix keeps the embedded NUL. With the newline, percent sign, space and two-byte
    // UTF-8 character, the value checks that a secret comes back byte for byte.
    const std::string binary = "pa\0ss\nw%rd \xC3\xA9"s;
    EXPECT_EQ(store.get("Ftp"), std::nullopt);
    ASSERT_TRUE(store.put("Ftp", "first"));
    ASSERT_TRUE(store.put("Mail", binary));
    ASSERT_TRUE(store.put("Empty", ""));
    ASSERT_TRUE(store.put("FTP", "second"));  // names ignore case
    EXPECT_EQ(store.get("ftp"), "second");
    EXPECT_EQ(store.get("Mail"), binary);
    EXPECT_EQ(store.get("Empty"), "");
    EXPECT_EQ(store.get("Other"), std::nullopt);

    EXPECT_TRUE(store.remove("FTP"));
    EXPECT_EQ(store.get("Ftp"), std::nullopt);
    EXPECT_EQ(store.get("Mail"), binary);
    // Removing a name never stored succeeds, and so does removing from a folder that does not
    // exist, since afterwards no value is held either way.
    EXPECT_TRUE(store.remove("never stored"));
    EXPECT_TRUE(FileSecretStore(dir.file("nothing-here")).remove("x"));
}

TEST_F(SecretStoreTest, FilesArePrivateAndHoldNoClearText) {
    const std::string secret = "correct horse battery staple";
    ASSERT_TRUE(store.put("Smtp Password", secret));
    ASSERT_TRUE(store.put("Second", secret));  // same secret twice: different nonces
    EXPECT_EQ(fileMode(folder), 0700u);
    EXPECT_EQ(fileMode(dataFile), 0600u);
    EXPECT_EQ(fileMode(keyFile), 0600u);
    EXPECT_EQ(fileMode(folder + "/secrets.lock"), 0600u);
    // Neither the whole secret nor one word of it may appear in either file.
    for (const auto& path : {dataFile, keyFile}) {
        std::string bytes = test::readFile(path);
        EXPECT_EQ(bytes.find(secret), std::string::npos) << path;
        EXPECT_EQ(bytes.find("battery"), std::string::npos) << path;
    }
}

TEST_F(SecretStoreTest, AnotherObjectAndAnotherProcessSeeTheValues) {
    ASSERT_TRUE(store.put("Ftp", "parent's"));
    EXPECT_EQ(FileSecretStore(folder).get("Ftp"), "parent's");
    // The child sends only after its put has returned, so the parent's get after receive must see
    // the child's value.
    Pipe toParent;
    pid_t child = spawn([&] {
        FileSecretStore other(folder);
        if (other.get("Ftp") != "parent's") return 2;
        if (!other.put("Mail", "child's")) return 3;
        toParent.send();
        return 0;
    });
    ASSERT_TRUE(toParent.receive());
    EXPECT_EQ(store.get("Mail"), "child's");
    EXPECT_EQ(exitCode(child), 0);
}

TEST_F(SecretStoreTest, ProcessesRacingOnFirstUseShareOneKey) {
    Pipe go;
    pid_t child = spawn([&] {
        FileSecretStore other(folder);
        if (!go.receive()) return 2;
        return other.put("Child", "c") ? 0 : 3;
    });
    // The child waits for go, so both processes reach the first put, which creates the key file,
    // at about the same time. Both values reading back afterwards shows they ended up with one
    // key.
    go.send();
    ASSERT_TRUE(store.put("Parent", "p"));
    ASSERT_EQ(exitCode(child), 0);
    EXPECT_EQ(store.get("Child"), "c");
    EXPECT_EQ(store.get("Parent"), "p");
}

TEST_F(SecretStoreTest, WrongOrDamagedKeyGivesNoValue) {
    ASSERT_TRUE(store.put("Ftp", "secret"));
    const std::string goodKey = test::readFile(keyFile);

    // Thirty-two bytes is the length of an XSalsa20 key, so this get fails on the key's value and
    // not its size.
    test::writeFile(keyFile, std::string(32, 'k'));  // a key, but not the one used
    EXPECT_EQ(store.get("Ftp"), std::nullopt);
    test::writeFile(keyFile, goodKey.substr(0, 10));  // cut
    EXPECT_EQ(store.get("Ftp"), std::nullopt);
    test::writeFile(keyFile, "");
    EXPECT_EQ(store.get("Ftp"), std::nullopt);

    // The next put keeps the damaged key aside and starts a new one; the old value stays
    // unreadable under it rather than turning into garbage.
    ASSERT_TRUE(store.put("Mail", "new"));
    EXPECT_TRUE(test::fileExists(keyFile + ".bad-1"));
    EXPECT_EQ(store.get("Mail"), "new");
    EXPECT_EQ(store.get("Ftp"), std::nullopt);
    EXPECT_EQ(fileMode(keyFile), 0600u);
}

TEST_F(SecretStoreTest, DamagedOrTamperedSecretsFileGivesNoValue) {
    ASSERT_TRUE(store.put("Ftp", "secret"));
    ASSERT_TRUE(store.put("Mail", "other"));
    const std::string whole = test::readFile(dataFile);

    // A value copied under another name does not open there.
    auto ftpLine = whole.find("Ftp ");
    auto mailLine = whole.find("Mail ");
    ASSERT_NE(ftpLine, std::string::npos);
    ASSERT_NE(mailLine, std::string::npos);
    // Skipping the four characters of "Ftp " leaves the rest of that line, the sealed value, which
    // is then put on Mail's line in place of its own.
    std::string ftpSealed = whole.substr(ftpLine + 4, whole.find('\n', ftpLine) - ftpLine - 4);
    std::string swapped = whole.substr(0, mailLine) + "Mail " + ftpSealed + whole.substr(whole.find('\n', mailLine));
    test::writeFile(dataFile, swapped);
    EXPECT_EQ(store.get("Mail"), std::nullopt);
    EXPECT_EQ(store.get("Ftp"), "secret");

    // A flipped character of the sealed text fails its check.
    std::string flipped = whole;
    // Ten characters past the start of the Ftp line lies inside its sealed text.
    flipped[ftpLine + 10] = flipped[ftpLine + 10] == 'A' ? 'B' : 'A';
    test::writeFile(dataFile, flipped);
    EXPECT_EQ(store.get("Ftp"), std::nullopt);

    // Every seventh prefix, from the empty file up, must read as no value. The last prefix written
    // is the damaged file that the following put sets aside.
    for (std::size_t cut = 0; cut < whole.size(); cut += 7) {
        test::writeFile(dataFile, whole.substr(0, cut));
        ASSERT_EQ(store.get("Ftp"), std::nullopt) << "cut at " << cut;
    }
    ASSERT_TRUE(store.put("Web", "w"));
    EXPECT_TRUE(test::fileExists(dataFile + ".bad-1"));
    EXPECT_EQ(store.get("Web"), "w");
}

TEST_F(SecretStoreTest, UnreadableFilesAreNeverReplaced) {
    ASSERT_TRUE(store.put("Ftp", "secret"));
    ASSERT_EQ(::unlink(keyFile.c_str()), 0);
    // The key's path becomes a folder: a file that cannot be read, which the store must not
    // replace.
    ASSERT_EQ(::mkdir(keyFile.c_str(), 0700), 0);
    EXPECT_EQ(store.get("Ftp"), std::nullopt);
    EXPECT_FALSE(store.put("Ftp", "again"));

    FileSecretStore other(dir.file("other"));
    // The folder is made after the store object exists, since the store creates its folder only on
    // a put.
    ASSERT_EQ(::mkdir(dir.file("other").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(dir.file("other/secrets.dat").c_str(), 0700), 0);
    EXPECT_FALSE(other.put("Ftp", "x"));
    EXPECT_FALSE(other.remove("Ftp"));
    EXPECT_EQ(other.get("Ftp"), std::nullopt);
}

}  // namespace
}  // namespace sestral
