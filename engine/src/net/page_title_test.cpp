/*
 * Checks address completion, title extraction, the text limit, the reading of servers from URLs,
 * and that fetchPageTitle refuses servers outside its list.
 */
#include "net/page_title.h"

#include <gtest/gtest.h>

namespace orvasta::net {
namespace {

TEST(FullURL, CompletesPathsWithTheSitesDomain) {
    struct Case {
        const char* domain;
        const char* path;
        const char* url;
    };
    // Each row gives a domain, a path and the expected URL. "" means no address, as for an empty
    // domain with a rooted path or a mailto: path.
    const Case cases[] = {
        {"host", "/x.htm", "http://host/x.htm"},
        {"http://host/", "/x.htm", "http://host/x.htm"},
        {"", "/x.htm", ""},
        {"host", "x.htm", "http://host/x.htm"},
        {"host", "mailto:a@b", ""},
        {"", "https://s/y.asp", "https://s/y.asp"},
        {"ftp://host/dir", "a.htm", "http://host/a.htm"},
        {"host/", "/x.htm", "http://host/x.htm"},
    };
    for (const Case& c : cases) EXPECT_EQ(FullURL(c.domain, c.path), c.url) << c.domain << " " << c.path;
}

TEST(StoreTitleFromHTML, TakesTheTextBetweenTheTitleTags) {
    // Covers tag case, use of the first title only, runs of white space, known and unknown
    // references, a non-UTF-8 byte, an empty title, and tags that are missing or out of order.
    const std::pair<std::string, std::string> cases[] = {
        {"<html><title>  Home  </Title>", "Home"},
        {"<TITLE>a\r\n\tb</TITLE><title>second</title>", "a b"},
        {"<title>Fish &amp; Chips &lt;3 &#233;&#xE9; &bogus; &</title>", "Fish & Chips <3 \xC3\xA9\xC3\xA9 &bogus; &"},
        {"<title>caf\xE9</title>", "caf\xC3\xA9"},  // not UTF-8: read as Windows-1252
        {"<title>   </title>", ""},
        {"<title>never closed", ""},
        {"</title> before <title>", ""},
        {"<body>no title</body>", ""},
    };
    for (const auto& [html, title] : cases) EXPECT_EQ(StoreTitleFromHTML(html), title) << html;
}

TEST(LoadHTMLDoc, KeepsAtMostThePageTextLimitInCharacters) {
    std::string text;
    // Filling to two short of the limit leaves room for exactly two more characters, whatever
    // their byte length.
    EXPECT_TRUE(LoadHTMLDoc(text, std::string(kPageTextLimit - 2, 'a')));
    // Two characters of two bytes each fit; the third does not.
    EXPECT_FALSE(LoadHTMLDoc(text, "\xC3\xA9\xC3\xA9\xC3\xA9 and more"));
    EXPECT_EQ(text.size(), kPageTextLimit + 2);
    EXPECT_TRUE(text.ends_with("\xC3\xA9\xC3\xA9"));
    // Once the text is full, every further call appends nothing and returns false.
    EXPECT_FALSE(LoadHTMLDoc(text, "x"));
    EXPECT_EQ(text.size(), kPageTextLimit + 2);
}

TEST(HttpServerOf, ReadsHostAndPortOfHttpAddressesOnly) {
    EXPECT_EQ(httpServerOf("http://Site.Example/a"), (Server{"site.example", 80}));
    EXPECT_EQ(httpServerOf("http://user@site:8080/a"), (Server{"site", 8080}));
    EXPECT_EQ(httpServerOf("https://site/a"), std::nullopt);
    EXPECT_EQ(httpServerOf("ftp://site/a"), std::nullopt);
    EXPECT_EQ(httpServerOf("not an address"), std::nullopt);
}

TEST(FetchPageTitle, AServerNotAllowedIsNeverAsked) {
    // Nothing listens there; a fetch would fail rather than be skipped.
    const PageTitle page = fetchPageTitle("http://127.0.0.1:1/index.htm", TitleFetch{{{"127.0.0.1", 2}}, "", 80, {}});
    EXPECT_FALSE(page.fetched);
    EXPECT_EQ(page.title, "");
}

}  // namespace
}  // namespace orvasta::net
