/*
 * Checks LogFormatLine against lines as Apache and nginx write them. Each format is compiled
 * through `compiled`, which flags a refused format. `read` is then run on a fresh LogRequest, and
 * the result is compared with the expected fields as the one-field-per-line text that `describe`
 * gives. The tables cover reading into fields, absolute times under a bias, rejection reasons from
 * `parse` on a LoneRun, lines cut at every length, refused formats, and the forms a format line
 * may be given in. A last test requires `parse` to agree with the built-in combined layout on
 * every line of a combined log.
 */
#include "import/log_format_line.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "datetime.h"
#include "import/log_parser.h"
#include "report/report_run.h"
#include "testing/test_engine.h"

namespace orvasta {
namespace {

using sestral::makeDateTime;

// Every field a parse may fill, one per line, so that a failure names the field that differs.
std::string describe(const LogRequest& r) {
    std::string out;
    auto text = [&](const char* name, const OptText& v) {
        out += name;
        out += v ? "=\"" + *v + "\"\n" : " none\n";
    };
    // The date is shown through its civil parts, so a difference names the part: 13:55:36 against
    // 11:55:36 shows the hour.
    const sestral::CivilTime t = sestral::toCivil(r.Date);
    out += "Date=" + std::to_string(t.year) + "-" + std::to_string(t.month) + "-" + std::to_string(t.day) + " " +
           std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" + std::to_string(t.second) + "\n";
    text("IP", r.IP);
    text("Domain", r.Domain);
    text("Realm", r.Realm);
    text("User_Name", r.User_Name);
    text("Request_Type", r.Request_Type);
    text("URL", r.URL);
    text("Source_URL", r.Source_URL);
    text("Source_Site", r.Source_Site);
    text("Email_Name", r.Email_Name);
    text("Client", r.Client);
    text("Application", r.Application);
    text("Application_Argument", r.Application_Argument);
    text("Cookie", r.Cookie);
    // HTTPStatus and Bytes are plain numbers, so "no value" shows as 0, as a "-" size does.
    out += "HTTPStatus=" + std::to_string(r.HTTPStatus) + "\nBytes=" + std::to_string(r.Bytes) + "\n";
    // An absent delay shows as none, so it stays distinct from a delay of 0.
    out += "Delay=" + (r.Delay ? std::to_string(*r.Delay) : std::string("none")) + "\n";
    // Fields never sets these two, so in the first test a read that fills them shows as a
    // difference; in the last test both parsers must fill them alike.
    out += "Day=" + r.Day + " Year_and_Hour=" + r.Year_and_Hour + "\n";
    return out;
}

// What a row expects of the request; every field it leaves out has no value.
struct Fields {
    // Each member defaults to empty, so a row's designated initialisers name only the fields it
    // expects filled.
    DateTime Date{};
    OptText IP{}, Domain{}, User_Name{}, Request_Type{}, URL{}, Source_URL{}, Client{};
    std::int64_t HTTPStatus = 0, Bytes = 0;
    std::optional<double> Delay{};
    OptText Cookie{};

