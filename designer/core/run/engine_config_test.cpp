/*
 * Checks, through a recording engine that logs each property name as it is set, the order and
 * values that ConfigureEngineReport and ConfigureEngineElement write, and also
 * HasSlashInSubstitution and CheckOutputFileNames. The fixture creates the report "Sales" and
 * gives the preferences values that differ from a new report's, so each check can tell where a
 * value came from. Expected orders are built by joining fixed name lists with operator+, so one
 * list change moves every test that shares it. Clearing `log` between calls lets one engine's
 * values carry over while each call's names are checked alone.
 */
#include "run/engine_config.h"

#include <gtest/gtest.h>

#include "preferences/preferences.h"
#include "recording_engine.h"
#include "reportdb/report_catalogue.h"
#include "report_fixture.h"
#include "text_helpers.h"
#include "vbformat.h"

namespace sestral::designer {
namespace {

using orvasta::Value;
using test::RecordingEngine;
using test::ReportFixture;
using Names = std::vector<std::string>;

// Takes `a` by value and appends `b` to that copy, so neither named list is changed: {"x"} +
// {"y","z"} gives {"x","y","z"}.
Names operator+(Names a, const Names& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The report's properties after the period, in the order they are set.
const Names kReportProperties = {
    "PrintDescriptions", "OutputHTML", "OutputText", "OutputPlain", "OutputEmail", "TextType", "AutoDomain",
    "IncludeExclude", "IncludePages", "IncludeGraphics", "IncludeAudio", "IncludeVideo", "IncludeApplications",
    "IncludeJava", "IncludeDownloads", "IncludeOther", "DirName", "URL", "Domain", "Realm", "UserName",
    "IncludeErrors", "IncludeHours", "IncludeDays", "IncludeGroups", "DefaultDomain", "URLorTitle", "Proxy",
    "IncludeVisitorIPs", "IncludeVisitorSiteNames", "IncludeProperties", "IncludeEntryPages", "IncludeEntrySources",
    "IncludeAdNames", "IncludeAdGroups", "OutputHTMLFile", "OutputTextFile", "OutputPlainFile", "Template",
    "PlainTextTemplate", "EmailList", "EmailSubject", "EmailUserName", "EmailPassword", "EmailType",
    "EmailDomainName", "EmailServerName", "AssumeOneGroup", "UseSiteNameGroups", "GIFDir", "GIFDeleteOld",
    "GraphBackColor", "FirstDayOfWeek", "ReverseDNSLookup", "Update", "FormatTableBorderBorder"};
// These are set by both the report variant and the update-only variant, each time right before the
// five log and database properties.
const Names kCommonProperties = {"UpdateEvenIfOld", "AssumedSessionLength", "UpdatePageTiming",
                                 "StoreApplicationArguments", "ExcludeExtensions", "ExcludeIPs",
                                 "UseCookiesForVisits", "DatabaseTemplate", "ParseSources", "ParseProperties",
                                 "PropertyEqualChars", "PropertySepChars", "PropertyValueChars"};

// The item is the outer loop, so all seven attributes of one item come together:
// FormatTitleAlignment is first, FormatTitleSize is seventh, and FormatSectionSize is last of the
// 56 names.
Names formatProperties() {
    Names names;
    for (const char* item : {"Title", "Description", "LabelTop", "ValueTop", "Label", "Value", "NormalText", "Section"})
        for (const char* attribute : {"Alignment", "BackColor", "TextColor", "Bold", "Italic", "Font", "Size"})
            names.push_back(std::string("Format") + item + attribute);
    return names;
}

// An element's properties up to its report kind: the reset of every kind, then the display
// and the limits.
Names elementHead() {
    // A section or a text element sets only these first four names. A report element goes on to
    // clear every report kind, so a kind left set by the element before cannot leak into this one.
    Names names = {"ElementType", "ElementName", "DisplayAs", "description"};
    for (const char* s : {"TotalHits", "HitsByGroup", "HitsByDirectory", "HitsByURL", "HitsByBrowsers",
                          "HitsByOrganizations", "HitsByCountries", "HitsByRegions", "HitsByOperatingSystems",
                          "HitsByType", "UniqueIP", "UniqueUsers", "IntersiteJumps", "Redirections", "HitsByPage",
                          "EntryPages", "ExitPages", "PreviousPage", "PathToPages", "SinglePageVisits", "HitsByDomain",
                          "HitsByProperty", "HitsByAppArgumentGroup", "NewVisitors", "AdImpressions", "AdClicks",
                          "AdImpressionsAndClicks", "SourceParameters", "VisitorsCookies", "UniqueCookies",
                          "TopVisitors", "TopVisitorsIP", "TopReferrers", "TopUsers", "TopSinglePageVisits",
                          "TopNewVisitorsIP", "TopNewVisitors", "AdCategorize", "TopCookies", "TopVisitorsCookies",
                          "TopVisitorsIPCookies"})
        names.push_back(s);
    // The properties of the element's own kind come after these names, for example
    // HitsByDirectory, TopDir and MinDirHits for the directories kind.
    return names + Names{"CrosstabDown", "CrosstabAcross", "DisplayTable", "DisplayGraph", "GraphStyle",
                         "AlwaysShowAsTable", "TopGraphPoints", "MaxResults", "ItemsOrPercent", "TopBottom", "MinHits"};
}
// These follow the kind's own properties and come before Grouping, Sort, Summarize and
// Consolidate.
const Names kElementTail = {"ShowHits", "ShowPercentOfHits", "ShowAverageHits", "ShowBytes", "ShowDelay",
                            "ShowAvgTimeViewed", "ShowVisits", "ShowAvgVisits", "SubstituteGroupForURL"};
// These close every element, sections and text included, so AlwaysShowAsTable is set a second time
// after the one in elementHead.
const Names kEveryElement = {"IgnoreThisDomain", "UseDomainNotURL", "AlwaysShowAsTable"};

class EngineConfigTest : public ::testing::Test {
protected:
    // ASSERT stops the test here if "Sales" cannot be created, because every helper below reads or
    // writes that report.
    void SetUp() override {
        ASSERT_EQ(CreateReport(*f.reports, "Sales").status, CreatedReport::Status::Created);
        preferences.DefaultDomain = "www.preferred.example";
        preferences.ClientLogFile = "preferred.log";
        preferences.LogLineFormat = "%h,%t,\"%r\",%>s";
        preferences.DatabaseFile = "preferred.qxd";
        preferences.ReverseDNSLookup = true;
    }
    // Uses EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
    // value; a failed load still returns default settings.
    ReportSettings report() {
        ReportSettings r;
        EXPECT_TRUE(LoadReportSettings(*f.reports, "Sales", r));
        return r;
    }
    void save(const ReportSettings& r) { SaveReportSettings(*f.reports, "Sales", r); }
    // The sequence is one more than the number of elements already stored, so elements run in the
    // order they were added: Folders is 1 and Cross is 2.
    void addElement(ElementSettings e) {
        e.Sequence = static_cast<std::int16_t>(GetElementNames(*f.reports, "Sales").size() + 1);
        SaveElement(*f.reports, "Sales", e.Name, e);
    }
    // This is the full run variant (updateOnly false), which reads the stored "Sales" row, so a
    // test saves its changes before calling it.
    void configure(RecordingEngine& engine) {
        EXPECT_TRUE(ConfigureEngineReport(*f.reports, "Sales", engine, false, preferences));
    }
    ReportFixture f;
    PreferenceSettings preferences;
};

// A "Custom..." period is the only one that adds TimePeriodTo and then TimePeriodFrom after
// TimePeriod; the other cases check that TimePeriodFrom is never set.
TEST_F(EngineConfigTest, AReportSetsEveryPropertyInOrder) {
    ReportSettings r = report();
    r.TimePeriod = "Custom...";
    r.TimePeriodFrom = Value("1997-01-01");
    r.TimePeriodTo = Value("1997-01-31");
    r.AutoDomain = true;
    r.Domain = "siteA,siteB";
    r.Realm = "ignored";
    r.OutputText = true;
    save(r);
    RecordingEngine e;
    configure(e);
    EXPECT_EQ(e.names(), (Names{"TimePeriod", "TimePeriodTo", "TimePeriodFrom"} + kReportProperties +
                          formatProperties() + kCommonProperties + Names{"LogSource", "LogFile", "LogLineFormat", "DBSource", "DatabaseFile"}));
    EXPECT_EQ(e.TimePeriod(), "Custom...");
    EXPECT_EQ(e.TimePeriodFrom(), Value("1997-01-01"));
    EXPECT_TRUE(e.AutoDomain());
    EXPECT_EQ(e.Domain(), "siteA,siteB");
    // The stored realm and OutputText do not reach the engine as stored, and AssumeOneGroup is on
    // without being stored: these are among the properties fixed whatever is stored.
    EXPECT_EQ(e.Realm(), "");
    EXPECT_FALSE(e.OutputText());
    EXPECT_TRUE(e.AssumeOneGroup());
    // The report leaves its own default domain as created, so the engine gets the preferences'
    // one; the "own default domain" case shows a stored one taking its place.
    EXPECT_EQ(e.DefaultDomain(), "www.preferred.example");
    // The colour is compared as an unsigned bit pattern, because the engine property is a signed
    // value.
    EXPECT_EQ(static_cast<std::uint32_t>(e.FormatLabelBackColor()), 0x8000000Fu);
}

// Each case changes one aspect of a freshly loaded report, then checks the last names set and the
// values of some properties, written as "property=value" pairs separated by blanks.
TEST_F(EngineConfigTest, PeriodsLogSourcesAndDatabasesComeFromTheReportOrThePreferences) {
    struct Case {
        const char* what;
        void (*change)(ReportSettings&);
        Names tail;      // what follows the common part
        const char* check;  // property = value, as text
    };
    const Case cases[] = {
        {"last month", [](ReportSettings& r) { r.TimePeriod = "Last Month"; }, {"LogSource", "LogFile", "LogLineFormat", "DBSource", "DatabaseFile"},
         "TimePeriod=LastMonth LogFile=preferred.log LogLineFormat=%h,%t,\"%r\",%>s DatabaseFile=preferred.qxd"},
        {"own log file not overridden", [](ReportSettings& r) { r.LogFile = "own.log"; },
         {"LogSource", "LogFile", "LogLineFormat", "DBSource", "DatabaseFile"}, "LogFile=preferred.log"},
        {"own ODBC log", [](ReportSettings& r) {
             // OverrideLog with LogSource 1 sends LogFile and LogLineFormat as empty text, even
             // though a log file is stored, and puts the four ODBC properties between them and
             // DBSource.
             r.OverrideLog = true;
             r.LogSource = 1;
             r.LogFile = "own.log";
             r.ODBCLogUserName = "user";
             r.ODBCLogPassword = "pass";
             r.ODBCLogDataSource = "dsn";
             r.ODBCLogTable = "weblog";
         },
         {"LogSource", "LogFile", "LogLineFormat", "ODBCLogUserName", "ODBCLogPassword", "ODBCLogDataSource",
          "ODBCLogTable", "DBSource", "DatabaseFile"},
         "LogSource=1 LogFile= LogLineFormat= ODBCLogPassword=pass ODBCLogTable=weblog"},
        {"own log file and its format line", [](ReportSettings& r) {
             // With OverrideLog and the default log source, the report's own file and format line
             // replace the preferences' ones, unlike the case above without the override.
             r.OverrideLog = true;
             r.LogFile = "own.log";
             r.LogLineFormat = "$remote_addr,$time_local,\"$request\",$status";
         },
         {"LogSource", "LogFile", "LogLineFormat", "DBSource", "DatabaseFile"},
         "LogFile=own.log LogLineFormat=$remote_addr,$time_local,\"$request\",$status"},
        {"own database", [](ReportSettings& r) {
             // OverrideDB adds UpdateOnlyDomain and UpdateOnlyURL after DatabaseFile. Only the
             // domain is given, and UpdateOnlyURL is still set.
             r.OverrideDB = true;
             r.DatabaseFile = "own.qxd";
             r.UpdateOnlyDomain = "siteA";
         },
         {"LogSource", "LogFile", "LogLineFormat", "DBSource", "DatabaseFile", "UpdateOnlyDomain", "UpdateOnlyURL"},
         "DatabaseFile=own.qxd UpdateOnlyDomain=siteA"},
        {"own default domain", [](ReportSettings& r) { r.DefaultDomain = "www.own.example"; },
         {"LogSource", "LogFile", "LogLineFormat", "DBSource", "DatabaseFile"}, "DefaultDomain=www.own.example"},
    };
    // Each case starts from this copy of the report as created, not from the report as the
    // previous case saved it.
    const ReportSettings base = report();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReportSettings r = base;
        c.change(r);
        save(r);
        RecordingEngine e;
    configure(e);
        const Names names = e.names();
        // Only the last tail.size() names are compared, because the names before them are the same
        // in every case.
        EXPECT_EQ(Names(names.end() - static_cast<long>(c.tail.size()), names.end()), c.tail);
        EXPECT_FALSE(e.wasSet("TimePeriodFrom"));
        std::string checked;
        // Rebuilds each pair from the engine's value, so the text matches only when every listed
        // property holds that value. For example, "LogFile=" checks for empty text. Values must
        // contain no blank, because blanks separate the pairs.
        for (const std::string& pair : SplitText(c.check, ' ')) {
            const std::string property = pair.substr(0, pair.find('='));
            checked += property + "=" + valueToText(e.get(property)) + " ";
        }
        EXPECT_EQ(checked, std::string(c.check) + " ");
    }
}

// Runs with an empty report name, because no report row is read in this variant. Only
// ReverseDNSLookup from the preferences comes before the common part.
TEST_F(EngineConfigTest, TheUpdateVariantTakesThePreferencesOnly) {
    RecordingEngine e;
    EXPECT_TRUE(ConfigureEngineReport(*f.reports, "", e, true, preferences));
    EXPECT_EQ(e.names(), (Names{"ReverseDNSLookup"} + kCommonProperties +
                          Names{"LogSource", "LogFile", "LogLineFormat", "DBSource", "DatabaseFile"}));
    EXPECT_TRUE(e.ReverseDNSLookup());
    EXPECT_EQ(e.LogFile(), "preferred.log");
}

// The same engine is passed to both calls, so an empty log proves that neither the report without
// a period nor the missing report set anything.
TEST_F(EngineConfigTest, AReportWithoutAPeriodOrARowSetsNothing) {
    ReportSettings r = report();
    r.TimePeriod.clear();
    save(r);
    RecordingEngine e;
    EXPECT_FALSE(ConfigureEngineReport(*f.reports, "Sales", e, false, preferences));
    EXPECT_FALSE(ConfigureEngineReport(*f.reports, "No Such Report", e, false, preferences));
    EXPECT_TRUE(e.log.empty());
}

// Folders has a lower-case report kind, and the engine still gets HitsByDirectory. Cross has type
// 3 with CalcType 1, and gets CrosstabAcross and CrosstabDown instead of a kind.
TEST_F(EngineConfigTest, ElementsSetTheirKindInOrder) {
    ElementSettings dirs;
    dirs.Name = "Folders";
    dirs.ElementType = 5;
    dirs.Report = "directories";
    dirs.MaxResults = 20;
    dirs.MinHits = 5;
    dirs.Grouping = "Day of week";
    dirs.Sort = "Time viewed";
    dirs.TimeConsolidation = 1;
    dirs.ShowHits = true;
    addElement(dirs);
    ElementSettings cross;
    cross.Name = "Cross";
    cross.ElementType = 3;
    cross.CalcType = 1;
    cross.Report = "URLs";
    cross.CrosstabDown = "Browser";
    cross.CrosstabAcross = "Hour";
    cross.Grouping = "Fortnightly";
    cross.Sort = "Requests";
    cross.TimeConsolidation = 7;
    addElement(cross);

    RecordingEngine e;
    ElementSettings current;
    ConfigureEngineElement(*f.reports, "Sales", "Folders", e, current);
    // "Day of week" and "Time viewed" reach the engine as Weekday and TimeViewed, as the checks
    // below show.
    EXPECT_EQ(e.names(), (elementHead() + Names{"HitsByDirectory", "TopDir", "MinDirHits"} + kElementTail +
                          Names{"Grouping", "Sort", "Summarize", "Consolidate"} + kEveryElement));
    EXPECT_TRUE(e.HitsByDirectory());
    EXPECT_FALSE(e.TotalHits());
    EXPECT_EQ(e.TopDir(), 20);
    EXPECT_EQ(e.MinDirHits(), 5);
    EXPECT_EQ(e.TopGraphPoints(), 20);
    EXPECT_EQ(e.Grouping(), "Weekday");
    EXPECT_EQ(e.Sort(), "TimeViewed");
    EXPECT_TRUE(e.SubstituteGroupForURL());

    // Clearing the log keeps the engine's values, so what Folders set is still there when Cross
    // runs.
    e.log.clear();
    ConfigureEngineElement(*f.reports, "Sales", "Cross", e, current);
    // Grouping is missing from this list because "Fortnightly" is not a grouping word, so the
    // engine keeps Weekday from Folders.
    EXPECT_EQ(e.names(), (elementHead() + Names{"CrosstabAcross", "CrosstabDown"} + kElementTail +
                          Names{"Sort", "Summarize", "Consolidate"} + kEveryElement));
    EXPECT_FALSE(e.HitsByURL());
    EXPECT_EQ(e.CrosstabDown(), "Browser");
    EXPECT_EQ(e.Grouping(), "Weekday");  // an unknown grouping keeps the one before
    // A TimeConsolidation of 7 leaves both Summarize and Consolidate off.
    EXPECT_FALSE(e.Summarize() || e.Consolidate());

    // An element without a row runs as the one before it.
    e.log.clear();
    // "Gone" has no row, so `current` still holds Cross and the engine gets Cross's values again.
    ConfigureEngineElement(*f.reports, "Sales", "Gone", e, current);
    EXPECT_EQ(e.lastSet("ElementName"), Value("Cross"));
    EXPECT_EQ(e.CrosstabAcross(), "Hour");
}

// Types 1 and 0 are both sent as a Section of engine type 1, and type 2 is sent as Text. An empty
// caption falls back to the element's name.
TEST_F(EngineConfigTest, SectionsAndTextTakeTheirCaptionOrName) {
    struct Case {
        std::int16_t type;
        const char* caption;
        const char* property;
        const char* value;
        std::int16_t engineType;
    };
    const Case cases[] = {
        {1, "", "Section", "Heading", 1},
        {0, "", "Section", "Heading", 1},
        {1, "Shown", "Section", "Shown", 1},
        {2, "Some words", "Text", "Some words", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + c.caption);
        ElementSettings el;
        el.Name = "Heading";
        el.ElementType = c.type;
        el.DisplayAs = c.caption;
        el.Sequence = 1;
        SaveElement(*f.reports, "Sales", "Sales", el);
        RecordingEngine e;
        ElementSettings current;
        ConfigureEngineElement(*f.reports, "Sales", "Heading", e, current);
        EXPECT_EQ(e.names(), (Names{"ElementType", "ElementName", "DisplayAs", "description", c.property} + kEveryElement));
        EXPECT_EQ(e.get(c.property), Value(c.value));
        EXPECT_EQ(e.ElementType(), c.engineType);
        // The element goes back to the name "Sales", the name that the next case's SaveElement
        // passes as its third argument.
        el.Name = "Sales";
        SaveElement(*f.reports, "Sales", "Heading", el);
    }
}

// "@" signs pair from the left. In "@a@/@b/c@" the fields are "a" and "b/c", so the answer is
// true. In "@x@@y@z/@" the fields are "x" and "y", and the last "@" has no partner, so the slash
// is in no field.
TEST_F(EngineConfigTest, SlashesInsideAtSignFields) {
    struct Case {
        const char* text;
        bool slash;
    };
    const Case cases[] = {{"r@mm/dd/yy@.htm", true},  {"r@mm-dd-yy@.htm", false}, {"r@ one.htm", false},
                          {"a/b@x@c/d.htm", false},   {"@a@/@b/c@", true},        {"@x@@y@z/@", false},
                          {"", false}};
    for (const Case& c : cases) EXPECT_EQ(HasSlashInSubstitution(c.text), c.slash) << c.text;

    // "Other" is created with a new report's names and none of them is changed, so it passes.
    ASSERT_EQ(CreateReport(*f.reports, "Other").status, CreatedReport::Status::Created);
    ReportSettings r = report();
    // Only the plain-text name is changed, which shows that this name is checked as well as the
    // HTML one.
    r.OutputPlainFile = "plain@mm/dd@.txt";
    save(r);
    EXPECT_FALSE(CheckOutputFileNames(*f.reports, "Sales"));
    EXPECT_TRUE(CheckOutputFileNames(*f.reports, "Other"));
}

}  // namespace
}  // namespace sestral::designer
