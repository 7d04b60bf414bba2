/*
 * Tests CompressedInput with each format the test helpers write, and the two kind-telling
 * functions. A generated log of about 1.5 MB is compressed, written to a temporary file and read
 * through a descriptor that the test keeps open, in 70000-byte pieces. The checks cover the data,
 * length(), damage(), compressedRead() and the tally, first on a forward read and then behind and
 * ahead of it. Cut and damaged files check that the data end where the decoder stops and that
 * damage() says why. A table of first bytes checks compressionOf and binaryKindOf against the same
 * inputs.
 */
#include "import/compressed_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "testing/compressed_files.h"
#include "testing/temp_dir.h"

namespace orvasta {
namespace {

using sestral::test::TempDir;
using sestral::test::writeFile;

// A log of about 1.5 MB: more than the kept head and window together.
std::string someLog() {
    // Seed 7 makes every run build the same log; the loop stops past 1,500,000 bytes, well above
    // kHeadBytes + kWindowBytes (65,536 + 262,144 = 327,680), so some of the data is neither head
    // nor window.
    std::string text;
    std::mt19937 random(7);
    for (int n = 0; text.size() < 1'500'000; ++n)
        text += "10.0." + std::to_string(random() % 256) + "." + std::to_string(n % 256) + " - - [01/Mar/2026:10:00:" +
                std::to_string(n % 60) + " +0000] \"GET /p" + std::to_string(random()) + " HTTP/1.1\" 200 " +
                std::to_string(random() % 99999) + "\n";
    return text;
}

// The file, open for reading as long as it lives.
struct OpenFile {
    // The descriptor must outlive the CompressedInput that borrows it; in each test the OpenFile
    // is declared before the input, so it is destroyed after it.
    explicit OpenFile(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~OpenFile() { ::close(fd); }
    int fd;
};

// The buffer is sized n and then shrunk to the count read() returns, so an empty result means the
// data end at the offset.
std::string readFrom(CompressedInput& input, std::int64_t offset, std::size_t n) {
    std::string out(n, '\0');
    out.resize(input.read(offset, out.data(), n));
    return out;
}

// Each piece is read at the size gathered so far, and the loop stops at the first empty piece;
// 70000 is less than the window, so every read goes on from where the last one stopped.
std::string readToEnd(CompressedInput& input) {
    std::string all;
    for (std::string piece; !(piece = readFrom(input, static_cast<std::int64_t>(all.size()), 70000)).empty();)
        all += piece;
    return all;
}

// Each format, its file made of two members (streams, frames) as concatenated files are: read
// through, then behind and ahead of where reading stood.
TEST(CompressedInput, ReadsEveryMemberOfEachFormatForwardAndGoesBackByStartingAgain) {
    const std::string log = someLog();
    const std::size_t half = log.size() / 2 + 17;
    TempDir dir;
    for (const Compression c : test::kCompressions) {
        SCOPED_TRACE(std::string(compressionName(c)));
        const std::string bytes = test::compressedInTwo(c, log, half);
        EXPECT_EQ(compressionOf(bytes.substr(0, kCompressionMagicBytes)), c);
        writeFile(dir.file("log"), bytes);
        OpenFile file(dir.file("log"));
        std::int64_t tally = 0;
        CompressedInput input(file.fd, c, &tally);
        const auto size = static_cast<std::int64_t>(log.size());

        EXPECT_EQ(readToEnd(input), log);
        EXPECT_EQ(input.length(), size);
        EXPECT_EQ(input.damage(), "");
        // Once the data are read through, the decoder has taken in the whole file, both members
        // included, and has none of it buffered.
        EXPECT_EQ(input.compressedRead(), static_cast<std::int64_t>(bytes.size()));
        // One forward pass decompresses each byte once, so the tally is the log's size.
        EXPECT_EQ(tally, size) << "every byte decompressed is counted";

        // The start and what lies just behind the end are kept.
        EXPECT_EQ(readFrom(input, 100, 50), log.substr(100, 50));
        // Offset 100 lies in the kept head and size - 5000 in the window behind the end, so
        // neither read decompresses anything and the tally stays at size.
        EXPECT_EQ(readFrom(input, size - 5000, 5000), log.substr(log.size() - 5000));
        EXPECT_EQ(tally, size);
        // The middle is decompressed again, from the start, and what follows it is read on.
        EXPECT_EQ(readFrom(input, size / 2, 100), log.substr(log.size() / 2, 100));
        // This read is ahead of the restarted pass and goes on in that pass; the tally grows by at
        // least size / 2 + 300000 but stays below 2 * size because the pass stops short of the
        // end.
        EXPECT_EQ(readFrom(input, size / 2 + 300000, 100), log.substr(log.size() / 2 + 300000, 100));
        EXPECT_GE(tally, size + size / 2 + 300000);
        EXPECT_LT(tally, 2 * size);
        // A read at the data's end gives nothing.
        EXPECT_EQ(readFrom(input, size, 10), "");
    }
}

// A file cut short (a copy, or one its writer has not finished) and one with a damaged byte:
// what can be read before the damage reads, and the input says why the data end there.
TEST(CompressedInput, DataThatEndEarlyEndWhereTheyCanBeReadAndSayWhy) {
    const std::string log = someLog();
    TempDir dir;
    for (const Compression c : test::kCompressions) {
        const std::string whole = test::compressed(c, log);
        std::string damagedByte = whole;
        // Every bit of the byte in the middle of the compressed file is flipped.
        damagedByte[whole.size() / 2] = static_cast<char>(damagedByte[whole.size() / 2] ^ 0xff);
        const struct {
            const char* name;
            std::string bytes;
            const char* why;
        } cases[] = {
            {"cut at two thirds", whole.substr(0, whole.size() * 2 / 3), "stop before their end"},
            {"cut a byte short", whole.substr(0, whole.size() - 1), "stop before their end"},
            {"a damaged byte", damagedByte, "are damaged"},
        };
        for (const auto& k : cases) {
            SCOPED_TRACE(std::string(compressionName(c)) + ", " + k.name);
            writeFile(dir.file("log"), k.bytes);
            OpenFile file(dir.file("log"));
            CompressedInput input(file.fd, c);
            const std::string read = readToEnd(input);
            EXPECT_NE(input.damage().find(k.why), std::string::npos) << input.damage();
            EXPECT_EQ(input.length(), static_cast<std::int64_t>(read.size()));
            EXPECT_LE(read.size(), log.size());
            // For a damaged byte only the size is checked, not that the bytes read match the log.
            if (std::string_view(k.why) != "are damaged") {
                EXPECT_EQ(read, log.substr(0, read.size()));
            }
        }
    }
}

TEST(FileKinds, ByTheirFirstBytes) {
    using namespace std::string_literals;
    // A 512-byte tar header: a file name at offset 0 and the "ustar" magic with its NUL at offset
    // 257, the rest zeros.
    std::string tar(512, '\0');
    tar.replace(0, 10, "access.log");
    tar.replace(257, 6, "ustar\0"s);
    // kKindSampleBytes of random bytes from seed 3, which must count as binary data.
    std::string random(4096, '\0');
    std::mt19937 bytes(3);
    for (char& b : random) b = static_cast<char>(bytes());
    const struct {
        const char* name;
        std::string bytes;
        Compression compression;
        const char* kind;
    } cases[] = {
        {"a log line", "192.0.2.1 - - [01/Mar/2026:10:00:00 +0000] \"GET / HTTP/1.1\" 200 5\n", Compression::None, ""},
        {"a log line of a host whose name begins like bzip2", "BZh91.example.com - - [01/Mar/2026:10:00:00 +0000]\n",
         Compression::None, ""},
        {"a log line with a terminal's colour codes", "10.0.0.1 - - \"\x1b[31mGET /\x1b[0m\" 400 0\r\n",
         Compression::None, ""},
        {"gzip", "\x1f\x8b\x08\0\0\0\0\0\0\x03"s, Compression::Gzip, "gzip-compressed data"},
        {"bzip2", "BZh91AY&SY"s, Compression::Bzip2, "bzip2-compressed data"},
        {"xz", "\xfd" "7zXZ\0\0\x04"s, Compression::Xz, "xz-compressed data"},
        {"zstd", "\x28\xb5\x2f\xfd\x24\x00"s, Compression::Zstd, "zstd-compressed data"},
        {"a tar archive", tar, Compression::None, "a tar archive"},
        {"a zip archive", "PK\x03\x04\x14\0\0\0"s, Compression::None, "a zip archive"},
        {"an SQLite database", "SQLite format 3\0\x10\0"s, Compression::None, "an SQLite database"},
        {"a PNG image", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, Compression::None, "a PNG image"},
        {"random bytes", random, Compression::None, "binary data"},
        {"a log whose start a crash left zeros", std::string(3000, '\0') + "10.0.0.1 - - [x]\n", Compression::None,
         ""},
        {"zeros alone", std::string(100, '\0'), Compression::None, ""},
        {"nothing", "", Compression::None, ""},
    };
    // Each case checks both functions on the same bytes: a compression's magic yields both its
    // Compression and a kind such as "gzip-compressed data", and empty input yields None and an
    // empty kind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compressionOf(c.bytes), c.compression);
        EXPECT_EQ(binaryKindOf(c.bytes), c.kind);
    }
}

}  // namespace
}  // namespace orvasta
