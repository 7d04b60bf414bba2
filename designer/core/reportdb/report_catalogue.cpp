/*
 * Keeps the catalogue of reports in one database file: each report is a row of the reports table
 * plus an element table named after it, and the toolbox is the base elements table. Creating,
 * importing, dropping and renaming change the row, the table, its bookkeeping and the report's
 * secrets inside one ReportTransaction, and commit it only after the last step. New element tables
 * are filled by copyRows within one file or by appendRows from another file; both match columns by
 * name without regard to case. Lookups of reports and elements by name also ignore case.
 */
#include "reportdb/report_catalogue.h"

#include <functional>
#include <set>

#include "db/statement.h"
#include "field_values.h"
#include "reportdb/imported_report.h"
#include "reportdb/report_database.h"
#include "reportdb/report_layout.h"
#include "reportdb/report_names.h"
#include "reportdb/report_records.h"
#include "reportdb/report_schema.h"
#include "reportdb/report_secrets.h"
#include "reportdb/table_info.h"
#include "text_helpers.h"

namespace sestral::designer {

namespace {

using db::quoteIdentifier;
using orvasta::Value;

// The settings of a report made from the template.
std::vector<std::pair<std::string, Value>> newReportDefaults() {
    // Fourteen switches are set to true; the colours, sizes and fonts follow for each format item.
    std::vector<std::pair<std::string, Value>> values;
    for (const char* column : {"OutputHTML", "PrintDescriptions", "GIFDeleteOld", "AssumeOneGroup", "UseSiteNameGroups",
                               "IncludePages", "IncludeGraphics", "IncludeAudio", "IncludeVideo", "IncludeApplications",
                               "IncludeJava", "IncludeDownloads", "IncludeOther", "IncludeErrors"})
        values.emplace_back(column, Value(true));
    values.emplace_back("IncludeExclude", Value(0));
    values.emplace_back("GraphBackColor", Value(7));
    values.emplace_back("TimePeriod", Value("Since Inception"));
    values.emplace_back("DefaultDomain", Value::null());
    values.emplace_back("FormatTableBorderBorder", Value(1));
    for (int i = 0; i < kFormatItemCount; ++i) {
        const std::string item = formatItemName(i);
        const std::string base = "Format" + item;
        values.emplace_back(base + "BackColor", Value(static_cast<std::int32_t>(0x8000000F)));
        values.emplace_back(base + "TextColor", Value(static_cast<std::int32_t>(0x80000012)));
        // Only Title, LabelTop, ValueTop and Section are bold, and Section alone takes size 3
        // while the rest take 2.
        values.emplace_back(base + "Bold", Value(item == "Title" || item == "LabelTop" || item == "ValueTop" ||
                                                 item == "Section"));
        values.emplace_back(base + "Size", Value(item == "Section" ? 3 : 2));
        values.emplace_back(base + "Font", Value("(Default)"));
    }
    return values;
}

void writeNewReportDefaults(db::Database& db, std::int64_t row) {
    // Each column is written by its own UPDATE, so one failing column does not stop the others.
    for (const auto& [column, value] : newReportDefaults()) {
        try {
            db.exec("UPDATE " + quoteIdentifier(kReportsTable) + " SET " + quoteIdentifier(column) +
                        " = ?2 WHERE rowid = ?1",
                    {row, value});
        } catch (const db::DbError&) {
            // A column this file cannot take keeps its own default.
        }
    }
}

// The report's row with the settings of another report (after `adjust` has seen them), or
// the defaults of a new one when that has none.
void writeNewReportRow(ReportDatabase& database, const std::string& name, ReportDatabase& settingsSource,
                       const std::string& settingsFrom,
                       const std::function<void(ReportSettings&)>& adjust = nullptr) {
    db::Database& db = database.db();
    // The row is inserted with only its name first, because both branches below then update that
    // row.
    db.exec("INSERT INTO " + quoteIdentifier(kReportsTable) + " (\"Name\") VALUES (?1)", {name});
    const std::int64_t row = db.lastInsertId();
    ReportSettings settings;
    // settingsSource may be another file, as in an import; if loading fails or no source is named,
    // the row gets the new-report defaults.
    if (!settingsFrom.empty() && LoadReportSettings(settingsSource, settingsFrom, settings)) {
        settings.Name = name;
        // adjust sees the settings after the new name is set and before they are saved.
        if (adjust) adjust(settings);
        SaveReportSettings(database, name, settings, true);
    } else {
        writeNewReportDefaults(db, row);
    }
}

// The names of `to`'s columns that `from` has too, in `to`'s spelling.
std::vector<std::string> sharedColumns(db::Database& fromDb, const std::string& from, db::Database& toDb,
                                       const std::string& to) {
    std::set<std::string> source;
    // Source names are lowered, so "name" in from matches "Name" in to, and the result keeps to's
    // spelling and column order.
    for (const std::string& c : fromDb.columnNames(from)) source.insert(asciiLowerText(c));
    std::vector<std::string> shared;
    for (const std::string& c : toDb.columnNames(to))
        if (source.count(asciiLowerText(c))) shared.push_back(c);
    return shared;
}

// Every row of one table of the file into another, through the columns both have.
void copyRows(db::Database& db, const std::string& from, const std::string& to) {
    std::string columns;
    for (const std::string& c : sharedColumns(db, from, db, to)) columns += (columns.empty() ? "" : ", ") + quoteIdentifier(c);
    // A single INSERT ... SELECT in rowid order keeps the source's row order in the new table.
    db.exec("INSERT INTO " + quoteIdentifier(to) + " (" + columns + ") SELECT " + columns + " FROM " +
            quoteIdentifier(from) + " ORDER BY rowid");
}

// Every row of a table of another file, value by value: a value the table refuses is left out.
void appendRows(db::Database& from, const std::string& fromTable, db::Database& to, const std::string& toTable) {
    const std::vector<std::string> columns = sharedColumns(from, fromTable, to, toTable);
    db::Statement rows = from.prepare("SELECT * FROM " + quoteIdentifier(fromTable) + " ORDER BY rowid");
    while (rows.step()) {
        // Each row starts from the column defaults and is then filled one column at a time, so a
        // refused value leaves that column at its default while the rest of the row is kept.
        to.exec("INSERT INTO " + quoteIdentifier(toTable) + " DEFAULT VALUES");
        const std::int64_t row = to.lastInsertId();
        for (const std::string& column : columns) {
            try {
                to.exec("UPDATE " + quoteIdentifier(toTable) + " SET " + quoteIdentifier(column) + " = ?2 WHERE rowid = ?1",
                        {row, rows.get(column)});
            } catch (const db::DbError&) {
            }
        }
    }
}

// The first row in outline order takes the report's name.
void nameFirstRow(db::Database& db, const std::string& table, const std::string& name, bool clearCaption) {
    // Rows that have a Sequence come first, in Sequence order, and unsequenced rows follow; rowid
    // breaks ties.
    const Value row = db.queryValue("SELECT rowid FROM " + quoteIdentifier(table) +
                                    " ORDER BY (\"Sequence\" IS NULL), \"Sequence\", rowid LIMIT 1");
    // An empty table has no row to rename.
    if (row.isNull()) return;
    db.exec("UPDATE " + quoteIdentifier(table) + " SET \"Name\" = ?2" +
                (clearCaption ? ", \"DisplayAs\" = NULL, \"Description\" = NULL" : "") + " WHERE rowid = ?1",
            {row, name});
}

std::string existingTable(db::Database& db, const std::string& name) {
    const std::string table = findTable(db, name);
    // When no table matches, the name is returned as given.
    return table.empty() ? name : table;
}

// leaveOut holds lowercased names; the description comes from the reports table and the dates from
// the table's bookkeeping.
std::vector<ReportListItem> reportList(ReportDatabase& database, const std::set<std::string>& leaveOut) {
    std::vector<ReportListItem> items;
    for (const std::string& name : reportTables(database.db())) {
        if (leaveOut.count(asciiLowerText(name))) continue;
        const TableInfo info = tableInfo(database.db(), name);
        items.push_back({name, GetReportDescription(database, name), info.lastUpdated, info.created});
    }
    return items;
}

}  // namespace

bool ReportExists(ReportDatabase& database, const std::string& name) {
    db::Database& db = database.db();
    try {
        const std::string table = findTable(db, name);
        // An existing table counts only if a query on it can be prepared and stepped; a database
        // error there gives false.
        if (!table.empty()) {
            db::Statement rows = db.prepare("SELECT * FROM " + quoteIdentifier(table));
            rows.step();
            return true;
        }
        // With no table, a row in the reports table with a matching name, compared without case,
        // is enough.
        return !db.queryValue("SELECT 1 FROM " + quoteIdentifier(kReportsTable) + " WHERE \"Name\" = ?1 COLLATE NOCASE",
                              {name})
                    .isNull();
    } catch (const db::DbError&) {
        return false;
    }
}

std::vector<ReportListItem> LoadReportList(ReportDatabase& database) { return reportList(database, {}); }

std::vector<std::string> FillReportNameList(ReportDatabase& database) { return reportTables(database.db()); }

std::string GetReportDescription(ReportDatabase& database, const std::string& name) {
    try {
        return NullToEmpty(database.db().queryValue("SELECT \"Description\" FROM " + quoteIdentifier(kReportsTable) +
                                                        " WHERE \"Name\" = ?1 COLLATE NOCASE ORDER BY rowid LIMIT 1",
                                                    {name}));
    } catch (const db::DbError&) {
        return "";
    }
}

CreatedReport CreateReport(ReportDatabase& database, const std::string& name, const std::string& copyOf,
                           const std::string& basedOn) {
    // A copy is always named "Copy of " plus the source, and name is then ignored; otherwise
    // blanks are trimmed, and an empty result returns a default CreatedReport.
    const std::string newName = copyOf.empty() ? std::string(trimBlanks(name)) : "Copy of " + copyOf;
    if (newName.empty()) return {};
    if (const std::string problem = reportNameProblem(newName); !problem.empty())
        return {CreatedReport::Status::Refused, "", problem};
    if (ReportExists(database, newName)) return {CreatedReport::Status::Refused, "", kReportExistsMessage};

    db::Database& db = database.db();
    // Settings come from basedOn when given, otherwise from copyOf; with neither, the rows come
    // from the template and the settings are the defaults.
    const std::string settingsFrom = basedOn.empty() ? copyOf : basedOn;
    const std::string source = settingsFrom.empty() ? kTemplateTable : existingTable(db, settingsFrom);
    ReportTransaction transaction(database);
    writeNewReportRow(database, newName, database, settingsFrom);
    createElementTable(db, newName, database.now());
    copyRows(db, source, newName);
    // A new report (not a copy) names its first row after itself; a report built from the template
    // also loses that row's caption and description. For CreateReport(db, "Mine"), the template's
    // first row becomes "Mine" with DisplayAs and Description cleared.
    if (copyOf.empty()) nameFirstRow(db, newName, newName, settingsFrom.empty());
    transaction.commit();
    return {CreatedReport::Status::Created, newName, ""};
}

bool DropReport(ReportDatabase& database, const std::string& name) {
    db::Database& db = database.db();
    try {
        // Any exception from here on returns false before commit, so the transaction is left
        // uncommitted.
        const std::string table = existingTable(db, name);
        ReportTransaction transaction(database);
        db.exec("DROP TABLE " + quoteIdentifier(table));
        try {
            // A missing or refused reports row does not stop the drop of the table.
            db.exec("DELETE FROM " + quoteIdentifier(kReportsTable) + " WHERE \"Name\" = ?1 COLLATE NOCASE", {name});
        } catch (const db::DbError&) {
        }
        forgetTable(db, table);
        removeReportSecrets(database, name);
        transaction.commit();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void RenameReport(ReportDatabase& database, const std::string& oldName, const std::string& newName) {
    db::Database& db = database.db();
    // Errors are not caught here: a failing rename throws out of RenameReport before commit.
    const std::string table = existingTable(db, oldName);
    ReportTransaction transaction(database);
    db.exec("ALTER TABLE " + quoteIdentifier(table) + " RENAME TO " + quoteIdentifier(newName));
    // Indexes are renamed to follow the table's new name.
    renameIndexes(db, table, newName);
    try {
        db.exec("UPDATE " + quoteIdentifier(kReportsTable) + " SET \"Name\" = ?2 WHERE \"Name\" = ?1 COLLATE NOCASE",
                {oldName, newName});
    } catch (const db::DbError&) {
    }
    noteTableRenamed(db, table, newName, database.now());
    moveReportSecrets(database, oldName, newName);
    transaction.commit();
}

std::vector<std::string> GetElementNames(ReportDatabase& database, const std::string& table) {
    std::vector<std::string> names;
    // Rows without a name are left out; the order is Sequence, then rowid.
    db::Statement rows = database.db().prepare("SELECT \"Name\" FROM " + quoteIdentifier(table) +
                                               " WHERE \"Name\" IS NOT NULL ORDER BY \"Sequence\", rowid");
    while (rows.step()) names.push_back(rows.getText(0));
    return names;
}

bool ElementExists(ReportDatabase& database, const std::string& table, const std::string& name) {
    return !database.db()
                .queryValue("SELECT 1 FROM " + quoteIdentifier(table) + " WHERE \"Name\" = ?1 COLLATE NOCASE LIMIT 1",
                            {name})
                .isNull();
}

void DeleteElementRow(ReportDatabase& database, const std::string& table, const std::string& name) {
    db::Database& db = database.db();
    ReportTransaction transaction(database);
    // Only the earliest-inserted row with a matching name is deleted, and the table is marked
    // changed only when a row went.
    if (db.exec("DELETE FROM " + quoteIdentifier(table) + " WHERE rowid = (SELECT rowid FROM " + quoteIdentifier(table) +
                    " WHERE \"Name\" = ?1 COLLATE NOCASE ORDER BY rowid LIMIT 1)",
                {name}) > 0)
        noteTableChanged(db, table, database.now());
    transaction.commit();
}

bool IsBuiltInElement(ReportDatabase& database, const std::string& name) {
    db::Statement row = database.db().prepare("SELECT " + quoteIdentifier(kBuiltInColumn) + " FROM " +
                                              quoteIdentifier(kBaseElementsTable) +
                                              " WHERE \"Name\" = ?1 COLLATE NOCASE ORDER BY rowid LIMIT 1");
    row.bind(1, name);
    // A name that is not in the toolbox table counts as built-in; otherwise the built-in column
    // decides.
    return !row.step() || FieldIsTrue(row.get(0));
}

ImportedReport ImportReport(ReportDatabase& working, ReportDatabase& source, const std::string& sourceName) {
    if (const std::string problem = reportNameProblem(sourceName); !problem.empty())
        throw ReportError("The report \"" + sourceName + "\" cannot be imported: " + problem);
    ImportedReport imported;
    // uniqueName picks a name that does not yet exist in working, starting from the source's name.
    imported.name =
        uniqueName(sourceName, [&](const std::string& candidate) { return ReportExists(working, candidate); });
    ReportTransaction transaction(working);
    writeNewReportRow(working, imported.name, source, sourceName,
                      [&](ReportSettings& settings) { imported.changes = keepInsideDataFolder(settings); });
    createElementTable(working.db(), imported.name, working.now());
    // The new table gets the template rows first and then the source report's rows, copied value
    // by value.
    copyRows(working.db(), kTemplateTable, imported.name);
    appendRows(source.db(), existingTable(source.db(), sourceName), working.db(), imported.name);
    transaction.commit();
    return imported;
}

void ImportToolboxElement(ReportDatabase& working, ReportDatabase& source, const std::string& elementName) {
    ElementSettings element;
    // An element that cannot be loaded from the source is skipped without notice.
    if (!LoadElement(source, kBaseElementsTable, elementName, element)) return;
    const std::string unique = uniqueName(element.Name, [&](const std::string& candidate) {
        return ElementExists(working, kBaseElementsTable, candidate);
    });
    // An empty caption takes the old name, so the element still shows that name after it is
    // renamed to a unique one.
    if (element.DisplayAs.empty()) element.DisplayAs = element.Name;
    element.Name = unique;
    SaveElement(working, kBaseElementsTable, unique, element);
}

std::vector<ReportListItem> LoadImportReportList(ReportDatabase& working, ReportDatabase& source, bool onlyNew) {
    std::set<std::string> existing;
    if (onlyNew)
        for (const std::string& name : reportTables(working.db())) existing.insert(asciiLowerText(name));
    return reportList(source, existing);
}

std::vector<ToolboxEntry> LoadElementTree(ReportDatabase& database, ReportDatabase* excludeFrom) {
    std::vector<ToolboxEntry> entries;
    db::Statement rows = database.db().prepare("SELECT \"Name\", \"ElementType\" FROM " +
                                               quoteIdentifier(kBaseElementsTable) +
                                               " ORDER BY \"ElementType\", \"Name\" COLLATE NOCASE, rowid");
    std::string category = kToolboxCategories[0].key;
    while (rows.step()) {
        const std::string name = rows.getText(0);
        const std::int64_t type = rows.getInt64(1);
        // Types 0 and 1 map to category index 0 and types 2 to 5 to index type - 1 (type 3 gives
        // index 2); any other type keeps the category of the row before.
        if (type >= 0 && type <= 5) category = kToolboxCategories[type == 0 ? 0 : type - 1].key;
        // With excludeFrom, names already in that file's toolbox are skipped.
        if (excludeFrom && ElementExists(*excludeFrom, kBaseElementsTable, name)) continue;
        // Type 0 is reported as type 1.
        entries.push_back({category, name, type == 0 ? 1 : static_cast<int>(type)});
    }
    return entries;
}

std::vector<ToolboxEntry> LoadImportElementTree(ReportDatabase& working, ReportDatabase& source, bool onlyNew) {
    // onlyNew hides toolbox elements that working already has.
    return LoadElementTree(source, onlyNew ? &working : nullptr);
}

}  // namespace sestral::designer
