// The run record: everything one report run, update or database operation works on. Every
// engine worker takes the record as its first argument and reads and writes its fields by
// these names.
//
// A field named like a property is that property's copy, taken by CopyPropsToRun (report
// level) and CopyElementPropsToRun (per element); which properties are copied, forced or
// never copied is the property table's business (orvasta/property_table.h). Other fields are
// the run's own state. A fresh record holds False, 0, "", Empty and empty lists, except where
// a field says otherwise. A count that stands beside a list elsewhere is the list's size().
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/graph_model.h"
#include "model/log_request.h"
#include "orvasta/property_table.h"
#include "orvasta/value.h"
#include "model/output_format.h"
#include "run/properties.h"
#include "run/report_run_resources.h"

namespace orvasta {

class EngineServices;

// Lookup kinds are numbered 1..21 (applications .. source parameters); arrays per kind are
// indexed by the kind itself, element 0 unused.
constexpr int kLookupKinds = 21;
using PerLookupKind = std::array<double, kLookupKinds + 1>;

struct ReportRun {
    explicit ReportRun(EngineServices& services) : m_services(&services) {}

    // ---- Services and owned resources ---------------------------------------------------

    // What the run reaches the world through (engine_services.h); borrowed from the engine
    // object that made the run, which outlives it.
    EngineServices& services() const { return *m_services; }

    // Closed when the record goes (freeing the run, destroying the engine, leaving a call).
    RunResources Resources;

    // ---- Copies of the properties -----------------------------------------------------

#define ORVASTA_RUN_FIELD_copy(T, Name) T Name{};
#define ORVASTA_RUN_FIELD_force(T, Name) T Name{};
#define ORVASTA_RUN_FIELD_skip(T, Name) T Name{};
#define ORVASTA_RUN_FIELD_none(T, Name)
#define ORVASTA_PROPERTY(Name, Type, Default, Run, Element, Reset, Set) \
    ORVASTA_RUN_FIELD_##Run(ORVASTA_PROPERTY_TYPE_##Type, Name)
#include "orvasta/properties.def"
#undef ORVASTA_PROPERTY
#undef ORVASTA_RUN_FIELD_copy
#undef ORVASTA_RUN_FIELD_force
#undef ORVASTA_RUN_FIELD_skip
#undef ORVASTA_RUN_FIELD_none

    // ---- Run state --------------------------------------------------------------------

    bool InUse = false;              // the record is a running run of the table
    bool UseFormatSettings = false;  // the format properties apply (True for BeginReport runs)

    // Request-parameter parsing options of referrers; always empty in a run.
    std::string SourceEqualChars, SourceSepChars, SourceValueChars;
    // The parsing options split into lists; empty in every run.
    std::vector<std::string> PropertySepList, PropertyEqualList, PropertyValueList;
    std::vector<std::string> SourceSepList, SourceEqualList, SourceValueList;

    // Log database and update bookkeeping.
    bool DatabaseOpen = false;        // the run's log database is open
    std::int16_t Performance = 0;     // process priority setting read by BeginReport
    DateTime LogFileLastTimeDate;     // the log file being read: time stamp,
    std::int64_t LogFileLastSize = 0; //   size,
    std::string LogFileFirstLine;     //   first line (identity)
    std::int64_t LogFilePosition = 0; //   and read position
    std::string RunServerSoftware;    // server software and port of the run (CGI request)
    std::int32_t RunServerPort = 0;
    Value ServerCacheName;            // last Servers row read
    DateTime ServerCacheTime;
    PerLookupKind LookupHits{};       // identifier-cache counters per lookup kind 1..21
    PerLookupKind LookupMisses{};
    // The exclusion and restriction lists split for the update.
    std::vector<std::string> ExcludeExtensionList;
    std::vector<std::int32_t> ExcludeExtensionLengths;
    std::vector<std::string> ExcludeIPList, UpdateOnlyDomainList, UpdateOnlyURLList;
    // Loaded definition tables: one row per definition, columns as the loader gives them.
    using DefinitionRows = std::vector<std::vector<std::string>>;
    DefinitionRows BrowserDefs, SiteNameGroupDefs, UrlGroupDefs, AppArgGroupDefs, ObjectTypeDefs, OSDefs;
    bool GroupsUpdated = false;       // the URL groups were recomputed in this run
    std::vector<std::string> UrlGroupNames;  // group names that are not fetched as pages
    bool UrlGroupNamesLoaded = false;

    // Base query, period and element query.
    std::string BaseQueryName;        // the run's temporary base query; deleted by EndReport
    std::string BaseQuerySQL;
    bool BaseQueryReady = false;      // made once per run
    std::string SessionQueryName;     // temporary query of entry sessions
    Value PeriodEnd;                  // exclusive end of the report period
    Value FirstRequestDate = Value::null();  // cached date range; Null = not read yet
    Value LastRequestDate;
    std::vector<std::int16_t> JoinTables, BuiltJoinTables;
    bool DomainTested = false;        // the one-time test for virtual domains was made
    std::int16_t HasReferrers = 0;    // 0 not known yet, else the cached data checks
    std::int16_t HasUserAgents = 0;
    std::int16_t HasVirtualDomains = 0;
    std::int16_t HasCookies = 0;
    bool IsCrosstab = false;          // the element is a crosstab
    std::int32_t PeriodCount = 0;     // divisor of per-period averages
    std::int32_t PercentTotal = 0;    // total on which percents are based
    std::string CalcCacheKey;         // key of the cached computed totals
    std::string ElementTitle;         // DisplayAs, else ElementName
    std::string ElementNote;          // written instead of a result that cannot be computed
    std::vector<std::int16_t> ColumnFlags;  // per-column flags of the element result

