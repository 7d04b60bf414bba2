/*
 * Copies a stored report, its elements and the user's preferences onto a Kestrom32 engine as
 * property settings. ConfigureEngineReport sets the report-wide output, filters, log source and
 * database. Where the report may override them, it chooses between the report's own values and the
 * preferences. ConfigureEngineElement loads one element and sets its heading, text or report kind
 * on the same engine, taking kinds from kKinds and groupings and sorts from word maps, all matched
 * without regard to case. CheckOutputFileNames rejects output names with a '/' inside an @...@
 * substitution.
 */
#include "run/engine_config.h"

#include <span>

#include "preferences/preferences.h"
#include "reportdb/report_database.h"
#include "text_helpers.h"

namespace sestral::designer {

namespace {

using orvasta::Kestrom32;
using orvasta::Value;

// What a report kind sets besides its own switch or count.
enum class Limit { None, TopURL, TopDir, MinURLHits, MinDirHits };

// One row of kKinds: the element's Report text, the engine property it turns on, and up to two
// limits. Limits left out of an initializer become Limit::None, the first enumerator, so
// {Limit::MinURLHits} sets only MinURLHits.
struct Kind {
    std::string_view text;
    const char* property;
    bool count;  // set to MaxResults rather than True
    Limit limits[2];
};

// setKind searches these rows in order, and the first text equal without regard to case wins.
constexpr Kind kKinds[] = {
    {"Totals", "TotalHits", false, {}},
    {"Groups", "HitsByGroup", false, {Limit::MinURLHits}},
    {"Directories", "HitsByDirectory", false, {Limit::TopDir, Limit::MinDirHits}},
    {"URLs", "HitsByURL", false, {Limit::TopURL, Limit::MinURLHits}},
    {"Pages", "HitsByPage", false, {Limit::TopURL, Limit::MinURLHits}},
    {"Entry pages", "EntryPages", false, {Limit::TopURL, Limit::MinURLHits}},
    {"Exit pages", "ExitPages", false, {Limit::TopURL, Limit::MinURLHits}},
    {"Domains (virtual servers)", "HitsByDomain", false, {Limit::MinURLHits}},
    {"Application arguments (queries)", "HitsByAppArgumentGroup", false, {Limit::MinURLHits}},
    {"List of new visitors (IP)", "TopNewVisitorsIP", true, {Limit::MinURLHits}},
    {"List of new visitors (Site name)", "TopNewVisitors", true, {Limit::MinURLHits}},
    {"Number of new visitors", "NewVisitors", false, {}},
    {"Number of visitors based on cookies", "VisitorsCookies", false, {}},
    {"Number of unique cookies", "UniqueCookies", false, {}},
    {"List of cookies", "TopCookies", true, {}},
    {"Browsers", "HitsByBrowsers", false, {Limit::MinURLHits}},
    {"Organizations", "HitsByOrganizations", false, {Limit::MinURLHits}},
    {"Countries", "HitsByCountries", false, {Limit::MinURLHits}},
    {"Regions", "HitsByRegions", false, {Limit::MinURLHits}},
    {"Operating systems", "HitsByOperatingSystems", false, {Limit::MinURLHits}},
    {"Object types", "HitsByType", false, {Limit::MinURLHits}},
    {"Number of visitors", "UniqueIP", false, {}},
    {"Number of users", "UniqueUsers", false, {}},
    {"Jumps within this site", "IntersiteJumps", false, {Limit::TopURL, Limit::MinURLHits}},
    {"Jumps to other sites", "Redirections", false, {Limit::MinURLHits}},
    {"List of visiting site names", "TopVisitors", true, {Limit::MinURLHits}},
    {"List of visiting IPs", "TopVisitorsIP", true, {Limit::MinURLHits}},
    {"List of sources (Referrers)", "TopReferrers", true, {Limit::MinURLHits}},
    {"List of users", "TopUsers", true, {Limit::MinURLHits}},
    {"Path to pages", "PathToPages", false, {}},
    {"Previous pages", "PreviousPage", false, {}},
    {"Number of single page visits", "SinglePageVisits", false, {}},
    {"List of single page visits", "TopSinglePageVisits", true, {Limit::TopURL, Limit::MinURLHits}},
};

// Switches and counts of every kind, cleared before an element sets its own.
const char* const kKindSwitches[] = {
    "TotalHits",       "HitsByGroup",      "HitsByDirectory",        "HitsByURL",        "HitsByBrowsers",
    "HitsByOrganizations", "HitsByCountries", "HitsByRegions",        "HitsByOperatingSystems", "HitsByType",
    "UniqueIP",        "UniqueUsers",      "IntersiteJumps",         "Redirections",     "HitsByPage",
    "EntryPages",      "ExitPages",        "PreviousPage",           "PathToPages",      "SinglePageVisits",
    "HitsByDomain",    "HitsByProperty",   "HitsByAppArgumentGroup", "NewVisitors",      "AdImpressions",
    "AdClicks",        "AdImpressionsAndClicks", "SourceParameters", "VisitorsCookies",  "UniqueCookies"};
// Counts are cleared to 0 and switches to false. Both lists name more properties than kKinds sets,
// so the extra ones stay cleared for every element.
const char* const kKindCounts[] = {"TopVisitors",         "TopVisitorsIP",    "TopReferrers",   "TopUsers",
                                   "TopSinglePageVisits", "TopNewVisitorsIP", "TopNewVisitors", "AdCategorize",
                                   "TopCookies",          "TopVisitorsCookies", "TopVisitorsIPCookies"};

struct WordMap {
    std::string_view from;
    const char* to;
};
// from is the stored wording and to is the engine's word, so "Day of week" becomes "Weekday" and,
// in kSorts, "Requests" becomes "Hits".
constexpr WordMap kGroupings[] = {{"Totals", "Totals"}, {"Monthly", "Monthly"},   {"Weekly", "Weekly"},
                                  {"Daily", "Daily"},   {"Hourly", "Hourly"},     {"Day of week", "Weekday"},
                                  {"Visit", "Visit"},   {"Domain", "Domain"}};
constexpr WordMap kSorts[] = {{"Alphabetical/Chronological", "Alpha"},
                              {"Requests", "Hits"},
                              {"Bytes", "Bytes"},
                              {"Delay", "Delay"},
                              {"Time viewed", "TimeViewed"},
                              {"Visits", "Visits"},
                              {"Impressions", "Impressions"},
                              {"Click-Throughs", "Click-Throughs"},
                              {"Click-Through Rates", "Click-Through Rates"}};

// Gives nullptr when no entry matches, and the caller then leaves the engine's Grouping or Sort as
// it was.
const char* mapWord(std::span<const WordMap> map, const std::string& word) {
    for (const WordMap& m : map)
        if (equalsNoCase(m.from, word)) return m.to;
    return nullptr;
}

// A Report text that matches no row sets nothing, so every kind switch stays as
// ConfigureEngineElement cleared it.
void setKind(Kestrom32& engine, const ElementSettings& element) {
    for (const Kind& kind : kKinds) {
        if (!equalsNoCase(kind.text, element.Report)) continue;
        // For example, "List of users" with MaxResults 20 sets TopUsers to 20, while "Totals" sets
        // TotalHits to true.
        engine.set(kind.property, kind.count ? Value(element.MaxResults) : Value(true));
        // "Directories" with MaxResults 10 and MinHits 5 calls setTopDir(10) and setMinDirHits(5);
        // a None slot does nothing.
        for (Limit limit : kind.limits) {
            switch (limit) {
            case Limit::None:
                break;
            case Limit::TopURL:
                engine.setTopURL(element.MaxResults);
                break;
            case Limit::TopDir:
                engine.setTopDir(element.MaxResults);
                break;
            case Limit::MinURLHits:
                engine.setMinURLHits(element.MinHits);
                break;
            case Limit::MinDirHits:
                engine.setMinDirHits(element.MinHits);
                break;
            }
        }
        return;
    }
}

void setFormats(Kestrom32& engine, const ReportSettings& r) {
    engine.setFormatTableBorderBorder(r.FormatTableBorderBorder);
    // Each format item gets seven properties, named "Format" plus formatItemName(i) plus a suffix
    // such as "Alignment".
    for (int i = 0; i < kFormatItemCount; ++i) {
        const std::string base = std::string("Format") + formatItemName(i);
        const FormatSettings& f = r.Format[i];
        engine.set(base + "Alignment", Value(f.Alignment));
        engine.set(base + "BackColor", Value(f.BackColor));
        engine.set(base + "TextColor", Value(f.TextColor));
        engine.set(base + "Bold", Value(f.Bold));
        engine.set(base + "Italic", Value(f.Italic));
        engine.set(base + "Font", Value(f.Font));
        engine.set(base + "Size", Value(f.Size));
    }
}

void setReport(Kestrom32& e, const ReportSettings& r, const PreferenceSettings& p) {
    // Blanks are stripped from the time period first.
    e.setTimePeriod(StripBlanks(r.TimePeriod));
    // A bound counts as given unless it is null, empty or empty text. A bound that is not given is
    // not set, so the engine keeps whatever it held before.
    auto given = [](const Value& v) { return !v.isNull() && !v.isEmpty() && !(v.isText() && v.text().empty()); };
    if (given(r.TimePeriodTo)) e.setTimePeriodTo(r.TimePeriodTo);
    if (given(r.TimePeriodFrom)) e.setTimePeriodFrom(r.TimePeriodFrom);
    e.setPrintDescriptions(r.PrintDescriptions);
    e.setOutputHTML(r.OutputHTML);
    e.setOutputText(false);
    e.setOutputPlain(r.OutputPlain);
    e.setOutputEmail(r.OutputEmail);
    e.setTextType(r.TextType);
    e.setAutoDomain(r.AutoDomain);
    e.setIncludeExclude(r.IncludeExclude);
    e.setIncludePages(r.IncludePages);
    e.setIncludeGraphics(r.IncludeGraphics);
    e.setIncludeAudio(r.IncludeAudio);
    e.setIncludeVideo(r.IncludeVideo);
    e.setIncludeApplications(r.IncludeApplications);
    e.setIncludeJava(r.IncludeJava);
    e.setIncludeDownloads(r.IncludeDownloads);
    e.setIncludeOther(r.IncludeOther);
    e.setDirName(r.DirName);
    e.setURL(r.URL);
    e.setDomain(r.Domain);
    e.setRealm("");
    e.setUserName(r.UserName);
    e.setIncludeErrors(r.IncludeErrors);
    e.setIncludeHours(r.IncludeHours);
    e.setIncludeDays(r.IncludeDays);
    e.setIncludeGroups("");
    // The report's DefaultDomain wins when it is not empty; otherwise the preferences' value is
    // used.
    e.setDefaultDomain(r.DefaultDomain.empty() ? p.DefaultDomain : r.DefaultDomain);
    e.setURLorTitle(r.URLOrTitle);
    e.setProxy(p.Proxy);
    e.setIncludeVisitorIPs(r.IncludeVisitorIPs);
    e.setIncludeVisitorSiteNames(r.IncludeVisitorSiteNames);
    e.setIncludeProperties("");
    e.setIncludeEntryPages("");
    e.setIncludeEntrySources("");
    e.setIncludeAdNames("");
    e.setIncludeAdGroups("");
    e.setOutputHTMLFile(r.OutputHTMLFile);
    e.setOutputTextFile("");
    e.setOutputPlainFile(r.OutputPlainFile);
    e.setTemplate("");
    e.setPlainTextTemplate("");
    e.setEmailList(r.EmailList);
    e.setEmailSubject(r.EmailSubject);
    e.setEmailUserName(p.EmailName);
    e.setEmailPassword(p.Password);
    e.setEmailType(p.MailType);
    e.setEmailDomainName(p.EmailDomainName);
    e.setEmailServerName(p.ServerName);
    e.setAssumeOneGroup(true);
    e.setUseSiteNameGroups(r.UseSiteNameGroups);
    e.setGIFDir(r.GIFDir);
    e.setGIFDeleteOld(r.GIFDeleteOld);
    e.setGraphBackColor(r.GraphBackColor);
    e.setFirstDayOfWeek(0);
    e.setReverseDNSLookup(r.ReverseDNSLookup);
    e.setUpdate(r.Update);
    setFormats(e, r);
}

// Settings taken only from the preferences, set the same way for report runs and update-only runs.
void setCommon(Kestrom32& e, const PreferenceSettings& p) {
    e.setUpdateEvenIfOld(p.UpdateEvenIfOld);
    e.setAssumedSessionLength(p.AssumedSessionLength);
    e.setUpdatePageTiming(p.UpdatePageTiming);
    e.setStoreApplicationArguments(p.StoreApplicationArguments);
    e.setExcludeExtensions(p.ExcludeExtensions);
    e.setExcludeIPs(p.ExcludeIPs);
    e.setUseCookiesForVisits(p.UseCookiesForVisits);
    e.setDatabaseTemplate(p.DatabaseTemplate);
    e.setParseSources(false);
    e.setParseProperties(false);
    e.setPropertyEqualChars("");
    e.setPropertySepChars("");
    e.setPropertyValueChars("");
}

// The log settings of the preferences or of a report; the format line applies to log files only.
void setLogSource(Kestrom32& e, std::int16_t source, const std::string& logFile, const std::string& lineFormat,
                  const std::string& user, const std::string& password, const std::string& dataSource,
                  const std::string& table) {
    e.setLogSource(source);
    // Source 0 is a log file, and only the file and line format are set, leaving the ODBC fields
    // untouched. Any other source clears the file and format and sets the four ODBC fields.
    if (source == 0) {
        e.setLogFile(logFile);
        e.setLogLineFormat(lineFormat);
        return;
    }
    e.setLogFile("");
    e.setLogLineFormat("");
    e.setODBCLogUserName(user);
    e.setODBCLogPassword(password);
    e.setODBCLogDataSource(dataSource);
    e.setODBCLogTable(table);
}

}  // namespace

bool ConfigureEngineReport(ReportDatabase& database, const std::string& reportName, Kestrom32& e, bool updateOnly,
                           const PreferenceSettings& p, ReportSettings* loaded) {
    ReportSettings r;
    // In update-only mode no report is loaded and r keeps its defaults, so the log and database
    // both come from the preferences.
    if (updateOnly) {
        e.setReverseDNSLookup(p.ReverseDNSLookup);
    } else {
        const bool found = LoadReportSettings(database, reportName, r);
        // Copied out before the check, so the caller gets what was read even when the function
        // returns false.
        if (loaded) *loaded = r;
        // A missing report, or one with no time period, stops here before any engine setting is
        // made.
        if (!found || r.TimePeriod.empty()) return false;
        setReport(e, r, p);
    }
    setCommon(e, p);
    // updateOnly is tested first, so the OverrideLog of an unloaded r is never used.
    if (updateOnly || !r.OverrideLog)
        setLogSource(e, p.LogSource, p.ClientLogFile, p.LogLineFormat, p.ODBCLogUserName, p.ODBCLogPassword,
                     p.ODBCLogDataSource, p.ODBCLogTable);
    else
        setLogSource(e, r.LogSource, r.LogFile, r.LogLineFormat, r.ODBCLogUserName, r.ODBCLogPassword,
                     r.ODBCLogDataSource, r.ODBCLogTable);
    e.setDBSource(0);
    // The report's own database applies only to a loaded report with OverrideDB set.
    // UpdateOnlyDomain and UpdateOnlyURL are set only in that case and otherwise left as the
    // engine had them.
    const bool ownDatabase = !updateOnly && r.OverrideDB;
    e.setDatabaseFile(ownDatabase ? r.DatabaseFile : p.DatabaseFile);
    if (ownDatabase) {
        e.setUpdateOnlyDomain(r.UpdateOnlyDomain);
        e.setUpdateOnlyURL(r.UpdateOnlyURL);
    }
    return true;
}

void ConfigureEngineElement(ReportDatabase& database, const std::string& reportName, const std::string& elementName,
                            Kestrom32& e, ElementSettings& el) {
    LoadElement(database, reportName, elementName, el);
    // A stored 0 is a section: the engine writes it as one, and it gets its heading here.
    const std::int16_t type = el.ElementType == 0 ? 1 : el.ElementType;
    e.setElementType(type);
    e.setElementName(el.Name);
    e.setDisplayAs(el.DisplayAs);
    e.setdescription(el.Description);
    const std::string& caption = el.DisplayAs.empty() ? el.Name : el.DisplayAs;
    // Sections and text elements get only the caption: DisplayAs when set, else Name.
    if (type == 1) {
        e.setSection(caption);
    } else if (type == 2) {
        e.setText(caption);
    } else {
        // Every switch and count is cleared first, so a kind set by an earlier element on the same
        // engine does not stay on.
        for (const char* name : kKindSwitches) e.set(name, Value(false));
        for (const char* name : kKindCounts) e.set(name, Value(0));
        e.setCrosstabDown("");
        e.setCrosstabAcross("");
        e.setDisplayTable(el.DisplayTable);
        e.setDisplayGraph(el.DisplayGraph);
        e.setGraphStyle(el.GraphStyle);
        // This false is replaced at the end of the function by the element's own
        // AlwaysShowAsTable.
        e.setAlwaysShowAsTable(false);
        e.setTopGraphPoints(static_cast<std::int16_t>(el.MaxResults));
        e.setMaxResults(el.MaxResults);
        e.setItemsOrPercent(el.ItemsOrPercent);
        e.setTopBottom(el.TopBottom);
        e.setMinHits(el.MinHits);
        // CalcType 0 uses a named report kind. Any other value sets the element's crosstab axes
        // instead, replacing the empty axes set above.
        if (el.CalcType == 0) {
            setKind(e, el);
        } else {
            e.setCrosstabAcross(el.CrosstabAcross);
            e.setCrosstabDown(el.CrosstabDown);
        }
        e.setShowHits(el.ShowHits);
        e.setShowPercentOfHits(el.ShowPercentOfHits);
        e.setShowAverageHits(el.ShowAverageHits);
        e.setShowBytes(el.ShowBytes);
        e.setShowDelay(el.ShowDelay);
        e.setShowAvgTimeViewed(el.ShowAvgTimeViewed);
        e.setShowVisits(el.ShowVisits);
        e.setShowAvgVisits(el.ShowAvgVisits);
        e.setSubstituteGroupForURL(true);
        if (const char* grouping = mapWord(kGroupings, el.Grouping)) e.setGrouping(grouping);
        if (const char* sort = mapWord(kSorts, el.Sort)) e.setSort(sort);
        // 0 summarizes; 1 consolidates without summarizing; any other value does neither.
        if (el.TimeConsolidation == 0) {
            e.setSummarize(true);
        } else if (el.TimeConsolidation == 1) {
            e.setSummarize(false);
            e.setConsolidate(true);
        } else {
            e.setSummarize(false);
            e.setConsolidate(false);
        }
    }
    // These three are set for sections and text elements too.
    e.setIgnoreThisDomain(el.IgnoreThisDomain);
    e.setUseDomainNotURL(el.UseDomainNotURL);
    e.setAlwaysShowAsTable(el.AlwaysShowAsTable);
}

// Checks each pair of '@' in turn, so "@a@/@b@" gives false because its '/' lies between pairs,
// while "out/@a/b@.htm" gives true. An unmatched final '@' ends the scan with false.
bool HasSlashInSubstitution(std::string_view text) {
    std::size_t open = text.find('@');
    while (open != std::string_view::npos) {
        const std::size_t close = text.find('@', open + 1);
        if (close == std::string_view::npos) return false;
        if (text.substr(open + 1, close - open - 1).find('/') != std::string_view::npos) return true;
        open = text.find('@', close + 1);
    }
    return false;
}

bool CheckOutputFileNames(ReportDatabase& database, const std::string& reportName) {
    ReportSettings r;
    // A report whose settings cannot be loaded passes the check.
    if (!LoadReportSettings(database, reportName, r)) return true;
    return !HasSlashInSubstitution(r.OutputHTMLFile) && !HasSlashInSubstitution(r.OutputPlainFile) &&
           !HasSlashInSubstitution(r.OutputTextFile);
}

}  // namespace sestral::designer
