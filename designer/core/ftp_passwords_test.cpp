/*
 * Checks that separating passwords from a setting and restoring them gives the same split again,
 * that a password already in an entry wins over a stored one, and that masked boxes save back the
 * passwords they stand for.
 */
#include "ftp_passwords.h"

#include <gtest/gtest.h>

namespace sestral::designer {
namespace {

TEST(FtpPasswords, SeparatedFromTheSettingAndPutBack) {
    struct Case {
        const char* setting;
        FtpSetting form;
        const char* text;
        const char* secrets;
    };
    const Case cases[] = {
        {"ftp://h/report.htm ann pw", FtpSetting::Single, "ftp://h/report.htm ann", "pw"},
        {"FTP://h:2121/site/r.htm  ann   p%w ", FtpSetting::Single, "FTP://h:2121/site/r.htm ann", "p%25w"},
        {"ftp://h/r.htm ann p|w", FtpSetting::Single, "ftp://h/r.htm ann", "p|w"},
        {"ftp://h/r.htm ann", FtpSetting::Single, "ftp://h/r.htm ann", ""},
        {"ftp://h/r.htm", FtpSetting::Single, "ftp://h/r.htm", ""},
        {"ftp://host-only x y", FtpSetting::Single, "ftp://host-only x y", ""},
        {"C:/web/r.htm", FtpSetting::Single, "C:/web/r.htm", ""},
        {"a.log|ftp://h/x/*.log u p1| ftp://g/y v p2", FtpSetting::List, "a.log|ftp://h/x/*.log u| ftp://g/y v",
         "\np1\np2"},
        {"ftp://h/x u|b.log", FtpSetting::List, "ftp://h/x u|b.log", ""},
        // The login written into the address.
        {"ftp://ann:pw@h/report.htm", FtpSetting::Single, "ftp://ann@h/report.htm", "pw"},
        {"a.log|ftp://u:p1@h/x/*.log|ftp://g/y v p2", FtpSetting::List, "a.log|ftp://u@h/x/*.log|ftp://g/y v",
         "\np1\np2"},
    };
    // Each case is split, checked, restored and split again; the second split must equal the
    // first, so the restore has to put each password back into the very entry it came from.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        const SeparatedPasswords split = separateFtpPasswords(c.setting, c.form);
        EXPECT_EQ(split.text, c.text);
        EXPECT_EQ(split.secrets, c.secrets);
        const std::string back = restoreFtpPasswords(split.text, split.secrets, c.form);
        EXPECT_EQ(separateFtpPasswords(back, c.form).text, c.text);
        EXPECT_EQ(separateFtpPasswords(back, c.form).secrets, c.secrets);
    }
}

TEST(FtpPasswords, AnEntryThatStillHoldsAPasswordKeepsIt) {
    // The first entry keeps its own password and ignores stored1; the second has a user and no
    // password, so it takes the line at its index.
    EXPECT_EQ(restoreFtpPasswords("ftp://h/x u own|ftp://g/y v", "stored1\nstored2", FtpSetting::List),
              "ftp://h/x u own|ftp://g/y v stored2");
    // Empty secrets return the text untouched.
    EXPECT_EQ(restoreFtpPasswords("ftp://h/x u", "", FtpSetting::Single), "ftp://h/x u");
}

// A box shows the passwords masked; what the user leaves masked keeps the password it stood
// for, what the user types is taken as typed.
TEST(FtpPasswords, MaskedInTheBoxAndUnmaskedWhenSaved) {
    const std::string setting = "a.log|ftp://h/x/*.log u p1|ftp://g/y v p2";
    // Both passwords are masked, while a.log, which has no user, stays as it is.
    const std::string shown = maskFtpPasswords(setting, FtpSetting::List);
    EXPECT_EQ(shown, "a.log|ftp://h/x/*.log u ****|ftp://g/y v ****");
    struct Case {
        const char* typed;
        const char* saved;
    };
    const Case cases[] = {
        {"a.log|ftp://h/x/*.log u ****|ftp://g/y v ****", "a.log|ftp://h/x/*.log u p1|ftp://g/y v p2"},
        {"ftp://g/y v ****|a.log", "ftp://g/y v p2|a.log"},                  // found by its text
        {"a.log|ftp://h/z/*.log u ****", "a.log|ftp://h/z/*.log u p1"},      // by its place
        {"ftp://new/x w ****", "ftp://new/x w"},                             // no password to stand for
        {"a.log|ftp://h/x/*.log u new|ftp://g/y v ****", "a.log|ftp://h/x/*.log u new|ftp://g/y v p2"},
    };
    // The cases cover a full round trip, a reordered list matched by the text before the mask, an
    // edited path matched by its place, a new entry whose mask has no source and is dropped, and a
    // typed password kept as typed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(unmaskFtpPasswords(c.typed, setting, FtpSetting::List), c.saved);
    }
    EXPECT_EQ(maskFtpPasswords("ftp://h/r.htm ann pw", FtpSetting::Single), "ftp://h/r.htm ann ****");
    EXPECT_EQ(maskFtpPasswords("ftp://ann:pw@h/r.htm", FtpSetting::Single), "ftp://ann:****@h/r.htm");
    EXPECT_EQ(unmaskFtpPasswords("ftp://ann:****@h/r.htm", "ftp://ann:pw@h/r.htm", FtpSetting::Single),
              "ftp://ann:pw@h/r.htm");
    EXPECT_EQ(unmaskFtpPasswords("ftp://h/r.htm ann ****", "ftp://h/r.htm ann pw", FtpSetting::Single),
              "ftp://h/r.htm ann pw");
}

}  // namespace
}  // namespace sestral::designer
