/*
 * Tests the element rules: checking a new element's name, resetting an element record, which
 * Properties controls a kind or a crosstab enables, when OK is allowed and the first problem it
 * reports, and reading the element type back from the form. Each table-driven test runs its cases
 * under SCOPED_TRACE, so a failure names its case. The helper table builds one baseline state, and
 * most cases change a single field of it.
 */
#include "design/element_rules.h"

#include <gtest/gtest.h>

namespace sestral::designer {
namespace {

// The 65 '[' case gets the length message, not the bracket one, so length is checked before
// characters. A leading tab fails the first-character rule. Reserved words match without case
// ("text", "COMBINED tables & graphs").
TEST(ElementRules, NamesAreCheckedInOrder) {
    struct Case {
        std::string text;
        const char* message;  // "" when accepted
    };
    // The lambda matches exactly, so only the two listed spellings count as taken.
    const auto exists = [](const std::string& name) { return name == "Top pages" || name == "top PAGES"; };
    const Case cases[] = {
        {"  Hits  ", ""},
        {std::string(64, 'x'), ""},
        {std::string(65, 'x'), "Element names cannot be longer than 64 characters."},
        {std::string(65, '['), "Element names cannot be longer than 64 characters."},
        {"", "Element names must begin with a letter or a number"},
        {"\tTab", "Element names must begin with a letter or a number"},
        {"a]b[c\"d", "You cannot use a ] in element names."},
        {"a\"b[", "You cannot use a [ in element names."},
        {"Top pages", "An element named Top pages already exists."},
        {"text", "You cannot use any of the following as element names: Sections, Text, Tables, Graphs or Combined "
                 "Tables & Graphs."},
        {"COMBINED tables & graphs", "You cannot use any of the following as element names: Sections, Text, Tables, "
                                     "Graphs or Combined Tables & Graphs."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ElementNameCheck check = checkElementName(c.text, exists);
        EXPECT_EQ(check.message, c.message);
        // A case is accepted exactly when its expected message is empty.
        EXPECT_EQ(check.accepted, *c.message == '\0');
    }
    // The returned name has its leading and trailing blanks removed: "  Hits " becomes "Hits".
    EXPECT_EQ(checkElementName("  Hits ", exists).name, "Hits");
}

// Comparing against a default record with only AlwaysShowAsTable set checks that every other field
// returns to its default, and that this flag ends true.
TEST(ElementRules, AResetRecordKeepsOnlyAlwaysShowAsTable) {
    ElementSettings element;
    element.Name = "Old";
    element.ItemsOrPercent = 1;
    element.ShowHits = true;
    element.IncludeHours = "9-17";
    ResetElementRecord(element);
    ElementSettings expected;
    expected.AlwaysShowAsTable = true;
    EXPECT_EQ(element, expected);
}

// The baseline is a named element shown as text, with only the first calculation ticked and 10
// items, for the given kind.
PropertiesState table(const char* kind) {
    PropertiesState s;
    s.name = "Element";
    s.kind = kind;
    s.text = true;
    s.calculations[0] = true;
    s.numItems = "10";
    return s;
}

// Kind names match without case ("previous PAGES"). Hits, Percent of hits, sorting, limits and the
// kind list are on for every kind here, and the crosstab lists are always off when the element is
// not a crosstab.
TEST(ElementRules, KindRulesEnableTheirControls) {
    struct Case {
        const char* kind;
        bool graph;       // also "Avg Requests"
        bool visits;      // "Visits", "Avg Visits"
        bool detail;      // "Bytes", "Avg Delay", "Avg Time Viewed", grouping
        bool siteNames;   // "Display site names not URLs"
        bool ignoreSource;
    };
    const Case cases[] = {
        {"Path to pages", false, false, false, false, false},
        {"previous PAGES", false, false, false, false, false},
        {"Number of visitors", true, false, true, false, false},
        {"Number of new visitors", true, false, true, false, false},
        {"List of sources (Referrers)", true, true, true, true, true},
        {"URLs", true, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const PropertiesEnabling e = propertiesEnabling(table(c.kind));
        using C = Calculation;
        // The calculation flags are indexed by the Calculation enum's value.
        const auto calc = [&](C which) { return e.calculations[static_cast<int>(which)]; };
        EXPECT_EQ(e.graphBox, c.graph);
        EXPECT_EQ(calc(C::AverageHits), c.graph);
        EXPECT_EQ(calc(C::Visits), c.visits);
        EXPECT_EQ(calc(C::AvgVisits), c.visits);
        EXPECT_EQ(calc(C::Bytes), c.detail);
        EXPECT_EQ(calc(C::Delay), c.detail);
        EXPECT_EQ(calc(C::AvgTimeViewed), c.detail);
        EXPECT_EQ(e.grouping, c.detail);
        EXPECT_EQ(e.useDomainNotURL, c.siteNames);
        EXPECT_EQ(e.ignoreSource, c.ignoreSource);
        EXPECT_TRUE(calc(C::Hits) && calc(C::PercentOfHits));
        EXPECT_TRUE(e.sorting && e.limits && e.kindList && !e.crosstabLists);
    }
}

// A crosstab swaps the kind list for the crosstab lists, turns sorting and substitute off, and
// enables every calculation, the graph box and grouping. Limits stay off for a crosstab table but
// come on for a graph with a style. OK needs both the Down and Across fields, and one alone is not
// enough. Choosing Source_URL enables the ignore-source box.
TEST(ElementRules, CrosstabsEnableTheirListsAndLimitOnlyGraphs) {
    PropertiesState s = table("Path to pages");
    s.crosstab = true;
    PropertiesEnabling e = propertiesEnabling(s);
    EXPECT_TRUE(e.crosstabLists && !e.kindList && !e.sorting && !e.substitute && e.graphBox && e.grouping);
    for (bool enabled : e.calculations) EXPECT_TRUE(enabled);
    EXPECT_FALSE(e.limits);
    EXPECT_FALSE(e.ok) << "both lists hold (Nothing)";
    s.crosstabDown = "Browser";
    EXPECT_FALSE(propertiesEnabling(s).ok);
    s.crosstabAcross = "Source_URL";
    e = propertiesEnabling(s);
    EXPECT_TRUE(e.ok);
    EXPECT_TRUE(e.ignoreSource);
    s.graph = true;
    s.graphStyle = 2;
    EXPECT_TRUE(propertiesEnabling(s).limits);
}

// Each case changes the "URLs" baseline once. Under "Path to pages", index 3 ticked alone still
// fails. A graph style of 0 counts as none. A section passes with only its name: no text box and
// no calculations.
TEST(ElementRules, OkNeedsANameAShowACalculationAndAStyleForGraphs) {
    struct Case {
        const char* name;
        void (*change)(PropertiesState&);
        bool ok;
    };
    const Case cases[] = {
        {"a table with one calculation", [](PropertiesState&) {}, true},
        {"no name", [](PropertiesState& s) { s.name.clear(); }, false},
        {"neither text nor graph", [](PropertiesState& s) { s.text = false; }, false},
        {"no calculation", [](PropertiesState& s) { s.calculations[0] = false; }, false},
        {"only a disabled calculation", [](PropertiesState& s) {
             s.kind = "Path to pages";
             s.calculations = {false, false, false, true};
         }, false},
        {"a graph without a style", [](PropertiesState& s) { s.graph = true; }, false},
        {"a graph with a style", [](PropertiesState& s) { s.graph = true; s.graphStyle = 7; }, true},
        {"a section needs only its name", [](PropertiesState& s) {
             s.sectionOrText = true;
             s.text = false;
             s.calculations = {};
         }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertiesState s = table("URLs");
        c.change(s);
        EXPECT_EQ(propertiesEnabling(s).ok, c.ok);
    }
}

// propertiesOkProblem returns the first problem's message, or "" when there is none. In the graph
// case the item count is blank for a list kind, yet the calculation-count message is reported, so
// that check comes before the items check. Two calculations pass in a table. "List of visiting
// IPs" needs no items, while the other lists need a numeric count. 40000 items or a minimum of -1
// fail the range check, and 32767 passes for both.
TEST(ElementRules, OkRefusesInItsOrder) {
    struct Case {
        const char* name;
        void (*change)(PropertiesState&);
        const char* message;  // the start of it
    };
    const Case cases[] = {
        {"two calculations in a table", [](PropertiesState& s) { s.calculations[2] = true; }, ""},
        {"two calculations in a graph", [](PropertiesState& s) {
             s.calculations[2] = true;
             s.graph = true;
             s.numItems = "";
             s.kind = "List of users";
         }, "You've asked for 2 calculations."},
        {"list without items", [](PropertiesState& s) { s.kind = "List of users"; s.numItems = " "; },
         "You must use the Options tab"},
        {"list with a word for items", [](PropertiesState& s) { s.kind = "List of cookies"; s.numItems = "ten"; },
         "You must use the Options tab"},
        {"a list that needs no items", [](PropertiesState& s) { s.kind = "List of visiting IPs"; s.numItems = ""; },
         ""},
        {"items beyond the field", [](PropertiesState& s) { s.numItems = "40000"; }, "The number of items"},
        {"negative minimum", [](PropertiesState& s) { s.minHits = "-1"; }, "The number of items"},
        {"the largest numbers", [](PropertiesState& s) { s.numItems = s.minHits = "32767"; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertiesState s = table("URLs");
        c.change(s);
        // rfind at position 0 tests that the message starts with the expected text. An empty
        // prefix always matches, hence the exact check below it.
        EXPECT_EQ(propertiesOkProblem(s).rfind(c.message, 0), 0u) << propertiesOkProblem(s);
        if (*c.message == '\0') {
            EXPECT_EQ(propertiesOkProblem(s), "");
        }
    }
    // Empty or non-numeric text reads as 0, blanks around the digits are allowed, and 32768 (one
    // past the int16 maximum) gives nothing.
    EXPECT_EQ(readLimitNumber(""), 0);
    EXPECT_EQ(readLimitNumber("abc"), 0);
    EXPECT_EQ(readLimitNumber(" 25 "), 25);
    EXPECT_EQ(readLimitNumber("32768"), std::nullopt);
}

// When the second argument is true, the first comes back unchanged. Otherwise the last two choose
// the type: both true gives 5, only the third gives 3, and only the fourth or neither gives 4.
// There are 31 crosstab fields, the first being kNoCrosstabField. listIndexOf finds "day OF week"
// without case at index 5 of the first eight groupings.
TEST(ElementRules, TheTypeReadBackFollowsTheShowBoxes) {
    EXPECT_EQ(elementTypeFromForm(2, true, true, true), 2);
    EXPECT_EQ(elementTypeFromForm(0, true, false, false), 0);
    EXPECT_EQ(elementTypeFromForm(3, false, true, true), 5);
    EXPECT_EQ(elementTypeFromForm(5, false, true, false), 3);
    EXPECT_EQ(elementTypeFromForm(3, false, false, true), 4);
    EXPECT_EQ(elementTypeFromForm(3, false, false, false), 4);
    EXPECT_EQ(crosstabFields().size(), 31u);
    EXPECT_EQ(crosstabFields().front(), kNoCrosstabField);
    EXPECT_EQ(listIndexOf("day OF week", {kGroupings, kGroupings + 8}, 0), 5);
}

}  // namespace
}  // namespace sestral::designer
