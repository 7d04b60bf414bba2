#include "import/log_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/compressed_files.h"
#include "testing/temp_dir.h"

namespace orvasta {
namespace {

using sestral::test::TempDir;
using sestral::test::writeFile;

struct Read {
    LogFileStart start;
    std::vector<std::string> lines;  // the first data line and every later one
    std::vector<std::int64_t> positions;
};

Read readAll(const std::string& path) {
    LogFileReader reader;
    EXPECT_TRUE(reader.open(path));
    Read out;
    out.start = reader.readStart();
    if (!out.start.hasLine) return out;
    out.lines.push_back(out.start.firstLine);
    out.positions.push_back(reader.position());
    std::string line;
    while (reader.readLine(line)) {
        out.lines.push_back(line);
        out.positions.push_back(reader.position());
    }
    return out;
}

using Lines = std::vector<std::string>;

TEST(LogFileReader, LineEndsHeadersAndModes) {
    // CR LF lines filling the first block, then a line holding an LF.
    std::string longCrLf;
    Lines longLines;
    while (longCrLf.size() < 10000) {
        longCrLf += "0123456789012345678901234567890123456789\r\n";
        longLines.push_back("0123456789012345678901234567890123456789");
    }
    longLines.insert(longLines.end(), {"x", "y", "z"});
    const struct {
        const char* name;
        std::string bytes;
        bool lfMode;
        bool header;
        Lines lines;
    } cases[] = {
        {"CR LF", "a b\r\nc d\r\ne", false, false, {"a b", "c d", "e"}},
        {"LF", "a\nb\nc\n", true, false, {"a", "b", "c"}},
        {"LF after a first line longer than any block", std::string(70000, 'x') + "\nb\nc", true, false,
         {std::string(70000, 'x'), "b", "c"}},
        {"CR LF after a first line longer than any block", std::string(70000, 'x') + "\r\nb\nc\r\n", false, false,
         {std::string(70000, 'x'), "b", "c"}},
        {"no line end at all", "a b", false, false, {"a b"}},
        {"a CR LF among LF lines ends one line", "a\nb\r\nc", true, false, {"a", "b", "c"}},
        {"a first line ending CR LF before LF lines", "a\r\nb\nc\n", false, false, {"a", "b", "c"}},
        {"an empty line between CR LF lines", "a\r\n\r\nb\r\n", false, false, {"a", "", "b"}},
        {"CR alone", "a\rb\r", false, false, {"a", "b"}},
        {"LF lines after a first block of CR LF lines", longCrLf + "x\ny\r\nz", false, false, longLines},
        {"format header, LF file", "format=%Ses->%a %b\nfirst\nsecond\n", true, true, {"first", "second"}},
        {"parameter header, LF file", "#!PARAMETER x=1\nfirst\nsecond", true, true, {"first", "second"}},
        {"format header, CR LF file", "format=%Ses->%a %b\r\nfirst\r\nsecond\r\n", false, true, {"first", "second"}},
        {"header only", "format=%Ses->x\r\n", false, true, {}},
        {"empty file", "", false, false, {}},
        {"Windows-1252 byte", "caf\xe9 \xc3\xa9t\xe9\n", true, false, {"caf\xc3\xa9 \xc3\xa9t\xc3\xa9"}},
        {"a line past the length limit is cut and the rest skipped",
         std::string(LogFileReader::kMaxLineBytes + 70000, '\0') + "\r\nnext", false, false,
         {std::string(LogFileReader::kMaxLineBytes, '\0'), "next"}},
        {"a long header line", "#!PARAMETER" + std::string(LogFileReader::kMaxLineBytes, '-') + "\r\nfirst", false, true,
         {"first"}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir.file("log"), c.bytes);
        const Read r = readAll(dir.file("log"));
        EXPECT_EQ(r.start.lfMode, c.lfMode);
        EXPECT_EQ(r.start.header, c.header);
        EXPECT_EQ(r.lines, c.lines);
        if (!r.positions.empty()) {
            EXPECT_EQ(r.positions.back(), static_cast<std::int64_t>(c.bytes.size()));
        }
    }
}

TEST(LogFileReader, ResumesAtAStoredPositionAndCountsLines) {
    TempDir dir;
    writeFile(dir.file("log"), "#!PARAMETER\nl2\nl3\nl4\n");
    LogFileReader reader;
    ASSERT_TRUE(reader.open(dir.file("log")));
    const LogFileStart start = reader.readStart();
    EXPECT_EQ(start.dataStart, 12);
    EXPECT_EQ(reader.lastLineNumber(), 2);
    std::string line;
    ASSERT_TRUE(reader.readLine(line));
    const std::int64_t afterL3 = reader.position();

    LogFileReader again;
    ASSERT_TRUE(again.open(dir.file("log")));
    again.readStart();
    again.seek(afterL3);
    ASSERT_TRUE(again.readLine(line));
    EXPECT_EQ(line, "l4");
    EXPECT_EQ(again.lastLineNumber(), 4);
    EXPECT_FALSE(again.readLine(line));
    again.seek(1000);  // past the end: nothing
    EXPECT_FALSE(again.readLine(line));

    // The header is one line whatever its line end, and so is a CR LF among other line ends.
    const struct {
        const char* bytes;
        bool lfMode;
    } headers[] = {{"#!PARAMETER\nl2\rl3\rbad\r", false},
                   {"#!PARAMETER\r\nl2\nl3\nbad\n", true},
                   {"#!PARAMETER\nl2\r\nl3\nbad\r\n", false}};
    for (const auto& h : headers) {
        SCOPED_TRACE(h.bytes);
        writeFile(dir.file("h"), h.bytes);
        LogFileReader counted;
        ASSERT_TRUE(counted.open(dir.file("h")));
        EXPECT_EQ(counted.readStart().lfMode, h.lfMode);
        EXPECT_EQ(counted.lastLineNumber(), 2);
        ASSERT_TRUE(counted.readLine(line));
        ASSERT_TRUE(counted.readLine(line));
        EXPECT_EQ(line, "bad");
        EXPECT_EQ(counted.lastLineNumber(), 4);
    }
}

// A line is taken only with its line end while the reader holds unended lines; it stays
// where that line starts, and gives it once it is ended or no longer held.
TEST(LogFileReader, AnUnendedLastLineIsHeldUntilItEndsOrIsLetGo) {
    const struct {
        const char* name;
        std::string bytes;
        Lines lines;        // while held
        std::int64_t rest;  // offset of the held line, the size when none
        std::string end;    // appended to the file: the held line ends
        Lines after;        // read on from there
    } cases[] = {
        {"LF", "a\nb", {"a"}, 2, "\nc\n", {"b", "c"}},
        {"CR LF", "a\r\nb", {"a"}, 3, "\r\n", {"b"}},
        {"a line ended by its CR, its LF to come", "a\r\nb\r", {"a", "b"}, 5, "\nc\r\n", {"c"}},
        {"CR LF, cut inside the CR LF of the first line", "a\r", {"a"}, 2, "\nb\r\n", {"b"}},
        {"an unended first line", "a b c", {}, 0, "\r\n", {"a b c"}},
        {"all lines ended", "a\nb\n", {"a", "b"}, 4, "c\n", {"c"}},
    };
    TempDir dir;
    const std::string path = dir.file("log");
    auto readOn = [](LogFileReader& reader) {
        Lines lines;
        std::string line;
        while (reader.readLine(line)) lines.push_back(line);
        return lines;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, c.bytes);
        const bool held = c.rest < static_cast<std::int64_t>(c.bytes.size());
        LogFileReader reader;
        ASSERT_TRUE(reader.open(path));
        reader.setHoldUnendedLine(true);
        const LogFileStart start = reader.readStart();
        Lines lines = readOn(reader);
        if (start.hasLine) lines.insert(lines.begin(), start.firstLine);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(reader.position(), c.rest);
        EXPECT_EQ(reader.heldUnendedLine(), held);

        // Let go, the line comes as it is.
        LogFileReader letGo;
        ASSERT_TRUE(letGo.open(path));
        letGo.readStart();
        letGo.seek(c.rest);
        EXPECT_EQ(readOn(letGo), held ? Lines{c.bytes.substr(static_cast<std::size_t>(c.rest))} : Lines{});

        // Ended by its writer, it is read by the reader that held it, and by a later reader from
        // the position where the first one stopped, in the mode of the whole file.
        writeFile(path, c.bytes + c.end);
        EXPECT_EQ(readOn(reader), c.after);
        LogFileReader later;
        ASSERT_TRUE(later.open(path));
        later.setHoldUnendedLine(true);
        later.readStart();
        later.seek(c.rest);
        EXPECT_EQ(readOn(later), c.after);
        EXPECT_FALSE(later.heldUnendedLine());
    }
}

TEST(LogFileReader, PositionsBeyondFourGigabytes) {
    TempDir dir;
    const std::string path = dir.file("big");
    const std::int64_t at = 5'000'000'000LL;
    {
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        const std::string tail = "far line\r\nlast";
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), at), static_cast<ssize_t>(tail.size()));  // sparse
        ::close(fd);
    }
    LogFileReader reader;
    ASSERT_TRUE(reader.open(path));
    EXPECT_EQ(reader.size(), at + 14);
    reader.seek(at);
    std::string line;
    ASSERT_TRUE(reader.readLine(line));
    EXPECT_EQ(line, "far line");
    EXPECT_EQ(reader.position(), at + 10);
    ASSERT_TRUE(reader.readLine(line));
    EXPECT_EQ(line, "last");
}

