/*
 * Tests the run helpers by feeding tables of inputs and checking only the results: list splitting
 * and joining, value texts, colour channels, URL and path pieces, week and month labels from "year
 * period" text, date literals, folder creation, settings value names and two sorts. MapSettings
 * stands in for a settings store: reads return the default, writes fail and there are no subkeys,
 * so only value-name lookups, answered from an in-memory map, reach EnumRegValues.
 */
#include "run/helpers.h"

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

#include "datetime.h"
#include "testing/temp_dir.h"

namespace orvasta {
namespace {

// The cases show that the separator is matched without regard to case ("AND" and "and" both
// split), that blanks around items are trimmed, that blank items are dropped and that an empty
// separator leaves the text as one item.
TEST(ParseList, SplitsTrimsAndDropsEmptyItems) {
    struct Case {
        const char* text;
        const char* sep;
        std::vector<std::string> expected;
    } cases[] = {
        {"a, b,,c", ",", {"a", "b", "c"}},
        {" ,a,", ",", {"a"}},
        {"a", ",", {"a"}},
        {"a,", ",", {"a"}},
        {"a,,", ",", {"a"}},
        {",,,", ",", {}},
        {"  ", ",", {}},
        {"a, ,b", ",", {"a", "b"}},
        {" x | y |z ", "|", {"x", "y", "z"}},
        {"oneANDtwoandthree", "and", {"one", "two", "three"}},
        {"a b", "", {"a b"}},
    };
    for (const auto& c : cases) {
        // The vector starts with "stale", so the check proves that ParseList replaces what the
        // vector held rather than appending to it.
        std::vector<std::string> items{"stale"};
        EXPECT_EQ(ParseList(c.text, items, c.sep), static_cast<int>(c.expected.size())) << c.text;
        EXPECT_EQ(items, c.expected) << c.text;
    }
    // Unlike ",,," (which clears the vector to empty), an empty text returns 0 and leaves the
    // vector exactly as it was.
    std::vector<std::string> untouched{"kept"};
    EXPECT_EQ(ParseList("", untouched, ","), 0);
    EXPECT_EQ(untouched, std::vector<std::string>{"kept"});
}

TEST(Helpers, ListsAndValueTexts) {
    std::string list;
    AppendToList(list, "a", ", ");
    AppendToList(list, "b", ", ");
    EXPECT_EQ(list, "a, b");

    // Each value is given three texts. VarToText gives "" for both null and empty, BlankToNone
    // turns those into "(None)", and DescribeValue tells null apart from an empty string.
    struct Case {
        Value v;
        const char* var, *none, *described;
    } cases[] = {
        {Value::null(), "", "(None)", "(NULL)"},
        {Value(), "", "(None)", "(EmptyString)"},
        {Value(""), "", "(None)", "(EmptyString)"},
        {Value(0), "0", "0", "0"},
        {Value(true), "True", "True", "True"},
        {Value("x"), "x", "x", "x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VarToText(c.v), c.var);
        EXPECT_EQ(BlankToNone(c.v), c.none);
        EXPECT_EQ(DescribeValue(c.v), c.described);
    }
}

// Channel 0 is read from the high byte of the low 24 bits and channel 2 from the low byte. For
// example, 0x123456 gives 0x12, 0x34 and 0x56, and 255 gives blue alone.
TEST(Helpers, ColorComponents) {
    struct Case {
        std::int32_t colour;
        int r, g, b;
    } cases[] = {
        {255, 0, 0, 255},
        {0x123456, 0x12, 0x34, 0x56},
        {0xFF0000, 255, 0, 0},
        {static_cast<std::int32_t>(0x8000000F), 0x80, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ColorComponent(c.colour, 0), c.r) << c.colour;
        EXPECT_EQ(ColorComponent(c.colour, 1), c.g) << c.colour;
        EXPECT_EQ(ColorComponent(c.colour, 2), c.b) << c.colour;
    }
    // A channel index past 2 yields 0 rather than failing.
    EXPECT_EQ(ColorComponent(0x123456, 3), 0);
}

TEST(Helpers, UrlAndPathPieces) {
    EXPECT_EQ(UrlFolderLevels("/a/b/c.htm"), "/a/b/");
    EXPECT_EQ(UrlTailLevels("/a/b/c.htm"), "c.htm");
    EXPECT_EQ(UrlFolderLevels("c.htm"), "");
    EXPECT_EQ(UrlTailLevels("c.htm"), "c.htm");
    EXPECT_EQ(UrlTailLevels("/a/"), "");

    EXPECT_EQ(JoinUrlPath("/docs", "x.htm"), "/docs/x.htm");
    EXPECT_EQ(JoinUrlPath("/docs/", "x.htm"), "/docs/x.htm");
    // A second part that holds its own slash comes back as it stands and is not joined to the
    // folder.
    EXPECT_EQ(JoinUrlPath("/docs", "y/x.htm"), "y/x.htm");
    EXPECT_EQ(JoinUrlPath("", "x.htm"), "x.htm");

    EXPECT_TRUE(IsFTPPath("FTP://host/x"));
    EXPECT_TRUE(IsFTPPath("ftp://"));
    EXPECT_FALSE(IsFTPPath("ftp:/host"));
    EXPECT_FALSE(IsFTPPath(" ftp://host"));

    // SplitPath turns backslashes into slashes and collapses runs of separators, keeping a leading
    // pair as "//". Text with no backslash comes back unchanged, which is why "a//b/c" keeps its
    // double slash while "a//b\\c" does not.
    struct Case {
        const char* in;
        const char* out;
    } paths[] = {
        {"\\\\host\\dir\\file", "//host/dir/file"},
        {"\\\\\\host\\\\dir", "//host/dir"},
        {"a\\\\b\\c", "a/b/c"},
        {"x\\\\y", "x/y"},
        {"a//b/c", "a//b/c"},  // nothing replaced: left alone
        {"a//b\\c", "a/b/c"},
        {"", ""},
    };
    for (const auto& p : paths) EXPECT_EQ(SplitPath(p.in), p.out) << p.in;
}

// A week label is the Sunday on or before 1 January, plus seven days per week after the first. For
// example, week 5 of 1997 is 28 days after 12/29/1996, giving 1/26/1997. Weeks have no upper limit
// ("2000 54"). Month labels need a period from 1 to 12, and a bare month number gives the name
// alone.
TEST(Helpers, PeriodLabels) {
    struct Case {
        const char* in;
        const char* week;
        const char* month;
    } cases[] = {
        {"1997 01", "12/29/1996", "January 1997"},
        {"1997 05", "1/26/1997", "May 1997"},
        {"1998 01", "12/28/1997", "January 1998"},  // 1 January 1998 was a Thursday
        {"2000 54", "12/31/2000", "2000 54"},
        {"1997 13", "3/23/1997", "1997 13"},
        {"abc", "abc", "abc"},
        {"19x7 05", "19x7 05", "19x7 05"},
        {"1997", "1997", "1997"},
        {"5", "5", "May"},
        {"12", "12", "December"},
        {"0", "0", "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetWeekStart(c.in), c.week) << c.in;
        EXPECT_EQ(GetMonthLabel(c.in), c.month) << c.in;
    }
}

// Fields are zero-padded, and the # delimiters are left off when the second argument is true.
TEST(Helpers, DateLiterals) {
    const DateTime d = sestral::makeDateTime(1997, 5, 3, 14, 5, 9);
    EXPECT_EQ(MakeDateLiteral(d), "#1997-05-03 14:05:09#");
    EXPECT_EQ(MakeDateLiteral(d, true), "1997-05-03 14:05:09");
    EXPECT_EQ(MakeDateLiteral(sestral::makeDateTime(1900, 1, 1), true), "1900-01-01 00:00:00");
}

// Every missing folder along the path is created. An existing path with a trailing slash still
// succeeds, while a path that runs through a regular file fails, as does an empty one.
TEST(Helpers, CreatePathFolders) {
    sestral::test::TempDir dir;
    const std::string deep = dir.file("a/b/c");
    EXPECT_TRUE(CreatePathFolders(deep));
    struct stat st {};
    EXPECT_EQ(::stat(deep.c_str(), &st), 0);
    EXPECT_TRUE(CreatePathFolders(deep + "/"));  // already there
    sestral::test::writeFile(dir.file("file"), "x");
    EXPECT_FALSE(CreatePathFolders(dir.file("file/sub")));
    EXPECT_FALSE(CreatePathFolders(""));
}

class MapSettings : public SettingsStore {
public:
    std::map<std::string, std::vector<std::string>> names;
    std::string read(const std::string&, const std::string&, const std::string& d) const override { return d; }
    bool write(const std::string&, const std::string&, const std::string&) override { return false; }
    std::vector<std::string> subkeys(const std::string&) const override { return {}; }
    std::vector<std::string> valueNames(const std::string& key) const override {
        auto it = names.find(key);
        return it == names.end() ? std::vector<std::string>{} : it->second;
    }
};

TEST(Helpers, EnumRegValues) {
    MapSettings settings;
    // The 300-character name checks that long names come back whole.
    settings.names["Software\\X"] = {"b", "a", std::string(300, 'n')};
    EXPECT_EQ(EnumRegValues(settings, "Software\\X"), settings.names["Software\\X"]);
    EXPECT_TRUE(EnumRegValues(settings, "Software\\Missing").empty());
}

TEST(Helpers, SortStringsByDateWithinTheRange) {
    auto d = [](int day) { return sestral::makeDateTime(1997, 5, day); };
    std::vector<LogFileRecord> items = {{"z", d(9)}, {"c", d(3)}, {"a", d(1)}, {"b1", d(2)}, {"b2", d(2)}, {"y", d(0 + 1)}};
    // Only positions 1 to 4, inclusive, are sorted by date: c(3), a(1), b1(2), b2(2) become a, b1,
    // b2, c, while "z" and "y" stay at the ends. The equal dates keep b1 before b2.
    SortStrings(1, 4, items);
    std::vector<std::string> names;
    for (const auto& i : items) names.push_back(i.name);
    EXPECT_EQ(names, (std::vector<std::string>{"z", "a", "b1", "b2", "c", "y"}));

    // Sorting the whole vector keeps "a" before "y", both dated day 1, in their earlier order.
    SortStrings(items);
    names.clear();
    for (const auto& i : items) names.push_back(i.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "y", "b1", "b2", "c", "z"}));

    std::vector<LogFileRecord> one = {{"only", d(1)}};
    SortStrings(0, 5, one);  // a range past the end is clipped
    // A start past the end is accepted without error; only the size is checked.
    SortStrings(3, 1, one);
    EXPECT_EQ(one.size(), 1u);
}

// The expected order puts null first, then numbers ascending (2.5 before 10), then texts in
// alphabetical order.
TEST(Helpers, SortGraphPointsByValue) {
    struct Point {
        std::string label;
        Value sort;
    };
    std::vector<Point> points = {
        {"t1", Value("banana")}, {"n1", Value(10)},      {"t2", Value("Apple")},
        {"n2", Value(2.5)},      {"z", Value::null()},   {"t3", Value("apple")},
    };
    SortGraphPoints(points, [](const Point& p) { return p.sort; });
    std::vector<std::string> labels;
    for (const auto& p : points) labels.push_back(p.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"z", "n2", "n1", "t2", "t3", "t1"}));
}

}  // namespace
}  // namespace orvasta
