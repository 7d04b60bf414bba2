#include "report/report_driver.h"

#include <algorithm>
#include <array>
#include <limits>

#include "graph/graph.h"
#include "import/log_update.h"
#include "logdb/logdb_open.h"
#include "logdb/recompute.h"
#include "logdb/run_snapshot.h"
#include "model/output_format.h"
#include "names/reverse_dns.h"
#include "output/html_output.h"
#include "output/output_escape.h"
#include "output/output_frame.h"
#include "output/result_table_cells.h"
#include "output/rtf_output.h"
#include "query/element_query.h"
#include "query/period.h"
#include "query/query_temp.h"
#include "report/result_table.h"
#include "run/helpers.h"
#include "run/progress.h"
#include "run/substitute.h"
#include "text_helpers.h"
#include "vbformat.h"

namespace orvasta {

namespace {

using sestral::equalsNoCase;

// One statistic of a report: when the run selects it, the element query's kind, and the
// title of its table in a run without format settings.
struct Statistic {
    bool (*selected)(const ReportRun&);
    const char* key;
    const char* title;  // nullptr: built from the run (the crosstab)
};

#define ORVASTA_FLAG(Name) [](const ReportRun& r) { return static_cast<bool>(r.Name); }
#define ORVASTA_POSITIVE(Name) [](const ReportRun& r) { return r.Name > 0; }

constexpr std::array<Statistic, 39> kStatistics = {{
    {ORVASTA_FLAG(TotalHits), "TotalHits", "Total Requests"},
    {ORVASTA_FLAG(HitsByPage), "HitsByPage", "Pages"},
    {ORVASTA_FLAG(HitsByGroup), "HitsByGroup", "Groups"},
    {ORVASTA_FLAG(HitsByDirectory), "HitsByDirectory", "Directories"},
    {ORVASTA_FLAG(HitsByURL), "HitsByURL", "URLs"},
    {ORVASTA_FLAG(HitsByType), "HitsByType", "Object Types"},
    {ORVASTA_FLAG(HitsByDomain), "HitsByDomain", "Domain (Virtual Servers)"},
    {ORVASTA_FLAG(HitsByBrowsers), "Clients", "Browsers"},
    {ORVASTA_FLAG(HitsByOrganizations), "Organizations", "Organizations"},
    {ORVASTA_FLAG(HitsByCountries), "Countries", "Countries"},
    {ORVASTA_FLAG(HitsByRegions), "Regions", "Regions"},
    {ORVASTA_FLAG(HitsByOperatingSystems), "OperatingSystems", "Operating Systems"},
    {ORVASTA_FLAG(HitsByAppArgumentGroup), "HitsByAppArgumentGroup", "Application Arguments (Queries)"},
    {ORVASTA_FLAG(HitsByProperty), "HitsByProperty", "Application Argument (query) Parameters"},
    {ORVASTA_FLAG(UniqueIP), "UniqueIP", "Visitors"},
    {ORVASTA_FLAG(NewVisitors), "NewVisitors", "New Visitors"},
    {ORVASTA_FLAG(VisitorsCookies), "VisitorsCookies", "Number of Visitors (based on Cookies)"},
    {ORVASTA_FLAG(UniqueCookies), "UniqueCookies", "Unique Cookies"},
    {ORVASTA_POSITIVE(TopCookies), "TopCookies", "Top Cookies"},
    {ORVASTA_FLAG(IntersiteJumps), "IntersiteJumps", "Intersite Jumps"},
    {ORVASTA_POSITIVE(TopReferrers), "TopReferrers", "Top Sources (referrers)"},
    {ORVASTA_FLAG(SourceParameters), "SourceParameters", "Source (referrer) Parameters"},
    {ORVASTA_POSITIVE(TopVisitors), "TopVisitors", "Top Visitors (Site Names)"},
    {ORVASTA_POSITIVE(TopVisitorsIP), "TopVisitorsIP", "Top Visitors (IP Addresses)"},
    {ORVASTA_POSITIVE(TopNewVisitors), "TopNewVisitors", "New Visitors (Site Names)"},
    {ORVASTA_POSITIVE(TopNewVisitorsIP), "TopNewVisitorsIP", "New Visitors (IP Addresses)"},
    {ORVASTA_FLAG(Redirections), "Redirections", "Jumps to other Sites"},
    {ORVASTA_FLAG(IsCrosstab), "Crosstab", nullptr},
    {ORVASTA_FLAG(EntryPages), "EntryPages", "Entry Pages"},
    {ORVASTA_FLAG(ExitPages), "ExitPages", "Exit Pages"},
    {ORVASTA_FLAG(PathToPages), "PathToPages", "Path To Pages"},
    {ORVASTA_FLAG(PreviousPage), "PreviousPage", "Previous Pages"},
    {ORVASTA_FLAG(UniqueUsers), "UniqueUsers", "Unique Authenticated Users"},
    {ORVASTA_POSITIVE(TopUsers), "TopUsers", "Top Users"},
    {ORVASTA_FLAG(SinglePageVisits), "SinglePageVisits", "Single Page Visits"},
    {ORVASTA_POSITIVE(TopSinglePageVisits), "TopSinglePageVisits", "Top Single Page Visits"},
    {ORVASTA_FLAG(AdImpressions), "AdImpressions", "Advertising Impressions"},
    {ORVASTA_FLAG(AdClicks), "AdClicks", "Advertising Click-Throughs"},
    {ORVASTA_FLAG(AdImpressionsAndClicks), "AdImpressionsAndClicks", "Advertising Impression and Click-Throughs"},
}};

#undef ORVASTA_FLAG
#undef ORVASTA_POSITIVE

std::string statisticTitle(const ReportRun& run, const Statistic& s) {
    if (s.title) return s.title;
    return "Crosstab " + run.CrosstabDown + " by " + run.CrosstabAcross;
}

bool usesGroupsOf(const ReportRun& run) {
    return run.HitsByGroup || equalsNoCase(run.CrosstabDown, "GroupName") ||
           equalsNoCase(run.CrosstabAcross, "GroupName") || run.SubstituteGroupForURL;
}

// From here to the run's end every element reads the state of the log database committed now
// (run_snapshot.h). The base query has made the run's own update, waits and look-ups; the URL
// groups are recomputed before as well, since a later element of a run of elements may show
// them and nothing may be written inside (a whole report knows its statistics, and its base
// query recomputed them when one shows groups).
void holdReportState(ReportRun& run) {
    if (run.UseFormatSettings && !run.GroupsUpdated && !usesGroupsOf(run)) UpdateGroups(run, true);
    holdRunSnapshot(run);
}

std::string lineEndOf(const ReportRun& run) { return !rtfDocument(run) ? "\r\n" : "\\par\\pard\\plain "; }

// A line of ASCII text that begins a row of its own (no TAB in front); a TAB inside it would
// make the column alignment take it for a table row.
void writePlainLine(ReportRun& run, const std::string& text) {
    run.RtfRowStart = true;
    WriteRTFLine(run, sestral::ReplaceAll(text, "\t", " "));
}

// The graph pictures of the run that were not finished yet.
void convertGraphs(ReportRun& run) {
    if (run.GraphFiles.size() <= run.GraphFilesConverted) return;
    run.StatusIndex += 1;
    run.StatusText = "Preparing graphs";
    ShowStatus(run);
    ConvertGraphToGIF(run);
}

// The report's period in TimePeriodFrom and TimePeriodTo before any statistic has made the
// base query, for the at-sign fields of headings and texts that use them.
void resolvePeriodForFields(ReportRun& run, std::initializer_list<const std::string*> texts) {
    if (run.BaseQueryReady || run.TimePeriod.empty()) return;
    bool fields = false;
    for (const std::string* t : texts) fields = fields || t->find('@') != std::string::npos;
    if (!fields) return;
    Value from = run.TimePeriodFrom;
    Value to = run.TimePeriodTo;
    if (ParseTimePeriod(run, Value(run.TimePeriod), from, to)) {
        run.TimePeriodFrom = from;
        run.TimePeriodTo = to;
    }
}

std::string printedDescription(const ReportRun& run) {
    if (!run.PrintDescriptions || run.description.empty()) return {};
    return SubstituteFields(run, run.description);
}

void writeHtmlDescriptionRow(ReportRun& run, const std::string& description) {
    if (description.empty()) return;
    WriteHTML(run, "<TR><TD" + FormatHTMLMarkup(run, htmlBrokenText(description, 0), DescriptionItem));
    WriteHTML(run, "</TD></TR>");
}

void writeRtfParagraph(ReportRun& run, const std::string& text, int item) {
    ensureRtfStyles(run);
    WriteRTFLine(run, RTFEscape(run, text, item, -1, -1) + lineEndOf(run));
}

// The heading of a whole report (RunReport): both outputs are started here. True when the
// page's tables were opened centred (iReport closes that before the page ends).
bool writeWholeReportHeading(ReportRun& run, const std::string& hostName) {
    bool centred = false;
    const std::string when = sestral::vbFormat(Value(clockOf(run).now()), "dddd, mmmm d, yyyy h:nn:ss AM/PM");
    const std::string period = "Covering the period from " + sestral::vbFormat(run.TimePeriodFrom, "mmmm d, yyyy") +
                               " to " + sestral::vbFormat(run.TimePeriodTo, "mmmm d, yyyy") + " (inclusive)";
    if (run.OutputHTML && !run.OutputHTMLFile.empty()) {
        if (StartHTMLOutput(run, "Complete Stats Report") && run.Template.empty()) {
            WriteHTML(run, hostName.empty() ? std::string("<H2>Report</H2>")
                                            : "<H2>Report for " + HtmlEscape(hostName) + "</H2>");
            WriteHTML(run, "Report run " + when);
            WriteHTML(run, "<BR>");
            WriteHTML(run, HtmlEscape(period));
            WriteHTML(run, "<CENTER>");
            centred = true;
        }
    }
    if (run.OutputPlain && !run.OutputPlainFile.empty() && StartRTFOutput(run) && run.PlainTextTemplate.empty()) {
        const bool rtf = rtfDocument(run);
        const std::string lineEnd = lineEndOf(run);
        auto text = [&](const std::string& t) { return rtf ? RtfText(t) : PlainCellText(t); };
        const std::string heading =
            hostName.empty() ? std::string("Complete Stats Report") : "Complete Stats Report for " + hostName;
        writePlainLine(run, text(heading) + lineEnd + text("Report run " + when) + lineEnd + text(period) + lineEnd +
                                lineEnd);
    }
    return centred;
}

}  // namespace

BaseQueryHooks reportHooks(ReportRun& run) {
    BaseQueryHooks hooks;
    // The update before a report looks up no host names; the base query's own pass does.
    hooks.updateDatabase = [&run] { return dbUpdate(run, false); };
    hooks.reverseDnsLookups = [&run] { ReverseDNSLookup(run); };
    return hooks;
}

std::int32_t reportStatusTotal(const ReportRun& run, bool usesGroups) {
    if (run.NumElements > 0) {
        // NumElements comes from the report as saved; the total must not wrap past the top.
        const std::int64_t total = static_cast<std::int64_t>(run.NumElements) + (run.ReverseDNSLookup ? 1 : 0) +
                                   (usesGroups ? 1 : 0) + 1;
        return static_cast<std::int32_t>(std::min<std::int64_t>(total, std::numeric_limits<std::int32_t>::max()));
    }
    const bool steps[] = {run.TotalHits,      run.HitsByGroup,        run.HitsByDirectory,
                          run.HitsByURL,      run.HitsByType,         run.HitsByBrowsers,
                          run.HitsByOrganizations, run.HitsByCountries, run.HitsByRegions,
                          run.HitsByOperatingSystems, run.UniqueIP,   run.IntersiteJumps,
                          run.TopReferrers > 0, run.TopVisitors > 0,  run.Redirections,
                          run.IsCrosstab,     run.UniqueUsers,        run.TopUsers > 0,
                          static_cast<bool>(run.ReverseDNSLookup), usesGroups, run.OutputGraph};
    std::int32_t total = 1;
    for (bool s : steps) total += s ? 1 : 0;
    return total;
}

void iReport(ReportRun& run) {
    run.Message.clear();
    run.IsCrosstab = !run.CrosstabDown.empty() && !run.CrosstabAcross.empty();
    if (!run.BaseQueryReady) {
        const std::string status = run.StatusText;
        const bool ready = CreateBaseQuery(run, reportHooks(run));
        run.StatusText = status;
        if (!ready) return;
        holdReportState(run);
    }
    ShowStatus(run);
    const bool usesGroups = usesGroupsOf(run);

    std::string hostName;  // only the whole report's heading names it
    if (!run.Domain.empty()) {
        if (!dbOpen(run)) return;
        const std::vector<std::string> domains = ParseList(run.Domain, ",");
        if (domains.size() == 1) hostName = lookUpDomainEntry(run, domains[0]).siteName;
    }
    run.StatusTotal = reportStatusTotal(run, usesGroups);
    if (cancelRequested(run)) return;
    processHostEvents(run);

    const bool centred = !run.UseFormatSettings && writeWholeReportHeading(run, hostName);
    if (cancelRequested(run)) return;
    if (usesGroups && !run.GroupsUpdated && !runSnapshotHeld(run)) UpdateGroups(run, true);

    for (const Statistic& s : kStatistics) {
        if (!s.selected(run)) continue;
        const QueryResult result = DoQuery(run, s.key, statisticTitle(run, s));
        writeElementResult(run, result);
    }
    // A whole report has read all it shows; its pictures, page end and upload follow.
    if (!run.UseFormatSettings) releaseRunSnapshot(run);

    // A whole report finishes its pictures before its page is ended (and uploaded).
    bool converted = false;
    if (!run.UseFormatSettings && run.OutputGraph) {
        convertGraphs(run);
        converted = true;
    }
    if (!run.UseFormatSettings) {
        if (centred && run.OutputHTML && htmlOutputOpen(run)) WriteHTML(run, "</CENTER>");
        EndOutput(run);
    }
    if (cancelRequested(run)) return;
    if (!run.UseFormatSettings) DeleteQueryDef(run, run.BaseQueryName);
    if (run.OutputGraph && !converted) convertGraphs(run);
    if (run.DisplayStatus != 0) {
        clearPublishedStatus(run);
        processHostEvents(run);
    }
}

void writeSectionElement(ReportRun& run) {
    run.SectionNames.push_back(run.Section);
    const std::size_t anchor = run.SectionNames.size() - 1;
    resolvePeriodForFields(run, {&run.Section, &run.description});
    const std::string title = SubstituteFields(run, run.Section);
    const std::string description = printedDescription(run);

    if (htmlOutputOpen(run)) {
        WriteHTML(run, "<P>");
        WriteHTML(run, "<A NAME=\"" + std::to_string(anchor) + "\">");
        const std::string rule =
            static_cast<std::uint32_t>(run.FormatSectionBackColor) == kNoBackColour ? "<HR>" : "";
        WriteHTML(run, "<CENTER><TABLE WIDTH=90% BORDER=0><TR><TD" +
                           FormatHTMLMarkup(run, rule + htmlBrokenText(title, 0), SectionItem) + rule);
        WriteHTML(run, "</TD></TR>");
        writeHtmlDescriptionRow(run, description);
        WriteHTML(run, "</TABLE></CENTER>");
    }
    if (plainOutputOpen(run)) {
        const std::string lineEnd = lineEndOf(run);
        if (!rtfDocument(run)) {
            const std::string rule(characterCount(title), '=');
            writePlainLine(run, lineEnd + rule + lineEnd);
            writePlainLine(run, title + lineEnd);
            writePlainLine(run, rule + "\r\n");
            writePlainLine(run, lineEnd);
            if (!description.empty()) writePlainLine(run, description + lineEnd);
        } else {
            WriteRTFLine(run, lineEnd);
            writeRtfParagraph(run, title, SectionItem);
            if (!description.empty()) writeRtfParagraph(run, description, DescriptionItem);
        }
    }
}

void writeTextElement(ReportRun& run) {
    resolvePeriodForFields(run, {&run.Text, &run.description});
    const std::string body = SubstituteFields(run, run.Text);
    const std::string description = printedDescription(run);

    if (htmlOutputOpen(run)) {
        // The text is text, not markup: its line breaks are kept as line breaks.
        WriteHTML(run, "<CENTER><TABLE WIDTH=90% BORDER=0><TR><TD" +
                           FormatHTMLMarkup(run, htmlBrokenText(body, 0), NormalTextItem));
        WriteHTML(run, "</TD></TR>");
        writeHtmlDescriptionRow(run, description);
        WriteHTML(run, "</TABLE></CENTER>");
    }
    if (plainOutputOpen(run)) {
        const std::string lineEnd = lineEndOf(run);
        if (!rtfDocument(run)) {
            writePlainLine(run, lineEnd + body + lineEnd);
            writePlainLine(run, lineEnd);
            if (run.PrintDescriptions && !run.description.empty()) writePlainLine(run, run.description + lineEnd);
        } else {
            writeRtfParagraph(run, body, NormalTextItem);
            if (!description.empty()) writeRtfParagraph(run, description, DescriptionItem);
        }
    }
}

}  // namespace orvasta
