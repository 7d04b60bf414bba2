// The element kinds as data: for every kind of the report driver ("TotalHits", "HitsByPage",
// ..., "Crosstab", "PathToPages"), how its query is built (family, label columns, joins, row
// limit, conditions, unique listing) and the facts that the query step, the table writers and
// the graph ask about it. One row per kind; a name without a row (and the kinds that have no
// query, such as "AdClicks") is the row of family None: its element writes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "query/base_query.h"
#include "query/query_run.h"
#include "query/sql_builder.h"

namespace orvasta {

enum class KindFamily {
    None,      // no query: the element ends after the common setup without output
    NoLabel,   // calculations only ("TotalHits", "SinglePageVisits")
    Unique,    // a count of distinct visitors, cookies or users, read from a listing
    Label,     // one row per label (a page, a browser, a referrer, ...)
    Path,      // the pages viewed before each page ("PathToPages", "PreviousPage")
    Crosstab,  // one calculation over two columns (crosstab.h)
};

// What the log data must hold for the kind to be answered; otherwise a note replaces it.
enum class DataCheck { None, Referrers, UserAgents, VirtualDomains, Cookies };

// How a label column is written.
enum class LabelForm {
    Column,     // the column itself, grouped by itself
    Max,        // max(column), grouped by the id column groupBy
    Org,        // the column of the Org table (joined on the visitor's extension)
    Url,        // max() of the element's URL label (a URL or its group), grouped as that label
    UrlColumn,  // the URL label's column itself, under the heading alias
};

struct LabelColumnSpec {
    LabelForm form = LabelForm::Column;
    std::string_view column{};   // the base query's (or Org's) column; unused for Url
    std::string_view alias{};    // the heading; "" for the column's own name (Url: the label's)
    std::string_view groupBy{};  // Max: the id column the rows are grouped by
    std::int16_t flags = 0;    // ResultColumn flags (links, page titles, ...)
};

// The row limits: a limit written into the query (TOP) and the cap the table writer keeps to.
//   A  a summarized element gets the limit, one split by period the cap (when above 0)
//   B  a summarized element gets the limit; the cap is the limit
//   C  MaxResults: as the limit of a summarized element of a formatted run; as the cap always
//   D  under grouping "Totals" the limit; the cap always
//   F  the cap MaxResults, in formatted runs
//   Cap  the cap alone
enum class RowLimit { None, A, B, C, D, F, Cap };

struct RowLimitRule {
    RowLimit form = RowLimit::None;
    std::int32_t RunSettings::*count = nullptr;  // the setting that gives the number; none: 0
};

// A condition on the requests of a kind.
enum class ConditionForm {
    Text,            // text as it stands
    NotObjectTypes,  // ObjectTypeID not one of the types of the comma list text (none when none exists)
    AddedInPeriod,   // the visitor was first seen inside the report period
    UrlPresent,      // the element's URL label is not Null
};

struct ConditionSpec {
    ConditionForm form = ConditionForm::Text;
    std::string_view text{};
};

// The listing of a unique kind: one row per distinct item (per period where the rows are
// split by period).
struct UniqueListing {
    std::string_view item{};       // the counted column
    std::string_view condition{};  // which requests count; "" for all
    bool addedInPeriod = false;  // only visitors first seen inside the report period
    bool perVisit = false;       // a cookie, else the address, per visit (counts combinations)
    std::string_view heading{};    // the count's column
};

// Whether the element may draw a graph.
enum class GraphRule { Allowed, NotForTotals, Never };

struct ElementKind {
    std::string_view name{};
    KindFamily family = KindFamily::None;
    DataCheck check = DataCheck::None;

    // Label kinds: the joins their columns need, the label columns (or the function that
    // picks the one label column from the run's settings), the row limit, the conditions and
    // the minimum of requests per row.
    std::vector<Join> joins{};
    std::vector<LabelColumnSpec> labels{};
    LabelColumnSpec (*chooseLabel)(const QueryRun& run) = nullptr;
    RowLimitRule limit{};
    std::vector<ConditionSpec> conditions{};  // also of the no-label kinds
    // A condition whose values follow the minimum's; none when it returns nothing.
    std::optional<std::string> (*lastCondition)(QueryRun& run, sql::Params& params) = nullptr;
    std::int32_t RunSettings::*minHits = &RunSettings::MinURLHits;
    bool urlGroups = false;  // its rows are URL groups: the URL label is the group name

    UniqueListing listing{};       // Unique kinds
    bool previousPages = false;  // Path kinds: the one page before, else the path to the page

    // Facts about the result.
    GraphRule graph = GraphRule::Allowed;
    bool twoLabels = false;           // two label columns, both keys when split by period
    bool secondLabelGraphed = false;  // a graph point is labelled by the second label column
    bool percentPerGroup = false;     // percents are of the rows sharing the first label
    bool bytesAndDelayGraphed = true;
    bool numberedSteps = false;  // path cells are numbered steps ("1. /a.htm")
    bool keepsTotals = false;    // its totals over the whole period serve later elements
};

// Whether an element of the kind may draw a graph under the run's grouping (a crosstab
// decides by its own rows).
bool graphAllowed(const ElementKind& kind, const QueryRun& run);

// The row of that kind (names compare exactly); the row of family None for any other name.
const ElementKind& elementKind(std::string_view name);

// Every row of the table, in the order of the report driver.
const std::vector<ElementKind>& elementKinds();

}  // namespace orvasta
