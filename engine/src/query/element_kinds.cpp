/*
 * Holds the table of element kinds and the lookups over it. buildKinds() writes one row per kind,
 * using small constructors for label specs, constant condition specs, and functions that pick a
 * label column or an extra condition from the run's settings when the query is built.
 * elementKinds() builds the table once, on first use. elementKind() finds a row by exact name and
 * falls back to an empty row of family None. graphAllowed() reads a row's graph rule against the
 * run's grouping.
 */
#include "query/element_kinds.h"

#include "text_helpers.h"

namespace orvasta {

using sestral::equalsNoCase;

namespace {

// A plain column, grouped by itself. An empty alias keeps the column's name as the heading.
constexpr LabelColumnSpec column(std::string_view name, std::string_view alias = "", std::int16_t flags = 0) {
    return {LabelForm::Column, name, alias, "", flags};
}

// max(name) grouped by the id column groupBy, so there is one row per id while the label shows the
// text.
constexpr LabelColumnSpec maxOf(std::string_view name, std::string_view alias, std::string_view groupBy) {
    return {LabelForm::Max, name, alias, groupBy, 0};
}

// A column of the Org table, headed by its own name.
constexpr LabelColumnSpec orgColumn(std::string_view name) { return {LabelForm::Org, name, "", "", 0}; }

// Whether the base query carries the grouped labels (Site, Source, App_Argument). Its crosstab
// form has the raw columns instead, and an element with crosstab settings may select other
// statistics beside the crosstab.
bool groupedLabels(const QueryRun& run) { return run.UseSiteNameGroups && !run.IsCrosstab; }

// ---- Labels that the run's settings choose ------------------------------------------------

// Requests per URL group: one group per URL, or every group whose pattern the URL matches.
LabelColumnSpec groupNameLabel(const QueryRun& run) {
    // With AssumeOneGroup, each URL counts in one group, read from GroupName. Otherwise the label
    // comes from Groups_GroupName, where a URL appears once for each group it matches.
    return column(run.AssumeOneGroup ? "GroupName" : "Groups_GroupName");
}

LabelColumnSpec argumentLabel(const QueryRun& run) {
    // Grouped labels read the App_Argument column as it stands. Otherwise the label is max of
    // Application_Argument per ApplicationArgumentID.
    if (groupedLabels(run)) return column("App_Argument", "Application Argument");
    return maxOf("Application_Argument", "Application Argument", "ApplicationArgumentID");
}

// The referring page, or its site (a site-name group where the run groups them).
LabelColumnSpec referrerLabel(const QueryRun& run) {
    // Without UseDomainNotURL the label is the full source URL with flags 1|2. With it, the label
    // is the site with flags 1|8, read from Source when labels are grouped and from Source_Site
    // otherwise.
    if (!run.UseDomainNotURL) return column("Source_URL", "Source URL", 1 | 2);
    return column(groupedLabels(run) ? "Source" : "Source_Site", "Source Site", 1 | 8);
}

LabelColumnSpec siteNameLabel(const QueryRun& run) {
    // Under Totals grouping the heading is "Site Name"; otherwise the heading is the column name
    // itself.
    const std::string_view name = groupedLabels(run) ? "Site" : "Site_Name";
    return column(name, equalsNoCase(run.Grouping, "Totals") ? "Site Name" : name);
}

// The domain of the run's filters when it names a single server.
std::string domainLabel(const QueryRun& run) {
    // With AutoDomain, Domain is returned as it stands. Otherwise Domain is used only when it
    // names one server: it is not empty, IncludeExclude is 0, and it holds no '*', '?' or ','. So
    // "www*" or "a,b" falls back to DefaultDomain.
    if (run.AutoDomain) return run.Domain;
    if (!run.Domain.empty() && run.IncludeExclude == 0 && run.Domain.find_first_of("*?,") == std::string::npos)
        return run.Domain;
    return run.DefaultDomain;
}

// Referrers from the ignored sites (IgnoreThisDomain, else the filters' own server) do not count.
std::optional<std::string> notFromIgnoredSites(QueryRun& run, sql::Params& params) {
    // IgnoreThisDomain wins when it is set; otherwise the filters' domain from domainLabel is
    // ignored.
    const std::string ignored = run.IgnoreThisDomain.empty() ? domainLabel(run) : run.IgnoreThisDomain;
    // The site must differ from the ignored text. A multi-part condition is joined with " AND ",
    // and an empty condition adds nothing to the query.
    std::string c = MakeLikeCondition(run, params, sql::id("Source_Site"), "<>", ignored, " AND ");
    if (c.empty()) return std::nullopt;
    return c;
}

// ---- The table ------------------------------------------------------------------------------

constexpr LabelColumnSpec kUrlLabel{LabelForm::Url, "", "", "", 1 | 2};
// Keeps only requests flagged as entry pages.
constexpr ConditionSpec kEntryPage{ConditionForm::Text, "\"EntryPage\" <> 0"};
// ExitPages and SinglePageVisits use this as the last request of a visit.
constexpr ConditionSpec kLastOfVisit{ConditionForm::Text, "\"TimeViewed\" IS NULL"};
// The page-resource types. HitsByPage writes its own list, which also excludes "Other".
constexpr ConditionSpec kNotPageResources{ConditionForm::NotObjectTypes, "Graphic,VB/Java,Audio,Video"};
// The text is not used for this form.
constexpr ConditionSpec kAddedInPeriod{ConditionForm::AddedInPeriod, ""};

using RS = RunSettings;
using F = KindFamily;

// Rows follow the report driver's order, and designated initializers must name fields in
// ElementKind's declaration order. A row names only the fields that differ from their defaults. So
// SourceParameters and the Ad rows are family None, label kinds without their own minimum use
// MinURLHits, and graphs are allowed unless a row says otherwise.
std::vector<ElementKind> buildKinds() {
    // HitsByProperty, IntersiteJumps and Redirections have two labels and never graph. The latter
    // two compute percents within each first label. The path kinds set no row limit; pathElement
    // takes its cap from MaxResults. The unique kinds all use form F, and TotalHits keeps its
    // totals for later elements.
    return {
        {.name = "TotalHits", .family = F::NoLabel, .limit = {RowLimit::F}, .graph = GraphRule::NotForTotals,
         .keepsTotals = true},
        {.name = "HitsByPage", .family = F::Label, .joins = {Join::URL}, .labels = {kUrlLabel},
         .limit = {RowLimit::A, &RS::TopURL},
         .conditions = {{ConditionForm::NotObjectTypes, "Graphic,VB/Java,Audio,Video,Other"}}},
        {.name = "HitsByGroup", .family = F::Label, .joins = {Join::URL}, .chooseLabel = groupNameLabel,
         .limit = {RowLimit::C}, .urlGroups = true},
        {.name = "HitsByDirectory", .family = F::Label, .joins = {Join::Directory},
         .labels = {{LabelForm::Max, "Directory", "Dir", "DirectoryID", 1}}, .limit = {RowLimit::A, &RS::TopDir},
         .minHits = &RS::MinDirHits},
        {.name = "HitsByURL", .family = F::Label, .joins = {Join::URL}, .labels = {kUrlLabel},
         .limit = {RowLimit::A, &RS::TopURL}},
        {.name = "HitsByType", .family = F::Label, .joins = {Join::ObjectType},
         .labels = {maxOf("Object_Type", "Object Type", "ObjectTypeID")}, .limit = {RowLimit::C}},
        {.name = "HitsByDomain", .family = F::Label, .check = DataCheck::VirtualDomains, .joins = {Join::Domain},
         .labels = {maxOf("Domain", "Domain (Virtual Server)", "DomainID")}, .limit = {RowLimit::C}},
        {.name = "Clients", .family = F::Label, .check = DataCheck::UserAgents, .joins = {Join::Client},
         .labels = {column("Browser")}, .limit = {RowLimit::C}},
        {.name = "Organizations", .family = F::Label, .joins = {Join::Visitor}, .labels = {orgColumn("Organization")},
         .limit = {RowLimit::C}},
        {.name = "Countries", .family = F::Label, .joins = {Join::Visitor}, .labels = {orgColumn("Country")},
         .limit = {RowLimit::C}},
        {.name = "Regions", .family = F::Label, .joins = {Join::Visitor}, .labels = {orgColumn("Region")},
         .limit = {RowLimit::C}},
        {.name = "OperatingSystems", .family = F::Label, .check = DataCheck::UserAgents, .joins = {Join::Client},
         .labels = {column("Operating_System")}, .limit = {RowLimit::C}},
        {.name = "HitsByAppArgumentGroup", .family = F::Label, .joins = {Join::ApplicationArgument},
         .chooseLabel = argumentLabel, .limit = {RowLimit::C}},
        {.name = "HitsByProperty", .family = F::Label, .joins = {Join::AppParameters},
         .labels = {column("Parameter"), column("ParamValue", "Value")}, .limit = {RowLimit::Cap, &RS::MaxResults},
         .graph = GraphRule::Never, .twoLabels = true},
        {.name = "UniqueIP", .family = F::Unique, .limit = {RowLimit::F},
         .listing = {.item = "\"IPID\"", .heading = "Unique IP Addresses"}, .bytesAndDelayGraphed = false},
        {.name = "NewVisitors", .family = F::Unique, .limit = {RowLimit::F},
         .listing = {.item = "\"IPID\"", .addedInPeriod = true, .heading = "Unique IP Addresses"}},
        {.name = "VisitorsCookies", .family = F::Unique, .check = DataCheck::Cookies, .limit = {RowLimit::F},
         .listing = {.perVisit = true, .heading = "Unique Cookie/IP Combinations"}, .bytesAndDelayGraphed = false},
        {.name = "UniqueCookies", .family = F::Unique, .check = DataCheck::Cookies, .limit = {RowLimit::F},
         .listing = {.item = "\"CookieID\"", .condition = "\"CookieID\" > -1", .heading = "Unique Cookies"},
         .bytesAndDelayGraphed = false},
        {.name = "TopCookies", .family = F::Label, .check = DataCheck::Cookies, .joins = {Join::Cookie},
         .labels = {maxOf("Cookie", "Cookie Value", "CookieID")}, .limit = {RowLimit::B, &RS::TopCookies}},
        {.name = "IntersiteJumps", .family = F::Label, .check = DataCheck::Referrers,
         .joins = {Join::Source, Join::URL, Join::IntersiteSource},
         .labels = {column("Source_Path", "Jump From", 1 | 2), {LabelForm::UrlColumn, "", "To", "", 1 | 2}},
         .limit = {RowLimit::Cap, &RS::TopURL},
         .conditions = {kNotPageResources, {ConditionForm::Text, "\"Source_Path\" IS NOT NULL"},
                        {ConditionForm::UrlPresent, ""}},
         .graph = GraphRule::Never, .twoLabels = true, .secondLabelGraphed = true, .percentPerGroup = true},
        {.name = "TopReferrers", .family = F::Label, .check = DataCheck::Referrers, .joins = {Join::Source},
         .chooseLabel = referrerLabel, .limit = {RowLimit::B, &RS::TopReferrers},
         .lastCondition = notFromIgnoredSites},
        {.name = "SourceParameters"},
        {.name = "TopVisitors", .family = F::Label, .joins = {Join::Visitor}, .chooseLabel = siteNameLabel,
         .limit = {RowLimit::D, &RS::TopVisitors}},
        {.name = "TopVisitorsIP", .family = F::Label, .joins = {Join::Visitor},
         .labels = {maxOf("IP", "Site IP", "IPID")}, .limit = {RowLimit::D, &RS::TopVisitorsIP}},
        {.name = "TopNewVisitors", .family = F::Label, .joins = {Join::Visitor}, .chooseLabel = siteNameLabel,
         .limit = {RowLimit::D, &RS::TopNewVisitors}, .conditions = {kAddedInPeriod}},
        {.name = "TopNewVisitorsIP", .family = F::Label, .joins = {Join::Visitor},
         .labels = {maxOf("IP", "Site IP", "IPID")}, .limit = {RowLimit::D, &RS::TopNewVisitorsIP},
         .conditions = {kAddedInPeriod}},
        {.name = "Redirections", .family = F::Label, .joins = {Join::Redirect, Join::Source},
         .labels = {column("Redirect", "Jump To", 1 | 2), column("Source_URL", "From", 1 | 2)},
         .limit = {RowLimit::Cap, &RS::MaxResults}, .conditions = {{ConditionForm::Text, "\"Redirect\" IS NOT NULL"}},
         .graph = GraphRule::Never, .twoLabels = true, .secondLabelGraphed = true, .percentPerGroup = true},
        {.name = "Crosstab", .family = F::Crosstab},
        {.name = "EntryPages", .family = F::Label, .joins = {Join::URL}, .labels = {kUrlLabel},
         .limit = {RowLimit::A, &RS::TopURL}, .conditions = {kEntryPage}},
        {.name = "ExitPages", .family = F::Label, .check = DataCheck::Referrers, .joins = {Join::URL},
         .labels = {kUrlLabel}, .limit = {RowLimit::A, &RS::TopURL}, .conditions = {kLastOfVisit, kNotPageResources}},
        {.name = "PathToPages", .family = F::Path, .check = DataCheck::Referrers, .graph = GraphRule::Never,
         .percentPerGroup = true, .numberedSteps = true},
        {.name = "PreviousPage", .family = F::Path, .check = DataCheck::Referrers, .previousPages = true,
         .graph = GraphRule::Never, .percentPerGroup = true},
        {.name = "UniqueUsers", .family = F::Unique, .limit = {RowLimit::F},
         .listing = {.item = "\"UserNameID\"", .condition = "\"UserNameID\" > -1", .heading = "Unique Users"},
         .bytesAndDelayGraphed = false},
        {.name = "TopUsers", .family = F::Label, .joins = {Join::UserName},
         .labels = {maxOf("User_Name", "User Name", "UserNameID")}, .limit = {RowLimit::B, &RS::TopUsers}},
        {.name = "SinglePageVisits", .family = F::NoLabel, .check = DataCheck::Referrers,
         .conditions = {kLastOfVisit, kEntryPage}, .graph = GraphRule::NotForTotals},
        {.name = "TopSinglePageVisits", .family = F::Label, .check = DataCheck::Referrers, .joins = {Join::URL},
         .labels = {kUrlLabel}, .limit = {RowLimit::A, &RS::TopSinglePageVisits},
         .conditions = {{ConditionForm::Text, "\"TimeViewed\" IS NULL AND \"Session\" IS NOT NULL"}, kEntryPage}},
        {.name = "AdImpressions"},
        {.name = "AdClicks"},
        {.name = "AdImpressionsAndClicks"},
    };
}

}  // namespace

const std::vector<ElementKind>& elementKinds() {
    // A function-local static: it is built on the first call, initialized once even across
    // threads, and the returned reference stays valid for the rest of the program.
    static const std::vector<ElementKind> kinds = buildKinds();
    return kinds;
}

// NotForTotals refuses a graph only under Totals grouping, compared without regard to case.
bool graphAllowed(const ElementKind& kind, const QueryRun& run) {
    switch (kind.graph) {
    case GraphRule::Allowed:
        return true;
    case GraphRule::NotForTotals:
        return !equalsNoCase(run.Grouping, "Totals");
    case GraphRule::Never:
        return false;
    }
    // Reached only for a value outside the enum.
    return false;
}

const ElementKind& elementKind(std::string_view name) {
    // A default-constructed row: family None, with every list empty.
    static const ElementKind none{};
    // A linear search; the first row whose name matches exactly, case included, is returned.
    for (const ElementKind& k : elementKinds())
        if (k.name == name) return k;
    return none;
}

}  // namespace orvasta
