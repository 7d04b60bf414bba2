/*
 * Pins the behaviour of the text helpers with table-driven cases and two randomized cross-checks
 * against stepwise references. The cases cover case-insensitive search and replace on 1-based
 * positions, splitting, field wrapping, the four-digit hex text form, paths, colours, paused
 * waiting, byte escaping, character-counting cuts, UTF-8 repair and display escaping. Table loops
 * stream each row's inputs into the failure message so a failing row can be named. The tests share
 * no state; the pause and directory tests each build their own ManualClock or TempDir.
 */
#include "text_helpers.h"

#include <gtest/gtest.h>

#include <random>

#include "testing/manual_clock.h"
#include "testing/temp_dir.h"

namespace sestral {
namespace {

using namespace std::string_literals;

// Positions are 1-based and 0 means no match. The search looks backwards from start for a piece
// that begins at or before start and lies wholly inside the text. So start 10 on "a/b/c" still
// finds the last "/" at 4, and "xFTPx" shows that letter case is ignored.
TEST(TextHelpers, FindLastText) {
    struct Case {
        long start;
        const char* text;
        const char* search;
        long expected;
    } cases[] = {
        {10, "a/b/c", "/", 4}, {3, "a/b/c", "/", 2}, {1, "a/b/c", "/", 0}, {5, "xFTPx", "ftp", 2},
        {5, "abcab", "ab", 4}, {5, "abcab", "abc", 1},  // a piece running past the end never matches
        {0, "abc", "a", 0},    {3, "", "a", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindLastText(c.start, c.text, c.search), c.expected) << c.text << " / " << c.search << " @" << c.start;
}

// Each match is replaced once and the search resumes near the end of the inserted text, as
// replaceAllReference below defines. "aXbxc" shows that matching ignores case, and an empty search
// leaves the text as it is.
TEST(TextHelpers, ReplaceAllCases) {
    struct Case {
        const char* text;
        const char* search;
        const char* replacement;
        const char* expected;
    } cases[] = {
        {"1.2.3", ".", "-", "1-2-3"},
        {"x'y", "'", "''", "x''y"},  // the inserted quotes are not doubled again
        {"aXbxc", "x", "_", "a_b_c"},
        {"", "x", "y", ""},
        {"abc", "", "y", "abc"},
        {"aaa", "aa", "a", "a"},      // the search resumes inside the shorter replacement
        {"abb", "ab", "xa", "xxa"},    // the tail "a" of "xa" and the next "b" form a match
        {"abc", "abc", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplaceAll(c.text, c.search, c.replacement), c.expected)
            << c.text << " / " << c.search << " -> " << c.replacement;
}

// The resume rule written out step by step on 1-based positions, as the reference.
std::string replaceAllReference(std::string text, const std::string& search, const std::string& replacement) {
    // start is the 1-based position where the next match may begin; findNoCase takes it as a
    // 0-based offset.
    long start = 1;
    while (true) {
        std::size_t found = findNoCase(text, search, static_cast<std::size_t>(start - 1));
        if (found == std::string::npos) return text;
        long p = static_cast<long>(found) + 1;
        text = text.substr(0, found) + replacement + text.substr(found + search.size());
        // The next search may begin search.size()-1 characters before the end of the replacement,
        // so a match can straddle its tail. For "abb" with "ab" -> "xa", the match at p = 1 gives
        // "xab" and start = 1 + 1 + 2 - 2 = 2. That finds "ab" at 2 and yields "xxa". max keeps
        // start from falling below 1 when the replacement is much shorter than the search.
        start = std::max(1L, p + 1 + static_cast<long>(replacement.size()) - static_cast<long>(search.size()));
    }
}

// Removes the first remaining occurrence and searches again from the start each time, so pieces
// that join up after a removal go too: "aabb" without "ab" becomes "".
std::string removeAllReference(std::string text, const std::string& search) {
    for (std::size_t found; (found = findNoCase(text, search)) != std::string::npos;) text.erase(found, search.size());
    return text;
}

// Compares both functions with the stepwise references on 5000 random cases; the fixed seed 7
// makes every run see the same inputs.
TEST(TextHelpers, ReplaceAllAndRemoveAllAgreeWithStepwiseReference) {
    std::mt19937 rng(7);
    auto randomText = [&](std::size_t maxLen) {
        // Upper and lower "a" exercise case-insensitive matching, and a three-letter alphabet
        // makes overlapping and adjoining matches frequent.
        static const char alphabet[] = "abA";
        // The length runs from 0 to maxLen, so empty texts and replacements occur.
        std::string s(rng() % (maxLen + 1), ' ');
        for (char& c : s) c = alphabet[rng() % 3];
        return s;
    };
    for (int i = 0; i < 5000; ++i) {
        std::string text = randomText(12);
        std::string search = randomText(3);
        std::string replacement = randomText(4);
        // Empty searches are left out here; their behaviour is pinned by the fixed cases in
        // ReplaceAllCases and RemoveAllRemovesJoinedOccurrences.
        if (search.empty()) continue;
        // ASSERT stops at the first disagreement, so one bug does not flood the output with
        // thousands of failures.
        ASSERT_EQ(ReplaceAll(text, search, replacement), replaceAllReference(text, search, replacement))
            << text << " / " << search << " -> " << replacement;
        ASSERT_EQ(RemoveAll(text, search), removeAllReference(text, search)) << text << " / " << search;
    }
}

TEST(TextHelpers, RemoveAllRemovesJoinedOccurrences) {
    EXPECT_EQ(RemoveAll("aabb", "ab"), "");
    EXPECT_EQ(RemoveAll("xABy", "ab"), "xy");
    EXPECT_EQ(RemoveAll("abc", ""), "abc");
}

TEST(TextHelpers, SmallTextFunctions) {
    // StripBlanks removes every space, inside the text as well as at its ends.
    EXPECT_EQ(StripBlanks(" Last Month "), "LastMonth");
    EXPECT_EQ(StripBlanks("Since  Inception"), "SinceInception");
    // The s suffix builds a std::string that holds the NUL and "xyz". A plain literal would end at
    // the NUL before TrimAtNull saw the rest.
    EXPECT_EQ(TrimAtNull("abc\0xyz"s), "abc");
    EXPECT_EQ(TrimAtNull("abc"), "abc");
    EXPECT_EQ(TrimAtNull(""), "");
    // Only a CR directly followed by LF becomes "<BR>". A lone LF or a lone CR stays, so "\r\r\n"
    // turns into "\r<BR>".
    EXPECT_EQ(CrLfToBr("a\r\nb\nc\r\r\n"), "a<BR>b\nc\r<BR>");
}

// Pieces are trimmed of blanks and the separator matches without case. A run of directly adjacent
// separators counts as one, yet a trailing separator still yields one empty last piece. Empty text
// gives no pieces, while blank text gives one empty piece.
TEST(TextHelpers, SplitText) {
    using V = std::vector<std::string>;
    struct Case {
        const char* text;
        char separator;
        V expected;
    } cases[] = {
        {" a , b,, c ", ',', {"a", "b", "c"}},
        {"a,", ',', {"a", ""}},
        {"a,,", ',', {"a", ""}},
        {",a", ',', {"", "a"}},
        {"", ',', {}},
        {"   ", ',', {""}},
        {"a", ',', {"a"}},
        {"1x2X3", 'x', {"1", "2", "3"}},
        {"a , , b", ',', {"a", "", "b"}},  // a blank between separators breaks the run
    };
    for (const auto& c : cases) EXPECT_EQ(SplitText(c.text, c.separator), c.expected) << "'" << c.text << "'";
}

// Only the part after the first separator is wrapped, later separators included ("T.F.G"). Without
// a separator the whole expression is wrapped, and names holding "groups_groupname" in any case
// come back unchanged.
TEST(TextHelpers, WrapFieldExpression) {
    EXPECT_EQ(WrapFieldExpression("Stats.URL", "[", "]", "."), "Stats.[URL]");
    EXPECT_EQ(WrapFieldExpression("URL", "[", "]", "."), "[URL]");
    EXPECT_EQ(WrapFieldExpression("T.F.G", "[", "]", "."), "T.[F.G]");
    EXPECT_EQ(WrapFieldExpression("Groups_GroupName", "[", "]", "."), "Groups_GroupName");
    EXPECT_EQ(WrapFieldExpression("x.groups_groupname", "[", "]", "."), "x.groups_groupname");
    EXPECT_EQ(WrapFieldExpression("Count", "Sum(", ")"), "Sum(Count)");
    // The separator is found without case, yet the opening text goes in one character after where
    // the separator begins, so the "Y" of "XY" ends up inside the brackets.
    EXPECT_EQ(WrapFieldExpression("aXYb", "<", ">", "xy"), "aX<Yb>");
}

// Full English day names in any case are counted from the given first day, which is Sunday when
// omitted, so Monday is 2. Abbreviations are not recognised and give 0.
TEST(TextHelpers, WeekdayNumber) {
    EXPECT_EQ(WeekdayNumber("monday"), 2);
    EXPECT_EQ(WeekdayNumber("Monday", 2), 1);
    EXPECT_EQ(WeekdayNumber("Sunday", 2), 7);
    EXPECT_EQ(WeekdayNumber("SATURDAY", 1), 7);
    EXPECT_EQ(WeekdayNumber("Mon"), 0);
    EXPECT_EQ(WeekdayNumber("Mon", 2), 0);
}

// Every character becomes four hex digits, NUL included. Decoding takes groups of four in either
// case and drops a trailing incomplete group.
TEST(TextHelpers, HexTextForm) {
    EXPECT_EQ(HexEncodeText("abc"), "006100620063");
    EXPECT_EQ(HexEncodeText(""), "");
    EXPECT_EQ(HexEncodeText("a\0b"s), "006100000062");
    EXPECT_EQ(HexDecodeText("006100620063"), "abc");
    EXPECT_EQ(HexDecodeText("0061006200631"), "abc");  // a partial group is ignored
    EXPECT_EQ(HexDecodeText("005A"), "Z");
    EXPECT_EQ(HexDecodeText("005a"), "Z");
    EXPECT_EQ(HexDecodeText("006100000062"), "a\0b"s);
    EXPECT_EQ(HexDecodeText(""), "");
    // A group that is not hex decodes to the same three bytes as the unpaired surrogate case
    // below.
    EXPECT_EQ(HexDecodeText("00G1"), "\xEF\xBF\xBD");
}

// Characters that have a Windows-1252 code are written with that code and all others with their
// UTF-16 code units. Each row must survive the round trip through HexDecodeText.
TEST(TextHelpers, HexTextFormUsesWindows1252CodesAndKeepsOtherCharacters) {
    struct Case {
        const char* text;
        const char* hex;
    } cases[] = {
        {"\xC3\xA9", "00E9"},                  // e acute: Latin-1 range
        {"\xE2\x82\xAC", "0080"},              // euro sign: Windows-1252 0x80
        {"\xC5\x93", "009C"},                  // oe ligature
        {"\xD0\x96", "0416"},                  // Cyrillic Zhe: no code, UTF-16 unit
        {"\xF0\x9F\x98\x80", "D83DDE00"},      // outside the BMP: surrogate pair
        {"\xC2\x81", "0081"},                  // the undefined byte keeps its control character
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HexEncodeText(c.text), c.hex) << c.hex;
        EXPECT_EQ(HexDecodeText(c.hex), c.text) << c.hex;
    }
    // These two are one-way: their hex does not decode back to the input.
    EXPECT_EQ(HexEncodeText("\xC2\x80"), "003F");  // C1 control without a code
    EXPECT_EQ(HexEncodeText("a\xE9"), "006100E9");  // a stray byte counts as Windows-1252
    EXPECT_EQ(HexDecodeText("D83D0061"), "\xEF\xBF\xBD" "a");  // unpaired surrogate
}

// PathFolder keeps the trailing slash. PathFileName takes what follows the last slash, which is
// empty when the path ends in one.
TEST(TextHelpers, PathPieces) {
    EXPECT_EQ(PathFolder("/x/y.htm"), "/x/");
    EXPECT_EQ(PathFileName("/x/y.htm"), "y.htm");
    EXPECT_EQ(PathFolder("y.htm"), "");
    EXPECT_EQ(PathFileName("y.htm"), "y.htm");
    EXPECT_EQ(PathFileName("/x/"), "");

    struct Case {
        const char* folder;
        const char* name;
        const char* expected;
    } cases[] = {
        {"/x", "y.htm", "/x/y.htm"}, {"/x/", "y.htm", "/x/y.htm"}, {"/x", "/z/y.htm", "/z/y.htm"},
        {"", "y.htm", "y.htm"},      {"/x", "sub/y.htm", "sub/y.htm"},
    };
    // JoinPath adds a slash only when the folder lacks one. A name that itself holds a slash is
    // returned as given, whether or not it starts with one.
    for (const auto& c : cases) EXPECT_EQ(JoinPath(c.folder, c.name), c.expected) << c.folder << " + " << c.name;
}

// Works inside a fresh temporary directory. Every missing level is created, and a trailing slash
// on an existing path still succeeds. An empty path fails, and so does a path that runs through a
// regular file.
TEST(TextHelpers, MakeDirectoryPathCreatesEveryLevel) {
    test::TempDir tmp;
    std::string deep = tmp.path() + "/a/b/c";
    EXPECT_TRUE(MakeDirectoryPath(deep));
    EXPECT_TRUE(test::fileExists(tmp.path() + "/a/b"));
    EXPECT_TRUE(MakeDirectoryPath(deep + "/"));
    EXPECT_FALSE(MakeDirectoryPath(""));
    test::writeFile(tmp.file("f"), "x");
    EXPECT_FALSE(MakeDirectoryPath(tmp.file("f") + "/g"));
}

// Hex6 pads to at least six upper-case digits and never cuts, so -1 shows its full 32-bit form.
// SwapRedBlue exchanges the lowest and the third byte, so applying it twice restores the value.
// Values with bits set above the low 24, such as the system colour with its top bit, come back
// unchanged.
TEST(TextHelpers, NumbersAndColours) {
    EXPECT_EQ(MinLong(3, -4), -4);
    EXPECT_EQ(MaxLong(3, -4), 3);
    EXPECT_EQ(Hex6(255), "0000FF");
    EXPECT_EQ(Hex6(-1), "FFFFFFFF");
    EXPECT_EQ(Hex6(0x1234567), "1234567");
    EXPECT_EQ(SwapRedBlue(0x123456), 0x563412);
    EXPECT_EQ(SwapRedBlue(0x0000FF), 0xFF0000);
    EXPECT_EQ(SwapRedBlue(SwapRedBlue(0x00A1B2)), 0x00A1B2);
    const auto systemColour = static_cast<std::int32_t>(0x8000000Fu);
    EXPECT_EQ(SwapRedBlue(systemColour), systemColour);
    EXPECT_EQ(SwapRedBlue(0x1000000), 0x1000000);
}

TEST(TextHelpers, PauseSecondsSleepsInStepsAndYieldsBetween) {
    // ManualClock records each requested sleep and advances only as told, so the test runs
    // instantly. A two-second pause must reach exactly 2000 ms in steps of at most 50 ms, calling
    // the callback once per step.
    test::ManualClock clock;
    int yields = 0;
    PauseSeconds(2, clock, [&] { ++yields; });
    EXPECT_EQ(clock.monotonicMs(), 2000);
    ASSERT_FALSE(clock.sleeps().empty());
    for (auto ms : clock.sleeps()) EXPECT_LE(ms, 50);
    EXPECT_EQ(yields, static_cast<int>(clock.sleeps().size()));

    // Time spent in the host's events counts towards the pause.
    test::ManualClock busy;
    // Here the callback itself advances the clock by 400 ms, so the pause ends after at most three
    // steps instead of twenty.
    PauseSeconds(1, busy, [&] { busy.advanceMs(400); });
    EXPECT_GE(busy.monotonicMs(), 1000);
    EXPECT_LE(busy.sleeps().size(), 3u);

    test::ManualClock idle;
    // A zero pause does not sleep at all, and a null callback is accepted.
    PauseSeconds(0, idle, nullptr);
    EXPECT_TRUE(idle.sleeps().empty());
}

TEST(TextHelpers, EscapedBytesHoldNoLineBreakAndComeBack) {
    // '%', line feed, NUL and the extra characters given (here "=") become %XX with upper-case
    // hex, while DEL and bytes above 0x7F pass through. unescapeBytes reverses this exactly and
    // rejects a '%' that is not followed by two hex digits.
    const std::string raw = "a%\n=\0\x7F\xC3\xA9"s;
    EXPECT_EQ(escapeBytes(raw, "="), "a%25%0A%3D%00%7F\xC3\xA9");
    std::string out;
    ASSERT_TRUE(unescapeBytes(escapeBytes(raw, "="), out));
    EXPECT_EQ(out, raw);
    for (const char* bad : {"%", "%4", "%zz", "x%4"}) EXPECT_FALSE(unescapeBytes(bad, out)) << bad;
}

// Limits count characters, not bytes. A UTF-8 sequence counts as one character and is never split,
// and continuation bytes with no lead stay with the character before them. A byte that starts no
// valid sequence counts as one character. leftChars returns a cut copy and cutChars shortens in
// place; both must agree.
TEST(TextHelpers, CutsCountCharactersAndNeverSplitOne) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t n;
        std::string left;
    };
    const std::string e = "\xC3\xA9";         // two bytes, one character
    const std::string euro = "\xE2\x82\xAC";  // three bytes
    const Case cases[] = {
        {"shorter than the limit", "abc", 5, "abc"},
        {"exactly the limit", "abc", 3, "abc"},
        {"ASCII cut", "abcdef", 4, "abcd"},
        {"nothing kept", "abc", 0, ""},
        {"empty text", "", 3, ""},
        {"fewer bytes than the limit would allow", "caf" + e, 4, "caf" + e},
        {"cut after a sequence", e + e + e, 2, e + e},
        {"cut before a sequence", "ab" + euro + "c", 2, "ab"},
        {"a lone continuation byte stays with its character", "a\x80\x80" "b", 1, "a\x80\x80"},
        {"a Windows-1252 lead byte counts as one", "\xE9x", 1, "\xE9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(leftChars(c.text, c.n), c.left);
        std::string cut = c.text;
        cutChars(cut, c.n);
        EXPECT_EQ(cut, c.left);
    }
    // charCount follows the same rule: two letters, the euro sign and e acute make 4.
    EXPECT_EQ(charCount("ab" + euro + e), 4u);
    EXPECT_EQ(charCount(""), 0u);
}

// Text that is already valid UTF-8 is kept. Every other byte is read as Windows-1252 and
// re-encoded, and that includes both bytes of an overlong form.
TEST(TextHelpers, ToValidUtf8KeepsUtf8AndReadsOtherBytesAsWindows1252) {
    EXPECT_EQ(toValidUtf8("caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_EQ(toValidUtf8("caf\xE9"), "caf\xC3\xA9");
    EXPECT_EQ(toValidUtf8("\x80"), "\xE2\x82\xAC");
    EXPECT_EQ(toValidUtf8("\xC0\xAF"), "\xC3\x80\xC2\xAF");  // overlong form is not UTF-8
    EXPECT_EQ(windows1252ToUtf8("\x93x\x94"), "\xE2\x80\x9Cx\xE2\x80\x9D");
}

// Control characters, DEL, C1 controls encoded in UTF-8, and every byte outside a valid UTF-8
// sequence become \xhh with lower-case hex. Printable ASCII passes through unchanged, quotes and
// backslashes included, and so do valid multi-byte characters.
TEST(TextHelpers, EscapeForDisplayLeavesNoControlOrStrayByte) {
    const struct {
        const char* name;
        std::string bytes;
        std::string shown;
    } cases[] = {
        {"plain text stays", "GET /a?b=1 HTTP/1.1 \"x\\\"y\"", "GET /a?b=1 HTTP/1.1 \"x\\\"y\""},
        {"UTF-8 stays", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"terminal escape", "a\x1b[2Jb", "a\\x1b[2Jb"},
        {"line ends and tab", "a\r\nb\tc", "a\\x0d\\x0ab\\x09c"},
        {"NUL and DEL", std::string("a\0b\x7F", 4), "a\\x00b\\x7f"},
        {"C1 control in UTF-8", "a\xC2\x9B" "b", "a\\xc2\\x9bb"},
        {"byte that is not UTF-8", "caf\xE9!", "caf\\xe9!"},
        {"cut sequence at the end", "ab\xE2\x82", "ab\\xe2\\x82"},
        {"overlong form", "\xC0\xAF", "\\xc0\\xaf"},
    };
    for (const auto& c : cases) EXPECT_EQ(escapeForDisplay(c.bytes), c.shown) << c.name;
}

}  // namespace
}  // namespace sestral