    // Starts from a default LogRequest, so every field Fields does not carry (Realm, Source_Site,
    // Application, ...) must stay as a default request has it.
    LogRequest request() const {
        LogRequest r;
        r.Date = Date;
        r.IP = IP;
        r.Domain = Domain;
        r.User_Name = User_Name;
        r.Request_Type = Request_Type;
        r.URL = URL;
        r.Source_URL = Source_URL;
        r.Client = Client;
        r.HTTPStatus = HTTPStatus;
        r.Bytes = Bytes;
        r.Delay = Delay;
        r.Cookie = Cookie;
        return r;
    }
};

// EXPECT rather than ASSERT, because gtest's ASSERT macros return from a function returning void
// only; the caller decides whether to go on without the format.
std::optional<LogFormatLine> compiled(const std::string& format) {
    std::string error;
    auto f = LogFormatLine::compile(format, error);
    EXPECT_TRUE(f) << format << ": " << error;
    return f;
}

// The format lines Debian's apache2 and nginx packages ship, and the ones users add fields to.
const std::string kApacheCombined =
    R"(LogFormat "%h %l %u %t \"%r\" %>s %O \"%{Referer}i\" \"%{User-Agent}i\"" combined)";
// Split into several single-quoted pieces, as nginx's configuration joins them, to show that the
// pieces are read as one format.
const std::string kNginxCombined =
    R"(log_format combined '$remote_addr - $remote_user [$time_local] ' '"$request" $status $body_bytes_sent ' '"$http_referer" "$http_user_agent"';)";

TEST(LogFormatLine, ReadsEachFormatIntoTheRequestsFields) {
    const std::string agent = "Mozilla/5.0 (X11; Linux x86_64; rv:118.0) Gecko/20100101 Firefox/118.0";
    // The local time the lines write; their zone (+0200) is read over, so it stays 13:55:36.
    const DateTime at = makeDateTime(2023, 10, 10, 13, 55, 36);
    const DateTime utc = makeDateTime(2023, 10, 10, 11, 55, 36);  // absolute times, read without a bias
    const struct {
        const char* name;
        std::string format, line;
        Fields expect;
    } rows[] = {
        {"Apache combined", kApacheCombined,
         R"(203.0.113.5 - frank [10/Oct/2023:13:55:36 +0200] "GET /a/b.html?x=1 HTTP/1.1" 200 5120 "https://r.example/" ")" +
             agent + "\"",
         {.Date = at, .IP = "203.0.113.5", .User_Name = "frank", .Request_Type = "GET", .URL = "/a/b.html?x=1",
          .Source_URL = "https://r.example/", .Client = agent, .HTTPStatus = 200, .Bytes = 5120}},
        {"Apache common", R"(LogFormat "%h %l %u %t \"%r\" %>s %O" common)",
         R"(2001:db8::17 - - [10/Oct/2023:13:55:36 +0200] "HEAD / HTTP/1.0" 304 0)",
         {.Date = at, .IP = "2001:db8::17", .Request_Type = "HEAD", .URL = "/", .HTTPStatus = 304}},
        {"Apache vhost_combined: the site without its port, the identity dropped",
         R"(LogFormat "%v:%p %h %l %u %t \"%r\" %>s %O \"%{Referer}i\" \"%{User-Agent}i\"" vhost_combined)",
         R"(www.example.com:443 192.0.2.9 ident - [10/Oct/2023:13:55:36 +0200] "GET /x HTTP/2.0" 404 12 "-" "curl/8.4")",
         {.Date = at, .IP = "192.0.2.9", .Domain = "www.example.com", .Request_Type = "GET", .URL = "/x",
          .Client = "curl/8.4", .HTTPStatus = 404, .Bytes = 12}},
        {"Apache vhost_combined of a site given as an IPv6 address",
         R"(LogFormat "%v:%p %h %l %u %t \"%r\" %>s %O \"%{Referer}i\" \"%{User-Agent}i\"" vhost_combined)",
         R"([2001:db8::1]:8080 192.0.2.9 - - [10/Oct/2023:13:55:36 +0200] "GET /x HTTP/1.1" 200 12 "-" "curl/8.4")",
         {.Date = at, .IP = "192.0.2.9", .Domain = "[2001:db8::1]", .Request_Type = "GET", .URL = "/x",
          .Client = "curl/8.4", .HTTPStatus = 200, .Bytes = 12}},
        {"nginx combined", kNginxCombined,
         R"(198.51.100.4 - bob [10/Oct/2023:13:55:36 +0200] "POST /login HTTP/1.1" 302 0 "-" "Agent 1.0")",
         {.Date = at, .IP = "198.51.100.4", .User_Name = "bob", .Request_Type = "POST", .URL = "/login",
          .Client = "Agent 1.0", .HTTPStatus = 302}},
        {"combined with %D (microseconds)",
         R"(%h %l %u %t "%r" %>s %b "%{Referer}i" "%{User-Agent}i" %D)",
         R"(192.0.2.1 - - [10/Oct/2023:13:55:36 +0200] "GET / HTTP/1.1" 200 - "-" "A" 1250000)",
         {.Date = at, .IP = "192.0.2.1", .Request_Type = "GET", .URL = "/", .Client = "A", .HTTPStatus = 200,
          .Delay = 1.25}},
        {"nginx combined with $request_time and $upstream_response_time holding blanks",
         R"($remote_addr - $remote_user [$time_local] "$request" $status $body_bytes_sent "$http_referer" "$http_user_agent" $request_time $upstream_response_time)",
         R"(192.0.2.1 - - [10/Oct/2023:13:55:36 +0200] "GET / HTTP/1.1" 200 9 "-" "A" 0.016 0.012, 0.004)",
         {.Date = at, .IP = "192.0.2.1", .Request_Type = "GET", .URL = "/", .Client = "A", .HTTPStatus = 200,
          .Bytes = 9, .Delay = 0.016}},
        {"nginx timing fields in quotes, the upstream's before the request time",
         R"($remote_addr [$time_local] "$request" $status urt="$upstream_response_time" rt=$request_time)",
         R"(192.0.2.1 [10/Oct/2023:13:55:36 +0200] "GET / HTTP/1.1" 200 urt="0.012, 0.004" rt=0.020)",
         {.Date = at, .IP = "192.0.2.1", .Request_Type = "GET", .URL = "/", .HTTPStatus = 200, .Delay = 0.02}},
        {"combined with a quoted forwarded-for field: the client behind the proxy, no cookie",
         R"(%h %l %u %t "%r" %>s %b "%{Referer}i" "%{User-Agent}i" "%{X-Forwarded-For}i")",
         R"(10.0.0.2 - - [10/Oct/2023:13:55:36 +0200] "GET / HTTP/1.1" 200 5 "-" "A" "203.0.113.77, 10.0.0.9")",
         {.Date = at, .IP = "203.0.113.77", .Request_Type = "GET", .URL = "/", .Client = "A", .HTTPStatus = 200,
          .Bytes = 5}},
        {"a forwarded-for field that holds no address leaves the proxy's",
         R"($remote_addr [$time_local] "$request" $status "$http_x_forwarded_for")",
         R"(10.0.0.2 [10/Oct/2023:13:55:36 +0200] "GET / HTTP/1.1" 200 "unknown")",
         {.Date = at, .IP = "10.0.0.2", .Request_Type = "GET", .URL = "/", .HTTPStatus = 200}},
        {"a JSON line written with escape=json, its time absolute",
         R"(log_format json escape=json '{"time":"$time_iso8601","addr":"$remote_addr","user":"$remote_user",' '"request":"$request","status":$status,"bytes":$body_bytes_sent,"ref":"$http_referer",' '"agent":"$http_user_agent","rt":$request_time,"host":"$host"}';)",
         R"({"time":"2023-10-10T13:55:36+02:00","addr":"192.0.2.5","user":"","request":"GET /q?a=\"1\" HTTP/1.1","status":200,"bytes":31,"ref":"","agent":"Bot \"X\" \\ 2","rt":0.004,"host":"shop.example"})",
         {.Date = utc, .IP = "192.0.2.5", .Domain = "shop.example", .Request_Type = "GET",
          .URL = "/q?a=\"1\"", .Client = "Bot \"X\" \\ 2", .HTTPStatus = 200, .Bytes = 31, .Delay = 0.004}},
        {"nginx's default escaping of a quote and a backslash undone, control bytes kept as written",
         R"($remote_addr [$time_local] "$request" $status "$http_user_agent")",
         R"(192.0.2.1 [10/Oct/2023:13:55:36 +0200] "GET / HTTP/1.1" 200 "A \x22B\x22 \x5C \x1B")",
         {.Date = at, .IP = "192.0.2.1", .Request_Type = "GET", .URL = "/", .Client = "A \"B\" \\ \\x1B",
          .HTTPStatus = 200}},
        {"the request from its parts, Apache", R"(%h %t %m %U%q %H %>s)",
         R"(192.0.2.1 [10/Oct/2023:13:55:36 +0200] GET /s.cgi?q=a%20b HTTP/1.1 200)",
         {.Date = at, .IP = "192.0.2.1", .Request_Type = "GET", .URL = "/s.cgi?q=a%20b", .HTTPStatus = 200}},
        {"the request from its parts, nginx, with the host against the path",
         R"($remote_addr $msec "$request_method $host$uri$is_args$args $server_protocol" $status)",
         R"(192.0.2.1 1696938936.123 "GET shop.example/p/1 HTTP/1.1" 200)",
         {.Date = utc, .IP = "192.0.2.1", .Domain = "shop.example",
          .Request_Type = "GET", .URL = "/p/1", .HTTPStatus = 200}},
        {"the first directive named wins; %l goes nowhere once the site is named",
         R"(%a %h %l %u %t "%r" %s %>s %b %O %v %V)",
         R"(192.0.2.1 192.0.2.2 ident - [10/Oct/2023:13:55:36 +0200] "GET / HTTP/1.1" 301 200 7 8 one two)",
         {.Date = at, .IP = "192.0.2.1", .Domain = "one", .Request_Type = "GET", .URL = "/", .HTTPStatus = 301,
          .Bytes = 7}},
        {"directives of no field are read and skipped",
         R"(%h %t "%r" %>s %{X-Request-Id}i %p %I %k "%{Cookie}i" %T)",
         R"(192.0.2.1 [10/Oct/2023:13:55:36 +0200] "GET / HTTP/1.1" 200 id-7 443 250 0 "s=1; t=2" 3)",
         {.Date = at, .IP = "192.0.2.1", .Request_Type = "GET", .URL = "/", .HTTPStatus = 200, .Delay = 3,
          .Cookie = "s=1; t=2"}},
    };
    // Rows holding $time_iso8601 or $msec expect `utc`: with a bias of 0,
    // "2023-10-10T13:55:36+02:00" is 11:55:36.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A refused format is already reported by `compiled`; its row is skipped, not failed
        // twice.
        const auto f = compiled(row.format);
        if (!f) continue;
        LogRequest r;
        // `read` alone: no clearing and no exclusion rules, so each row needs a fresh request, and
        // a thrown LogLineError fails the row at once.
        ASSERT_NO_THROW(f->read(row.line, r, 0));
        // Compared as text so the failure lists the differing field, e.g. Delay=1.250000 against
        // none for the %D row (1250000 microseconds over 1e6 units per second).
        EXPECT_EQ(describe(r), describe(row.expect.request()));
    }
}

