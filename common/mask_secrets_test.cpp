#include "mask_secrets.h"

#include <gtest/gtest.h>

namespace sestral {
namespace {

TEST(MaskSecrets, HidesEveryFormOfPassword) {
    struct Case {
        const char* text;
        std::vector<std::string> secrets;
        const char* masked;
    };
    const Case cases[] = {
        {"ODBC;DSN=logs;UID=joe;PWD=s3cret;", {}, "ODBC;DSN=logs;UID=joe;PWD=****;"},
        {"dsn=x;pwd=abc", {}, "dsn=x;pwd=****"},
        {"DRIVER=x;Pwd = {a;b}}c};UID=u", {}, "DRIVER=x;Pwd = ****;UID=u"},
        {"EmailPassword=hunter2\nnext line", {}, "EmailPassword=****\nnext line"},
        {"upload to ftp://joe:pa ss@host/dir/r.htm", {}, "upload to ftp://joe:****@host/dir/r.htm"},
        {"FTP://joe:p@ss@host", {}, "FTP://joe:****@host"},
        {"ftp://joe@host/a and ftp://host/b@c", {}, "ftp://joe@host/a and ftp://host/b@c"},
        {"put ftp://joe:pa/ss@host/dir failed", {}, "put ftp://joe:****@host/dir failed"},
        {"PWD=a;pwd=b;PASSWORD={c};x", {}, "PWD=****;pwd=****;PASSWORD=****;x"},
        {"mail login mailpass failed (mailpass)", {"mailpass", ""}, "mail login **** failed (****)"},
        {"key abcdef", {"abc", "abcdef"}, "key ****"},
        {"nothing secret here", {"x-not-there"}, "nothing secret here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MaskSecrets(c.text, c.secrets), c.masked);
    }
}

// A short secret is masked where it stands (an address's password, plain or %-encoded, the
// login after an address's path, a password keyword), never as every letter of the text that
// matches it; from four characters on, every occurrence goes, %-encoded ones too.
TEST(MaskSecrets, ShortSecretsOnlyWhereTheyStand) {
    struct Case {
        const char* text;
        std::vector<std::string> secrets;
        const char* masked;
    };
    const Case cases[] = {
        {"dbUpdate: ftp://joe:p@host/logs/a.log: no answer", {"p"},
         "dbUpdate: ftp://joe:****@host/logs/a.log: no answer"},
        {"upload ftp://joe:p%40s@host/r.htm", {"p@s"}, "upload ftp://joe:****@host/r.htm"},
        {"dbUpdate: ftp://host/logs/a.log joe p: refused", {"p"}, "dbUpdate: ftp://host/logs/a.log joe ****: refused"},
        {"ftp://host/a.log joe pp|ftp://host/b.log ann p", {"p"}, "ftp://host/a.log joe pp|ftp://host/b.log ann ****"},
        {"EmailPassword=ab\nODBC;PWD=ab;", {"ab"}, "EmailPassword=****\nODBC;PWD=****;"},
        {"xx-x, pop up", {"x", "p", "pop"}, "xx-x, pop up"},
        {"login p@ss as p%40ss", {"p@ss"}, "login **** as ****"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MaskSecrets(c.text, c.secrets), c.masked);
    }
}

}  // namespace
}  // namespace sestral
