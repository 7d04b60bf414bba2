// What an element query hands to the table writers and the graph: a neutral holder of the
// result (columns with their roles and display formats, rows of values) and the facts the
// writers need about it, worked out by the query step, so that a writer only renders and
// never asks the log database. Nothing here is formatted text: a writer shows a value with
// its column's format (vbFormat) and escapes it for its medium.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orvasta/value.h"

namespace orvasta {

enum class ColumnRole {
    Period,    // the period (or virtual server) of a row that is not summarized
    Label,     // what the row is about: a page, a directory, a browser, ...
    Requests,  // "Total Requests" and the unique counts of the unique-visitor kinds
    AverageRequests,
    Percent,  // a request count that the writer divides by PercentTotal
    Bytes,
    Delay,
    TimeViewed,
    Visits,
    AverageVisits,
    RowTotal,  // a crosstab row's total (percentage crosstabs)
    Cell,      // one across value of a crosstab
};

struct ResultColumn {
    std::string name;  // the heading
    ColumnRole role = ColumnRole::Label;
    std::string format;      // vbFormat pattern of the values; "" shows them as they are
    std::int16_t flags = 0;  // 1 URLs (links), 2 page titles may be fetched, 4 step numbers, 8 links without domain
};

// One row that a table shows, and what its cells depend on beyond the row.
struct ShownRow {
    std::size_t row = 0;  // index into QueryResult::rows
    // The first key column whose value differs from the row before it in the query's order
    // (shown or not); the key cells before it repeat that row's and show blank. keyColumns
    // when no key changed.
    int firstNewKey = 0;
    std::int32_t percentTotal = 0;  // what the row's percents are based on
    std::int32_t periodCount = 0;   // divisor of the row's per-period averages
};

// The titles of pages that URL cells show, looked up only for the rows that are shown (each
// look-up may take long).
class PageTitles {
public:
    virtual ~PageTitles() = default;
    // The page's title; "" when it has none.
    virtual std::string title(const std::string& url) = 0;
};

struct QueryResult {
    enum class Outcome {
        Rows,      // a table: the rows (none means "Not enough information to calculate.")
        Note,      // the data cannot answer the kind: note replaces the table
        NoOutput,  // the element writes nothing (nothing to show, Cancel, or a failed query)
    };
    Outcome outcome = Outcome::NoOutput;
    std::string note;

    std::string kind;
    std::string title;  // ElementTitle
    std::vector<ResultColumn> columns;
    std::vector<std::vector<Value>> rows;

    bool summarized = true;        // one row per label for the whole period
    bool hasPeriodColumn = false;  // column 0 is the period (or the virtual server)
    bool noLabel = false;          // only calculation columns (limits count groups)
    bool graphAllowed = false;
    int graphLabelColumns = 0;  // label columns of a graph point (Graphit's label column)
    int additionalLabelColumns = 0;
    int lastKeyColumn = 0;          // columns 0..lastKeyColumn are keys
    std::int64_t rowCap = 0;        // the group limit of the table writer, 0 for none
    std::string percentLimit;       // " PERCENT " when limits are percentages
    std::string mainColumn;         // "Average  Requests" when shown
    std::string crosstabRowColumn;  // a crosstab's row total name ("Browser Total")
    std::string percentColumn;      // "" for "Percent of Requests"

    // The rows a table shows, in order: the query's rows less those beyond the group limits.
    // Graphs draw from every row.
    std::vector<ShownRow> shown;
    int keyColumns = 1;  // the leading columns whose repeated values show blank
    // Names that URL cells show without a link: the URL and site-name groups of the log
    // database.
    std::vector<std::string> groupNames;
    // Page titles for URL cells; null when titles are not shown.
    std::shared_ptr<PageTitles> titles;

    // Index of the column with that name (ASCII case folded), or -1.
    int columnIndex(const std::string& name) const;
    // The column whose values become percentages: the one with the Percent role (in a
    // crosstab, the one named by percentColumn alone), else "Percent of Requests"; -1 when
    // there is none.
    int percentColumnIndex() const;
};

}  // namespace orvasta
