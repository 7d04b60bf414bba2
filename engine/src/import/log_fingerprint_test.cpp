/*
 * Tests LogFingerprinter, which takes a file's bytes and gives, for a position in them, a
 * LogFingerprint that compares, prints as text and parses back. A table of file pairs checks which
 * differences the fingerprint notices: the first line, bytes within the first 64 KB, and the last
 * line before the position. It also checks which differences it passes over, namely the bytes
 * between those. A second test covers positions outside the file, reading from disk, and stored
 * texts that must not parse.
 */
#include "import/log_fingerprint.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/bytes_of_text.h"
#include "testing/temp_dir.h"

namespace orvasta {
namespace {

// Builds a fingerprinter over the given text taken as the file's bytes.
LogFingerprinter ofBytes(const std::string& bytes) { return LogFingerprinter(test::bytesOfText(bytes)); }

// Gives count lines of length copies of fill, each ended by a newline; e.g. lines('s', 2000, 60)
// is 2000 × 61 = 122000 bytes.
std::string lines(char fill, int count, std::size_t length) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::string(length, fill) + "\n";
    return text;
}

// Whether two files hold the same at a position is what the fingerprint answers; only the
// start and the last line count, so what lies between may differ.
TEST(LogFingerprint, TellsFilesApartByTheirStartAndTheirLastLine) {
    const std::string start = lines('s', 2000, 60);  // over 64 KB
    const std::string longLine = std::string(10000, 'L') + "\n";
    const struct {
        const char* name;
        std::string a, b;
        std::int64_t at;
        bool same;
    } cases[] = {
        {"the same bytes", start + "x\n", start + "x\n", 0, true},
        {"the same bytes up to the position", start + "x\n", start + "x\ny\n", -1, true},
        {"another first line", "a\n" + start, "b\n" + start, -1, false},
        {"other bytes within the first 64 KB", "a\n" + lines('s', 10, 60) + "a\n", "a\n" + lines('t', 10, 60) + "a\n", -1,
         false},
        {"another last line", start + "x\n", start + "y\n", -1, false},
        {"the same last line, longer than its usual window", start + "m\n" + longLine, start + "n\n" + longLine, -1,
         true},
        {"another long last line", start + longLine + "a\n", start + longLine + "b\n", -1, false},
        {"a last line that differs beyond 4 KB before the position", start + "a" + longLine,
         start + "b" + longLine, -1, false},
        {"the same beyond the start and before the last line", start + lines('m', 5, 10) + "x\n",
         start + lines('n', 5, 10) + "x\n", -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // -1: the position is the end of the first file.
        const std::int64_t at = c.at < 0 ? static_cast<std::int64_t>(c.a.size()) : c.at;
        LogFingerprinter a = ofBytes(c.a), b = ofBytes(c.b);
        // Both files are fingerprinted at the same position, taken from the first file, so in the
        // second case the second file runs on past it.
        const std::optional<LogFingerprint> fa = a.at(at), fb = b.at(at);
        ASSERT_TRUE(fa && fb);
        EXPECT_EQ(*fa == *fb, c.same);
        EXPECT_EQ(fa->position, at);
        // The stored form reads back as it was.
        EXPECT_EQ(LogFingerprint::parse(fa->text()), fa);
        // The first 64 KB are hashed once for every position past them.
        EXPECT_EQ(a.at(at), fa);
    }
}

TEST(LogFingerprint, NoneBeyondTheEndOfTheFileNorFromAStoredTextThatIsNone) {
    LogFingerprinter f = ofBytes("a\nb\n");
    // 5 lies past the end of the 4-byte text and -1 before its start, so neither has a
    // fingerprint; the end itself, 4, has one.
    EXPECT_FALSE(f.at(5));
    EXPECT_FALSE(f.at(-1));
    EXPECT_TRUE(f.at(4));

    sestral::test::TempDir dir;
    sestral::test::writeFile(dir.file("log"), "a\nb\n");
    // A fingerprinter read from a file on disk agrees with one built from the same bytes, and a
    // file that does not exist gives none.
    EXPECT_EQ(fingerprinterOfFile(dir.file("log")).at(4), f.at(4));
    EXPECT_FALSE(fingerprinterOfFile(dir.file("missing")).at(1));

    const std::string hash(32, 'a');
    // Each text lacks a part or has a wrong one: empty, a position alone, a single hash, a
    // position that is not a number or is negative, a second hash one character short, or one in
    // upper case.
    for (const std::string& text : std::vector<std::string>{"", "12", "12 " + hash, "x " + hash + " " + hash,
                                    "-1 " + hash + " " + hash, "12 " + hash + " " + std::string(31, 'a'),
                                    "12 " + hash + " " + std::string(32, 'A')})
        EXPECT_FALSE(LogFingerprint::parse(text)) << text;
    // The accepted form is a position and two 32-character hashes, separated by blanks.
    EXPECT_TRUE(LogFingerprint::parse("12 " + hash + " " + hash));
}

}  // namespace
}  // namespace orvasta
