/*
 * Checks how the run table hands out, frees and reuses ids, and what the property-copying and
 * element-reset routines write into a run record. Each copy test fills every property in the table
 * with a marker value, copies it into a fresh record, then walks the property table and reads each
 * run field by its property name. It sorts each outcome into copied, forced, never copied or
 * untouched. The expected sets sit in name lists and maps beside each test, so a property that
 * changes category must be moved between them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "object/report_run_table.h"
#include "orvasta/engine_error.h"
#include "report/report_run.h"
#include "testing/run_fields.h"
#include "testing/test_engine.h"

namespace orvasta {
namespace {

using Names = std::set<std::string_view>;

// A value for every property that differs from both its default and the empty value, so a
// copied field is told apart from a forced, skipped or untouched one.
Value markerFor(const PropertyInfo& p) {
    // Each type gets a marker unlike the value emptyFor gives it. The text marker carries the
    // property's name, so two text fields swapped during a copy show up as a mismatch.
    switch (p.type) {
    case PropertyType::Boolean: return Value(true);
    case PropertyType::Text: return Value("x-" + std::string(p.name));
    case PropertyType::Int16: return Value(3);
    case PropertyType::Int32: return Value(70000);
    case PropertyType::Variant: return Value("-3");
    }
    return {};
}

// The value a fresh run field of this type holds, used to show that a never-copied property left
// its run field alone.
Value emptyFor(const PropertyInfo& p) {
    switch (p.type) {
    case PropertyType::Boolean: return Value(false);
    case PropertyType::Text: return Value("");
    case PropertyType::Int16:
    case PropertyType::Int32: return Value(0);
    case PropertyType::Variant: return Value();
    }
    return {};
}

// One Properties set where every property in the table holds its marker; it is the input of every
// copy test below.
Properties allMarked() {
    Properties props;
    for (const PropertyInfo& p : propertyTable()) p.set(props, markerFor(p));
    return props;
}

// Runs the call and returns the number of the EngineError it throws, or 0 when it returns
// normally; any other exception passes through and fails the test.
int errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const EngineError& e) {
        return e.number();
    }
    return 0;
}

// ---- Run table ------------------------------------------------------------------------

TEST(RunTable, TakesTheLowestFreeIdAndShrinksOnlyFromTheEnd) {
    // The table starts empty and hands out ids from 1 upward, so three calls give 1, 2 and 3.
    test::TestEngine engine;
    RunTable t(engine.services());
    EXPECT_EQ(t.RunCount(), 0);
    EXPECT_EQ(t.NewReportRun(), 1);
    EXPECT_EQ(t.NewReportRun(), 2);
    EXPECT_EQ(t.NewReportRun(), 3);

    t.FreeReportRun(1);  // below the last: the table keeps its size
    EXPECT_EQ(t.RunCount(), 3);
    // Freed id 1 is the lowest free slot, so it is reused before the table grows to 4.
    EXPECT_EQ(t.NewReportRun(), 1);

    t.FreeReportRun(2);
    EXPECT_EQ(t.RunCount(), 3);
    t.FreeReportRun(3);  // the last: shrinks by one, leaving free id 2 in the table
    EXPECT_EQ(t.RunCount(), 2);
    // Id 2 still lies inside the table but is no longer running.
    EXPECT_FALSE(t.isRunning(2));
    // The free slot 2 inside the table is taken first; only then does the table grow back to 3.
    EXPECT_EQ(t.NewReportRun(), 2);
    EXPECT_EQ(t.NewReportRun(), 3);
}

TEST(RunTable, IdsThatAreNotRunningThrowSubscriptOutOfRange) {
    test::TestEngine engine;
    RunTable t(engine.services());
    t.NewReportRun();
    t.NewReportRun();
    t.NewReportRun();
    t.FreeReportRun(2);
    // 0 and -1 lie below the range, 2 was freed, and 4 and 1000 lie past the three slots. Both at
    // and FreeReportRun must reject each of them with the same error, and the failed frees must
    // leave the count at 3.
    for (std::int32_t id : {0, -1, 2, 4, 1000}) {
        EXPECT_EQ(errorOf([&] { t.at(id); }), errors::kSubscriptOutOfRange) << id;
        EXPECT_EQ(errorOf([&] { t.FreeReportRun(id); }), errors::kSubscriptOutOfRange) << id;
    }
    EXPECT_EQ(t.RunCount(), 3);

    // Freeing the last id shrinks the table to 2, so id 3 is now out of range, and a second free
    // fails without shrinking the table again.
    t.FreeReportRun(3);
    EXPECT_EQ(errorOf([&] { t.FreeReportRun(3); }), errors::kSubscriptOutOfRange) << "ending the last id twice";
    EXPECT_EQ(t.RunCount(), 2);
}

// A slot freed and handed out again must come back in its fresh state, with nothing left over from
// the previous run.
TEST(RunTable, AReusedIdStartsFromAWhollyFreshRecord) {
    test::TestEngine engine;
    RunTable t(engine.services());
    const std::int32_t id = t.NewReportRun();
    {
        // Writes fields of several kinds: texts, a flag, a list, one entry of the lookup-hit
        // array, a flag that starts true, and a date Value.
        ReportRun& old = t.at(id);
        old.BaseQueryName = "temp17";
        old.BaseQueryReady = true;
        old.Message = "old message";
        old.IncludeGroups = "old groups";
        old.SectionNames.push_back("Old section");
        old.LookupHits[kLookupKinds] = 5;
        old.UseFormatSettings = false;
        old.FirstRequestDate = Value(DateTime{86400});
    }
    t.FreeReportRun(id);
    // ASSERT rather than EXPECT, because the checks below only mean something if the same slot was
    // reused.
    ASSERT_EQ(t.NewReportRun(), id);

    const ReportRun& run = t.at(id);
    EXPECT_TRUE(run.InUse);
    // A fresh record starts with UseFormatSettings true, so the false written above must be
    // undone, not merely left as it was.
    EXPECT_TRUE(run.UseFormatSettings);
    EXPECT_EQ(run.BaseQueryName, "");
    EXPECT_FALSE(run.BaseQueryReady);
    EXPECT_EQ(run.Message, "");
    EXPECT_EQ(run.IncludeGroups, "");
    // A fresh record holds one section name, so the pushed entry must be gone rather than added
    // to.
    EXPECT_EQ(run.SectionNames.size(), 1u);
    EXPECT_EQ(run.LookupHits[kLookupKinds], 0);
    EXPECT_TRUE(run.FirstRequestDate.isNull());
    // AppendFile and TextType were never written above; they show that the reset also covers
    // fields the old run left alone.
    EXPECT_FALSE(run.AppendFile);
    EXPECT_EQ(run.TextType, 0);
}

// ---- Copying properties into a run ------------------------------------------------------

const std::map<std::string_view, Value> kForcedByReport = {
    {"UpdateAssumingOneDomain", Value(false)}, {"ParseProperties", Value(false)},
    {"ParseSources", Value(false)},            {"SourceParameters", Value(false)},
    {"AdImpressions", Value(false)},           {"AdClicks", Value(false)},
    {"AdImpressionsAndClicks", Value(false)},  {"OutputText", Value(false)},
    {"AdCategorize", Value(-1)},               {"DBSource", Value(0)},
    {"PropertyEqualChars", Value("")},         {"PropertySepChars", Value("")},
    {"PropertyValueChars", Value("")},         {"IncludeAdGroups", Value("")},
    {"OutputTextFile", Value("")},             {"Template", Value("")},
    {"PlainTextTemplate", Value("")},          {"ODBCDBUserName", Value("")},
    {"ODBCDBPassword", Value("")},             {"ODBCDBDataSource", Value("")},
};
// Never copied: the run keeps what a fresh record holds (or has no such field).
const Names kNeverCopiedByReport = {
    "IncludeGroups", "IncludeProperties", "IncludeEntryPages", "IncludeEntrySources", "IncludeAdNames",
    "ElementType", "GraphStyle", "VisitorsCookies", "UniqueCookies", "TopCookies", "TopVisitorsCookies",
    "TopVisitorsIPCookies", "CrosstabIgnoreNulls", "ServerSoftware", "ServerPort", "LastOutputHTMLFile",
    "NumReports", "ReportCount", "ReportName", "Cancel",
};

// The forced map is checked first, so a name in both lists counts as forced. A forced field must
// exist and hold the fixed value. A never-copied field, if the run has one, stays at its empty
// value. Every other property must exist and hold its marker.
TEST(CopyPropsToRun, CopiesForcesAndSkipsAsTheRunNeeds) {
    const Properties props = allMarked();
    test::LoneRun lone_run;
    ReportRun& run = lone_run.run;
    CopyPropsToRun(props, run);

    for (const PropertyInfo& p : propertyTable()) {
        SCOPED_TRACE(std::string(p.name));
        // An empty result means the run keeps no field for that property; that is accepted only
        // for the never-copied names.
        const std::optional<Value> field = test::runPropertyField(run, p.name);
        if (auto forced = kForcedByReport.find(p.name); forced != kForcedByReport.end()) {
            ASSERT_TRUE(field);
            EXPECT_EQ(*field, forced->second);
        } else if (kNeverCopiedByReport.count(p.name)) {
            if (field) {
                EXPECT_EQ(*field, emptyFor(p));
            }
        } else {
            ASSERT_TRUE(field);
            EXPECT_EQ(*field, markerFor(p));
        }
    }
    EXPECT_EQ(run.SectionNames.size(), 1u) << "section names are not the properties' business";
}

// Properties the element copy takes over as they are. ElementType, GraphStyle and the cookie
// settings are copied here, though the report-level copy never copies them.
const Names kElementCopied = {
    "VisitorsCookies", "UniqueCookies", "TopCookies", "TopVisitorsCookies", "TopVisitorsIPCookies", "Grouping",
    "Summarize", "Consolidate", "Sort", "TotalHits", "HitsByPage", "HitsByDirectory", "HitsByURL", "HitsByType",
    "HitsByBrowsers", "HitsByOperatingSystems", "HitsByCountries", "HitsByOrganizations", "HitsByRegions",
    "HitsByAppArgumentGroup", "HitsByDomain", "NewVisitors", "TopNewVisitors", "TopNewVisitorsIP", "TopReferrers",
    "TopVisitors", "TopVisitorsIP", "IntersiteJumps", "Redirections", "UniqueIP", "SinglePageVisits",
    "TopSinglePageVisits", "IgnoreThisDomain", "UseDomainNotURL", "CrosstabDown", "CrosstabAcross",
    "ShowPercentOfHits", "ShowHits", "ShowAverageHits", "ShowBytes", "ShowDelay", "ShowAvgTimeViewed", "ShowVisits",
    "ShowAvgVisits", "UniqueUsers", "TopUsers", "TopDir", "TopURL", "MinURLHits", "MinDirHits", "TopGraphPoints",
    "SubstituteGroupForURL", "EntryPages", "ExitPages", "PathToPages", "PreviousPage", "MinHits", "MaxResults",
    "ItemsOrPercent", "TopBottom", "Section", "Text", "ElementName", "ElementType", "DisplayTable", "DisplayGraph",
    "GraphStyle", "AlwaysShowAsTable", "DisplayAs", "PrintDescriptions", "description",
};
// Properties the element copy sets to these fixed values, whatever the properties hold.
const std::map<std::string_view, Value> kForcedByElement = {
    {"HitsByGroup", Value(false)},   {"HitsByProperty", Value(false)}, {"SourceParameters", Value(false)},
    {"AdImpressions", Value(false)}, {"AdClicks", Value(false)},       {"AdImpressionsAndClicks", Value(false)},
    {"AdCategorize", Value(-1)},
};

// The second lone record is never touched, so it supplies each field's fresh value, which is the
// expectation for any name outside both lists.
TEST(CopyElementPropsToRun, CopiesOnlyTheElementSettings) {
    const Properties props = allMarked();
    test::LoneRun lone_run;
    ReportRun& run = lone_run.run;
    test::LoneRun lone;
    const ReportRun& untouched = lone.run;
    CopyElementPropsToRun(props, run);

    for (const PropertyInfo& p : propertyTable()) {
        SCOPED_TRACE(std::string(p.name));
        const std::optional<Value> field = test::runPropertyField(run, p.name);
        // Properties without a run field have nothing to compare.
        if (!field) continue;
        // The copied list is checked before the forced map, so a name in both is expected to hold
        // its marker.
        if (kElementCopied.count(p.name))
            EXPECT_EQ(*field, markerFor(p));
        else if (auto forced = kForcedByElement.find(p.name); forced != kForcedByElement.end())
            EXPECT_EQ(*field, forced->second);
        else
            EXPECT_EQ(*field, *test::runPropertyField(untouched, p.name));
    }
    // The element copy also sets the status text from the element name, so the ElementName marker
    // shows up there.
    EXPECT_EQ(run.StatusText, "x-ElementName");
}

// What starting an element resets, and to what; everything else keeps the report's copy.
const std::map<std::string_view, Value> kElementReset = [] {
    // AppendFile is reset to true and TopGraphPoints to 7; the flags below go to false, the counts
    // to 0 and the texts to empty.
    std::map<std::string_view, Value> m = {{"AppendFile", Value(true)}, {"TopGraphPoints", Value(7)}};
    for (std::string_view flag :
         {"TotalHits", "HitsByGroup", "HitsByPage", "HitsByDirectory", "HitsByURL", "HitsByType", "HitsByBrowsers",
          "HitsByOperatingSystems", "HitsByCountries", "HitsByOrganizations", "HitsByRegions",
          "HitsByAppArgumentGroup", "HitsByDomain", "HitsByProperty", "NewVisitors", "IntersiteJumps",
          "Redirections", "UniqueIP", "SinglePageVisits", "PreviousPage", "PathToPages", "EntryPages", "ExitPages",
          "UniqueUsers", "AdImpressions", "AdClicks", "AdImpressionsAndClicks", "VisitorsCookies", "UniqueCookies",
          "SourceParameters", "UseDomainNotURL", "SubstituteGroupForURL", "OutputGraph", "AlwaysShowAsTable",
          "ShowPercentOfHits", "ShowHits", "ShowAverageHits", "ShowBytes", "ShowDelay", "ShowAvgTimeViewed",
          "ShowVisits", "ShowAvgVisits"})
        m[flag] = Value(false);
    for (std::string_view count :
         {"TopReferrers", "TopVisitors", "TopVisitorsIP", "TopNewVisitors", "TopNewVisitorsIP", "TopCookies",
          "TopSinglePageVisits", "TopURL", "TopDir", "MinURLHits", "MinDirHits", "TopUsers", "MaxResults",
          "ItemsOrPercent", "TopBottom", "MinHits"})
        m[count] = Value(0);
    for (std::string_view text : {"CrosstabDown", "CrosstabAcross", "IgnoreThisDomain", "DisplayAs", "description"})
        m[text] = Value("");
    return m;
}();

// Both records receive the same report and element copies, so before holds exactly what run held
// just before BeginElementBody.
TEST(BeginElementBody, ResetsTheElementFields) {
    const Properties props = allMarked();
    test::LoneRun lone_run;
    ReportRun& run = lone_run.run;
    CopyPropsToRun(props, run);
    CopyElementPropsToRun(props, run);
    test::LoneRun lone;
    ReportRun& before = lone.run;
    CopyPropsToRun(props, before);
    CopyElementPropsToRun(props, before);
    // IsCrosstab is no property; it is set here to check that BeginElementBody clears it as well.
    run.IsCrosstab = true;

    BeginElementBody(run);

    for (const PropertyInfo& p : propertyTable()) {
        SCOPED_TRACE(std::string(p.name));
        const std::optional<Value> field = test::runPropertyField(run, p.name);
        if (!field) continue;
        // A name in the reset map must hold its reset value; every other run field must keep what
        // the report and element copies put there.
        if (auto reset = kElementReset.find(p.name); reset != kElementReset.end())
            EXPECT_EQ(*field, reset->second);
        else
            EXPECT_EQ(*field, *test::runPropertyField(before, p.name));
    }
    EXPECT_FALSE(run.IsCrosstab);
}

}  // namespace
}  // namespace orvasta