// The same instant written in three zones and as epoch seconds must all come out as 13:55:36 under
// a bias of +120 minutes.
TEST(LogFormatLine, AbsoluteTimesAreMadeLocalAsTheTabLayoutsAre) {
    const auto iso = compiled(R"($time_iso8601 "$request")");
    const auto msec = compiled(R"($msec "$request")");
    const auto local = compiled(R"([$time_local] "$request")");
    // 09:55:36-02:00, 11:55:36Z and 12:55:36+0100 are all 11:55:36 UTC; 120 minutes on gives
    // 13:55:36. Fractions (.250, .999) are dropped, not rounded.
    const DateTime twoEast = makeDateTime(2023, 10, 10, 13, 55, 36);
    const struct {
        const LogFormatLine& format;
        std::string line;
        DateTime expect;
    } rows[] = {
        {*iso, R"(2023-10-10T09:55:36-02:00 "GET / HTTP/1.1")", twoEast},
        {*iso, R"(2023-10-10T11:55:36Z "GET / HTTP/1.1")", twoEast},
        {*iso, R"(2023-10-10T12:55:36.250+0100 "GET / HTTP/1.1")", twoEast},
        {*msec, R"(1696938936.999 "GET / HTTP/1.1")", twoEast},
        // The local time of the server's line is taken as it stands, its zone read over.
        {*local, R"([10/Oct/2023:13:55:36 -0700] "GET / HTTP/1.1")", twoEast},
    };
    for (const auto& row : rows) {
        LogRequest r;
        // The bias is 120 minutes; the $time_local row ignores both it and its own -0700.
        row.format.read(row.line, r, 120);
        EXPECT_EQ(r.Date, row.expect) << row.line;
    }
}

