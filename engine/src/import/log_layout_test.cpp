/*
 * Checks layout recognition on short logs held in memory and read through bytesOfText. It covers
 * which layout each sample file gets, what a file in no layout keeps for its message, that a given
 * layout is taken as it is, and that recognition starts at the data start. A last test checks that
 * making a parser records its layout number in the run's LogFormat.
 */
#include "import/log_layout.h"

#include <gtest/gtest.h>

#include <string>

#include "datetime.h"
#include "report/report_run.h"
#include "testing/bytes_of_text.h"
#include "testing/test_engine.h"

namespace orvasta {
namespace {

using test::bytesOfText;

// One combined line, which is common plus a quoted referrer and agent; other samples add fields
// after it or put a site and port in front of it.
const std::string kCombined =
    "192.0.2.7 - frank [10/Oct/1997:13:55:36 -0700] \"GET /a.htm HTTP/1.0\" 200 2326 \"http://r.example/\" "
    "\"Mozilla/5.0 (X11)\"";
// A W3C extended head of four CR LF ended directives, whose fields line names the ten fields of
// the sample data lines used below.
const std::string kW3cHead =
    "#Software: Example Web Server 10.0\r\n#Version: 1.0\r\n#Date: 2024-01-15 00:00:01\r\n"
    "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query c-ip cs(User-Agent) sc-status time-taken\r\n";

// Each case gives a whole file and the layout expected. The IPv6 clients stay Common, and a first
// line that reads in no layout is passed over for the common lines after it. Directives with no
// data line are still W3C extended, and a line cut while being written takes the layout its form
// suggests.
TEST(RecognizeLogLayout, FromTheFirstLinesOfAFile) {
    const struct {
        const char* name;
        std::string text;
        LogLayout layout;
    } cases[] = {
        {"common", "192.0.2.7 - - [10/Oct/1997:13:55:36 -0700] \"GET / HTTP/1.0\" 200 5\r\n", LogLayout::Common},
        {"combined", kCombined + "\n", LogLayout::Common},
        {"common of IPv6 clients", "2001:db8::1 - - [10/Oct/1997:13:55:36 -0700] \"GET / HTTP/1.0\" 200 5\n",
         LogLayout::Common},
        {"common of an IPv6 client with a user", "::1 - frank [10/Oct/1997:13:55:36 -0700] \"GET / HTTP/1.0\" 200 5\n",
         LogLayout::Common},
        {"combined with an unquoted field added", kCombined + " 1532\n", LogLayout::Common},
        {"combined with a quoted address added", kCombined + " \"203.0.113.9\"\n", LogLayout::Common},
        {"vhost_combined", "www.example.com:443 " + kCombined + "\n", LogLayout::VhostCombined},
        {"TAB", "1997-10-10 12:00:00\t192.0.2.1\t-\tstaff\tann\tPOST\t/f.cgi\t-\t-\tAgent/1\t200\t512\t15\r\n",
         LogLayout::Tab},
        {"comma", "192.0.2.9, -, 10/10/97, 17:54:13, W3SVC1, WEB1, 10.0.0.1, 15, 310, 2048, 200, 0, GET, /a.htm, -,\r\n",
         LogLayout::Comma},
        {"W3C extended", kW3cHead + "2024-01-15 10:00:00 10.0.0.1 GET /a.htm - 192.0.2.1 Agent 200 15\r\n",
         LogLayout::W3cExtended},
        {"W3C extended with no request yet", kW3cHead, LogLayout::W3cExtended},
        {"W3C extended after a remark", "#Remark: restarted\r\n" + kW3cHead, LogLayout::W3cExtended},
        {"a first line with a TAB that reads in no layout, then common lines",
         "\x01\tjunk\r\n" + kCombined + "\r\n", LogLayout::Common},
        {"a comment line before common lines", "# written by the proxy\n" + kCombined + "\n", LogLayout::Common},
        {"lines in no layout", "hello\r\nworld\r\n", LogLayout::NotALog},
        {"comment lines alone", "# nothing logged yet\n#\n", LogLayout::NotALog},
        {"binary bytes without a line end, the whole file", std::string("\x1f\x8b\x08\0\0\0\0\0", 8) + "\xff\xfe",
         LogLayout::NotALog},
        {"only a line being written", "192.0.2.7 - - [10/Oct/1997:13:5", LogLayout::Common},
        {"no data", "", LogLayout::Unknown},
    };
    test::LoneRun lone;
    for (const auto& c : cases)
        EXPECT_EQ(recognizeLogLayout(lone.run, bytesOfText(c.text), 0).layout, c.layout) << c.name;
}

TEST(RecognizeLogLayout, AFileInNoLayoutKeepsItsFirstLineForTheMessage) {
    test::LoneRun lone;
    const std::string text = "\x1b[31mHELLO\xff\r\nmore\r\n" + std::string(300, 'x') + "\r\n";
    const LayoutRecognition found = recognizeLogLayout(lone.run, bytesOfText(text), 0);
    EXPECT_EQ(found.layout, LogLayout::NotALog);
    // The control byte and the 0xFF byte come back escaped as text, and only the first line is
    // kept, not the lines after it.
    EXPECT_EQ(found.shownLine, "\\x1b[31mHELLO\\xff");

    const std::string longLine = std::string(500, 'y') + "\n";
    // A 500-byte first line is shown as its first 200 bytes followed by "...".
    EXPECT_EQ(recognizeLogLayout(lone.run, bytesOfText(longLine), 0).shownLine, std::string(200, 'y') + "...");
}

TEST(RecognizeLogLayout, AGivenLayoutIsTakenAsItIsAndTheFirstRequestFound) {
    test::LoneRun lone;
    const std::string w3c = kW3cHead + "junk\r\n2024-01-15 10:00:00 10.0.0.1 GET /a.htm - 192.0.2.1 Agent 200 15\r\n";
    const LayoutRecognition w3cFound = recognizeLogLayout(lone.run, bytesOfText(w3c), 0);
    EXPECT_EQ(w3cFound.layout, LogLayout::W3cExtended);
    const std::int64_t bias = lone.engine.services().importConstants().TimeBias;
    // The W3C time 10:00 is moved by the engine's TimeBias, counted in minutes, so the expected
    // stamp adds TimeBias times 60 seconds.
    EXPECT_EQ(w3cFound.firstRequest, DateTime{sestral::makeDateTime(2024, 1, 15, 10).seconds + bias * 60});

    // With Comma given, that layout is kept even though the lines are W3C; none of them reads as a
    // comma request, so no first request is found.
    const LayoutRecognition given = recognizeLogLayout(lone.run, bytesOfText(w3c), 0, LogLayout::Comma);
    EXPECT_EQ(given.layout, LogLayout::Comma);
    EXPECT_FALSE(given.firstRequest);

    // Recognition does not start from the top of the file but from its data.
    const std::string headed = "format=%Ses->x\r\n" + kCombined + "\r\n";
    // The first 16 bytes, the header line and its CR LF, are passed over; the combined time comes
    // back as written, with neither the -0700 zone nor a bias applied.
    EXPECT_EQ(recognizeLogLayout(lone.run, bytesOfText(headed), 16).firstRequest,
              sestral::makeDateTime(1997, 10, 10, 13, 55, 36));
}

TEST(MakeLogLineParser, SetsTheRunsLogFormat) {
    test::LoneRun lone;
    for (const LogLayout layout : {LogLayout::Tab, LogLayout::W3cExtended, LogLayout::VhostCombined, LogLayout::Comma}) {
        EXPECT_EQ(makeLogLineParser(lone.run, layout)->layout(), static_cast<std::int16_t>(layout));
        EXPECT_EQ(lone.run.LogFormat, static_cast<std::int16_t>(layout));
    }
    // Unknown makes the common/combined parser, so LogFormat goes back to 1.
    makeLogLineParser(lone.run, LogLayout::Unknown);
    EXPECT_EQ(lone.run.LogFormat, 1);
}

}  // namespace
}  // namespace orvasta
