// The steps of an element query that its files share: the columns and clauses an element
// builds up before its select is written, the common setup (element_setup.cpp), the part of
// each family of kinds (element_kind_parts.cpp), the calculation cache (element_totals.cpp)
// and the ordering of rows (element_query.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/query_result.h"
#include "query/element_kinds.h"
#include "query/element_query_detail.h"

namespace orvasta::detail {

inline std::string q(std::string_view name) { return sql::id(name); }

// A column of the element's select.
struct Column {
    std::string expr;
    ResultColumn meta;
    std::optional<Value> constant;  // a total taken from the calculation cache
};

// What an element builds up before its select is written.
struct Build {
    std::vector<Column> labels;
    std::vector<Column> calcs;
    std::vector<std::string> group;
    std::vector<std::string> extra;  // conditions on the requests
    std::vector<std::string> having;
    std::vector<std::string> orderBy;
    std::vector<std::string> from;
    std::vector<std::string> joinConditions;
    std::vector<sql::Cte> ctes;
    std::string source;  // the relation the element reads (the base query or a listing)
    std::int64_t top = 0;
    std::int64_t cap = 0;
    bool org = false;
    bool hasPeriod = false;
    int cachedColumns = 0;
};

// The totals of a TotalHits element over the whole period, as the calculation cache holds them.
struct Cached {
    std::optional<double> requests, bytes, visits;
};

Column labelColumn(std::string expr, std::string name, std::int16_t flags = 0);
Column calcColumn(std::string expr, std::string name, ColumnRole role, std::string format = {});
// A calculation column whose value came from the calculation cache.
Column cachedColumn(ElementSetup& s, Build& b, double value, std::string name, ColumnRole role,
                    std::string format = {});

// ---- Setup ------------------------------------------------------------------------------

// The start of every element: status, title, the URL label, the sort direction and whether
// rows are summarized.
void startElement(QueryRun& run, const ElementKind& kind, const std::string& name, const std::string& title,
                  ElementSetup& s, QueryResult& result);
// PeriodCount and the time-viewed value; false when the element ends without output.
bool periods(QueryRun& run, ElementSetup& s, const ElementKind& kind);
// The kind's data check; a failed one leaves its note in ElementNote.
void dataChecks(QueryRun& run, const ElementKind& kind);

// ---- The parts of the kinds -------------------------------------------------------------

void rowLimit(const QueryRun& run, const ElementSetup& s, Build& b, RowLimitRule rule);
// The no-label kinds: their conditions and the count of requests.
void noLabelKindPart(QueryRun& run, ElementSetup& s, Build& b, const ElementKind& kind, const Cached& cached);
// The listing of distinct visitors, cookies or users (per period where the grouping splits by
// period) as a common table expression; false when the element ends without output.
bool uniqueKindPart(QueryRun& run, ElementSetup& s, Build& b, const ElementKind& kind);
// The label columns, conditions and minimum of the label kinds.
void labelKindPart(QueryRun& run, ElementSetup& s, Build& b, const ElementKind& kind);
// The path kinds, after the common setup: the whole element.
QueryResult pathElement(QueryRun& run, ElementSetup& s, const ElementKind& kind, QueryResult result);

// ---- Totals -----------------------------------------------------------------------------

// The totals of the whole period that an earlier element stored, for the calculations shown.
Cached cachedTotals(QueryRun& run, const std::string& kind);
// Stores the totals of a TotalHits element over the whole period for later elements.
void cacheTotals(QueryRun& run, const QueryResult& result, const Build& b);

// ---- Order ------------------------------------------------------------------------------

void orderRows(QueryRun& run, const ElementSetup& s, Build& b, const ElementKind& kind);

}  // namespace orvasta::detail