// A compressed log reads as the same lines at the same positions (offsets in its data) as the
// log it holds, and numbering lines far apart, or going on from a position, decompresses it
// once, not once for each line.
TEST(LogFileReader, ACompressedLogReadsAsItsLinesAndNumbersThemInOnePass) {
    std::string log = "#!PARAMETER x=1\r\n";
    while (log.size() < 2'000'000) log += "10.0.0." + std::to_string(log.size() % 250) + " line " + std::to_string(log.size()) + "\r\n";
    TempDir dir;
    writeFile(dir.file("plain"), log);
    const Read plain = readAll(dir.file("plain"));
    for (const Compression c : test::kCompressions) {
        SCOPED_TRACE(std::string(compressionName(c)));
        const std::string bytes = test::compressed(c, log);
        writeFile(dir.file("log"), bytes);
        const Read compressed = readAll(dir.file("log"));
        EXPECT_EQ(compressed.lines, plain.lines);
        EXPECT_EQ(compressed.positions, plain.positions);
        EXPECT_TRUE(compressed.start.header);

        std::int64_t decompressed = 0;
        LogFileReader reader;
        ASSERT_TRUE(reader.open(dir.file("log"), &decompressed));
        EXPECT_EQ(reader.compression(), c);
        EXPECT_EQ(reader.size(), static_cast<std::int64_t>(bytes.size()));
        reader.readStart();
        std::string line;
        for (std::int64_t number = 3; reader.readLine(line); ++number) {
            if (number % 4000 == 0) {
                ASSERT_EQ(reader.lastLineNumber(), number);
            }
        }
        EXPECT_LT(decompressed, static_cast<std::int64_t>(log.size() + log.size() / 10));
        EXPECT_EQ(reader.compressedDataEnd(), static_cast<std::int64_t>(log.size()));

        // Going on from a position: the lines before it are counted once.
        decompressed = 0;
        LogFileReader later;
        ASSERT_TRUE(later.open(dir.file("log"), &decompressed));
        later.readStart();
        later.seek(plain.positions[30000]);
        for (std::int64_t number = 30003; later.readLine(line); ++number) {
            if (number % 4000 == 0) {
                ASSERT_EQ(later.lastLineNumber(), number);
            }
        }
        EXPECT_LT(decompressed, static_cast<std::int64_t>(2 * log.size()));
    }
}

