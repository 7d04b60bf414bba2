// The outline of a report in its element table: reading the rows the outline shows, writing
// the outline's order back into Sequence, deleting a node's rows. Everything runs through
// the report database, so inside the design transaction it is undone with it.
#pragma once

#include <string>
#include <vector>

#include "design/outline.h"
#include "reportdb/report_records.h"

namespace sestral::designer {

class ReportDatabase;

// The rows of the table that an outline shows (every type but 100, and not those without a
// name), in Sequence order and then by type.
std::vector<OutlineRow> LoadOutlineRows(ReportDatabase& database, const std::string& table);

// The report's outline. A report without rows to show gets its first section, named like
// the report, written from `element` (whose Name and ElementType are set here; the rest is
// what the caller left in it).
Outline LoadReportOutline(ReportDatabase& database, const std::string& report, ElementSettings& element);

// Sequence 2, 3, 4, ... in outline order, sections before their elements. Rows of type 100
// keep theirs.
void SaveOutlineOrder(ReportDatabase& database, const std::string& report, const Outline& outline);

// Deletes the rows of the node's elements, then the node's own row.
void DeleteElementSubtree(ReportDatabase& database, const std::string& table, const OutlineNode& node);

}  // namespace sestral::designer
