#include "net/system_mail.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "testing/testing_dns.h"

namespace orvasta::net {
namespace {

TEST(SendThroughSystemMail, EndsAsTheProgramDoesOrAsItsLimitSays) {
    sestral::test::TempDir dir;
    struct Case {
        const char* name;
        std::string script;  // "" for a program that is not named by a full path
        TransferEnd end;
        std::string text;
    };
    // Big enough that a program that never reads cannot take it all.
    const std::string message(1 << 20, 'x');
    const Case cases[] = {
        {"takes it", "cat > /dev/null", TransferEnd::Done, ""},
        {"refuses it", "cat > /dev/null; echo 'unknown user' >&2; exit 67", TransferEnd::Failed,
         "ended with code 67: unknown user"},
        {"never reads", "exit 0", TransferEnd::Failed, "did not take the whole message"},
        {"never ends", "exec sleep 3600", TransferEnd::TimedOut, "took longer than its limit"},
        {"relative", "", TransferEnd::Failed, "must be named by its full path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string program = "sendmail";
        if (!c.script.empty()) {
            program = dir.file(std::string(c.name) + ".sh");
            sestral::test::writeFile(program, "#!/bin/sh\n" + c.script + "\n");
            ::chmod(program.c_str(), 0755);
        }
        // The engine's clock stands still unless the case waits for the limit.
        test::SteppingClock clock(c.end == TransferEnd::TimedOut ? 15000 : 0);
        const TransferResult result =
            sendThroughSystemMail(program, message, TransferWatch{&clock, 30000, nullptr, nullptr, nullptr});
        EXPECT_EQ(result.end, c.end) << result.text;
        EXPECT_NE(result.text.find(c.text), std::string::npos) << result.text;
    }
}

}  // namespace
}  // namespace orvasta::net
