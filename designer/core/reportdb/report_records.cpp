/*
 * Loads and saves report settings and element settings as table rows, driven by the column lists
 * of report_layout. A row is found by Name without regard to case. loadRow reads it with SELECT *
 * and passes each bound column through loadField, which applies the column's load rule and writes
 * the field the accessor points at. writeRow builds a single UPDATE from storedValue of each
 * included column. Saves need a working database, run inside a ReportTransaction, create the row
 * when it is missing and mark the table changed. For report settings, passwords stay out of the
 * row and are staged as secrets, and a load puts them back.
 */
#include "reportdb/report_records.h"

#include <limits>
#include <stdexcept>

#include "db/statement.h"
#include "field_values.h"
#include "preferences/ftp_passwords.h"
#include "reportdb/report_database.h"
#include "reportdb/report_layout.h"
#include "reportdb/report_schema.h"
#include "reportdb/report_secrets.h"
#include "reportdb/table_info.h"
#include "vbformat.h"

namespace sestral::designer {

namespace {

using db::quoteIdentifier;
using orvasta::Value;

// Indexed by format item number; formatItemName does no range check, so the index must be below
// kFormatItemCount.
const char* const kFormatItemNames[kFormatItemCount] = {"Title", "Description", "LabelTop", "ValueTop",
                                                          "Label", "Value",       "NormalText", "Section"};

[[noreturn]] void refuse(const std::string& column, const std::string& what) {
    throw ReportError("The column " + column + " " + what + ".");
}

// Any std::exception thrown by NullToLong becomes a ReportError naming the column, so callers deal
// with one error type.
std::int64_t wholeNumber(const std::string& column, const Value& v) {
    try {
        return NullToLong(v);
    } catch (const std::exception&) {
        refuse(column, "does not hold a number");
    }
}

// The bounds default to Int's own range, and a tighter range can be passed, as loadField does for
// Narrow16. For example, 40000 into std::int16_t is refused because the high bound is 32767.
template <class Int>
Int narrow(const std::string& column, std::int64_t n, std::int64_t low = std::numeric_limits<Int>::min(),
           std::int64_t high = std::numeric_limits<Int>::max()) {
    if (n < low || n > high) refuse(column, "holds a number out of range");
    return static_cast<Int>(n);
}

// One stored value into its field by the column's load rule.
void loadField(const std::string& column, LoadRule rule, const Value& v, FieldRef field) {
    // An empty value counts as Null here, so NotNull and Narrow16 refuse an empty text as well as
    // Null, before any field is touched.
    const bool null = v.isNull() || v.isEmpty();
    if (null && (rule == LoadRule::NotNull || rule == LoadRule::Narrow16)) refuse(column, "is Null");
    // Called only for integer targets. TextValue turns text with no numeric value into 0; every
    // other rule refuses whatever NullToLong cannot convert.
    auto number = [&]() -> std::int64_t {
        if (rule == LoadRule::TextValue) {
            const auto n = valueToNumber(v);
            return n ? static_cast<std::int64_t>(*n) : 0;
        }
        return wholeNumber(column, v);
    };
    // The field's pointer type picks the conversion: text through NullToEmpty, bool through
    // FieldIsTrue, integers through narrow, and Value keeps the stored value, or Null when empty.
    // Under Narrow16 an int32 field must still fit 16 bits, so a stored 40000 is refused.
    std::visit(
        [&](auto target) {
            using Target = std::remove_pointer_t<decltype(target)>;
            if constexpr (std::is_same_v<Target, std::monostate>) {
                return;
            } else if constexpr (std::is_same_v<Target, std::string>) {
                *target = NullToEmpty(v);
            } else if constexpr (std::is_same_v<Target, bool>) {
                *target = FieldIsTrue(v);
            } else if constexpr (std::is_same_v<Target, std::int16_t>) {
                *target = narrow<std::int16_t>(column, number());
            } else if constexpr (std::is_same_v<Target, std::int32_t>) {
                *target = rule == LoadRule::Narrow16
                              ? narrow<std::int32_t>(column, number(), std::numeric_limits<std::int16_t>::min(),
                                                     std::numeric_limits<std::int16_t>::max())
                              : narrow<std::int32_t>(column, number());
            } else if constexpr (std::is_same_v<Target, Value>) {
                *target = null ? Value::null() : v;
            }
        },
        field);
}

// The reverse of loading. An unbound column gives Null, and a string goes through EmptyToNull only
// when the column's rule is EmptyText::Null. An empty Value becomes Null, and bools and integers
// are wrapped as they are.
Value storedValue(EmptyText empty, FieldRef field) {
    return std::visit(
        [&](auto source) -> Value {
            using Source = std::remove_pointer_t<decltype(source)>;
            if constexpr (std::is_same_v<Source, std::monostate>) {
                return Value::null();
            } else if constexpr (std::is_same_v<Source, std::string>) {
                return empty == EmptyText::Null ? EmptyToNull(*source) : Value(*source);
            } else if constexpr (std::is_same_v<Source, Value>) {
                return source->isEmpty() ? Value::null() : *source;
            } else {
                return Value(*source);
            }
        },
        field);
}

// The rowid of the row with that Name (without case), the first written when there are two.
std::optional<std::int64_t> findRow(db::Database& db, const std::string& table, const std::string& name) {
    // COLLATE NOCASE makes the match ignore case, and ORDER BY rowid LIMIT 1 makes duplicate names
    // resolve to the lowest rowid.
    db::Statement find = db.prepare("SELECT rowid FROM " + quoteIdentifier(table) +
                                    " WHERE \"Name\" = ?1 COLLATE NOCASE ORDER BY rowid LIMIT 1");
    find.bind(1, name);
    if (!find.step()) return std::nullopt;
    return find.getInt64(0);
}

template <class Record>
void loadRow(db::Database& db, const std::string& table, std::int64_t row,
             const std::vector<ColumnSpec<Record>>& columns, Record& record, bool skipName) {
    db::Statement select = db.prepare("SELECT * FROM " + quoteIdentifier(table) + " WHERE rowid = ?1");
    select.bind(1, row);
    if (!select.step()) throw db::DbError(db::err::kItemMissing, "The row is gone from " + table);
    // Fields are filled in a copy and moved into record only after every column has loaded. A
    // refusal or a missing column therefore leaves the caller's record unchanged.
    Record loaded = record;
    for (const auto& column : columns) {
        // Unbound columns are skipped; with skipName set, the Name field keeps the value it
        // already had.
        if (!column.field || (skipName && column.name == "Name")) continue;
        const int index = select.columnIndex(column.name);
        // A listed column that is missing from the table is an error, not a default.
        if (index < 0) throw db::DbError(db::err::kItemMissing, "Item not found in this collection: " + column.name);
        loadField(column.name, column.load, select.get(index), column.field(loaded));
    }
    record = std::move(loaded);
}

// UPDATE of the row with the columns that pass the filter.
template <class Record, class Filter>
void writeRow(db::Database& db, const std::string& table, std::int64_t row,
              const std::vector<ColumnSpec<Record>>& columns, Record& record, Filter&& include) {
    std::string sql;
    // Parameter 1 is the rowid, and each included column takes the next number, so the first gets
    // ?2 and the third gets ?4.
    std::vector<Value> params{Value(row)};
    for (const auto& column : columns) {
        if (!column.field || !include(column)) continue;
        sql += sql.empty() ? "" : ", ";
        sql += quoteIdentifier(column.name) + " = ?" + std::to_string(params.size() + 1);
        params.push_back(storedValue(column.empty, column.field(record)));
    }
    // When no column passes the filter, no UPDATE is run.
    if (!sql.empty()) db.exec("UPDATE " + quoteIdentifier(table) + " SET " + sql + " WHERE rowid = ?1", params);
}

// A new row holds only Name, and its other columns take the table's defaults until writeRow fills
// them.
std::int64_t findOrAddRow(db::Database& db, const std::string& table, const std::string& name) {
    if (const auto row = findRow(db, table, name)) return *row;
    db.exec("INSERT INTO " + quoteIdentifier(table) + " (\"Name\") VALUES (?1)", {EmptyToNull(Value(name))});
    return db.lastInsertId();
}

// The secrets of the report in memory: from the store when it holds them, else as the row
// had them.
void restoreSecrets(ReportDatabase& database, const std::string& report, ReportSettings& s) {
    // An import source takes no secrets from the store, so its fields stay as the row had them.
    if (database.role() == ReportDatabase::Role::Import) return;
    if (auto v = database.secret(reportSecretName(report, "ODBCLogPassword"))) s.ODBCLogPassword = *v;
    if (auto v = database.secret(reportSecretName(report, "ODBCDBPassword"))) s.ODBCDBPassword = *v;
    // The file settings are merged, not replaced: restoreFtpPasswords puts the stored passwords
    // back into the row's text, treating LogFile as a List setting and OutputHTMLFile as a Single
    // one.
    if (auto v = database.secret(reportSecretName(report, "LogFile")))
        s.LogFile = restoreFtpPasswords(s.LogFile, *v, FtpSetting::List);
    if (auto v = database.secret(reportSecretName(report, "OutputHTMLFile")))
        s.OutputHTMLFile = restoreFtpPasswords(s.OutputHTMLFile, *v, FtpSetting::Single);
}

}  // namespace

const char* formatItemName(int index) { return kFormatItemNames[index]; }
const char* formatItemName(FormatItem item) { return kFormatItemNames[static_cast<int>(item)]; }

// When no row matches, settings is reset to its defaults and false is returned. Name is skipped on
// load, and secrets are restored after the row, so values from the store override what the row
// held.
bool LoadReportSettings(ReportDatabase& database, const std::string& reportName, ReportSettings& settings) {
    db::Database& db = database.db();
    const auto row = findRow(db, kReportsTable, reportName);
    if (!row) {
        settings = ReportSettings{};
        return false;
    }
    loadRow(db, kReportsTable, *row, reportColumns(), settings, true);
    restoreSecrets(database, reportName, settings);
    return true;
}

void SaveReportSettings(ReportDatabase& database, const std::string& reportName, const ReportSettings& settings,
                        bool withFormat) {
    // The copy that is written has both ODBC passwords cleared and the FTP passwords separated out
    // of LogFile and OutputHTMLFile, so the row never holds them.
    if (database.role() != ReportDatabase::Role::Working) throw ReportError("An import source is not written to");
    db::Database& db = database.db();
    ReportSettings stored = settings;
    const SeparatedPasswords log = separateFtpPasswords(settings.LogFile, FtpSetting::List);
    const SeparatedPasswords html = separateFtpPasswords(settings.OutputHTMLFile, FtpSetting::Single);
    stored.LogFile = log.text;
    stored.OutputHTMLFile = html.text;
    stored.ODBCLogPassword.clear();
    stored.ODBCDBPassword.clear();

    // The row write, the secret staging and the change note share one transaction, which is
    // committed as the last step.
    ReportTransaction transaction(database);
    const std::int64_t row = findOrAddRow(db, kReportsTable, reportName);
    // Name is never rewritten here because the row was found or created by reportName; format
    // columns are written only when withFormat is set.
    writeRow(db, kReportsTable, row, reportColumns(), stored, [&](const ColumnSpec<ReportSettings>& c) {
        return c.name != "Name" && (withFormat || !c.format);
    });
    // Staged from the caller's settings, not from the stripped copy, so the secret store receives
    // the real passwords.
    database.stageSecret(reportSecretName(reportName, "ODBCLogPassword"), settings.ODBCLogPassword);
    database.stageSecret(reportSecretName(reportName, "ODBCDBPassword"), settings.ODBCDBPassword);
    database.stageSecret(reportSecretName(reportName, "LogFile"), log.secrets);
    database.stageSecret(reportSecretName(reportName, "OutputHTMLFile"), html.secrets);
    noteTableChanged(db, reportName, database.now());
    transaction.commit();
}

// Unlike LoadReportSettings, a missing row leaves element unchanged; Name is loaded along with the
// other columns.
bool LoadElement(ReportDatabase& database, const std::string& table, const std::string& elementName,
                 ElementSettings& element) {
    db::Database& db = database.db();
    const auto row = findRow(db, table, elementName);
    if (!row) return false;
    loadRow(db, table, *row, elementColumns(), element, false);
    return true;
}

void SaveElement(ReportDatabase& database, const std::string& table, const std::string& elementName,
                 const ElementSettings& element) {
    if (database.role() != ReportDatabase::Role::Working) throw ReportError("An import source is not written to");
    db::Database& db = database.db();
    ElementSettings stored = element;
    ReportTransaction transaction(database);
    const std::int64_t row = findOrAddRow(db, table, elementName);
    // Every bound column is written, Name included, so the row's Name becomes element.Name even
    // when that differs from elementName. No secrets are staged for elements.
    writeRow(db, table, row, elementColumns(), stored, [](const ColumnSpec<ElementSettings>&) { return true; });
    noteTableChanged(db, table, database.now());
    transaction.commit();
}

}  // namespace sestral::designer