// `parse` must return false, mark the request Rejected and give the exact reason for each kind of
// misfit.
TEST(LogFormatLine, ALineThatDoesNotFitIsUnreadableWithTheReason) {
    const auto f = compiled(kApacheCombined);
    // A common line: it stops after the size, so the combined format still expects a referrer and
    // an agent.
    const std::string head = R"(192.0.2.1 - - [10/Oct/2023:13:55:36 +0200] "GET / HTTP/1.1" 200 5)";
    const struct {
        const char* name;
        std::string line;
        std::string_view reason;
    } rows[] = {
        {"empty", "", "empty line"},
        {"a common line", head, "line ends before the format does"},
        {"cut inside the agent", head + R"( "-" "Mozilla)", "line ends before the format does"},
        {"a cookie after the agent", head + R"( "-" "A" "id=1")", "line does not end as the format does"},
        {"junk", "\x16\x03\x01 binary", "line ends before the format does"},
        {"an unknown month", R"(192.0.2.1 - - [10/Okt/2023:13:55:36 +0200] "GET / HTTP/1.1" 200 5 "-" "A")",
         "unknown month"},
        {"no time", R"(192.0.2.1 - - [-] "GET / HTTP/1.1" 200 5 "-" "A")", "unreadable date"},
        {"a URL past the last position a separator may have",
         R"(192.0.2.1 - - [10/Oct/2023:13:55:36 +0200] "GET /)" + std::string(33000, 'a') +
             R"( HTTP/1.1" 200 5 "-" "A")",
         kFieldBeyondLimit},
    };
    // The run `parse` needs; one serves every row.
    test::LoneRun lone;
    LogRequest r;
    // `r` is reused across rows; `parse` clears it first, so a reason left by the previous row
    // cannot pass for this row's.
    for (const auto& row : rows) {
        EXPECT_FALSE(f->parse(lone.run, row.line, r)) << row.name;
        EXPECT_EQ(r.Status, LineStatus::Rejected) << row.name;
        EXPECT_EQ(r.Reason, row.reason) << row.name;
    }
    // A text that is not the first field's value makes the line unreadable before any field.
    const auto json = compiled(R"({"t":"$time_local","r":"$request"})");
    EXPECT_FALSE(json->parse(lone.run, R"(["10/Oct/2023:13:55:36 +0200","GET / HTTP/1.1"])", r));
    EXPECT_EQ(r.Reason, "text between fields differs from the format");

    // A format that is not the log's: a field running up to the text after it would hold what
    // no server writes there, and the line is not read rather than stored wrong.
    const struct {
        const char* name;
        const char* format;
        std::string line;
        std::string_view reason;
    } misfits[] = {
        {"a vhost_combined line read as nginx's combined",
         R"($remote_addr - $remote_user [$time_local] "$request" $status $body_bytes_sent "$http_referer" "$http_user_agent")",
         R"(www.example.com:443 192.0.2.1 - - [10/Oct/2023:13:55:36 +0200] "GET / HTTP/1.1" 200 5 "-" "A")",
         "address holds a blank: the line does not fit the format"},
        {"a combined line read as common", R"(%h %l %u %t "%r" %>s %b)", head + R"( "-" "A")",
         "size is not a number: the line does not fit the format"},
        {"a status that is no number", R"(%h %l %u %t "%r" %>s %b)",
         R"(192.0.2.1 - - [10/Oct/2023:13:55:36 +0200] "GET / HTTP/1.1" OK 5)",
         "status is not a number: the line does not fit the format"},
    };
    for (const auto& row : misfits) {
        EXPECT_FALSE(compiled(row.format)->parse(lone.run, row.line, r)) << row.name;
        EXPECT_EQ(r.Reason, row.reason) << row.name;
    }
}

