/*
 * Tests W3cLogParser. readLog feeds scripted logs to one parser and checks each line's status,
 * reason and chosen fields. Other tests cover "-" values and the engine's time bias, and a whole
 * update shows that the same requests written in W3C extended and in the comma layout give the
 * same database.
 */
#include "import/w3c_log_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "datetime.h"
#include "orvasta/texts.h"
#include "report/report_run.h"
#include "testing/log_database.h"
#include "testing/output_test_support.h"
#include "testing/temp_dir.h"
#include "testing/test_engine.h"

namespace orvasta {
namespace {

using sestral::makeDateTime;
using sestral::test::writeFile;

// An empty OptText, for fields that must hold no value.
const OptText none;

// A line of a log and what it reads as: a request (`accepted`), or a line of the given status.
struct Line {
    std::string text;
    // A line counts as accepted unless a status is given; directive() and rejected() set the other
    // cases.
    LineStatus status = LineStatus::Accepted;
    // Fields left empty here are not checked against the request.
    std::optional<DateTime> Date{};
    OptText IP{}, Domain{}, URL{}, Client{}, Application_Argument{};
    std::string reason{};
};

Line directive(std::string text) { return {.text = std::move(text), .status = LineStatus::Directive}; }
Line rejected(std::string text, std::string reason) {
    return {.text = std::move(text), .status = LineStatus::Rejected, .reason = std::move(reason)};
}

// Feeds a whole log to one parser, line by line, checking each.
void readLog(const char* name, const std::vector<Line>& lines) {
    SCOPED_TRACE(name);
    test::LoneRun lone;
    W3cLogParser parser;
    LogRequest r;
    for (const Line& line : lines) {
        SCOPED_TRACE(line.text);
        // The parser and the request are shared by all lines of one log, so directives carry over
        // to the lines that follow them.
        const bool accepted = parser.parse(lone.run, line.text, r);
        EXPECT_EQ(accepted, line.status == LineStatus::Accepted) << r.Reason;
        EXPECT_EQ(r.Status, line.status);
        // The Reason is compared only when the Line names one.
        if (!line.reason.empty()) {
            EXPECT_EQ(r.Reason, line.reason);
        }
        if (!accepted) continue;
        if (line.Date) {
            EXPECT_EQ(r.Date, *line.Date);
        }
        // Each expected text is compared only when it holds a value.
        for (const auto& [expected, got] : {std::pair{&line.IP, &r.IP}, {&line.Domain, &r.Domain}, {&line.URL, &r.URL},
                                            {&line.Client, &r.Client},
                                            {&line.Application_Argument, &r.Application_Argument}})
            if (*expected) {
                EXPECT_EQ(*got, *expected);
            }
    }
}

TEST(W3cLogParser, ReadsTheFieldsByTheNamesOfTheLastFieldsDirective) {
    // The first data line is a web request, the MSFTPSVC1 line is another service, and the third
    // has eleven values for sixteen fields.
    readLog("the server's default fields",
            {directive("#Software: Example Web Server 10.0"),
             directive("#Version: 1.0"),
             directive("#Date: 2024-01-15 00:00:01"),
             directive("#Fields: date time s-sitename s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username "
                       "c-ip cs(User-Agent) cs(Referer) sc-status sc-substatus sc-win32-status time-taken"),
             {.text = "2024-01-15 10:00:01 W3SVC1 10.0.0.1 GET /shop/cart.asp id=5&x=1 80 - 192.0.2.7 "
                      "Mozilla/5.0+(Windows+NT+10.0) - 200 0 0 1500",
              .Date = makeDateTime(2024, 1, 15, 10, 0, 1), .IP = "192.0.2.7", .Domain = "10.0.0.1",
              .URL = "/shop/cart.asp", .Client = "Mozilla/5.0 (Windows NT 10.0)", .Application_Argument = "id=5&x=1"},
             {.text = "2024-01-15 10:00:02 MSFTPSVC1 10.0.0.1 RETR /f.zip - 21 - 192.0.2.7 - - 226 0 0 15",
              .status = LineStatus::NotWebRequest},
             rejected("2024-01-15 10:00:03 W3SVC1 10.0.0.1 GET /a.htm - 80 - 192.0.2.7 -",
                      "fewer values than the #Fields directive names"),
             // The server started again with other fields; no date field: the day is the last #Date's.
             directive("#Date: 2024-01-16 08:00:00"),
             directive("#Fields: time cs-host c-ip cs-method cs-uri-stem sc-status"),
             {.text = "08:00:05 www.example.com 192.0.2.8 GET /b.htm 404",
              .Date = makeDateTime(2024, 1, 16, 8, 0, 5),
              .IP = "192.0.2.8", .Domain = "www.example.com", .URL = "/b.htm"}});
    // The rejections come in order: a data line before any #Fields, fields without a date and no
    // #Date seen, and 30 February.
    readLog("lines before any fields",
            {directive("#Version: 1.0"),
             rejected("2024-01-15 10:00:01 192.0.2.7 GET /", "no #Fields directive before the line"),
             directive("#Fields: time c-ip"),
             rejected("10:00:01 192.0.2.7", "no date: neither a date field nor a #Date directive"),
             directive("#Fields: date time c-ip"),
             rejected("2024-02-30 10:00:01 192.0.2.7", "unreadable date")});
    // x-edge-location reads as Other, and the ".250" fraction is dropped. The TABs keep the blanks
    // inside the quoted agent, and its doubled quotes are undone.
    readLog("values separated by TABs, quoted, and fields that are skipped",
            {directive("#Fields: x-edge-location date time c-ip cs(User-Agent) cs-uri-stem"),
             {.text = "FRA2\t2024-01-15\t10:00:01.250\t192.0.2.9\t\"Agent \"\"quoted\"\" (x)\"\t/c.htm",
              .Date = makeDateTime(2024, 1, 15, 10, 0, 1), .IP = "192.0.2.9", .Domain = none,
              .URL = "/c.htm", .Client = "Agent \"quoted\" (x)"}});
}

// Every field the layout reads, "-" as no value, and the web service with another site number.
TEST(W3cLogParser, DashesGiveNoValue) {
    test::LoneRun lone;
    W3cLogParser parser;
    LogRequest r;
    parser.parse(lone.run,
                 "#Fields: date time s-sitename s-ip cs-host c-ip cs-username cs-method cs-uri-stem cs-uri-query "
                 "sc-status sc-bytes time-taken cs(User-Agent) cs(Referer) cs(Cookie)",
                 r);
    // The line lists a value for all sixteen fields, W3SVC2 being the web service under another
    // site number.
    ASSERT_TRUE(parser.parse(lone.run,
                             "2024-01-15 10:00:01 W3SVC2 10.0.0.1 www.example.com 192.0.2.7 ann POST /f.asp q=1 302 "
                             "2048 250 Agent/1 http://r.example:80/x#part id=7",
                             r));
    // s-ip is chosen over cs-host when both are present.
    EXPECT_EQ(r.Domain, "10.0.0.1");
    EXPECT_EQ(r.User_Name, "ann");
    EXPECT_EQ(r.Request_Type, "POST");
    EXPECT_EQ(r.HTTPStatus, 302);
    EXPECT_EQ(r.Bytes, 2048);
    // 250 milliseconds give 0.25 seconds.
    EXPECT_DOUBLE_EQ(r.Delay.value_or(-1), 0.25);
    // The referrer is expected without its ":80" port and its "#part" fragment.
    EXPECT_EQ(r.Source_URL, "http://r.example/x");
    EXPECT_EQ(r.Cookie, "id=7");

    // Fourteen dashes after the date and time leave every other field absent, s-sitename included,
    // so the line is still accepted.
    ASSERT_TRUE(parser.parse(lone.run, "2024-01-15 10:00:02 - - - - - - - - - - - - - -", r));
    EXPECT_EQ(r.Date, makeDateTime(2024, 1, 15, 10, 0, 2));
    for (const OptText* field : {&r.Domain, &r.IP, &r.User_Name, &r.Request_Type, &r.URL, &r.Application_Argument,
                                 &r.Client, &r.Source_URL, &r.Cookie})
        EXPECT_EQ(*field, none);
    // Absent numbers read as 0, and an absent time-taken leaves Delay empty.
    EXPECT_EQ(r.HTTPStatus, 0);
    EXPECT_EQ(r.Bytes, 0);
    EXPECT_FALSE(r.Delay);
}

TEST(W3cLogParser, TimesAreMadeLocalWithTheEngineTimeBias) {
    std::optional<test::TestEngine> engine;
    {
        // Etc/GMT-2 is two hours ahead of UTC, so the engine made under it is expected to have a
        // bias that turns 23:30 UTC into 01:30 the next day.
        sestral::test::ScopedEnv tz("TZ", "Etc/GMT-2");
        ::tzset();
        engine.emplace();
    }
    ::tzset();
    ReportRun run(engine->services());
    W3cLogParser parser;
    LogRequest r;
    parser.parse(run, "#Date: 2024-01-15 23:00:00", r);
    parser.parse(run, "#Fields: time cs-uri-stem", r);
    // There is no date field, so the day comes from the #Date directive.
    ASSERT_TRUE(parser.parse(run, "23:30:00 /late.htm", r));
    EXPECT_EQ(r.Date, makeDateTime(2024, 1, 16, 1, 30, 0));
}

// A request as both layouts can write it: no value holds a comma, only the agent a blank. The
// comma layout carries an agent, referrer and cookie only before a query, and a query alone
// after the fourteenth field.
struct Request {
    int second;  // after 10:00:00 local time, 15 Jan 2024
    const char *site, *ip, *user, *method, *stem, *query;
    int status, bytes, taken;
    const char *agent, *referrer, *cookie;
};

// Six requests: the one at second 3 is an FTP line (MSFTPSVC1) and not a web request, and the one
// at second 70 falls at 10:01:10.
const Request kRequests[] = {
    {0, "W3SVC1", "192.0.2.7", nullptr, "GET", "/index.htm", nullptr, 200, 5120, 15, nullptr, nullptr, nullptr},
    {1, "W3SVC1", "192.0.2.7", "ann", "GET", "/shop/cart.asp", "id=5&x=1", 200, 880, 1500, nullptr, nullptr, nullptr},
    {2, "W3SVC1", "192.0.2.8", nullptr, "POST", "/shop/buy.asp", "item=7", 302, 0, 250, "Mozilla/5.0 (X11; Linux)",
     "http://search.example/?q=shoes", "basket=3"},
    {3, "MSFTPSVC1", "192.0.2.9", nullptr, "RETR", "/files/a.zip", nullptr, 226, 99999, 40, nullptr, nullptr, nullptr},
    {4, "W3SVC1", "192.0.2.8", nullptr, "GET", "/img/logo.gif", "v=2", 304, 0, 0, "Mozilla/5.0 (X11; Linux)",
     "http://www.example.com:80/shop/cart.asp#top", nullptr},
    {70, "W3SVC1", "192.0.2.10", nullptr, "GET", "/missing.htm", nullptr, 404, 1200, 3, nullptr, nullptr, nullptr},
};

// Both layouts write a missing value as "-".
std::string orDash(const char* value) { return value ? value : "-"; }

// Pads to two digits: 7 gives "07", and 12 stays "12".
std::string twoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// The requests in the comma layout, in local time.
std::string commaLog() {
    std::string log;
    for (const Request& q : kRequests) {
        const sestral::CivilTime t = sestral::toCivil(sestral::makeDateTime(2024, 1, 15, 10, 0, q.second));
        log += std::string(q.ip) + ", " + orDash(q.user) + ", 01/15/2024, " + twoDigits(t.hour) + ":" +
               twoDigits(t.minute) + ":" + twoDigits(t.second) + ", " + q.site + ", WEB1, 10.0.0.1, " +
               std::to_string(q.taken) + ", 310, " + std::to_string(q.bytes) + ", " + std::to_string(q.status) +
               ", 0, " + q.method + ", " + q.stem + ", ";
        // With an agent, the agent, referrer, cookie and query follow; without one, only the query
        // does.
        if (q.agent)
            log += std::string(q.agent) + ", " + orDash(q.referrer) + ", " + orDash(q.cookie) + ", " + orDash(q.query) + ",\r\n";
        else
            log += orDash(q.query) + ",\r\n";
    }
    return log;
}

// The same requests in W3C extended, in UTC: `bias` minutes before local time.
std::string w3cLog(std::int64_t bias) {
    std::string log = "#Software: Example Web Server 10.0\r\n#Version: 1.0\r\n#Date: 2024-01-15 00:00:00\r\n"
                      "#Fields: date time s-sitename s-ip cs-method cs-uri-stem cs-uri-query cs-username c-ip "
                      "cs(User-Agent) cs(Referer) cs(Cookie) sc-status sc-bytes time-taken\r\n";
    for (const Request& q : kRequests) {
        // Subtracts the bias in minutes from local time to write UTC.
        const sestral::CivilTime t =
            sestral::toCivil(DateTime{sestral::makeDateTime(2024, 1, 15, 10, 0, q.second).seconds - bias * 60});
        std::string agent = orDash(q.agent);
        // Blanks in the agent are written as '+', which readFields turns back into blanks.
        std::replace(agent.begin(), agent.end(), ' ', '+');
        log += std::to_string(t.year) + "-" + twoDigits(t.month) + "-" + twoDigits(t.day) + " " + twoDigits(t.hour) +
               ":" + twoDigits(t.minute) + ":" + twoDigits(t.second) + " " + q.site + " 10.0.0.1 " + q.method + " " +
               q.stem + " " + orDash(q.query) + " " + orDash(q.user) + " " + q.ip + " " + agent + " " +
               orDash(q.referrer) + " " + orDash(q.cookie) + " " + std::to_string(q.status) + " " +
               std::to_string(q.bytes) + " " + std::to_string(q.taken) + "\r\n";
    }
    return log;
}

TEST(W3cLogParser, TheSameRequestsInW3cExtendedAndInTheCommaLayoutGiveTheSameDatabase) {
    sestral::test::TempDir dir;
    test::TestEngine engine(sestral::makeDateTime(2024, 1, 16, 9));
    // The W3C log is written with the engine's own bias, so both logs reach the same local times.
    const std::int64_t bias = engine.services().importConstants().TimeBias;
    writeFile(dir.file("in240115.log"), commaLog());
    writeFile(dir.file("ex240115.log"), w3cLog(bias));
    for (const char* name : {"in240115", "ex240115"}) {
        test::setReportBasics(*engine, dir.file(std::string(name) + ".qxd"));
        engine->setLogFile(dir.file(std::string(name) + ".log"));
        ASSERT_EQ(engine->UpdateDatabase(), texts::kUpdateSucceeded) << name;
        // Each update's line counts: 6 read, 5 stored and 1 not a web request, the FTP line.
        const LogLineCounts lines = engine->lastUpdateCounts().lines;
        EXPECT_EQ(std::vector<std::int64_t>({lines.read, lines.stored, lines.notWebRequests}),
                  std::vector<std::int64_t>({6, 5, 1}))
            << name;
    }
    // Every table except the list of log files must match between the two databases.
    const std::vector<std::string> comma = sestral::test::tablesButLogFiles(dir.file("in240115.qxd"));
    EXPECT_EQ(sestral::test::tablesButLogFiles(dir.file("ex240115.qxd")), comma);
    // More than 30 tables, so the comparison cannot pass on two empty lists.
    EXPECT_GT(comma.size(), 30u);
}

}  // namespace
}  // namespace orvasta