// A compressed log that ends early (its writer has not finished it, or it was cut short) is
// held after its last whole line while unended lines are held; let go, the piece after that
// line is passed over and the reader stands at the end of the data.
TEST(LogFileReader, CompressedDataThatEndEarlyAreHeldAfterTheirLastWholeLine) {
    std::string log;
    for (int n = 0; log.size() < 300'000; ++n) log += "line " + std::to_string(n) + "\n";
    const std::string whole = test::compressed(Compression::Gzip, log);
    TempDir dir;
    writeFile(dir.file("log"), whole.substr(0, whole.size() / 2));
    LogFileReader reader;
    ASSERT_TRUE(reader.open(dir.file("log")));
    reader.setHoldUnendedLine(true);
    reader.readStart();
    std::string line, last;
    std::int64_t lines = 1;
    while (reader.readLine(line)) last = line, ++lines;
    EXPECT_TRUE(reader.heldUnendedLine());
    EXPECT_NE(reader.damage(), "");
    const std::int64_t held = reader.position();
    EXPECT_EQ(held, static_cast<std::int64_t>(log.find(last + "\n") + last.size() + 1));
    EXPECT_EQ(reader.linesBefore(held), lines);
    EXPECT_EQ(reader.compressedDataEnd(), std::nullopt) << "not while its writer may go on";

    reader.setHoldUnendedLine(false);
    EXPECT_FALSE(reader.readLine(line));
    EXPECT_FALSE(reader.heldUnendedLine());
    ASSERT_TRUE(reader.compressedDataEnd());
    EXPECT_GT(*reader.compressedDataEnd(), held);
    EXPECT_EQ(reader.position(), *reader.compressedDataEnd());
}

TEST(LogFileReader, MissingFileDoesNotOpen) {
    LogFileReader reader;
    EXPECT_FALSE(reader.open("/nonexistent/file.log"));
    EXPECT_FALSE(reader.isOpen());
}

}  // namespace
}  // namespace orvasta
