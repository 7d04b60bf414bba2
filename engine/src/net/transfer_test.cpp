/*
 * Tests Transfer against local Python servers and checks TransferPace and urlEscape directly, with
 * no server. PythonServer runs a script whose first printed line is the port it bound. A test that
 * needs a server skips rather than fails when Python does not start. The clock-driven tests step a
 * SteppingClock instead of waiting in real time.
 */
#include "net/transfer.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "testing/testing_dns.h"
#include "testing/testing_servers.h"

namespace orvasta::net {
namespace {

using test::PythonServer;

// Serves the folder given as its first argument over HTTP on a loopback port the system picks
// (port 0), and prints that port. Request logging is silenced so the test output stays clean.
const char* kFileServer =
    "import http.server, os, sys\n"
    "os.chdir(sys.argv[1])\n"
    "class Quiet(http.server.SimpleHTTPRequestHandler):\n"
    "    def log_message(self, *args): pass\n"
    "s = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Quiet)\n"
    "print(s.server_address[1], flush=True)\n"
    "s.serve_forever()\n";

// Takes connections and never says a word.
const char* kSilentServer =
    "import socket, time\n"
    "s = socket.socket()\n"
    "s.bind(('127.0.0.1', 0))\n"
    "s.listen(5)\n"
    "print(s.getsockname()[1], flush=True)\n"
    "kept = []\n"
    "while True:\n"
    "    kept.append(s.accept())\n";

// Each test gets its own temporary folder, which the file server serves as its root.
class TransferTest : public ::testing::Test {
protected:
    sestral::test::TempDir dir;
};

// The page is 100,000 bytes, far more than one chunk. The first transfer must deliver every byte,
// and the second shows that a sink returning false still ends as Done.
TEST_F(TransferTest, AGetReceivesThePageAndASinkMayStopItEarly) {
    sestral::test::writeFile(dir.file("page.html"), std::string(100000, 'x'));
    PythonServer server(kFileServer, {dir.path()});
    if (!server.running()) GTEST_SKIP() << "python3 http.server did not start";
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/page.html";

    std::string all;
    Transfer whole;
    whole.setUrl(url);
    whole.receiveInto([&](std::string_view bytes) {
        all += bytes;
        return true;
    });
    TransferResult result = whole.perform();
    EXPECT_TRUE(result.ok()) << result.text;
    EXPECT_EQ(result.responseCode, 200);
    EXPECT_EQ(all.size(), 100000u);

    std::size_t kept = 0;
    Transfer part;
    part.setUrl(url);
    part.receiveInto([&](std::string_view bytes) {
        kept += bytes.size();
        // Returns false once 10 or more bytes have arrived, so the transfer stops after the chunk
        // that reaches 10.
        return kept < 10;
    });
    result = part.perform();
    EXPECT_TRUE(result.ok()) << "a sink that has enough ends the transfer as done: " << result.text;
    // Fewer bytes than the whole page proves the stop came before the end.
    EXPECT_LT(kept, all.size());
}

TEST_F(TransferTest, AnExceptionOfASinkOrCallbackComesOutOfPerform) {
    sestral::test::writeFile(dir.file("page.html"), "a page");
    PythonServer server(kFileServer, {dir.path()});
    if (!server.running()) GTEST_SKIP() << "python3 http.server did not start";
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/page.html";

    Transfer sink;
    sink.setUrl(url);
    // The sink throws on its first chunk, and the exception must leave perform unchanged rather
    // than become a Failed result.
    sink.receiveInto([](std::string_view) -> bool { throw std::runtime_error("disk full"); });
    EXPECT_THROW(sink.perform(), std::runtime_error);

    Transfer host;
    host.setUrl(url);
    // Positional fields: clock, limitMs, cancelled, yield, progress. With no clock there is no
    // limit, but yield is still called while waiting, and its throw must come out of perform.
    host.watch({nullptr, 0, nullptr, [] { throw std::runtime_error("host gone"); }, nullptr});
    EXPECT_THROW(host.perform(), std::runtime_error);
}

// Both proxy variables point at a loopback port from freeUdpPort. The GET reaches the file server
// only if the transfer ignores the environment's proxies.
TEST_F(TransferTest, NoProxyOfTheEnvironmentIsUsed) {
    sestral::test::writeFile(dir.file("page.html"), "a page");
    PythonServer server(kFileServer, {dir.path()});
    if (!server.running()) GTEST_SKIP() << "python3 http.server did not start";
    ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(test::freeUdpPort())).c_str(), 1);
    ::setenv("all_proxy", ::getenv("http_proxy"), 1);
    Transfer plain;
    plain.setUrl("http://127.0.0.1:" + std::to_string(server.port()) + "/page.html");
    // The result is kept so the variables can be removed before the check, not left for later
    // tests.
    const TransferResult result = plain.perform();
    ::unsetenv("http_proxy");
    ::unsetenv("all_proxy");
    EXPECT_TRUE(result.ok()) << result.text;
}