// A line cut at every length is read or unreadable, never read past its end (the sanitizer
// build watches), with each kind of field end: quoted text, a run of fields against each
// other, an escaped quote, a bracketed time. Where the format ends in text of its own, only
// the whole line reads.
TEST(LogFormatLine, ALineCutAnywhereIsReadOrUnreadable) {
    // endsInText: the format closes with literal text of its own (a quote, a `}`), so no shorter
    // piece can end as the format does.
    const struct {
        std::string format, line;
        bool endsInText;
    } cases[] = {
        {kApacheCombined,
         R"(203.0.113.5 - - [10/Oct/2023:13:55:36 +0200] "GET /a?\"x\" HTTP/1.1" 200 5 "-" "A \\")", true},
        {R"($remote_addr $msec "$request_method $host$uri$is_args$args $server_protocol" $status)",
         R"(192.0.2.1 1696938936.123 "GET shop.example/p/1?a=b HTTP/1.1" 200)", false},
        {R"(log_format j escape=json '{"t":"$time_iso8601","r":"$request","x":"$http_x_forwarded_for"}';)",
         R"({"t":"2023-10-10T13:55:36+02:00","r":"GET /q?a=\"1\" HTTP/1.1","x":"1.2.3.4, 5.6.7.8"})", true},
    };
    for (const auto& c : cases) {
        const auto f = compiled(c.format);
        if (!f) continue;
        // From the empty line up to and including the whole line.
        for (std::size_t cut = 0; cut <= c.line.size(); ++cut) {
            // The piece in a heap buffer of its own, exactly as long, so a read past the cut is
            // outside it.
            const std::vector<char> piece(c.line.begin(), c.line.begin() + static_cast<std::ptrdiff_t>(cut));
            LogRequest r;
            // LogLineError is an accepted outcome; any other exception escapes and fails the test.
            try {
                f->read(std::string_view(piece.data(), piece.size()), r, 0);
                // The second case ends in $status, so a cut inside "200" may still read (status
                // 20); only formats ending in text must refuse every shorter piece.
                if (c.endsInText) {
                    EXPECT_EQ(cut, c.line.size()) << c.format << " read the line cut at " << cut;
                }
            } catch (const LogLineError&) {
            }
        }
    }
}

