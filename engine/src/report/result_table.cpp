/*
 * Writes one element's query result as a table into each open output (page, RTF document or ASCII
 * text file) and feeds the same rows to a graph collector. writeElementResult is the entry point:
 * it clears the run's graph series and has DoOutputQuery build one TableRenderer per open output,
 * plus a GraphDataCollector when a graph is wanted. It then closes the table with a message row or
 * the page's table end, and hands the collected points to Graphit. writeTable builds each shown
 * row's CellContent and CellStyle once and gives them to every renderer, so the three media show
 * the same cells. layoutOf decides which columns are number columns and where the special columns
 * are.
 */
#include "report/result_table.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>

#include "db/error.h"
#include "graph/graph.h"
#include "model/output_format.h"
#include "output/html_output.h"
#include "output/output_escape.h"
#include "output/result_table_cells.h"
#include "output/result_table_links.h"
#include "output/rtf_output.h"
#include "query/element_kinds.h"
#include "run/helpers.h"
#include "run/progress.h"
#include "run/substitute.h"
#include "text_helpers.h"
#include "vbformat.h"

namespace orvasta {

namespace {

using sestral::equalsNoCase;

// What one cell shows, before a renderer puts it into its medium.
struct CellContent {
    std::string text;             // the cell's text (unescaped); unused for a URL cell
    std::vector<LinkLine> lines;  // a URL cell's lines
    // Set only when lines came out non-empty; renderers then show the lines instead of text.
    bool links = false;
    bool blank = false;  // a key repeated from the row above: nothing shown
};

// How a cell is formatted: item picks the format item, htmlNoBackground and blankNone are passed
// on to the cell writers.
struct CellStyle {
    int item = LabelItem;
    bool htmlNoBackground = false;
    bool blankNone = false;  // "(None)" shows as an empty line
};

struct TableHead {
    std::string title;
    std::string description;  // "" when none is printed
    int fields = 0;
    // One row, one field, and AlwaysShowAsTable off: the table is written as the title beside its
    // value, with no title row or headings.
    bool singleValue = false;
    bool note = false;  // the table holds only the element's note
};

struct Heading {
    std::string name;  // as shown
    bool number = false;
    bool session = false;  // a "Session" column
};

// Per table, head is called once and headings once when there is more than one field. Then, for
// each row, beginRow, one cell per field (two for a single value), and endRow.
class TableRenderer {
public:
    explicit TableRenderer(ReportRun& run) : m_run(run) {}
    virtual ~TableRenderer() = default;
    virtual void head(const TableHead& head) = 0;
    virtual void headings(const std::vector<Heading>& columns) = 0;
    virtual void beginRow() = 0;
    // number counts from 1 (-1: the whole width), count is the table's number of cells.
    virtual void cell(const CellContent& content, int number, int count, const CellStyle& style, bool session) = 0;
    virtual void endRow() = 0;

protected:
    // Held by reference: renderers are made and dropped within a single DoOutputQuery call.
    ReportRun& m_run;
};

class HtmlTable final : public TableRenderer {
public:
    using TableRenderer::TableRenderer;

    void head(const TableHead& h) override {
        WriteHTML(m_run, "<P>");
        if (h.singleValue) {
            BeginHTMLTable(m_run, true);
            return;
        }
        BeginHTMLTable(m_run);
        // A note's table has one cell per row, so its title spans 1 column; otherwise the title
        // spans every field.
        const std::string span = h.note ? std::string("1 ") : std::to_string(h.fields);
        // The title is a row of its own, closed, so the rows after it (or a message row) balance.
        WriteHTML(m_run, "<TR><TH COLSPAN=" + span + FormatHTMLText(m_run, h.title, TitleItem));
        WriteHTML(m_run, "</TH></TR>");
        // The description, with its fields already filled, goes in a row of the same span below
        // the title.
        if (!h.description.empty())
            WriteHTML(m_run, "<TR><TD COLSPAN=" + span +
                                 FormatHTMLMarkup(m_run, htmlBrokenText(h.description, 0), DescriptionItem) +
                                 "</TD></TR>");
    }