    // Output.
    std::string ReportTitle;          // the report name given to BeginReport
    std::int32_t ProxyPort = 0;       // port of the HTTP proxy for page titles
    std::vector<std::pair<std::string, std::string>> TitleCache;  // (URL, page title) fetched
    // Section n (from 1) is SectionNames[n]; element 0 is never used.
    std::vector<std::string> SectionNames{std::string()};
    bool TextRowStart = false, RtfRowStart = false;  // row state of the text writers
    bool RtfStylesWritten = false;
    bool TableNoBorder = false;       // the current text table has no cell borders
    // Template merge state; idle while templates are off, as they are in every run.
    std::string HtmlTemplateText, HtmlPending, HtmlMarker;
    std::int16_t HtmlTemplateState = 0;
    std::int32_t HtmlMarkerPos = 0, HtmlMarkerLen = 0;
    bool HtmlAllMarker = false;
    std::string RtfTemplateText, RtfPending, RtfMarker;
    std::int16_t RtfTemplateState = 0;
    std::int32_t RtfMarkerPos = 0, RtfMarkerLen = 0;
    bool RtfAllMarker = false;
    // The HTML output's ftp:// target and the local file written in its place.
    bool HtmlToFtp = false;
    std::string FtpHost, FtpRemoteName, FtpUser, FtpPassword, FtpLocalFile, FtpRemoteFolder;
    std::int32_t FtpPort = 0;
    // Graphs.
    std::string GraphFolder;
    std::vector<std::string> GraphFiles;  // pictures written in this run
    std::string CountSeries, MainSeries, PercentSeries, BytesSeries, DelaySeries, TimeViewedSeries,
        VisitsSeries, AvgVisitsSeries, CrosstabSeries;
    std::int32_t GraphPointCount = 0;     // most points in one series
    std::int16_t GraphSeriesCount = 0;
    std::int32_t SavedPointCount = 0, SavedSetCount = 0;
    std::int16_t SingleGraphType = 0, SingleGraphStyle = 0, MultiGraphType = 0, MultiGraphStyle = 0;
    // The Windows CGI request.
    std::string CgiProfilePath, CgiOutputFile, CgiServerSoftware;
    std::int32_t CgiServerPort = 0;

    // Progress and messages.
    std::int32_t StatusTotal = 0, StatusIndex = 0;
    std::string StatusText;
    std::string Message;              // the last message shown in the run, "" when none

    // ---- Log import: parser and request storage ------------------------------------------
    // (The lookup caches and prepared statements live in Resources.Requests.)

    RejectedLogLines RejectedLines;       // lines and rows the update could not read
    RequestAnalysisCache AnalysisCache;   // last agent, extension and their results

    // ---- Output frame and graphs --------------------------------------------------------

    // The RTF style table of the plain file, one entry per format item (WordConstructStyle).
    std::array<RtfStyle, kFormatItemCount> RtfStyles{};
    // The graph of the element being drawn: what its data and style settings give it.
    GraphModel GraphControl;
    // GraphFiles[0 .. GraphFilesConverted) have had their end-of-report handling (copies
    // beside the page, work files removed); the list itself stays whole for the upload.
    std::size_t GraphFilesConverted = 0;

    // ---- Report queries ---------------------------------------------------------------
    // The values the base query's text (BaseQuerySQL) refers to as :b1, :b2, ... in order.
    std::vector<Value> BaseQueryParams;
    // Whether the base query was last written with the argument-join form (cookies and
    // application arguments as outer joins); a change of form rewrites it.
    bool BuiltArgumentJoin = false;
    // The outcome of the run's one-time test for virtual domains: the Domain filter applies.
    bool DomainFilterActive = false;
    // Totals computed earlier in the run. Key1 names the kind or family that stored the
    // value ("TotalHits", "DomainTotal", "GroupCount" and a grouping), Key2 which total;
    // a record serves only while the run's CalcCacheKey equals its Signature.
    struct CalcCacheRecord {
        std::string Key1;
        std::string Signature;
        std::string Key2;
        double CachedValue = 0;
    };
    std::vector<CalcCacheRecord> CalcCache;

private:
    EngineServices* m_services;
};

// Takes the report-level properties into the run (forcing and skipping as the property table
// says) and derives what depends on them. SectionNames is not touched.
void CopyPropsToRun(const Properties& props, ReportRun& run);

// Takes the element properties into the run; StatusText becomes the element's name.
void CopyElementPropsToRun(const Properties& props, ReportRun& run);

// Resets the element fields before the element properties are set.
void BeginElementBody(ReportRun& run);

// The run's copy of a property, by name without case; nullopt when the name is not a
// property or the run keeps no copy of it. For tests and diagnostics.
std::optional<Value> runPropertyField(const ReportRun& run, std::string_view name);

}  // namespace orvasta