// Each format must be refused, and its message must contain the row's fragment.
TEST(LogFormatLine, AFormatThatCannotReadALogIsRefusedWithWhy) {
    const struct {
        std::string format;
        std::string error;  // a part of the message
    } rows[] = {
        {"", "is empty"},
        {R"(LogFormat "%h %u \"%r\" %>s" nick)", "no time: name %t"},
        {R"(log_format main '$remote_addr $status';)", "no time: name $time_local"},
        {R"(%h %t %>s)", "no request: name %r or %U"},
        {R"(log_format main '$remote_addr [$time_local] "$request")", "quote that is not closed"},
        {R"(%h %t "%r" %{Referer i)", "{ without its }"},
        {R"(%h %t "%r" %)", "ends inside a directive"},
        {R"(%h%u %t "%r")", "nothing between them to tell where the first ends: %h%u"},
        {R"(escape=xml $remote_addr [$time_local] "$request")", "escape=xml is none of"},
    };
    for (const auto& row : rows) {
        std::string error;
        // The format must be refused outright, not compiled into something that reads nothing.
        EXPECT_FALSE(LogFormatLine::compile(row.format, error)) << row.format;
        // Only a part is matched, so the user's escaped text around it may vary.
        EXPECT_NE(error.find(row.error), std::string::npos) << row.format << ": " << error;
    }
}

TEST(LogFormatLine, TheFormTheFormatLineIsGivenInDoesNotMatter) {
    // Reads in all seven forms, as %O and $body_bytes_sent both feed Bytes.
    const std::string line = R"(192.0.2.1 - - [10/Oct/2023:13:55:36 +0200] "GET / HTTP/1.1" 200 5 "-" "A")";
    // The Apache directive, its quoted text, the bare text with escaped or plain quotes, the nginx
    // directive, the bare nginx text, and nginx text after escape= with a braced ${variable}.
    const std::string forms[] = {
        kApacheCombined,
        R"("%h %l %u %t \"%r\" %>s %O \"%{Referer}i\" \"%{User-Agent}i\"")",
        R"(%h %l %u %t \"%r\" %>s %O \"%{Referer}i\" \"%{User-Agent}i\")",
        R"(%h %l %u %t "%r" %>s %O "%{Referer}i" "%{User-Agent}i")",
        kNginxCombined,
        R"($remote_addr - $remote_user [$time_local] "$request" $status $body_bytes_sent "$http_referer" "$http_user_agent")",
        R"(escape=default '$remote_addr - $remote_user [$time_local] "$request" $status ${body_bytes_sent} "$http_referer" "$http_user_agent"')",
    };
    LogRequest first;
    for (const std::string& form : forms) {
        const auto f = compiled(form);
        if (!f) continue;
        LogRequest r;
        ASSERT_NO_THROW(f->read(line, r, 0)) << form;
        // Compared by address, so the first form's result becomes the reference for the rest.
        if (&form == &forms[0])
            first = r;
        else
            EXPECT_EQ(describe(r), describe(first)) << form;
    }
    // Apache and nginx are told apart by the $ variables alone, whatever form the text has.
    EXPECT_FALSE(compiled(forms[0])->isNginx());
    EXPECT_TRUE(compiled(forms[4])->isNginx());
}

