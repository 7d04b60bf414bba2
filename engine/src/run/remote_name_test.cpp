/*
 * Checks quoteRemoteName on plain names, control bytes, a C1 control, a byte that is not UTF-8,
 * and lengths around the 200-character limit.
 */
#include "run/remote_name.h"

#include <gtest/gtest.h>

namespace orvasta {
namespace {

TEST(QuotedRemoteNames, ControlCharactersReplacedAndLongNamesCut) {
    // A 10 MiB name must come back as exactly 200 characters.
    const std::string longName(10 * 1024 * 1024, 'a');
    // The NUL is appended as a char, since inside a literal it would end the string.
    const struct {
        std::string name;
        std::string quoted;
    } cases[] = {
        {"access 2026-11.log", "access 2026-11.log"},
        {std::string("bad") + '\0' + "name\x07\x1b[2J\x7f.log", "bad?name??[2J?.log"},
        {"caf\xc3\xa9 \xc2\x85.log", "caf\xc3\xa9 ?.log"},
        {"latin \xe9.log", "latin \xc3\xa9.log"},
        {longName, std::string(197, 'a') + "..."},
        {std::string(199, 'a') + "\xc3\xa9\xc3\xa9", std::string(197, 'a') + "..."},
        {std::string(199, 'a') + "\xc3\xa9", std::string(199, 'a') + "\xc3\xa9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quoted);
        EXPECT_EQ(quoteRemoteName(c.name), c.quoted);
    }
}

}  // namespace
}  // namespace orvasta
