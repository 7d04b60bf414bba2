/*
 * Tests how single log lines become LogRequest values in all three text layouts, and also covers
 * the field cursor, the common-layout date reader, the referrer clean-up, exclusion and the record
 * of rejected lines. Most tests are tables of Case values. Each Case is parsed with ParseLogLine
 * into one reused LogRequest and then judged by check, which compares only the fields its Expect
 * asks for. Running every case through the same request also shows that each parse starts from a
 * cleared request. One test builds its own engine under a changed time zone to observe TimeBias.
 */
#include "import/log_parser.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "datetime.h"
#include "object/engine_factory.h"
#include "object/kestrom32.h"
#include "report/report_run.h"
#include "testing/temp_dir.h"
#include "testing/test_engine.h"

namespace orvasta {
namespace {

using sestral::makeDateTime;

// The empty text value, used in expectations for a field that must have no value.
const OptText none;

// What a case expects of the parsed request; fields left at their defaults are not checked
// unless the case says so.
struct Expect {
    // Whether ParseLogLine must return true; for a case expecting false, nothing else is compared.
    bool accepted = true;
    // IP, Domain and User_Name are compared only when given a value; the other texts are governed
    // by checkOptional or checkRequest.
    OptText IP{}, Domain{}, User_Name{}, Request_Type{}, URL{}, Source_URL{}, Client{}, Cookie{}, Application_Argument{};
    // -1 means not checked, because a parsed status or size is never negative in these cases.
    std::int64_t HTTPStatus = -1, Bytes = -1;
    std::optional<double> Delay{};
    std::optional<DateTime> Date{};
    // Because this defaults to true, a case that names none of these four fields expects all four
    // to have no value. For example, "dash cookie" asserts that Source_URL and Cookie are both
    // absent.
    bool checkOptional = true;  // Source_URL, Client, Cookie, Application_Argument compared even when absent
    // Lets a case such as "empty request" assert that the method and URL are both absent, which an
    // empty expectation alone would not check.
    bool checkRequest = false;  // Request_Type and URL compared even when absent
};

struct Case {
    const char* name;
    // 1 common/combined, 2 TAB separated, 3 comma layout, passed straight to ParseLogLine.
    std::int16_t layout;
    std::string line;
    Expect expect;
};

// Takes ParseLogLine's result separately from the request so the acceptance test comes first and
// stops the case; the request's Reason is printed when it fails.
void check(const Case& c, const LogRequest& r, bool accepted) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(accepted, c.expect.accepted) << r.Reason;
    if (!c.expect.accepted) return;
    const Expect& e = c.expect;
    if (e.IP) {
        EXPECT_EQ(r.IP, e.IP);
    }
    if (e.Domain) {
        EXPECT_EQ(r.Domain, e.Domain);
    }
    if (e.User_Name) {
        EXPECT_EQ(r.User_Name, e.User_Name);
    }
    if (e.Request_Type || e.checkRequest) {
        EXPECT_EQ(r.Request_Type, e.Request_Type);
    }
    if (e.URL || e.checkRequest) {
        EXPECT_EQ(r.URL, e.URL);
    }
    if (e.HTTPStatus >= 0) {
        EXPECT_EQ(r.HTTPStatus, e.HTTPStatus);
    }
    if (e.Bytes >= 0) {
        EXPECT_EQ(r.Bytes, e.Bytes);
    }
    if (e.Date) {
        EXPECT_EQ(r.Date, *e.Date);
    }
    if (e.Delay) {
        // An absent delay becomes -1, so it fails against any expected delay instead of being
        // skipped.
        EXPECT_DOUBLE_EQ(r.Delay.value_or(-1), *e.Delay);
    }
    if (e.checkOptional) {
        EXPECT_EQ(r.Source_URL, e.Source_URL);
        EXPECT_EQ(r.Client, e.Client);
        EXPECT_EQ(r.Cookie, e.Cookie);
        EXPECT_EQ(r.Application_Argument, e.Application_Argument);
    }
}

std::string repeat(char c, std::size_t n) {
    return std::string(n, c);
}

TEST(ParseLogLine, CommonAndCombinedLayout) {
    // A common line with neither referrer nor agent; several cases append their own trailing
    // quoted fields to it.
    const std::string head = "192.0.2.7 - - [10/Oct/1997:13:55:36 -0700] \"GET /a/b.html HTTP/1.0\" 200 2326";
    const Case cases[] = {
        {"combined line", 1,
         "192.0.2.7 www.example.com frank [10/oct/1997:13:55:36 -0700] \"GET /a/b.html HTTP/1.0\" 200 2326 "
         "\"http://ref.example/x\" \"Mozilla/4.08 [en] (Win98; I)\"",
         {.IP = "192.0.2.7", .Domain = "www.example.com", .User_Name = "frank", .Request_Type = "GET",
          .URL = "/a/b.html", .Source_URL = "http://ref.example/x", .Client = "Mozilla/4.08 [en] (Win98; I)",
          .HTTPStatus = 200, .Bytes = 2326, .Date = makeDateTime(1997, 10, 10, 13, 55, 36)}},
        {"common line without referrer and agent", 1, head, {.Domain = none, .User_Name = none}},
        {"bytes '-' is 0", 1, "192.0.2.7 - - [10/Oct/1997:13:55:36 -0700] \"GET / HTTP/1.0\" 304 -",
         {.HTTPStatus = 304, .Bytes = 0}},
        {"cookie after the agent", 1, head + " \"-\" \"Agent\" \"id=42\"", {.Client = "Agent", .Cookie = "id=42"}},
        {"dash cookie", 1, head + " \"-\" \"Agent\" \"-\"", {.Client = "Agent"}},
        {"agent without its closing quote keeps the rest and has no cookie", 1,
         head + " \"-\" \"Mozilla (broken \"id=1\"", {.Client = "Mozilla (broken"}},
        {"agent running to the end of the line", 1, head + " \"http://r/\" \"Mozilla/5.0 (X11)",
         {.Source_URL = "http://r/", .Client = "Mozilla/5.0 (X11)"}},
        {"referrer without its closing quote", 1, head + " \"http://r/", {.accepted = false}},
        {"unknown month", 1, "192.0.2.7 - - [10/Okt/1997:13:55:36 -0700] \"GET / HTTP/1.0\" 200 1", {.accepted = false}},
        {"impossible time", 1, "192.0.2.7 - - [10/Oct/1997:25:55:36 -0700] \"GET / HTTP/1.0\" 200 1",
         {.accepted = false}},
        {"status without a following blank", 1, "192.0.2.7 - - [10/Oct/1997:13:55:36 -0700] \"GET / HTTP/1.0\" 200",
         {.accepted = false}},
        {"separator of the URL beyond 32767", 1,
         "192.0.2.7 - - [10/Oct/1997:13:55:36 -0700] \"GET /" + repeat('a', 33000) + " HTTP/1.0\" 200 1",
         {.accepted = false}},
        {"agent beyond 32767 without a closing quote is the rest of the line", 1,
         head + " \"-\" \"" + repeat('m', 33000), {.Client = repeat('m', 255)}},
        {"empty line", 1, "", {.accepted = false}},
        // Requests that are not "method URL protocol": their words are read inside the quotes,
        // status and bytes after them.
        {"empty request", 1, "192.0.2.7 - - [10/Oct/1997:13:55:36 -0700] \"\" 400 0 \"-\" \"-\"",
         {.HTTPStatus = 400, .Bytes = 0, .checkRequest = true}},
        {"one word", 1, "192.0.2.7 - - [10/Oct/1997:13:55:36 -0700] \"HELP\" 400 226",
         {.Request_Type = "HELP", .HTTPStatus = 400, .Bytes = 226, .checkRequest = true}},
        {"a name alone", 1, "192.0.2.7 - - [10/Oct/1997:13:55:36 -0700] \"batman\" 400 226 \"-\" \"-\"",
         {.Request_Type = "batman", .HTTPStatus = 400, .Bytes = 226, .checkRequest = true}},
        {"a TLS handshake as the server writes it", 1,
         "192.0.2.7 - - [10/Oct/1997:13:55:36 -0700] \"\\x16\\x03\\x01\" 400 226 \"-\" \"-\"",
         {.Request_Type = "\\x16\\x03\\x01", .HTTPStatus = 400, .Bytes = 226, .checkRequest = true}},
        {"method and URL without protocol", 1, "192.0.2.7 - - [10/Oct/1997:13:55:36 -0700] \"GET /old.htm\" 200 9",
         {.Request_Type = "GET", .URL = "/old.htm", .HTTPStatus = 200, .Bytes = 9}},
        {"blanks in the URL", 1,
         "192.0.2.7 - - [10/Oct/1997:13:55:36 -0700] \"GET /a b/c d.htm HTTP/1.1\" 404 12",
         {.Request_Type = "GET", .URL = "/a b/c d.htm", .HTTPStatus = 404, .Bytes = 12}},
        {"request without its closing quote", 1,
         "192.0.2.7 - - [10/Oct/1997:13:55:36 -0700] \"GET /a.htm HTTP/1.0 200 9", {.accepted = false}},
        // Quotes inside quoted fields, escaped by the server.
        {"escaped quotes in the agent", 1,
         head + " \"-\" \"Mozilla/5.0 \\\"Scanner\\\" (x)\" \"id=3\"",
         {.Client = "Mozilla/5.0 \"Scanner\" (x)", .Cookie = "id=3"}},
        {"escaped quote and backslash in the referrer and request", 1,
         "192.0.2.7 - - [10/Oct/1997:13:55:36 -0700] \"GET /q?a=\\\"1\\\" HTTP/1.1\" 200 5 "
         "\"http://r/\\\\x\\\"y\" \"Agent\"",
         {.Request_Type = "GET", .URL = "/q?a=\"1\"", .Source_URL = "http://r/\\x\"y", .Client = "Agent",
          .HTTPStatus = 200, .Bytes = 5}},
        {"an agent ending in an escaped backslash", 1, head + " \"-\" \"Agent\\\\\" \"id=4\"",
         {.Client = "Agent\\", .Cookie = "id=4"}},
        {"only escaped quotes: the first one ends the agent", 1, head + " \"-\" \"Mozilla \\\"broken",
         {.Client = "Mozilla \\"}},
    };
    // One request is reused for every case, so a case passes only if ParseLogLine clears what the
    // previous line left behind.
    test::LoneRun lone_run;
    ReportRun& run = lone_run.run;
    LogRequest r;
    for (const Case& c : cases) check(c, r, ParseLogLine(run, c.line, r, c.layout));
}

// The first line fills referrer, agent and cookie; the second line has none of them and must leave
// them empty in the same request.
TEST(ParseLogLine, ALineWithoutReferrerDoesNotInheritTheOneBefore) {
    test::LoneRun lone_run;
    ReportRun& run = lone_run.run;
    LogRequest r;
    ASSERT_TRUE(ParseLogLine(run,
                             "1.2.3.4 - - [10/Oct/1997:13:55:36 -0700] \"GET / HTTP/1.0\" 200 5 \"http://r/\" \"A\" \"c\"",
                             r, 1));
    ASSERT_TRUE(ParseLogLine(run, "1.2.3.4 - - [10/Oct/1997:13:55:37 -0700] \"GET / HTTP/1.0\" 200 5", r, 1));
    EXPECT_FALSE(r.Domain);  // "-"
    EXPECT_FALSE(r.User_Name);
    EXPECT_FALSE(r.Source_URL);
    EXPECT_FALSE(r.Client);
    EXPECT_FALSE(r.Cookie);
    EXPECT_FALSE(r.Delay);
}

// TAB fields in the order the cases show: date and time, IP, Domain, a field not stored here,
// user, method, URL, referrer, a field not stored here, agent, status, bytes and delay. A delay of
// 1500 becomes 1.5 seconds. The lone run adds no bias here, since 12:00:00 stays 12:00:00.
TEST(ParseLogLine, TabLayout) {
    const Case cases[] = {
        {"all fields", 2,
         "1997-10-10 12:00:00\t192.0.2.1\t-\tstaff\tann\tPOST\t/f.cgi\thttp://r.example/\tann@x.example\tAgent/1\t200"
         "\t512\t1500",
         {.IP = "192.0.2.1", .Domain = "", .User_Name = "ann", .Request_Type = "POST", .URL = "/f.cgi",
          .Source_URL = "http://r.example/", .Client = "Agent/1", .HTTPStatus = 200, .Bytes = 512, .Delay = 1.5,
          .Date = makeDateTime(1997, 10, 10, 12, 0, 0)}},
        {"empty delay, dash agent and referrer", 2,
         "1997-10-10 12:00:00\t192.0.2.1\tsrv\t-\t-\tGET\t/\t-\t-\t-\t404\t0\t",
         {.Domain = "srv", .HTTPStatus = 404}},
        {"bytes not followed by a TAB", 2, "1997-10-10 12:00:00\t192.0.2.1\tsrv\t-\t-\tGET\t/\t-\t-\t-\t404\t0",
         {.accepted = false}},
        {"unreadable date", 2, "yesterday\t192.0.2.1\tsrv\t-\t-\tGET\t/\t-\t-\t-\t404\t0\t", {.accepted = false}},
        {"time without a date", 2, "12:00:00\t192.0.2.1\tsrv\t-\t-\tGET\t/\t-\t-\t-\t404\t0\t", {.accepted = false}},
    };
    test::LoneRun lone_run;
    ReportRun& run = lone_run.run;
    LogRequest r;
    for (const Case& c : cases) check(c, r, ParseLogLine(run, c.line, r, c.layout));
}

TEST(ParseLogLine, TabLayoutTimesAreMadeLocalWithTheEngineTimeBias) {
    // A machine two hours east of UTC, as the engine object sees it when it is made.
    std::optional<test::TestEngine> engine;
    {
        // POSIX zone names invert the sign, so Etc/GMT-2 is two hours east of UTC. The engine is
        // made inside this scope so that it keeps a TimeBias of 120.
        sestral::test::ScopedEnv tz("TZ", "Etc/GMT-2");
        ::tzset();
        engine.emplace();
    }
    ::tzset();
    EXPECT_EQ(engine->services().importConstants().TimeBias, 120);
    ReportRun run(engine->services());
    LogRequest r;
    ASSERT_TRUE(ParseLogLine(run, "1997-10-10 12:00:00\tip\td\tr\tu\tGET\t/\t-\t-\t-\t200\t1\t", r, 2));
    // 12:00 UTC plus 120 minutes gives 14:00 local.
    EXPECT_EQ(r.Date, makeDateTime(1997, 10, 10, 14, 0, 0));
}

TEST(ParseLogLine, CommaLayout) {
    // Comma fields: IP, user, month/day/year date, time, service, server, Domain address, time
    // taken (1500 gives a Delay of 1.5), a count not compared here, bytes sent (2048 gives Bytes),
    // status, a second status, method, then the URL that each case appends.
    const std::string head = "192.0.2.9, -, 10/10/97, 17:54:13, W3SVC, WEB1, 10.0.0.1, 1500, 310, 2048, 200, 0, GET, ";
    // In "an old agent with a comma of its own", the agent's split pieces are joined by a bare
    // comma after the blank is trimmed. In the cases where a 12-hour time carries the service
    // after a blank, "5:54:13 PM" reads as 17:54:13.
    const Case cases[] = {
        {"dash query and trailing comma", 3, head + "/a.htm, -,",
         {.IP = "192.0.2.9", .User_Name = none, .Request_Type = "GET", .URL = "/a.htm", .HTTPStatus = 200,
          .Bytes = 2048, .Delay = 1.5, .Date = makeDateTime(1997, 10, 10, 17, 54, 13)}},
        {"query and trailing comma", 3, head + "/s.exe, q=1,", {.URL = "/s.exe", .Application_Argument = "q=1"}},
        {"query as the last field without comma", 3, head + "/s.exe, q=1", {.Application_Argument = "q=1"}},
        {"agent, referrer and query", 3, head + "/a.htm, Mozilla/4.0, http://r.example/, q=2,",
         {.Source_URL = "http://r.example/", .Client = "Mozilla/4.0", .Application_Argument = "q=2"}},
        {"agent, referrer, cookie and query", 3, head + "/a.htm, Mozilla/4.0, http://r.example/, id=7, q=2,",
         {.Source_URL = "http://r.example/", .Client = "Mozilla/4.0", .Cookie = "id=7", .Application_Argument = "q=2"}},
        {"an old agent with a comma of its own", 3,
         head + "/a.htm, Mozilla/2.0 (compatible; MSIE 3.02; Windows 95;, AK), -, q=3,",
         {.Client = "Mozilla/2.0 (compatible; MSIE 3.02; Windows 95;,AK)", .Application_Argument = "q=3"}},
        {"service written after the time with a blank", 3,
         "192.0.2.9, -, 10/10/97, 5:54:13 PM W3SVC, WEB1, 10.0.0.1, 15, 310, 2048, 200, 0, GET, /a.htm, -,",
         {.Domain = "10.0.0.1", .URL = "/a.htm", .Bytes = 2048, .Date = makeDateTime(1997, 10, 10, 17, 54, 13)}},
        {"the web service with its site number", 3,
         "192.0.2.9, -, 10/10/97, 17:54:13, W3SVC1, WEB1, 10.0.0.1, 1500, 310, 2048, 200, 0, GET, /a.htm, -,",
         {.URL = "/a.htm", .HTTPStatus = 200, .Bytes = 2048}},
        {"the web service of site 20, in small letters", 3,
         "192.0.2.9, -, 10/10/97, 17:54:13, w3svc20, WEB1, 10.0.0.1, 1500, 310, 2048, 200, 0, GET, /a.htm, -,",
         {.URL = "/a.htm"}},
        {"site number after the time with a blank", 3,
         "192.0.2.9, -, 10/10/97, 5:54:13 PM W3SVC3, WEB1, 10.0.0.1, 15, 310, 2048, 200, 0, GET, /a.htm, -,",
         {.URL = "/a.htm", .Date = makeDateTime(1997, 10, 10, 17, 54, 13)}},
        {"a service that only begins like the web's", 3,
         "192.0.2.9, -, 10/10/97, 17:54:13, W3SVCX, WEB1, 10.0.0.1, 15, 310, 2048, 200, 0, GET, /a.htm, -,",
         {.accepted = false}},
        {"another service with its site number", 3,
         "192.0.2.9, -, 10/10/97, 17:54:13, MSFTPSVC1, WEB1, 10.0.0.1, 15, 310, 2048, 226, 0, [1]RETR, /f.zip, -,",
         {.accepted = false}},
        {"another service", 3,
         "192.0.2.9, -, 10/10/97, 17:54:13, MSFTPSVC, WEB1, 10.0.0.1, 15, 310, 2048, 226, 0, [1]RETR, /f.zip, -,",
         {.accepted = false}},
        {"URL not followed by a comma", 3, head + "/a.htm", {.accepted = false}},
        {"empty date field", 3, "192.0.2.9, -, , 17:54:13, W3SVC, WEB1, 10.0.0.1, 15, 310, 2048, 200, 0, GET, /a.htm, -,",
         {.accepted = false}},
    };
    test::LoneRun lone_run;
    ReportRun& run = lone_run.run;
    LogRequest r;
    for (const Case& c : cases) {
        check(c, r, ParseLogLine(run, c.line, r, c.layout));
        // Rejected lines that name some service other than plain "W3SVC," (W3SVCX and the MSFTPSVC
        // lines) must be reported as another service's lines rather than as rejected ones. The URL
        // and date failures contain "W3SVC," and are therefore left out of this test.
        if (!c.expect.accepted && c.line.find("SVC") != std::string::npos && c.line.find("W3SVC,") == std::string::npos) {
            EXPECT_EQ(r.Status, LineStatus::NotWebRequest) << c.name;
        }
    }
}

TEST(ParseLogLine, RejectedLinesSayWhy) {
    test::LoneRun lone_run;
    ReportRun& run = lone_run.run;
    LogRequest r;
    // "garbage" has no blank after its first field, so the required field is missing.
    EXPECT_FALSE(ParseLogLine(run, "garbage", r, 1));
    EXPECT_EQ(r.Status, LineStatus::Rejected);
    EXPECT_EQ(r.Reason, "field missing");
    EXPECT_FALSE(ParseLogLine(run, "", r, 1));
    EXPECT_EQ(r.Reason, "empty line");

    // All are counted; the first few are kept, their text cut by characters.
    RejectedLogLines bad;
    // kKeptTextLength-1 ASCII bytes plus two 2-byte characters. Cutting to kKeptTextLength
    // characters keeps one whole é and drops the second, which is the text less its last two
    // bytes.
    const std::string text = std::string(RejectedLogLines::kKeptTextLength - 1, 'x') + "\xc3\xa9\xc3\xa9";
    for (int n = 1; n <= 25; ++n) bad.note("access.log", n, "field missing", text);
    EXPECT_EQ(bad.count, 25);
    ASSERT_EQ(bad.first.size(), RejectedLogLines::kKept);
    EXPECT_EQ(bad.first[19].lineNumber, 20);
    EXPECT_EQ(bad.first[0].text, text.substr(0, text.size() - 2));
}

TEST(NextLogField, CutsTrimsAndEndsOnce) {
    // " a " trims to "a", the empty field between the commas is no value, and " b" has no comma
    // after it, so it is the rest of the line and ends the cursor.
    const std::string line = " a ,, b";
    FieldCursor c;
    EXPECT_EQ(NextLogField(line, c, ',', true), "a");
    EXPECT_EQ(NextLogField(line, c, ',', true), std::nullopt);  // empty field
    EXPECT_EQ(NextLogField(line, c, ',', false), "b");          // rest of the line
    EXPECT_TRUE(c.ended);
    // Past the end nothing more is read, and the line is never read again from its start.
    EXPECT_EQ(NextLogField(line, c, ',', false), std::nullopt);
    // Once the cursor has ended, an optional field is absent and a required one throws; the cursor
    // does not start over from the line's beginning.
    EXPECT_THROW(NextLogField(line, c, ',', true), LogLineError);

    FieldCursor d;
    try {
        // A required field with no separator after it throws with the field-missing number 2001.
        NextLogField("x", d, ',', true);
        FAIL();
    } catch (const LogLineError& e) {
        EXPECT_EQ(e.number(), LogLineError::kFieldMissing);
    }

    // 1-based position 32767 is the last a separator may have.
    const std::string edge = repeat('x', 32766) + ",y";
    FieldCursor e;
    EXPECT_TRUE(NextLogField(edge, e, ',', true));
    const std::string beyond = repeat('x', 32767) + ",y";
    FieldCursor f;
    EXPECT_THROW(NextLogField(beyond, f, ',', false), LogLineError);
}

TEST(ParseLogDate, ReadsDayMonthNameYearAndTime) {
    EXPECT_EQ(ParseLogDate("10/oct/1997", "13:55:36"), makeDateTime(1997, 10, 10, 13, 55, 36));
    EXPECT_EQ(ParseLogDate("1/JAN/2001", "0:00:01"), makeDateTime(2001, 1, 1, 0, 0, 1));
    // 31 February is not a real date. A missing year or missing seconds also rejects the text,
    // year 9999 is still read, and a five-digit year is refused.
    EXPECT_THROW(ParseLogDate("31/Feb/1997", "13:55:36"), LogLineError);
    EXPECT_THROW(ParseLogDate("10/Oct", "13:55:36"), LogLineError);
    EXPECT_THROW(ParseLogDate("10/Oct/1997", "13:55"), LogLineError);
    EXPECT_EQ(ParseLogDate("1/Jan/9999", "23:59:59"), makeDateTime(9999, 1, 1, 23, 59, 59));
    EXPECT_THROW(ParseLogDate("1/JAN/20001", "0:00:01"), LogLineError);  // a year past the calendar
}

TEST(ParseReferrer, CleansTheReferrer) {
    const struct {
        OptText in, out;
    } cases[] = {
        {" - ", none},
        {"", none},
        {"FILE:///C:/bookmarks.htm", "From a file (e.g. a bookmark)"},
        {"file:x", "From a file (e.g. a bookmark)"},
        {"http://www.example.com:80/a/b.htm#part", "http://www.example.com/a/b.htm"},
        {"http://www.example.com:8080/a", "http://www.example.com:8080/a"},
        {"http://www.example.com:80", "http://www.example.com:80"},
        {"http://x/" + repeat('p', 300) + "#f", "http://x/" + repeat('p', 246)},
    };
    for (const auto& c : cases) {
        LogRequest r;
        r.Source_URL = c.in;
        ParseReferrer(r);
        EXPECT_EQ(r.Source_URL, c.out) << c.in.value_or("(none)");
    }
}

TEST(ParseLogLine, ExcludedRequestsAreNotAcceptedAndGetNoKeys) {
    test::LoneRun lone_run;
    ReportRun& run = lone_run.run;
    // Extension patterns match regardless of case, so "*.gif" excludes "/img/logo.GIF".
    run.ExcludeExtensionList = {"*.gif", "*.jpg"};
    LogRequest r;
    EXPECT_FALSE(ParseLogLine(run, "1.2.3.4 - - [10/Oct/1997:13:55:36 -0700] \"GET /img/logo.GIF HTTP/1.0\" 200 5", r, 1));
    EXPECT_EQ(r.Status, LineStatus::Excluded);
    EXPECT_TRUE(ParseLogLine(run, "1.2.3.4 - - [10/Oct/1997:13:55:36 -0700] \"GET /index.htm HTTP/1.0\" 200 5", r, 1));
    // A request that is not excluded passes the first analysis stage, which derives the day as
    // month/day/two-digit year and appends the hour for Year_and_Hour.
    EXPECT_EQ(r.Day, "10/10/97");
    EXPECT_EQ(r.Year_and_Hour, "10/10/97 13");
}

}  // namespace
}  // namespace orvasta
