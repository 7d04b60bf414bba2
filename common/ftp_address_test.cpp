#include "ftp_address.h"

#include <gtest/gtest.h>

namespace sestral {
namespace {

TEST(FtpAddress, EntriesGiveServerPathAndTheLoginUsed) {
    struct Case {
        const char* entry;
        const char* host;
        std::optional<std::int32_t> port;
        const char* path;
        const char* user;
        const char* password;
    };
    const Case cases[] = {
        {"ftp://h:2121/logs/access* anna pw", "h", 2121, "logs/access*", "anna", "pw"},
        {"  FTP://h/x  first second  pw ", "h", std::nullopt, "x", "first second", "pw"},
        {"ftp://h/x anna", "h", std::nullopt, "x", "anna", ""},
        {"ftp://anna:pw@h:21/x", "h", 21, "x", "anna", "pw"},
        {"ftp://anna:p@ss:w@h/x", "h", std::nullopt, "x", "anna", "p@ss:w"},
        {"ftp://anna@h/x", "h", std::nullopt, "x", "anna", ""},
        // The login after the path wins over the one inside the address.
        {"ftp://anna:pw@h/x bob other", "h", std::nullopt, "x", "bob", "other"},
        {"ftp://[::1]/x", "[::1]", std::nullopt, "x", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const auto a = parseFtpAddress(c.entry);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->host, c.host);
        EXPECT_EQ(a->port, c.port);
        EXPECT_EQ(a->path, c.path);
        EXPECT_EQ(a->user, c.user);
        EXPECT_EQ(a->password, c.password);
    }
    for (const char* notAnAddress : {"ftp://h", "ftp:///x", "ftp://a b/x", "http://h/x", "/var/log/a.log", ""})
        EXPECT_FALSE(parseFtpAddress(notAnAddress)) << notAnAddress;
    EXPECT_EQ(ftpPasswordsIn("a.log|ftp://h/x u p1|ftp://u:p2@h/y|ftp://h/z"), (std::vector<std::string>{"p1", "p2"}));
}

// The password leaves the text wherever it stood and goes back to the same place; the text
// left behind is what parseFtpAddress reads without a password.
TEST(FtpAddress, PasswordsAreTakenOutAndPutBackInTheirPlace) {
    struct Case {
        const char* entry;
        const char* text;
        const char* password;
        const char* restored;  // the entry as put back, when not the entry itself
    };
    const Case cases[] = {
        {"ftp://h/x anna pw", "ftp://h/x anna", "pw", nullptr},
        {"ftp://h:2121/x  anna   p%w ", "ftp://h:2121/x anna", "p%w", "ftp://h:2121/x anna p%w"},
        {"ftp://anna:pw@h/x", "ftp://anna@h/x", "pw", nullptr},
        {"ftp://anna:p@ss@h/x/*.log", "ftp://anna@h/x/*.log", "p@ss", nullptr},
        {"ftp://anna:pw@h/x bob", "ftp://anna@h/x bob", "", "ftp://anna@h/x bob"},  // unused: dropped
        {"ftp://anna:pw@h/x bob other", "ftp://anna@h/x bob", "other", "ftp://anna@h/x bob other"},
        {"ftp://anna@h/x", "ftp://anna@h/x", "", nullptr},
        {"ftp://anna:@h/x", "ftp://anna:@h/x", "", nullptr},
        {"ftp://h/x", "ftp://h/x", "", nullptr},
        {"ftp://a b:pw@c/x", "ftp://a b@c/x", "pw", nullptr},  // no server name, still no password left
        {"/var/log/a.log", "/var/log/a.log", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const FtpEntryPassword taken = takeFtpPassword(c.entry);
        EXPECT_EQ(taken.text, c.text);
        EXPECT_EQ(taken.password, c.password);
        EXPECT_EQ(putFtpPassword(taken.text, taken.password), c.restored ? c.restored : c.entry);
        if (const auto a = parseFtpAddress(taken.text)) {
            EXPECT_EQ(a->password, "");
        }
    }
    // A login that holds a password keeps it; one without a user name takes none.
    EXPECT_EQ(putFtpPassword("ftp://h/x anna own", "pw"), "ftp://h/x anna own");
    EXPECT_EQ(putFtpPassword("ftp://anna:own@h/x", "pw"), "ftp://anna:own@h/x");
    EXPECT_EQ(putFtpPassword("ftp://anna:@h/x", "pw"), "ftp://anna:pw@h/x");
    EXPECT_EQ(putFtpPassword("ftp://h/x", "pw"), "ftp://h/x");
    EXPECT_EQ(putFtpPassword("a.log", "pw"), "a.log");
}

}  // namespace
}  // namespace sestral
