#include "logdb/layout_columns.h"

#include <string>
#include <vector>

#include "db/transaction.h"
#include "logdb/identity.h"
#include "logdb/schema.h"
#include "text_helpers.h"

namespace sestral::logdb {

namespace {

std::vector<const AddedColumn*> missingColumns(db::Database& database, const std::vector<AddedColumn>& added) {
    std::vector<const AddedColumn*> missing;
    for (const AddedColumn& a : added) {
        bool present = false;
        for (const std::string& name : database.columnNames(a.table)) present = present || equalsNoCase(name, a.column);
        if (!present) missing.push_back(&a);
    }
    return missing;
}

}  // namespace

bool AddLayoutColumns(db::Database& database, const std::function<void(std::string_view)>& diagnostics) {
    const std::vector<AddedColumn> added = addedColumns();
    if (missingColumns(database, added).empty()) return false;
    db::Transaction t(database);
    // Read again inside the transaction: another opener may have added them meanwhile.
    const std::vector<const AddedColumn*> missing = missingColumns(database, added);
    for (const AddedColumn* a : missing) {
        const TableDef& table = *findTable(a->table);
        database.exec("ALTER TABLE " + db::quoteIdentifier(table.name) + " ADD COLUMN " +
                      columnDefinition(table, *table.column(a->column)));
    }
    t.commit();
    if (missing.empty()) return false;
    // A file that lacked a column was made by an earlier version, which may have left it
    // readable by everybody even after it marked it.
    withdrawOthersPermissions(database.path(), diagnostics);
    return true;
}

}  // namespace sestral::logdb