    void headings(const std::vector<Heading>& columns) override {
        BeginHTMLRow(m_run);
        for (const Heading& c : columns)
            if (!c.session) WriteHTMLCell(m_run, HtmlEscape(c.name), c.number ? ValueTopItem : LabelTopItem);
        EndHTMLRow(m_run);
    }

    void beginRow() override { BeginHTMLRow(m_run); }

    // A blank repeated key is written as the marker "<NO BORDER>". Label text is broken at
    // kLabelBreakWidth; other items are passed 0.
    void cell(const CellContent& c, int, int, const CellStyle& style, bool session) override {
        if (session) return;  // never shown in the page
        std::string markup;
        if (c.blank)
            markup = "<NO BORDER>";
        else if (c.links)
            markup = renderLinkLines(m_run, c.lines, true, kHtmlOutputKind);
        else
            markup = htmlBrokenText(c.text, style.item == LabelItem ? kLabelBreakWidth : 0);
        WriteHTMLCell(m_run, markup, style.item, style.htmlNoBackground, style.blankNone);
    }

    void endRow() override { EndHTMLRow(m_run); }
};

// Shared by the two forms of the plain file.
class PlainTable : public TableRenderer {
public:
    using TableRenderer::TableRenderer;

    void beginRow() override { BeginRTFRow(m_run); }
    void endRow() override { EndRTFRow(m_run); }

protected:
    // The cell's plain form: empty for a repeated key, the link lines rendered as plain text for a
    // URL cell, otherwise the text as it is.
    std::string plainText(const CellContent& c) const {
        if (c.blank) return {};
        if (c.links) return renderLinkLines(m_run, c.lines, false, kPlainOutputKind);
        return c.text;
    }
};

class AsciiTable final : public PlainTable {
public:
    using PlainTable::PlainTable;

    // The ASCII form gives the title through BeginTextTable, with no separate title cell.
    void head(const TableHead& h) override {
        EndRTFRow(m_run);
        if (h.singleValue) {
            BeginTextTable(m_run, h.title, false, true);
            return;
        }
        BeginTextTable(m_run, h.title);
        EndRTFRow(m_run);
        // Tabs inside the description are replaced with spaces before it is written, followed by a
        // blank line.
        if (!h.description.empty()) WriteRTFLine(m_run, sestral::ReplaceAll(h.description, "\t", " ") + "\r\n\r\n");
    }

    // A column that is both a session column and a number column gets no heading; a session column
    // that is not a number keeps its heading.
    void headings(const std::vector<Heading>& columns) override {
        const int count = static_cast<int>(columns.size());
        BeginRTFRow(m_run);
        for (int i = 0; i < count; ++i)
            if (!(columns[i].session && columns[i].number))
                WriteRTFCell(m_run, columns[i].name, i + 1, count, columns[i].number ? ValueTopItem : LabelTopItem);
        EndRTFRow(m_run);
        BeginRTFRow(m_run);
        for (int i = 0; i < count; ++i)
            if (!(columns[i].session && columns[i].number))
                WriteRTFCell(m_run, std::string(characterCount(PlainCellText(columns[i].name)), '-'), i + 1, count);
        EndRTFRow(m_run);
    }

    // Session cells are written in the plain outputs; only the page leaves them out.
    void cell(const CellContent& c, int number, int count, const CellStyle& style, bool) override {
        WriteRTFCell(m_run, plainText(c), number, count, style.item, false, style.blankNone);
    }
};

class RtfTable final : public PlainTable {
public:
    using PlainTable::PlainTable;

    // Starts a fresh plain paragraph. The title, then any description, are each written as one
    // full-width cell (number -1) spanning all fields.
    void head(const TableHead& h) override {
        WriteRTFLine(m_run, "\\par\\pard\\plain ");
        if (h.singleValue) {
            BeginTextTable(m_run, h.title, true, true);
            return;
        }
        BeginTextTable(m_run, h.title);
        BeginRTFRow(m_run);
        WriteRTFCell(m_run, h.title, -1, h.fields, TitleItem);
        EndRTFRow(m_run);
        if (!h.description.empty()) {
            BeginRTFRow(m_run);
            WriteRTFCell(m_run, h.description, -1, h.fields, DescriptionItem);
            EndRTFRow(m_run);
        }
    }

