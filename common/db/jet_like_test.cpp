#include "db/jet_like.h"

#include <gtest/gtest.h>

#include "db/database.h"

namespace sestral::db {
namespace {

struct Case {
    const char* text;
    const char* pattern;
    bool matches;
};

TEST(JetLike, Patterns) {
    const Case cases[] = {
        // literal text, ASCII case folding only
        {"abc", "abc", true},
        {"ABC", "abc", true},
        {"abc", "abd", false},
        {"abc", "ab", false},
        {"a", "", false},
        {"", "", true},
        {"\xC3\x89""COLE", "\xC3\xA9""cole", false},  // ÉCOLE / école: not folded
        {"%", "%", true},                              // not a wildcard here
        {"abc", "a%", false},
        {"a_c", "a_c", true},
        {"abc", "a_c", false},
        // star
        {"", "*", true},
        {"abc", "*", true},
        {"abc", "a*", true},
        {"abc", "*c", true},
        {"abc", "*b*", true},
        {"abcd", "a*c", false},
        {"mississippi", "m*i*i*i", true},
        {"mississippi", "*sip*", true},
        {"mississippi", "*sis*sip", false},
        {"/images/logo.GIF", "*.gif", true},
        {"/default.htm?x=1", "/default.htm*", true},
        {"x.GIF.gif", "*.gif", true},
        {"abcAbd", "*ab?", true},  // only the later, other-case occurrence fits
        {"abcabd", "*abe", false},
        {"a.b", "*.*.*", false},
        // question mark: one character, not one byte
        {"", "?", false},
        {"caf\xC3\xA9", "caf?", true},
        {"caf\xC3\xA9", "caf??", false},
        {"\xE6\x97\xA5\xE6\x9C\xAC", "??", true},                  // two CJK characters
        {"\xF0\x9F\x98\x80x", "?x", true},                          // a four-byte character
        {"\xFF", "?", true},                                        // a stray byte is one character
        {"\xC3x", "??", true},                                      // a cut sequence too
        // digits
        {"a1", "a#", true},
        {"ab", "a#", false},
        {"a\xD9\xA3", "a#", false},  // an Arabic-Indic digit is not 0-9
        {"404", "4##", true},
        // lists and ranges
        {"b", "[abc]", true},
        {"B", "[abc]", true},
        {"d", "[abc]", false},
        {"m", "[a-z]", true},
        {"M", "[a-z]", true},
        {"m", "[A-Z]", true},
        {"_", "[A-z]", true},  // between 'Z' and 'a': the range is taken as written
        {"m", "[!a-z]", false},
        {"1", "[!a-z]", true},
        {"x1y", "x[0-9]y", true},
        {"\xC3\xA9", "[\xC3\xA0-\xC3\xBC]", true},  // é within à-ü
        {"\xC3\xA9", "[abc\xC3\xA9]", true},
        {"-", "[a-]", true},
        {"-", "[-a]", true},
        {"-", "[!-a]", false},
        {"*", "[*]", true},
        {"x", "[*]", false},
        {"a*c", "a[*]c", true},
        {"abc", "a[*]c", false},
        {"?", "[?]", true},
        {"#", "[#]", true},
        {"[", "[[]", true},
        {"]", "]", true},
        {"!", "[!]", true},
        {"ab", "a[]b", true},
        {"", "[]", true},
        {"", "[a]", false},
        // malformed patterns match nothing
        {"[a", "[a", false},
        {"a", "[z-a]", false},
        {"", "*[", false},
        {"xa", "*a[", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jetLike(c.text, c.pattern), c.matches) << '"' << c.text << "\" like \"" << c.pattern << '"';
    }
}

TEST(JetLike, PatternCheck) {
    EXPECT_TRUE(isValidJetPattern("*.gif"));
    EXPECT_TRUE(isValidJetPattern("[!a-z][*]]"));
    EXPECT_TRUE(isValidJetPattern("[]"));
    EXPECT_FALSE(isValidJetPattern("abc[de"));
    EXPECT_FALSE(isValidJetPattern("[9-0]"));
}

TEST(JetLike, ReplacesSqlLike) {
    Database db = Database::openInMemory();
    db.exec("CREATE TABLE u (url TEXT)");
    for (const char* url : {"/a.GIF", "/b.gif", "/c.htm", "/100%.htm"}) db.exec("INSERT INTO u VALUES (?)", {url});
    db.exec("INSERT INTO u VALUES (NULL)");
    auto countWhere = [&](const std::string& condition, const std::string& pattern) {
        return db.queryValue("SELECT count(*) FROM u WHERE " + condition, {pattern}).integer();
    };
    EXPECT_EQ(countWhere("url LIKE ?", "*.gif"), 2);
    EXPECT_EQ(countWhere("url NOT LIKE ?", "*.gif"), 2);  // NULL is neither
    EXPECT_EQ(countWhere("url LIKE ?", "/?.*"), 3);
    EXPECT_EQ(countWhere("url LIKE ?", "*[%]*"), 1);
    EXPECT_EQ(countWhere("url LIKE ?", "/_.htm"), 0);
    EXPECT_EQ(countWhere("url LIKE ?", "/100%.htm"), 1);
    EXPECT_TRUE(db.queryValue("SELECT NULL LIKE '*'").isNull());
    // A view in the file's own schema may use it (schemas are not trusted with other functions).
    db.exec("CREATE VIEW gifs AS SELECT url FROM u WHERE url LIKE '*.gif'");
    EXPECT_EQ(db.queryValue("SELECT count(*) FROM gifs"), orvasta::Value(2));
    EXPECT_THROW(db.queryValue("SELECT 'a' LIKE 'a' ESCAPE '\\'"), DbError);
}

}  // namespace
}  // namespace sestral::db
