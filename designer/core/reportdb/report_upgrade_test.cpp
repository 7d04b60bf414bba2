/*
 * Tests the report upgrade by building files as each earlier version left them and opening them
 * through the fixture. makeOldFile starts from a current file with two reports, drops the columns
 * of every step above the target (from kAdded), drops the side table, restores the old column
 * types and writes the old version. The tests then check the columns, the converted period values
 * and the version after opening. They also check that a current file stays unchanged, that the
 * previous release's columns survive, how a column already present is handled per step and role,
 * that system-named and hidden tables are skipped, and the messages for files that cannot be
 * opened.
 */
#include "reportdb/report_upgrade.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "db/statement.h"
#include "db/transaction.h"
#include "reportdb/report_catalogue.h"
#include "report_fixture.h"
#include "reportdb/report_layout.h"
#include "reportdb/report_records.h"
#include "reportdb/report_schema.h"
#include "reportdb/table_info.h"
#include "text_helpers.h"

namespace sestral::designer {
namespace {

using orvasta::Value;
using test::ReportFixture;

// The columns each version's upgrade step adds, as the files of earlier versions lack them.
struct Added {
    // Steps are listed in rising version; makeOldFile drops the columns of every step above the
    // target version.
    float version;
    std::vector<std::string> reports;
    std::vector<std::string> elements;
};
// Must match the columns the upgrade adds. A column left out here would stay in the old file, and
// the upgrade would meet it already there.
const Added kAdded[] = {
    {1.1f,
     {"OverrideLog", "LogSource", "ODBCLogUserName", "ODBCLogPassword", "ODBCLogDatasource", "ODBCLogTable",
      "OverrideDB", "DBSource", "ODBCDBUserName", "ODBCDBPassword", "ODBCDBDatasource", "IncludeProperties",
      "UpdateOnlyURL", "UpdateOnlyDomain", "AutoDomain", "TextType"},
     {}},
    {1.2f, {"UseSiteNameGroups"}, {}},
    {2.0f,
     {},
     {"OverrideFilter", "IncludeExclude", "IncludePages", "IncludeGraphics", "IncludeAudio", "IncludeVideo",
      "IncludeApplications", "IncludeJava", "IncludeDownloads", "IncludeOther", "IncludeErrors", "URL", "DirName",
      "UserName", "Realm", "Domain", "IncludeHours", "IncludeDays", "IncludeGroups", "IncludeVisitorIPs",
      "IncludeVisitorSiteNames", "IncludeProperties"}},
    {2.4f,
     {"IncludeEntryPages", "IncludeEntrySources", "IncludeAdNames"},
     {"IncludeEntryPages", "IncludeEntrySources", "IncludeAdNames"}},
    {2.6f, {"URLOrTitle", "DefaultDomain"}, {}},
    {2.71f, {"IncludeAdGroups"}, {"IncludeAdGroups", "AdCategorize"}},
    {2.72f, {"LogLineFormat"}, {}},
};

// The tables whose element columns are dropped. Both reports are visible, so the upgrade must add
// the columns back to all four.
const char* const kElementTables[] = {"Sales", "Daily", "_sysBaseElements", "_sysTemplate"};

// Drops the column and adds it again with a raw type, giving an old type for the upgrade to
// retype; its values are lost.
void retype(db::Database& db, const std::string& table, const std::string& column, const std::string& type) {
    db.exec("ALTER TABLE " + db::quoteIdentifier(table) + " DROP COLUMN " + db::quoteIdentifier(column));
    db.exec("ALTER TABLE " + db::quoteIdentifier(table) + " ADD COLUMN " + db::quoteIdentifier(column) + " " + type);
}

// A file as a version before the current one left it: two reports (Sales with a custom
// period, Daily with "Today" and stale dates), the toolbox and the template, without the
// columns added since, the old types where they differed, and no side table.
void makeOldFile(const std::string& path, float version) {
    // The file starts with the current layout; columns are then removed to take it back to the
    // older version.
    ReportFixture::createFile(path);
    db::Database db = db::Database::openExisting(path);
    db::Transaction transaction(db);
    for (const char* report : {"Sales", "Daily"}) {
        db.exec(elementTableDdl(report));
        createElementIndexes(db, report);
        // Each report gets one element row with a value in IgnoreThisDomain, so the test can see
        // which versions keep it.
        db.exec("INSERT INTO " + db::quoteIdentifier(report) +
                    " (Name, Sequence, ElementType, IgnoreThisDomain) VALUES (?1, 1, 1, 'ignored.example')",
                {report});
    }
    // Sales has a custom period and Daily does not: these are the two cases retypeCustomPeriods
    // treats differently.
    db.exec("INSERT INTO _sysReports (Name, TimePeriod) VALUES ('Sales', 'Custom...'), ('Daily', 'Today')");
    db.exec("UPDATE _sysReports SET FormatTitleFont = '(Default)', FormatDescriptionFont = '(Default)', "
            "FormatLabelTopFont = '(Default)', FormatValueTopFont = '(Default)', FormatLabelFont = '(Default)', "
            "FormatValueFont = '(Default)', FormatNormalTextFont = '(Default)', FormatSectionFont = '(Default)'");
    // Without _sysTableInfo, elementTables finds no hidden list, as the header comment's "no side
    // table" describes.
    db.exec("DROP TABLE _sysTableInfo");
    for (const Added& step : kAdded) {
        // A step at or below the target keeps its columns. For 2.4, only the columns of 2.6, 2.71
        // and 2.72 are dropped.
        if (version >= step.version) continue;
        for (const std::string& c : step.reports)
            db.exec("ALTER TABLE _sysReports DROP COLUMN " + db::quoteIdentifier(c));
        for (const char* table : kElementTables)
            for (const std::string& c : step.elements)
                db.exec("ALTER TABLE " + db::quoteIdentifier(table) + " DROP COLUMN " + db::quoteIdentifier(c));
    }
    // Below 2.61, the period columns return to DATETIME and get dates. TimePeriodToSecondary is
    // left NULL.
    if (version < 2.61f) {
        for (const char* c : {"TimePeriodFrom", "TimePeriodTo", "TimePeriodFromSecondary", "TimePeriodToSecondary"})
            retype(db, "_sysReports", c, "DATETIME");
        db.exec("UPDATE _sysReports SET TimePeriodFrom = '1997-01-01 00:00:00', TimePeriodTo = '1997-01-31 00:00:00', "
                "TimePeriodFromSecondary = '1997-02-01 00:00:00'");
    }
    // This retype already empties the column, so below 1.0 the upgrade starts from NULL values.
    if (version < 1.0f)
        for (const char* table : kElementTables) retype(db, table, "IgnoreThisDomain", "MEMO");
    // The version is written in the same transaction as the changes, so the file shows it only
    // when all of them succeeded.
    writeSchemaVersion(db, version);
    transaction.commit();
}

// Names are lowered so that comparisons ignore the case of column names.
std::set<std::string> columnsOf(db::Database& db, const std::string& table) {
    std::set<std::string> names;
    for (const std::string& c : db.columnNames(table)) names.insert(asciiLowerText(c));
    return names;
}

// The layout's column names, lowered the same way, to compare against columnsOf.
template <class Record>
std::set<std::string> canonical(const std::vector<ColumnSpec<Record>>& columns) {
    std::set<std::string> names;
    for (const auto& c : columns) names.insert(asciiLowerText(c.name));
    return names;
}

class ReportUpgradeTest : public ::testing::Test {
protected:
    std::string file(float version) {
        // The counter keeps two files of the same version apart, as the two 1.1 cases below need.
        const std::string path = f.file("v" + std::to_string(version) + "-" + std::to_string(++m_files) + ".mdb");
        makeOldFile(path, version);
        return path;
    }
    ReportFixture f;

private:
    int m_files = 0;
};

TEST_F(ReportUpgradeTest, EveryOldVersionEndsWithTheCurrentLayoutAndLoads) {
    // The current version is left out here; ACurrentFileOpensUnchanged covers it.
    for (float version : {0.9f, 1.0f, 1.1f, 1.2f, 2.0f, 2.3f, 2.4f, 2.6f, 2.71f}) {
        SCOPED_TRACE(version);
        auto reports = f.open(file(version), ReportDatabase::Role::Working);
        db::Database& db = reports->db();
        EXPECT_EQ(readSchemaVersion(db), kSchemaVersion);
        EXPECT_EQ(columnsOf(db, kReportsTable), canonical(reportColumns()));
        for (const char* table : {"Sales", "Daily", "_sysTemplate"}) EXPECT_EQ(columnsOf(db, table), canonical(elementColumns()));
        // Custom periods keep their dates as text; the other rows' dates become empty.
        EXPECT_EQ(db.queryValue("SELECT typeof(TimePeriodFrom) || ' ' || ifnull(TimePeriodFrom, '') || ' ' || "
                                "ifnull(TimePeriodTo, '') FROM _sysReports WHERE Name = 'Sales'"),
                  Value(version < 2.61f ? "text 1997-01-01 1997-01-31" : "null  "));
        // From 2.61 on, Daily's period columns were never set and stay NULL. Below it, the upgrade
        // rewrote them as empty text.
        EXPECT_EQ(db.queryValue("SELECT ifnull(TimePeriodTo, 'null') || '|' || ifnull(TimePeriodFromSecondary, 'null') "
                                "FROM _sysReports WHERE Name = 'Daily'"),
                  Value(version < 2.61f ? "|" : "null|null"));
        // The retyped IgnoreThisDomain loses its values.
        EXPECT_EQ(db.queryValue("SELECT IgnoreThisDomain FROM Sales"), version < 1.0f ? Value::null() : Value("ignored.example"));
        // Every report must still load its settings and the element named like the report that
        // makeOldFile inserted.
        for (const std::string& report : FillReportNameList(*reports)) {
            ReportSettings r;
            ElementSettings e;
            EXPECT_TRUE(LoadReportSettings(*reports, report, r));
            EXPECT_TRUE(LoadElement(*reports, report, report, e));
        }
    }
}

TEST_F(ReportUpgradeTest, ACurrentFileOpensUnchanged) {
    const std::string path = file(kSchemaVersion);
    // The schema text leaves out _sysTableInfo, which the file lacks and opening may add. The
    // version is appended so that a rewrite of it shows as well.
    auto schemaText = [&] {
        db::Database db = db::Database::openExisting(path);
        return db.queryValue("SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_schema WHERE name <> "
                             "'_sysTableInfo' ORDER BY name)")
                   .text() +
               std::to_string(readSchemaVersion(db));
    };
    const std::string before = schemaText();
    // The file is opened as the working database and closed at once.
    f.open(path, ReportDatabase::Role::Working).reset();
    EXPECT_EQ(schemaText(), before);
}

// The release before this one opens a file of this version as it is, since its upgrade leaves a
// version above its own alone, and reads and writes the reports by column name. So every
// column it knows must be there as it made it, and what it writes must leave the new one be.
TEST_F(ReportUpgradeTest, AFileOfThisVersionOpensInThePreviousRelease) {
    // The previous release's version: a file at it has exactly the columns that release makes.
    constexpr float kPreviousVersion = 2.71f;
    const std::string previousFile = file(kPreviousVersion);  // the tables as the previous release makes them
    const std::string path = file(kSchemaVersion);
    auto reports = f.open(path, ReportDatabase::Role::Working);
    ReportSettings sales;
    ASSERT_TRUE(LoadReportSettings(*reports, "Sales", sales));
    // A value is set in the new column, so the test can later check that a save through the old
    // columns leaves it.
    sales.LogLineFormat = R"(%h %l %u %t "%r" %>s %b)";
    SaveReportSettings(*reports, "Sales", sales);
    reports.reset();

    auto columnsAsMade = [](const std::string& file) {
        db::Database db = db::Database::openExisting(file);
        std::map<std::string, std::string> columns;
        db::Statement info = db.prepare("SELECT name, type, \"notnull\", ifnull(dflt_value, '') FROM "
                                        "pragma_table_info('_sysReports')");
        while (info.step())
            columns[asciiLowerText(info.getText(0))] = info.getText(1) + " " + info.getText(2) + " " + info.getText(3);
        return columns;
    };
    const auto previous = columnsAsMade(previousFile);
    const auto now = columnsAsMade(path);
    for (const auto& [column, made] : previous) {
        ASSERT_TRUE(now.count(column)) << column;
        EXPECT_EQ(now.at(column), made) << column;
    }
    // The new column is TEXT, nullable and without a default, so a row the old release inserts
    // gets NULL there.
    EXPECT_EQ(now.at("loglineformat"), "TEXT 0 ");

    db::Database db = db::Database::openExisting(path);
    // The stored version is above the previous release's, so that release's upgrade changes
    // nothing.
    EXPECT_GT(readSchemaVersion(db), kPreviousVersion);
    // The previous release saves a report through the columns it knows.
    db.exec("UPDATE _sysReports SET LogFile = 'old.log' WHERE Name = 'Sales'");
    reports = f.open(path, ReportDatabase::Role::Working);
    ReportSettings untouched, saved;
    ASSERT_TRUE(LoadReportSettings(*reports, "Daily", untouched));
    // A report that never set the new column reads it as empty.
    EXPECT_EQ(untouched.LogLineFormat, "");
    ASSERT_TRUE(LoadReportSettings(*reports, "Sales", saved));
    EXPECT_EQ(saved.LogFile, "old.log");
    EXPECT_EQ(saved.LogLineFormat, sales.LogLineFormat);
}

TEST_F(ReportUpgradeTest, AColumnAlreadyThereIsIgnoredOrFailsTheOpenAsEachStepSays) {
    struct Case {
        const char* what;
        float version;
        const char* extra;  // a column the old file already has
        ReportDatabase::Role role;
        bool opens;
    };
    // The 1.1 pair shows the 1.2 step's rule for each role. The 1.2 case fails because the 2.0
    // step adds element columns under Fail. The 2.3 and 2.4 cases hit steps that ignore a column
    // already there.
    const Case cases[] = {
        {"site groups at 1.1, working", 1.1f, "_sysReports.UseSiteNameGroups", ReportDatabase::Role::Working, true},
        {"site groups at 1.1, import", 1.1f, "_sysReports.UseSiteNameGroups", ReportDatabase::Role::Import, false},
        {"element filter at 1.2", 1.2f, "Sales.OverrideFilter", ReportDatabase::Role::Working, false},
        {"entry filter at 2.3", 2.3f, "Daily.IncludeAdNames", ReportDatabase::Role::Working, true},
        {"default domain at 2.4", 2.4f, "_sysReports.DefaultDomain", ReportDatabase::Role::Working, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = file(c.version);
        const std::string extra = c.extra;
        // extra is "table.column"; it is split at the dot.
        const std::string table = extra.substr(0, extra.find('.'));
        const std::string column = extra.substr(extra.find('.') + 1);
        {
            db::Database db = db::Database::openExisting(path);
            // The column is added as SMALLINT beforehand, so the upgrade's own ALTER meets a
            // column that is already there.
            db.exec("ALTER TABLE " + db::quoteIdentifier(table) + " ADD COLUMN " + db::quoteIdentifier(column) +
                    " SMALLINT");
        }
        std::unique_ptr<ReportDatabase> opened;
        std::string message;
        // Working files open through OpenReportDatabase and imports through OpenImportDatabase,
        // which take the two different rules.
        const bool ok = c.role == ReportDatabase::Role::Working ? OpenReportDatabase(path, f.services(), opened, message)
                                                                : OpenImportDatabase(path, f.services(), opened);
        EXPECT_EQ(ok, c.opens);
        opened.reset();
        db::Database db = db::Database::openExisting(path);
        if (c.opens) {
            EXPECT_EQ(readSchemaVersion(db), kSchemaVersion);
            continue;
        }
        // The failing step is undone whole and the file keeps the version it reached.
        EXPECT_EQ(readSchemaVersion(db), c.version);
        // Daily comes before Sales in name order, so the 2.0 step added OverrideFilter to it
        // before failing on Sales; its absence shows the step was undone whole.
        EXPECT_EQ(columnsOf(db, "Daily").count("overridefilter"), 0u);
        EXPECT_EQ(columnsOf(db, "_sysTemplate").count("overridefilter"), 0u);
    }
}

TEST_F(ReportUpgradeTest, SystemNamedAndHiddenTablesAreLeftAlone) {
    const std::string path = file(1.2f);
    {
        db::Database db = db::Database::openExisting(path);
        // _SYSnotes is a system table by its prefix in any case, so no element column reaches it.
        db.exec("CREATE TABLE _SYSnotes (Name TEXT)");
        // Archive is a report table but hidden, so the 2.0 step must skip it.
        db.exec("CREATE TABLE Archive (Name TEXT, Sequence SMALLINT)");
        createTableInfo(db);
        // The hidden name is lower case and Hidden is -1, so the entry is matched without case and
        // as non-zero.
        db.exec("INSERT INTO _sysTableInfo (TableName, Hidden) VALUES ('archive', -1)");
    }
    auto reports = f.open(path, ReportDatabase::Role::Working);
    EXPECT_EQ(columnsOf(reports->db(), "_SYSnotes"), (std::set<std::string>{"name"}));
    EXPECT_EQ(columnsOf(reports->db(), "Archive"), (std::set<std::string>{"name", "sequence"}));
    EXPECT_EQ(columnsOf(reports->db(), "Sales").count("overridefilter"), 1u);
    // Hidden tables still count as reports in the name list, which is in name order.
    EXPECT_EQ(FillReportNameList(*reports), (std::vector<std::string>{"Archive", "Daily", "Sales"}));
}

TEST_F(ReportUpgradeTest, AFileThatCannotBeOpenedGivesTheMessage) {
    std::unique_ptr<ReportDatabase> opened;
    std::string message;
    // A missing file fails the open with a message naming the expected file and its folder.
    EXPECT_FALSE(OpenReportDatabase(f.file("missing/ZVRPT20S.MDB"), f.services(), opened, message));
    EXPECT_EQ(message, "The database could not be found so Brellick Sestral cannot run.  Confirm that ZVRPT20S.MDB is "
                       "in the same folder as this application (" + f.file("missing/") + ").");
    sestral::test::writeFile(f.file("empty.mdb"), "");
    // An empty file fails the import open and leaves no database behind.
    EXPECT_FALSE(OpenImportDatabase(f.file("empty.mdb"), f.services(), opened));
    EXPECT_EQ(opened, nullptr);
}

}  // namespace
}  // namespace sestral::designer