// The silent server accepts the connection and never answers, so each transfer below waits until
// its watch ends it.
TEST_F(TransferTest, TheLimitIsMeasuredOnTheEnginesClockAndCancelStopsAtOnce) {
    PythonServer server(kSilentServer);
    if (!server.running()) GTEST_SKIP() << "python3 did not start";
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";

    test::SteppingClock clock(30000);
    int yields = 0;
    Transfer slow;
    slow.setUrl(url);
    // A limit of 30,000 ms on the stepping clock. Counting yields shows the progress callback ran
    // while the transfer waited.
    slow.watch({&clock, 30000, nullptr, [&] { ++yields; }, nullptr});
    TransferResult result = slow.perform();
    EXPECT_EQ(result.end, TransferEnd::TimedOut);
    EXPECT_GT(yields, 0) << "the host's events run while the transfer waits";

    Transfer stalled;
    stalled.setUrl(url);
    // No overall limit (0), only the pace: 1,024 bytes a second over 120,000 ms. Nothing ever
    // moves, so only the pace can end the transfer, and tooSlow must say so.
    TransferWatch stall{&clock, 0, nullptr, nullptr, nullptr};
    stall.paceWindowMs = 120000;
    stall.minBytesPerSecond = 1024;
    stalled.watch(stall);
    result = stalled.perform();
    EXPECT_EQ(result.end, TransferEnd::TimedOut) << "a transfer that moves no byte ends";
    EXPECT_TRUE(result.tooSlow);

    Transfer stopped;
    stopped.setUrl(url);
    // cancelled answers true at the first poll, so the transfer ends as Cancelled with no clock or
    // limit set.
    stopped.watch({nullptr, 0, [] { return true; }, nullptr, nullptr});
    EXPECT_EQ(stopped.perform().end, TransferEnd::Cancelled);
}

// Worked case, a burst then nothing: by 30 s the transfer has 3,000,000 bytes. At 148 s the look
// at 28 s (2,800,000) gives 200,000 bytes over the window, above the 122,880 the pace needs. At
// 149 s the look at 29 s gives only 100,000, so it fails. A transfer that moved nothing for 100 s
// and then 10 bytes per ms has 200,000 bytes by 120 s and never fails.
TEST(TransferPaceTest, TooSlowOnlyOverAWholeWindowBelowThePace) {
    // Looks every `everyMs` for `forMs`, the bytes moved so far given by `moved(ms)`; the pace
    // is 1,024 bytes a second over 2 minutes.
    const struct {
        const char* name;
        std::int64_t everyMs, forMs;
        std::int64_t (*moved)(std::int64_t ms);
        std::int64_t failsAtMs;  // -1: never
    } cases[] = {
        {"nothing at all", 1000, 600000, [](std::int64_t) -> std::int64_t { return 0; }, 120000},
        {"one byte every 5 s", 5000, 600000, [](std::int64_t ms) -> std::int64_t { return ms / 5000; }, 120000},
        {"2 KB a second", 1000, 600000, [](std::int64_t ms) -> std::int64_t { return ms * 2048 / 1000; }, -1},
        {"2 KB a second, looked at rarely", 45000, 600000,
         [](std::int64_t ms) -> std::int64_t { return ms * 2048 / 1000; }, -1},
        {"512 bytes a second", 1000, 600000, [](std::int64_t ms) -> std::int64_t { return ms / 2; }, 120000},
        {"a burst, then nothing", 1000, 600000,
         [](std::int64_t ms) -> std::int64_t { return ms < 30000 ? ms * 100 : 3000000; }, 149000},
        {"nothing for 100 s, then fast", 1000, 600000,
         [](std::int64_t ms) -> std::int64_t { return ms < 100000 ? 0 : (ms - 100000) * 10; }, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TransferPace pace(120000, 1024, 0);
        std::int64_t failedAt = -1;
        // Stops at the first failing look. failedAt stays -1 when no look in the 600 s fails.
        for (std::int64_t ms = c.everyMs; ms <= c.forMs && failedAt < 0; ms += c.everyMs)
            if (pace.tooSlow(ms, c.moved(ms))) failedAt = ms;
        EXPECT_EQ(failedAt, c.failsAtMs);
    }
}

// Nothing is expected to listen on a port from freeUdpPort, so the connection fails and the text
// must explain why.
TEST_F(TransferTest, AFailureSaysWhatWentWrong) {
    Transfer refused;
    refused.setUrl("http://127.0.0.1:" + std::to_string(test::freeUdpPort()) + "/");
    const TransferResult result = refused.perform();
    EXPECT_EQ(result.end, TransferEnd::Failed);
    EXPECT_FALSE(result.text.empty());

    Transfer foreign;
    foreign.setUrl("file:///etc/passwd");
    EXPECT_EQ(foreign.perform().end, TransferEnd::Failed) << "only the engine's own protocols are spoken";
}

// The space becomes %20 and "ç" becomes its two UTF-8 bytes, %C3%A7. "/" is kept only when
// keepSlash is true, and escaped as %2F otherwise.
TEST(UrlEscape, KeepsOnlyUnreservedCharacters) {
    EXPECT_EQ(urlEscape("a b/ç", true), "a%20b/%C3%A7");
    EXPECT_EQ(urlEscape("a/b", false), "a%2Fb");
}

}  // namespace
}  // namespace orvasta::net