// A combined log as servers write it, odd lines included; the built-in combined layout and the
// format line of combined must make the same request of every line.
TEST(LogFormatLine, CombinedReadsEveryLineAsTheBuiltInCombinedLayout) {
    const std::string firefox = "Mozilla/5.0 (X11; Linux x86_64; rv:118.0) Gecko/20100101 Firefox/118.0";
    // Requests of "-" and "", TLS bytes, escaped quotes and backslashes, blanks in a path, a
    // lower-case month, a request with no protocol, long fields, a URL past kMaxFieldPosition, 31
    // February and UTF-8 text.
    const std::string lines[] = {
        R"(203.0.113.5 - - [10/Oct/2023:13:55:36 +0200] "GET /index.html HTTP/1.1" 200 5120 "https://www.example.com/" ")" +
            firefox + "\"",
        R"(203.0.113.5 - - [10/Oct/2023:13:55:37 +0200] "GET /img/logo.png HTTP/1.1" 304 - "https://www.example.org:80/index.html#top" ")" +
            firefox + "\"",
        R"(2001:db8::17 - alice [10/Oct/2023:13:56:01 +0200] "POST /cgi-bin/search.cgi?q=log+analysis&page=2 HTTP/1.1" 200 812 "-" "curl/8.4.0")",
        R"~(::1 - - [10/Oct/2023:13:56:02 +0200] "OPTIONS * HTTP/1.0" 200 - "-" "Apache/2.4.57 (Debian) (internal dummy connection)")~",
        R"(198.51.100.23 - - [10/Oct/2023:13:56:02 +0200] "-" 408 0 "-" "-")",
        R"(198.51.100.23 - - [10/Oct/2023:13:56:03 +0200] "" 400 0 "-" "-")",
        R"(192.0.2.44 - - [10/Oct/2023:13:57:10 +0200] "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03" 400 226 "-" "-")",
        R"(192.0.2.44 - - [10/Oct/2023:13:57:11 +0200] "GET /search?q=\"quoted\" HTTP/1.1" 200 99 "http://r.example/a\\b" "Scanner \"X\" 1.0")",
        R"(192.0.2.44 - - [10/Oct/2023:13:57:12 +0200] "GET /a b/c d.htm HTTP/1.1" 404 12 "-" "Agent\\")",
        R"(192.0.2.45 www.example.com frank [10/oct/2023:13:57:13 +0200] "HELP" 400 226 "FILE:///C:/bookmarks.htm" "")",
        R"(192.0.2.46 - - [10/Oct/2023:13:57:14 +0200] "GET /cgi-bin/Redirect.exe?http:/www.example.com/ HTTP/1.1" 302 0 "-" "A")",
        R"(192.0.2.47 - - [10/Oct/2023:13:57:15 +0200] "GET /old.htm" 200 9 "-" "A")",
        R"(192.0.2.48 - - [10/Oct/2023:13:57:16 +0200] "GET /)" + std::string(4000, 'p') + R"( HTTP/1.1" 200 1 "http://r/)" +
            std::string(2000, 'r') + R"(" ")" + std::string(3000, 'm') + "\"",
        R"(192.0.2.49 - - [10/Oct/2023:13:57:17 +0200] "GET /)" + std::string(33000, 'a') + R"( HTTP/1.1" 200 5 "-" "A")",
        R"(192.0.2.50 - - [10/Oct/2023:13:57:18 +0200] "GET / HTTP/1.1" 200 5 "-" ")" + std::string(33000, 'm') + "\"",
        R"(192.0.2.51 - - [31/Feb/2023:13:57:19 +0200] "GET / HTTP/1.1" 200 5 "-" "A")",
        "192.0.2.52 - - [10/Oct/2023:13:57:20 +0200] \"GET /caf\xc3\xa9 HTTP/1.1\" 200 5 \"-\" \"A (\xe2\x80\x99)\"",
    };
    test::LoneRun lone;
    const auto f = compiled(kApacheCombined);
    ASSERT_TRUE(f);
    LogRequest builtIn, formatted;
    for (const std::string& line : lines) {
        // Only 120 characters, so the long lines do not flood the failure message.
        const std::string shown = line.substr(0, 120);
        const bool a = ParseLogLine(lone.run, line, builtIn, 1);
        const bool b = f->parse(lone.run, line, formatted);
        // ASSERT ends the loop at the first disagreement, since the field checks below it would
        // only repeat it.
        ASSERT_EQ(a, b) << shown << "\n" << builtIn.Reason << " / " << formatted.Reason;
        // Checked even when both return false, so excluded and rejected lines must be told apart
        // alike.
        EXPECT_EQ(formatted.Status, builtIn.Status) << shown;
        // Fields are compared only for lines both parsers read; a rejected request's fields are
        // not compared.
        if (a) {
            EXPECT_EQ(describe(formatted), describe(builtIn)) << shown;
        }
    }
}

}  // namespace
}  // namespace orvasta
