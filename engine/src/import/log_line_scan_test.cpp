/*
 * Checks that LogLineScan ends lines at CR LF, CR and LF and keeps a CR LF split across two chunk
 * reads as one end. It also checks a start offset, a range limit and an overlong line that is cut
 * while the scan still moves past it.
 */
#include "import/log_line_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/log_reader.h"
#include "testing/bytes_of_text.h"

namespace orvasta {
namespace {

using End = LogLineScan::End;

struct Scanned {
    std::string line;
    End end;
    bool operator==(const Scanned&) const = default;
};

// Scans the text from `from` to `to` and records each line with how it ended.
std::vector<Scanned> scan(const std::string& text, std::int64_t from = 0, std::int64_t to = -1) {
    LogLineScan lines(test::bytesOfText(text), from, to);
    std::vector<Scanned> out;
    std::string_view line;
    while (lines.next(line)) out.push_back({std::string(line), lines.lastEnd()});
    return out;
}

TEST(LogLineScan, EndsLinesAsTheReaderDoes) {
    // An empty line between two LFs is a line of its own, and the last line, having no line end,
    // ends at the file end.
    EXPECT_EQ(scan("a\r\nb\rc\n\nd"),
              (std::vector<Scanned>{{"a", End::LineEnd}, {"b", End::LineEnd}, {"c", End::LineEnd}, {"", End::LineEnd},
                                    {"d", End::FileEnd}}));
    // A CR LF cut between two reads of the file is one line end.
    const std::string first(64 * 1024 - 1, 'x');
    // The CR is the last byte of the first 64 KiB read, and its LF is the first byte of the next
    // read.
    EXPECT_EQ(scan(first + "\r\ny\r\n"), (std::vector<Scanned>{{first, End::LineEnd}, {"y", End::LineEnd}}));
    // From an offset, up to a limit that cuts a line.
    EXPECT_EQ(scan("skip\nab\ncdef\n", 5, 10), (std::vector<Scanned>{{"ab", End::LineEnd}, {"cd", End::Limit}}));
}

TEST(LogLineScan, ALineLongerThanTheLimitIsCutAndPassedOver) {
    const std::size_t limit = LogFileReader::kMaxLineBytes;
    // The line holds the limit's worth of a, then 200 KiB of b that are passed over; the line
    // after it comes back whole.
    const std::string text = std::string(limit, 'a') + std::string(200 * 1024, 'b') + "\nnext\n";
    const std::vector<Scanned> lines = scan(text);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].line, std::string(limit, 'a'));
    EXPECT_EQ(lines[1], (Scanned{"next", End::LineEnd}));
}

}  // namespace
}  // namespace orvasta
