/*
 * Looks up a result column by heading, with ASCII case folded, and picks the column whose values a
 * writer turns into percentages.
 */
#include "model/query_result.h"

#include "text_helpers.h"

namespace orvasta {

int QueryResult::columnIndex(const std::string& name) const {
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (sestral::equalsNoCase(columns[i].name, name)) return static_cast<int>(i);
    return -1;
}

int QueryResult::percentColumnIndex() const {
    int percent = columnIndex(percentColumn.empty() ? std::string("Percent of Requests") : percentColumn);
    if (kind == "Crosstab") return percent;
    // Outside a crosstab, a column with the Percent role wins over the name; if there are several,
    // the last one wins.
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].role == ColumnRole::Percent) percent = static_cast<int>(i);
    return percent;
}

}  // namespace orvasta
