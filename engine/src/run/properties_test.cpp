/*
 * Checks the property table and the name-based access built from it: each property appears once in
 * a fixed order with fixed per-type counts, a default-constructed Properties reads back its
 * new-object defaults, names are found without ASCII case, unknown names throw, and setProperty
 * converts a value of another kind or throws without touching the stored value.
 */
#include "run/properties.h"

#include <gtest/gtest.h>

#include <cctype>
#include <limits>
#include <map>
#include <set>
#include <string>

#include "datetime.h"
#include "orvasta/engine_error.h"

namespace orvasta {
namespace {

// Lower-cases through unsigned char, since std::tolower on a negative char is undefined; used to
// compare names as findProperty does.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

TEST(PropertyTable, HasEveryPropertyOnceInItsOrderAndTypes) {
    const auto table = propertyTable();
    // 93 Boolean + 71 Text + 47 Int32 + 23 Int16 + 4 Variant = 238, so the per-type checks below
    // account for every entry.
    ASSERT_EQ(table.size(), 238u);

    std::map<PropertyType, int> perType;
    std::set<std::string> names;
    for (const PropertyInfo& p : table) {
        ++perType[p.type];
        // Names are lowered before insertion, so two entries differing only in case fail here, as
        // findProperty could reach only one of them.
        EXPECT_TRUE(names.insert(lower(p.name)).second) << p.name << " twice";
    }
    EXPECT_EQ(perType[PropertyType::Boolean], 93);
    EXPECT_EQ(perType[PropertyType::Text], 71);
    EXPECT_EQ(perType[PropertyType::Int32], 47);
    EXPECT_EQ(perType[PropertyType::Int16], 23);
    EXPECT_EQ(perType[PropertyType::Variant], 4);

    // Anchors of the fixed order: the ends, and the block of 56 format properties.
    const std::pair<size_t, std::string_view> anchors[] = {
        {0, "CallingAppPath"},          {3, "TimePeriodFrom"},     {149, "AlwaysShowAsTable"},
        {150, "FormatTitleAlignment"},  {156, "FormatTitleSize"},  {205, "FormatSectionSize"},
        {206, "EntryPages"},            {222, "description"},      {236, "Cancel"},
        {237, "LogLineFormat"},
    };
    // Indexes 150 through 205 hold the 56 format properties, so both ends of that block are
    // checked along with the table's first and last entries.
    for (const auto& [index, name] : anchors) EXPECT_EQ(table[index].name, name) << index;
}

TEST(PropertyTable, NewObjectDefaults) {
    // Every other property's expected default follows from its type alone.
    const std::map<std::string_view, Value> nonEmpty = {
        {"Grouping", Value("Totals")},   {"TotalHits", Value(true)},        {"HitsByURL", Value(true)},
        {"OutputText", Value(true)},     {"OutputGraph", Value(true)},      {"IncludePages", Value(true)},
        {"IncludeGraphics", Value(true)}, {"IncludeAudio", Value(true)},    {"IncludeVideo", Value(true)},
        {"IncludeApplications", Value(true)}, {"IncludeJava", Value(true)}, {"IncludeDownloads", Value(true)},
        {"IncludeOther", Value(true)},
    };
    const Properties fresh;
    for (const PropertyInfo& p : propertyTable()) {
        Value expected;
        switch (p.type) {
        case PropertyType::Boolean: expected = Value(false); break;
        case PropertyType::Text: expected = Value(""); break;
        case PropertyType::Int16:
        case PropertyType::Int32: expected = Value(0); break;
        case PropertyType::Variant: expected = Value(); break;
        }
        // The map is keyed by the table's own spelling, so this lookup is case-sensitive.
        if (auto it = nonEmpty.find(p.name); it != nonEmpty.end()) expected = it->second;
        // Reading through getProperty checks the struct's initializer and the table's get function
        // together.
        EXPECT_EQ(getProperty(fresh, p.name), expected) << p.name;
    }
}

TEST(PropertyNames, AreComparedWithoutCase) {
    const std::pair<std::string_view, std::string_view> spellings[] = {
        {"URLOrTitle", "URLorTitle"},
        {"Description", "description"},
        {"ODBCLogDatasource", "ODBCLogDataSource"},
        {"cancel", "Cancel"},
        {"FORMATSECTIONSIZE", "FormatSectionSize"},
    };
    // Each spelling must resolve to the table's, which is not always capitalised the usual way, as
    // with description and URLorTitle.
    for (const auto& [asked, canonical] : spellings) {
        const PropertyInfo* p = findProperty(asked);
        ASSERT_NE(p, nullptr) << asked;
        EXPECT_EQ(p->name, canonical);
    }

    Properties props;
    // Setting by one spelling and reading by another shows both directions reach the same struct
    // field.
    setProperty(props, "DESCRIPTION", Value("About"));
    EXPECT_EQ(props.description, "About");
    EXPECT_EQ(getProperty(props, "Description"), Value("About"));
}

TEST(PropertyNames, UnknownNamesThrow438) {
    Properties props;
    // Lookup neither trims nor drops inner spaces, and an empty name is no property; each must
    // throw from both set and get.
    for (std::string_view name : {"NoSuchThing", "", "Cancel ", "Hits By URL", "RunCount"}) {
        try {
            setProperty(props, name, Value(1));
            ADD_FAILURE() << "set " << name;
        } catch (const EngineError& e) {
            // Set is checked for the exact number; get only for the exception type.
            EXPECT_EQ(e.number(), errors::kUnknownProperty) << name;
        }
        EXPECT_THROW(getProperty(props, name), EngineError) << name;
    }
}

// Assigning a value of another kind converts it as a variant assignment would.
TEST(PropertySet, ConvertsToThePropertyType) {
    const DateTime noon = sestral::makeDateTime(1997, 4, 17, 12, 0, 0);
    // A nonzero error selects the throwing branch of the loop, where expected is not read.
    struct Case {
        const char* property;
        Value input;
        Value expected;  // Empty here means: throws `error`
        int error = 0;
    };
    // The rows trace the rules: 2.5 rounds to 2 and 3.5 to 4, 32767.5 rounds to 32768 and so
    // overflows, True becomes -1, "1,000" is a type mismatch, and Variant properties keep the
    // input, Null included.
    const Case cases[] = {
        // 16-bit
        {"TopGraphPoints", Value("12"), Value(12)},
        {"TopGraphPoints", Value(" -7 "), Value(-7)},
        {"TopGraphPoints", Value("1e2"), Value(100)},
        {"TopGraphPoints", Value(2.5), Value(2)},  // half to even
        {"TopGraphPoints", Value(3.5), Value(4)},
        {"TopGraphPoints", Value("-2.5"), Value(-2)},
        {"TopGraphPoints", Value(true), Value(-1)},
        {"TopGraphPoints", Value(), Value(0)},
        {"TopGraphPoints", Value(32767), Value(32767)},
        {"TopGraphPoints", Value(-32768), Value(-32768)},
        {"TopGraphPoints", Value(32768), Value(), errors::kOverflow},
        {"TopGraphPoints", Value(32767.5), Value(), errors::kOverflow},
        {"TopGraphPoints", Value("seven"), Value(), errors::kTypeMismatch},
        {"TopGraphPoints", Value(""), Value(), errors::kTypeMismatch},
        {"TopGraphPoints", Value("1,000"), Value(), errors::kTypeMismatch},
        {"TopGraphPoints", Value::null(), Value(), errors::kInvalidUseOfNull},
        // 32-bit
        {"MaxResults", Value(std::int64_t{2147483647}), Value(2147483647)},
        {"MaxResults", Value(std::int64_t{2147483648}), Value(), errors::kOverflow},
        {"MaxResults", Value(3e9), Value(), errors::kOverflow},
        {"MaxResults", Value(std::numeric_limits<double>::quiet_NaN()), Value(), errors::kOverflow},
        {"MaxResults", Value(sestral::makeDateTime(1900, 1, 1)), Value(2)},
        {"MaxResults", Value("12abc"), Value(), errors::kTypeMismatch},
        // Boolean
        {"Cancel", Value("True"), Value(true)},
        {"Cancel", Value(" false "), Value(false)},
        {"Cancel", Value("-1"), Value(true)},
        {"Cancel", Value("0"), Value(false)},
        {"Cancel", Value(2), Value(true)},
        {"Cancel", Value(0.0), Value(false)},
        {"Cancel", Value(), Value(false)},
        {"Cancel", Value("yes"), Value(), errors::kTypeMismatch},
        {"Cancel", Value::null(), Value(), errors::kInvalidUseOfNull},
        // Text
        {"Domain", Value(5), Value("5")},
        {"Domain", Value(-1.5), Value("-1.5")},
        {"Domain", Value(0.1), Value("0.1")},
        {"Domain", Value(1e20), Value("1E+20")},
        {"Domain", Value(true), Value("True")},
        {"Domain", Value(), Value("")},
        {"Domain", Value(noon), Value("4/17/1997 12:00:00 PM")},
        {"Domain", Value(sestral::makeDateTime(1997, 4, 7)), Value("4/7/1997")},
        {"Domain", Value::null(), Value(), errors::kInvalidUseOfNull},
        // Variant: kept as given
        {"TimePeriodFrom", Value("-3"), Value("-3")},
        {"TimePeriodFrom", Value::null(), Value::null()},
        {"TimePeriodFrom", Value(noon), Value(noon)},
        {"TimePeriodTo", Value(2.5), Value(2.5)},
    };
    for (const Case& c : cases) {
        // &c - cases is the row's index, so a failure names its row.
        SCOPED_TRACE(::testing::Message() << c.property << " <- case #" << (&c - cases));
        // A fresh Properties per row, so no row sees an earlier row's value.
        Properties props;
        if (c.error == 0) {
            setProperty(props, c.property, c.input);
            EXPECT_EQ(getProperty(props, c.property), c.expected);
        } else {
            // Compared after the failed set, this shows a conversion error leaves the stored value
            // as it was.
            const Value before = getProperty(props, c.property);
            try {
                setProperty(props, c.property, c.input);
                ADD_FAILURE() << "no error";
            } catch (const EngineError& e) {
                EXPECT_EQ(e.number(), c.error);
            }
            EXPECT_EQ(getProperty(props, c.property), before) << "a failed set must not change the value";
        }
    }
}

}  // namespace
}  // namespace orvasta