    void headings(const std::vector<Heading>& columns) override {
        const int count = static_cast<int>(columns.size());
        BeginRTFRow(m_run);
        for (int i = 0; i < count; ++i)
            if (!(columns[i].session && columns[i].number))
                WriteRTFCell(m_run, columns[i].name, i + 1, count, columns[i].number ? ValueTopItem : LabelTopItem);
        EndRTFRow(m_run);
    }

    // A blank key becomes an empty markup cell. Link text is RTF-escaped once by RtfText and
    // written as ready markup. Other text goes through WriteRTFCell with blankNone.
    void cell(const CellContent& c, int number, int count, const CellStyle& style, bool) override {
        if (c.blank) {
            writeRtfCellMarkup(m_run, "", number, count, style.item);
        } else if (c.links) {
            writeRtfCellMarkup(m_run, RtfText(plainText(c)), number, count, style.item);
        } else {
            WriteRTFCell(m_run, c.text, number, count, style.item, false, style.blankNone);
        }
    }
};

// Null and empty values show as "". Otherwise the column's VB-style format is used when it has
// one, and the default text form when it does not.
std::string shownText(const Value& v, const std::string& format) {
    if (v.isNull() || v.isEmpty()) return {};
    return format.empty() ? sestral::valueToText(v) : sestral::vbFormat(v, format);
}

// The column's kind: whether the table shows it as a number column (its heading's item).
struct Layout {
    std::vector<Heading> headings;
    bool crosstab = false;
    // Each index is -1 when the result has no such column.
    int percent = -1;
    int main = -1;
    int avgVisits = -1;
    int rowTotal = -1;
};

// For a crosstab, column 0 is a label and every other column is a number except the row-total
// column. Otherwise a column is a number if it is the last column, the main column, the
// average-visits column, or has one of the known names. For example, [Browser, Total Requests]
// gives label, then number. The percent column is a number in both cases.
Layout layoutOf(const QueryResult& r) {
    static constexpr std::string_view kNumberNames[] = {
        "Total Requests", "Unique IP Addresses", "Unique Cookie/IP Combinations", "Unique Cookies", "Unique Users",
        "Total Bytes", "Avg Delay (Seconds)", "Avg Time Viewed (Seconds)", "Visits", "Average Visits"};
    Layout l;
    l.crosstab = elementKind(r.kind).family == KindFamily::Crosstab;
    const int n = static_cast<int>(r.columns.size());
    l.percent = r.percentColumnIndex();
    if (!r.mainColumn.empty()) l.main = r.columnIndex(r.mainColumn);
    if (!r.crosstabRowColumn.empty()) l.rowTotal = r.columnIndex(r.crosstabRowColumn);
    for (int i = 0; i < n; ++i) {
        // The average-visits column is named after the grouping: found by its role.
        if (r.columns[static_cast<std::size_t>(i)].role == ColumnRole::AverageVisits) l.avgVisits = i;
    }
    for (int i = 0; i < n; ++i) {
        const std::string& name = r.columns[static_cast<std::size_t>(i)].name;
        Heading h;
        // The group-name column is shown under the shorter heading GroupName.
        h.name = equalsNoCase(name, "Groups_GroupName") ? "GroupName" : name;
        h.session = equalsNoCase(name, "Session");
        if (i == l.percent || equalsNoCase(name, "Percent of Requests")) {
            h.number = true;
        } else if (l.crosstab) {
            h.number = i > 0 && i != l.rowTotal;
        } else {
            h.number = i == n - 1 || i == l.main || i == l.avgVisits;
            for (std::string_view known : kNumberNames) h.number = h.number || equalsNoCase(name, known);
        }
        l.headings.push_back(std::move(h));
    }
    return l;
}

// The domain that completes the table's relative links.
std::string linkDomain(const ReportRun& run) {
    if (run.AutoDomain) return run.Domain;
    if (!run.Domain.empty() && run.IncludeExclude == 0) {
        const std::vector<std::string> items = ParseList(run.Domain, ",");
        if (items.size() == 1 && items[0].find_first_of("*?,") == std::string::npos) return items[0];
    }
    return run.DefaultDomain;
}

// The title of a table without format settings: the kind's title, and for a crosstab what its
// cells hold.
std::string tableTitle(const ReportRun& run, const QueryResult& r, bool crosstab) {
    std::string title = r.title;
    if (run.UseFormatSettings || !crosstab) return title;
    if (run.ShowAverageHits) return title + " - Average" + " Requests";
    if (run.ShowPercentOfHits) return title + " - Percent of Total" + " Requests";
    if (run.ShowBytes) return title + "- Total Bytes";
    if (run.ShowDelay) return title + " - Avg. Delay";
    if (run.ShowAvgTimeViewed) return title + " - Avg. Time Viewed (Seconds)";
    return title + "-" + " Requests";
}

void writeTable(ReportRun& run, const QueryResult& r, std::vector<std::unique_ptr<TableRenderer>>& outputs,
                std::optional<GraphDataCollector>& graph) {
    const Layout layout = layoutOf(r);
    const int fields = static_cast<int>(r.columns.size());
    const bool hasRows = r.outcome == QueryResult::Outcome::Rows && !r.rows.empty();
    // A result that is a single value (one row, one field) is shown as the title beside that
    // value, unless AlwaysShowAsTable is set.
    const bool singleValue = hasRows && r.rows.size() == 1 && fields == 1 && !run.AlwaysShowAsTable;
    const bool crosstab = layout.crosstab;
    const std::string title = tableTitle(run, r, crosstab);

    TableHead head;
    head.title = title;
    head.fields = fields;
    head.singleValue = singleValue;
    head.note = r.outcome == QueryResult::Outcome::Note;
    if (run.PrintDescriptions && !run.description.empty()) head.description = SubstituteFields(run, run.description);
    for (auto& out : outputs) out->head(head);
    // Without rows only the head is written; writeElementResult then adds the message row that
    // closes the table.
    if (!hasRows) return;

    if (fields > 1 && !singleValue)
        for (auto& out : outputs) out->headings(layout.headings);

    // When grouped by Domain and not summarized, each row's first cell gives that row's link
    // domain instead of the table's.
    const bool domainRows = equalsNoCase(run.Grouping, "Domain") && !r.summarized;
    const std::string tableDomain = linkDomain(run);
    const int keys = r.keyColumns;

    // shown lists rows in display order. Keys before firstNewKey repeat the row above and are left
    // blank.
    for (const ShownRow& shown : r.shown) {
        const std::vector<Value>& row = r.rows[shown.row];
        const int firstNew = shown.firstNewKey;
        // Computed once per row and used both by the graph and by the first cell.
        const std::string firstLabel = GetPeriodLabel(Value(shownText(row[0], r.columns[0].format)), r.columns[0].name);
        if (graph) {
            // Rows by period and item give one series per period (SortGraphData turns them
            // into one per item); rows by period alone are one series over the periods.
            if (!r.summarized && !r.noLabel && !crosstab && firstNew == 0) graph->newGroup();
            graph->addRow(row, firstLabel, shown);
        }
        // Host events are processed once per row, even when no output is open and only the graph
        // is fed.
        processHostEvents(run);
        if (outputs.empty()) continue;

        for (auto& out : outputs) out->beginRow();
        if (singleValue) {
            CellContent label;
            label.text = title;
            CellContent value;
            value.text = shownText(row[0], r.columns[0].format);
            for (auto& out : outputs) {
                out->cell(label, 1, 2, CellStyle{LabelItem, true, false}, false);
                out->cell(value, 2, 2, CellStyle{ValueItem, false, false}, false);
            }
        } else {
            // The link domain for this row: its own first cell for domain rows, the table's domain
            // otherwise.
            const std::string domain = domainRows ? VarToText(row[0]) : tableDomain;
            for (int i = 0; i < fields; ++i) {
                const Value& v = row[static_cast<std::size_t>(i)];
                const ResultColumn& column = r.columns[static_cast<std::size_t>(i)];
                CellContent c;
                CellStyle style;
                bool linkable = true;
                if (i < keys) {
                    c.blank = i < firstNew;
                    c.text = i == 0 ? firstLabel : GetPeriodLabel(Value(shownText(v, column.format)), column.name);
                    // The first key of an unsummarized result never links, and crosstab keys never
                    // do; a crosstab's "(None)" key shows as an empty line.
                    if (i == 0 && !r.summarized) linkable = false;
                    if (crosstab) {
                        linkable = false;
                        style.blankNone = true;
                    }
                } else if (i == layout.percent && run.ShowPercentOfHits) {
                    // The value is rounded through "0.###", then divided by the row's
                    // percentTotal: 3 of 12 gives 0.25, shown as "25.0%". If percentTotal is zero
                    // or the value is not a number, the cell stays empty.
                    const std::optional<double> n = sestral::valueToNumber(Value(sestral::vbFormat(v, "0.###")));
                    if (shown.percentTotal != 0 && n)
                        c.text = sestral::vbFormat(Value(*n / shown.percentTotal), "0.0%");
                } else if ((i == layout.main || i == layout.avgVisits) && !r.summarized) {
                    // The total is averaged over the row's periods: 45 over 6 periods gives "7.5",
                    // and 1234.5 per period gives "1,234.5". With no periods the cell shows
                    // "(None)".
                    if (shown.periodCount == 0)
                        c.text = "(None)";
                    else if (const std::optional<double> n = sestral::valueToNumber(v))
                        c.text = sestral::vbFormat(Value(*n / shown.periodCount), "#,##0.0");
                } else {
                    c.text = GetPeriodLabel(Value(shownText(v, column.format)), column.name);
                }
                style.item = cellItemFor(c.text);
                // Only columns with link flags and at most 50 columns in get links. A cell that
                // got links is styled as a label, whatever its text looked like.
                if (linkable && !c.blank && column.flags != 0 && i + 1 <= 50) {
                    c.lines = linkLines(run, r, column.flags, domain, c.text, false);
                    c.links = !c.lines.empty();
                    if (c.links) style.item = LabelItem;
                }
                const bool session = layout.headings[static_cast<std::size_t>(i)].session;
                for (auto& out : outputs) out->cell(c, i + 1, fields, style, session);
            }
        }
        for (auto& out : outputs) out->endRow();
    }
}

// Every series string and both counts are cleared before each element, so one element's graph data
// never reaches the next element's graph.
void resetGraphData(ReportRun& run) {
    for (std::string* s : {&run.CountSeries, &run.MainSeries, &run.PercentSeries, &run.BytesSeries, &run.DelaySeries,
                           &run.TimeViewedSeries, &run.VisitsSeries, &run.AvgVisitsSeries, &run.CrosstabSeries})
        s->clear();
    run.GraphPointCount = 0;
    run.GraphSeriesCount = 0;
}

}  // namespace

// One renderer per output that is selected and open; the plain file gets the RTF or the ASCII
// form. A graph collector is made only when a graph is wanted and the result has rows. Returns the
// run's GraphPointCount, or 0 when there is no graph.
std::int32_t DoOutputQuery(ReportRun& run, const QueryResult& result, std::vector<GraphPoint>& points,
                           bool graphWanted) {
    std::vector<std::unique_ptr<TableRenderer>> outputs;
    if (run.OutputHTML && htmlOutputOpen(run)) outputs.push_back(std::make_unique<HtmlTable>(run));
    if (run.OutputPlain && plainOutputOpen(run)) {
        if (rtfDocument(run))
            outputs.push_back(std::make_unique<RtfTable>(run));
        else
            outputs.push_back(std::make_unique<AsciiTable>(run));
    }
    std::optional<GraphDataCollector> graph;
    if (graphWanted && result.outcome == QueryResult::Outcome::Rows) {
        const Layout layout = layoutOf(result);
        GraphColumns columns;
        for (const ResultColumn& c : result.columns) columns.names.push_back(c.name);
        columns.mainColumn = layout.main;
        columns.percentColumn = layout.percent;
        columns.avgVisitsColumn = layout.avgVisits;
        columns.lastKeyColumn = result.lastKeyColumn;
        columns.crosstabRowColumn = layout.rowTotal;
        columns.summarized = result.summarized;
        columns.crosstab = layout.crosstab;
        graph.emplace(run, points, std::move(columns));
    }
    // A failure while writing is reported through diagnose, with the database error number or 0.
    // The points collected up to that moment are still finished.
    try {
        writeTable(run, result, outputs, graph);
    } catch (const std::exception& e) {
        const auto* db = dynamic_cast<const sestral::db::DbError*>(&e);
        diagnose(run, "DoOutputQuery:" + std::to_string(db ? db->number() : 0) + ": " + e.what());
    }
    if (!graph) return 0;
    graph->finish();
    return run.GraphPointCount;
}

// Closes a table that has no rows. In the page, the text is a label cell and the table is then
// ended. In the plain file, it is one full-width cell.
void WriteMessageRow(ReportRun& run, std::string_view text) {
    if (run.OutputHTML && htmlOutputOpen(run)) {
        WriteHTML(run, "<TR>");
        WriteHTMLCell(run, htmlBrokenText(text, kLabelBreakWidth), LabelItem, true);
        WriteHTML(run, "</TR>");
        EndHTMLTable(run);
    }
    if (run.OutputPlain && plainOutputOpen(run)) {
        BeginRTFRow(run);
        WriteRTFCell(run, text, -1, 1, LabelItem);
        EndRTFRow(run);
    }
}

void writeElementResult(ReportRun& run, const QueryResult& result) {
    // NoOutput writes nothing, and leaves the previous graph series as they were.
    if (result.outcome == QueryResult::Outcome::NoOutput) return;
    resetGraphData(run);
    SetGraphStyle(run);
    const bool hasRows = result.outcome == QueryResult::Outcome::Rows && !result.rows.empty();
    // A graph needs rows, OutputGraph, the result's permission and more than one row, so a single
    // value is never graphed.
    const bool graph = hasRows && run.OutputGraph && result.graphAllowed && result.rows.size() != 1;
    std::vector<GraphPoint> points;
    DoOutputQuery(run, result, points, graph);
    if (result.outcome == QueryResult::Outcome::Note) {
        WriteMessageRow(run, result.note);
        return;
    }
    if (!hasRows) {
        WriteMessageRow(run, kNotEnoughInformation);
        return;
    }
    // A table with rows is closed here. Message rows close their own table inside WriteMessageRow.
    if (run.OutputHTML && htmlOutputOpen(run)) EndHTMLTable(run);
    if (!graph) return;
    // The collector counted a series for every crosstab row on top of the one it starts with.
    if (elementKind(result.kind).family == KindFamily::Crosstab && run.GraphSeriesCount > 0) run.GraphSeriesCount -= 1;
    std::vector<std::string> names;
    for (const ResultColumn& c : result.columns) names.push_back(c.name);
    // Draws from the points the collector filled during writeTable, together with the raw rows and
    // the label columns.
    Graphit(run, result.title, result.kind, result.hasPeriodColumn, result.noLabel, names, result.rows, points,
            result.graphLabelColumns, result.additionalLabelColumns, result.crosstabRowColumn);
}

// Week columns: text holding a space is a date, shown as "Week of " plus its week start, while
// "12" becomes "Week 12". Month columns go through GetMonthLabel. Empty text and other columns are
// returned unchanged.
std::string GetPeriodLabel(const Value& value, std::string_view columnName) {
    const std::string text = VarToText(value);
    if (text.empty()) return text;
    if (equalsNoCase(columnName, "Week") || equalsNoCase(columnName, "Year_And_Week"))
        return text.find(' ') != std::string::npos ? "Week of " + GetWeekStart(text) : "Week " + text;
    if (equalsNoCase(columnName, "Year_And_Month") || equalsNoCase(columnName, "Month")) return GetMonthLabel(text);
    return text;
}

}  // namespace orvasta
