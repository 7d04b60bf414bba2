/*
 * Checks the escaping helpers on fixed inputs: each case pairs raw data with the exact HTML and
 * RTF text expected, and separate tests show that a NUL reaches no medium and that a plain-table
 * cell keeps its row whole.
 */
#include "output/output_escape.h"

#include <gtest/gtest.h>

namespace orvasta {
namespace {

TEST(OutputEscape, DataBecomesTextInEachMedium) {
    struct Case {
        const char* data;
        const char* html;
        const char* rtf;
    };
    const Case cases[] = {
        {"plain", "plain", "plain"},
        {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;", "<script>alert('x')</script>"},
        {"a & \"b\"", "a &amp; &quot;b&quot;", "a & \"b\""},
        {"{\\rtf1} \\par x", "{\\rtf1} \\par x", "\\{\\\\rtf1\\} \\\\par x"},
        {"one\r\ntwo\nthree\rfour", "one\r\ntwo\nthree\rfour", "one\\par two\\par three\\par four"},
        {"tab\there\x01", "tab\there", "tab\\tab here"},
        {"bell\x07 escape\x1B[31m del\x7F next-line\xC2\x85 nbsp\xC2\xA0", "bell escape[31m del next-line nbsp\xC2\xA0",
         "bell escape[31m del next-line nbsp\\u160?"},
        {"Z\xC3\xBCrich", "Z\xC3\xBCrich", "Z\\u252?rich"},
        {"\xE6\x9D\xB1\xE4\xBA\xAC", "\xE6\x9D\xB1\xE4\xBA\xAC", "\\u26481?\\u20140?"},
        {"\xEF\xBF\xBD\xF0\x9F\x98\x80", "\xEF\xBF\xBD\xF0\x9F\x98\x80", "\\u-3?\\u-10179?\\u-8704?"},
        {"caf\xE9", "caf\xC3\xA9", "caf\\u233?"},  // not UTF-8: read as Windows-1252
    };
    for (const Case& c : cases) {
        // A failure then names the input that caused it.
        SCOPED_TRACE(c.data);
        EXPECT_EQ(HtmlEscape(c.data), c.html);
        EXPECT_EQ(RtfText(c.data), c.rtf);
    }
}

TEST(OutputEscape, ANulOfTheDataReachesNoMedium) {
    // The length is passed explicitly, so the string keeps the bytes after the embedded NUL.
    const std::string data("GET\0/a\x01.htm", 12);
    EXPECT_EQ(HtmlEscape(data), "GET/a.htm");
    EXPECT_EQ(RtfText(data), "GET/a.htm");
    EXPECT_EQ(PlainCellText(data), "GET/a.htm");
}

TEST(OutputEscape, ACellOfPlainTextCannotSplitItsRow) {
    // CR and LF each become a blank, so "\r\n" gives two blanks.
    EXPECT_EQ(PlainCellText("a\tb\r\nc"), "a b  c");
    // Characters, not bytes: the two-byte ü and four-byte emoji count once each, giving 8.
    EXPECT_EQ(characterCount("Z\xC3\xBCrich \xF0\x9F\x98\x80"), 8u);
}

}  // namespace
}  // namespace orvasta
