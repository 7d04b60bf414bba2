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
        {"ftp://joe:S3cret@h/logs/access* joe", "h", std::nullopt, "logs/access*", "joe", ""},
        {"ftp://h/logs/a* joe pass with blanks", "h", std::nullopt, "logs/a*", "joe pass with", "blanks"},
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
    EXPECT_EQ(ftpPasswordsIn("a.log|ftp://h/x u p1|ftp://u:p2@h/y|ftp://h/z|ftp://v:p3@h/w v p4"),
              (std::vector<std::string>{"p1", "p2", "p3", "p4"}));
}

// Every password leaves the text wherever it stood, used by the login or not, and the entry
// comes back byte for byte.
TEST(FtpAddress, PasswordsAreTakenOutAndPutBackInTheirPlace) {
    struct Case {
        const char* entry;
        const char* text;
        const char* addressPassword;
        const char* loginTail;
    };
    const Case cases[] = {
        {"ftp://h/x anna pw", "ftp://h/x anna", "", " pw"},
        {"ftp://h:2121/x  anna   p%w ", "ftp://h:2121/x  anna", "", "   p%w "},
        {"ftp://h/logs/a* joe pass with blanks", "ftp://h/logs/a* joe pass with", "", " blanks"},
        {"ftp://anna:pw@h/x", "ftp://anna@h/x", "pw", ""},
        {"ftp://anna:p@ss@h/x/*.log", "ftp://anna@h/x/*.log", "p@ss", ""},
        {"ftp://joe:S3cret@h/logs/access* joe", "ftp://joe@h/logs/access* joe", "S3cret", ""},  // unused
        {"ftp://anna:pw@h/x bob other", "ftp://anna@h/x bob", "pw", " other"},
        {"ftp://anna@h/x", "ftp://anna@h/x", "", ""},
        {"ftp://anna:@h/x", "ftp://anna:@h/x", "", ""},
        {"ftp://h/x anna ", "ftp://h/x anna ", "", ""},
        {"ftp://a b:pw@c/x", "ftp://a b@c/x", "pw", ""},  // no server name, still no password left
        {"/var/log/a.log", "/var/log/a.log", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const FtpEntryPasswords taken = takeFtpPasswords(c.entry);
        EXPECT_EQ(taken.text, c.text);
        EXPECT_EQ(taken.addressPassword, c.addressPassword);
        EXPECT_EQ(taken.loginTail, c.loginTail);
        EXPECT_EQ(putFtpPasswords(taken.text, taken), c.entry);
        for (const std::string& password : ftpPasswordsIn(c.entry))
            EXPECT_EQ(taken.text.find(password), std::string::npos) << password;
    }
    // A piece whose place is gone is dropped; an address login with a password keeps its own.
    EXPECT_EQ(putFtpPasswords("ftp://h/x", {"", "pw", " other"}), "ftp://h/x");
    EXPECT_EQ(putFtpPasswords("ftp://anna:own@h/x", {"", "pw", ""}), "ftp://anna:own@h/x");
    // One password, as stored per entry before: the login after the path, else the address.
    EXPECT_EQ(putFtpPassword("ftp://h/x anna", "pw"), "ftp://h/x anna pw");
    EXPECT_EQ(putFtpPassword("ftp://h/x anna own", "pw"), "ftp://h/x anna own");
    EXPECT_EQ(putFtpPassword("ftp://anna:@h/x", "pw"), "ftp://anna:pw@h/x");
    EXPECT_EQ(putFtpPassword("ftp://h/x", "pw"), "ftp://h/x");
    EXPECT_EQ(putFtpPassword("a.log", "pw"), "a.log");
}

}  // namespace
}  // namespace sestral
