// What an element query hands to the table writers and the graph: a neutral holder of the
// result (columns with their roles and display formats, rows of values) and the facts the
// writers need about it. Nothing here is formatted text: a writer shows a value with its
// column's format (vbFormat) and escapes it for its medium.
#pragma once

#include <cstdint>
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

    // Index of the column with that name (ASCII case folded), or -1.
    int columnIndex(const std::string& name) const;
};

}  // namespace orvasta
