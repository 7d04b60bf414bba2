/*
 * Brings a report database up to kSchemaVersion in place. Upgrade reads the stored version once,
 * and run() tests it against each step's threshold in rising order. step() commits that step's
 * changes together with the version it reaches, then raises m_v, so later tests see the new
 * version. Columns are added through addColumn, where OnError decides whether a failing ALTER
 * stops the upgrade or is undone alone and skipped. Two steps retype columns by dropping them and
 * adding them again as Text255.
 */
#include "reportdb/report_upgrade.h"

#include <set>
#include <string>
#include <vector>

#include "db/statement.h"
#include "db/transaction.h"
#include "reportdb/report_layout.h"
#include "reportdb/report_schema.h"
#include "text_helpers.h"
#include "vbformat.h"

namespace sestral::designer {

namespace {

using db::quoteIdentifier;
using orvasta::Value;

// Added to _sysReports by the 1.1 step, each typed by reportColumnType.
const char* const kLogColumns[] = {"OverrideLog",      "LogSource",        "ODBCLogUserName",  "ODBCLogPassword",
                                   "ODBCLogDatasource", "ODBCLogTable",     "OverrideDB",       "DBSource",
                                   "ODBCDBUserName",   "ODBCDBPassword",   "ODBCDBDatasource", "IncludeProperties",
                                   "UpdateOnlyURL",    "UpdateOnlyDomain", "AutoDomain",       "TextType"};
// Added to every element table by the 2.0 step, each typed by elementColumnType.
const char* const kElementFilterColumns[] = {
    "OverrideFilter",  "IncludeExclude",      "IncludePages", "IncludeGraphics", "IncludeAudio", "IncludeVideo",
    "IncludeApplications", "IncludeJava",     "IncludeDownloads", "IncludeOther", "IncludeErrors", "URL",
    "DirName",         "UserName",            "Realm",        "Domain",          "IncludeHours", "IncludeDays",
    "IncludeGroups",   "IncludeVisitorIPs",   "IncludeVisitorSiteNames", "IncludeProperties"};
// The entry and ad-name filters, added by the 2.4 step to the element tables and to _sysReports
// alike.
const char* const kEntryColumns[] = {"IncludeEntryPages", "IncludeEntrySources", "IncludeAdNames"};

// With Fail, a failing ALTER throws out of the step, and the step is not committed. With Ignore,
// only that statement is undone and the step goes on.
enum class OnError { Fail, Ignore };

class Upgrade {
public:
    // The version is read once, here. readSchemaVersion throws db::DbError when the table or its
    // row is missing, so construction fails before any step runs.
    Upgrade(db::Database& db, UpgradeFor purpose) : m_db(db), m_purpose(purpose), m_v(readSchemaVersion(db)) {}

    void run() {
        // Because step() updates m_v, a file at 0.9 reaches 1.0 here and then matches the equality
        // test on the next line.
        if (m_v < 1.0f) step(1.0f, [&] { retypeIgnoreThisDomain(); });
        // Equality is tested, not less-than. A file below 1.0 has just been raised to exactly 1.0
        // above, and a file at 1.1 or later already has these columns.
        if (m_v == 1.0f) step(1.1f, [&] { addReportColumns(kLogColumns, OnError::Fail); });
        if (m_v < 1.2f)
            step(1.2f, [&] {
                // For the working database, a failing UseSiteNameGroups ALTER (such as a column
                // already there) is skipped. For an import, the same failure fails the step and
                // leaves the file at 1.1.
                addColumn(kReportsTable, "UseSiteNameGroups", ColumnType::YesNo,
                          m_purpose == UpgradeFor::Working ? OnError::Ignore : OnError::Fail);
            });
        if (m_v < 2.0f) step(2.0f, [&] { addElementColumns(kElementFilterColumns, OnError::Fail); });
        // Versions 2.1 to 2.3 change no columns; each one still commits its own number in its own
        // transaction.
        for (float number : {2.1f, 2.2f, 2.3f})
            if (m_v < number) step(number, [] {});
        if (m_v < 2.4f)
            step(2.4f, [&] {
                addElementColumns(kEntryColumns, OnError::Ignore);
                addReportColumns(kEntryColumns, OnError::Ignore);
            });
        if (m_v < 2.6f)
            step(2.6f, [&] {
                const char* const columns[] = {"URLOrTitle", "DefaultDomain"};
                addReportColumns(columns, OnError::Ignore);
            });
        // The period dates are converted to text here, after every column step before it.
        if (m_v < 2.61f) step(2.61f, [&] { retypeCustomPeriods(); });
        if (m_v < 2.71f)
            step(2.71f, [&] {
                const char* const reportColumns[] = {"IncludeAdGroups"};
                addReportColumns(reportColumns, OnError::Ignore);
                const char* const elementColumns[] = {"IncludeAdGroups", "AdCategorize"};
                addElementColumns(elementColumns, OnError::Ignore);
            });
        if (m_v < 2.72f)
            step(2.72f, [&] {
                const char* const columns[] = {"LogLineFormat"};
                addReportColumns(columns, OnError::Ignore);
            });
    }

private:
    // One step: its changes and the version it reaches commit together.
    template <class F>
    void step(float reached, F&& changes) {
        db::Transaction transaction(m_db);
        changes();
        writeSchemaVersion(m_db, reached);
        transaction.commit();
        m_v = reached;
    }

