/*
 * Reads, orders and deletes the element-table rows behind a report's outline, all through the
 * ReportDatabase connection. LoadReportOutline builds on LoadOutlineRows and, for a report with
 * nothing to show, writes that report's first section itself. SaveOutlineOrder and
 * DeleteElementSubtree each run inside a ReportTransaction that commits only after every statement
 * has run.
 */
#include "design/outline_store.h"

#include "db/statement.h"
#include "reportdb/report_catalogue.h"
#include "reportdb/report_database.h"
#include "reportdb/table_info.h"

namespace sestral::designer {

std::vector<OutlineRow> LoadOutlineRows(ReportDatabase& database, const std::string& table) {
    std::vector<OutlineRow> rows;
    // IS NOT is the null-safe comparison, so a row whose ElementType is NULL is still listed;
    // rowid breaks ties between rows with equal Sequence and type, which keeps the order stable
    // from one load to the next.
    db::Statement select = database.db().prepare(
        "SELECT \"Name\", \"ElementType\" FROM " + db::quoteIdentifier(table) +
        " WHERE \"ElementType\" IS NOT 100 AND \"Name\" IS NOT NULL ORDER BY \"Sequence\", \"ElementType\", rowid");
    while (select.step()) rows.push_back({select.getText(0), static_cast<int>(select.getInt64(1))});
    return rows;
}

Outline LoadReportOutline(ReportDatabase& database, const std::string& report, ElementSettings& element) {
    // An empty report name yields an empty outline without querying any table.
    if (report.empty()) return {};
    Outline outline = Outline::fromRows(LoadOutlineRows(database, report));
    if (!outline.empty()) return outline;
    // The returned outline holds the new section directly rather than reading the saved row back.
    outline.addSection(report);
    element.Name = report;
    element.ElementType = 1;
    SaveElement(database, report, report, element);
    return outline;
}

void SaveOutlineOrder(ReportDatabase& database, const std::string& report, const Outline& outline) {
    db::Database& db = database.db();
    ReportTransaction transaction(database);
    const std::string table = db::quoteIdentifier(report);
    // Pre-incremented in the loop, so the first name gets 2 and 1 is never written: order Sales,
    // S2, a, b gets 2, 3, 4, 5.
    int sequence = 1;
    // Names match without regard to case and only the row with the lowest rowid of that name is
    // updated, so a second row with the same name keeps its old Sequence; ?1 binds the name and ?2
    // the number.
    for (const std::string& name : outline.order())
        db.exec("UPDATE " + table + " SET \"Sequence\" = ?2 WHERE rowid = (SELECT rowid FROM " + table +
                    " WHERE \"Name\" = ?1 COLLATE NOCASE ORDER BY rowid LIMIT 1)",
                {name, ++sequence});
    noteTableChanged(db, report, database.now());
    transaction.commit();
}

void DeleteElementSubtree(ReportDatabase& database, const std::string& table, const OutlineNode& node) {
    ReportTransaction transaction(database);
    // Children go first, each through its own recursive call and transaction, and the node's own
    // row goes last.
    for (const OutlineNode& child : node.children) DeleteElementSubtree(database, table, child);
    DeleteElementRow(database, table, node.text);
    transaction.commit();
}

}  // namespace sestral::designer