    void addColumn(const std::string& table, const std::string& column, ColumnType type, OnError onError) {
        const std::string sql =
            "ALTER TABLE " + quoteIdentifier(table) + " ADD COLUMN " + columnDefinition(column, type);
        // Under Fail, the error leaves the step's transaction uncommitted, so the file stays at
        // the last version reached.
        if (onError == OnError::Fail) {
            m_db.exec(sql);
            return;
        }
        // An inner transaction around this single statement lets a failed ALTER be undone while
        // the step's earlier changes stay.
        db::Transaction statement(m_db);
        try {
            m_db.exec(sql);
            statement.commit();
        } catch (const db::DbError&) {
            statement.rollback();
        }
    }

    template <std::size_t N>
    void addReportColumns(const char* const (&columns)[N], OnError onError) {
        for (const char* column : columns) addColumn(kReportsTable, column, reportColumnType(column), onError);
    }

    template <std::size_t N>
    void addElementColumns(const char* const (&columns)[N], OnError onError) {
        // Each column goes into every element table in turn. Under Ignore, a table that cannot
        // take it is skipped for that column only.
        for (const std::string& table : elementTables())
            for (const char* column : columns) addColumn(table, column, elementColumnType(column), onError);
    }

    // The report tables that are not hidden, and the toolbox and the template.
    std::vector<std::string> elementTables() {
        std::set<std::string> hidden;
        // A file without the side table has no hidden list, so every report table is included.
        if (!findTable(m_db, kTableInfoTable).empty()) {
            db::Statement list = m_db.prepare("SELECT \"TableName\" FROM " + quoteIdentifier(kTableInfoTable) +
                                              " WHERE \"Hidden\" <> 0");
            while (list.step()) hidden.insert(asciiLowerText(list.getText(0)));
        }
        std::vector<std::string> tables;
        for (const std::string& table : reportTables(m_db))
            if (!hidden.count(asciiLowerText(table))) tables.push_back(table);
        // The toolbox and the template are always added, even though reportTables leaves them out
        // as _sys names.
        tables.push_back(kBaseElementsTable);
        tables.push_back(kTemplateTable);
        return tables;
    }

    // The column is dropped and added again: it keeps its name, moves to the end of the table and
    // loses all its values.
    void retypeColumn(const std::string& table, const std::string& column) {
        m_db.exec("ALTER TABLE " + quoteIdentifier(table) + " DROP COLUMN " + quoteIdentifier(column));
        m_db.exec("ALTER TABLE " + quoteIdentifier(table) + " ADD COLUMN " +
                  columnDefinition(column, ColumnType::Text255));
    }

    // Every table that is not SQLite's own is searched, system tables included, and a column is
    // found without case. Only the first match in each table is retyped.
    void retypeIgnoreThisDomain() {
        for (const std::string& table : allTables(m_db))
            for (const std::string& column : m_db.columnNames(table))
                if (equalsNoCase(column, "IgnoreThisDomain")) {
                    retypeColumn(table, column);
                    break;
                }
    }

    // The dates are read before the columns are dropped, because the drop loses them, and are
    // written back afterwards as text.
    void retypeCustomPeriods() {
        struct Kept {
            std::int64_t row;
            Value from;
            Value to;
        };
        std::vector<Kept> kept;
        {
            db::Statement rows = m_db.prepare("SELECT rowid, \"TimePeriodFrom\", \"TimePeriodTo\", \"TimePeriod\" FROM " +
                                              quoteIdentifier(kReportsTable));
            while (rows.step()) {
                const std::string period = rows.getText(3);
                // "Custom..." and "Custom" both count as custom. Any other period keeps NULL here,
                // so its dates come back as empty text.
                const bool custom = equalsNoCase(period, "Custom...") || equalsNoCase(period, "Custom");
                kept.push_back({rows.getInt64(0), custom ? rows.get(1) : Value::null(),
                                custom ? rows.get(2) : Value::null()});
            }
        }
        // All four period columns are retyped, but only From and To are restored; the UPDATE below
        // sets both secondary columns to empty text.
        for (const char* column : {"TimePeriodTo", "TimePeriodFrom", "TimePeriodToSecondary", "TimePeriodFromSecondary"})
            retypeColumn(kReportsTable, column);
        // A value that valueToDate reads as a date, such as '1997-01-01 00:00:00', gives
        // "1997-01-01". NULL or an empty value gives "". Anything else keeps its text.
        auto asText = [](const Value& v) -> std::string {
            if (v.isNull() || v.isEmpty()) return "";
            if (const auto date = valueToDate(v)) return vbFormatDate(*date, "yyyy-mm-dd");
            return valueToText(v);
        };
        // Every kept row is rewritten, so a non-custom row gets empty text rather than NULL in all
        // four columns.
        db::Statement write = m_db.prepare(
            "UPDATE " + quoteIdentifier(kReportsTable) +
            " SET \"TimePeriodFrom\" = ?2, \"TimePeriodTo\" = ?3, \"TimePeriodFromSecondary\" = '', "
            "\"TimePeriodToSecondary\" = '' WHERE rowid = ?1");
        for (const Kept& k : kept) {
            write.bind(1, k.row).bind(2, asText(k.from)).bind(3, asText(k.to));
            write.execute();
        }
    }

    db::Database& m_db;
    UpgradeFor m_purpose;
    // The version last reached: it starts as the file's version and is raised by step() after each
    // commit.
    float m_v;
};

}  // namespace

// A file at or above the current version matches none of run()'s tests and is left as it is.
void UpgradeReportDatabase(db::Database& db, UpgradeFor purpose) { Upgrade(db, purpose).run(); }

}  // namespace sestral::designer
