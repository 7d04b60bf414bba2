#include "reportdb/report_records.h"

#include <gtest/gtest.h>

#include "db/statement.h"
#include "reportdb/report_catalogue.h"
#include "report_fixture.h"
#include "reportdb/report_layout.h"
#include "reportdb/report_schema.h"
#include "reportdb/report_secrets.h"
#include "testing/temp_dir.h"
#include "text_helpers.h"

namespace sestral::designer {
namespace {

using orvasta::Value;
using test::ReportFixture;

// Every field of a record set to a value of its own, so that a swapped column shows.
template <class Record>
Record distinctRecord(const std::vector<ColumnSpec<Record>>& columns) {
    Record record{};
    int n = 0;
    for (const auto& column : columns) {
        if (!column.field) continue;
        ++n;
        std::visit(
            [&](auto target) {
                using T = std::remove_pointer_t<decltype(target)>;
                if constexpr (std::is_same_v<T, std::string>)
                    *target = column.name + " text";
                else if constexpr (std::is_same_v<T, bool>)
                    *target = n % 2 == 0;
                else if constexpr (std::is_same_v<T, orvasta::Value>)
                    *target = Value("2026-0" + std::to_string(n % 9 + 1) + "-01");
                else if constexpr (!std::is_same_v<T, std::monostate>)
                    *target = static_cast<T>(n);
            },
            column.field(record));
    }
    return record;
}

class ReportRecordsTest : public ::testing::Test {
protected:
    db::Database& db() { return f.reports->db(); }
    Value column(const std::string& table, const std::string& column, const std::string& name) {
        return db().queryValue("SELECT " + db::quoteIdentifier(column) + " FROM " + db::quoteIdentifier(table) +
                                   " WHERE Name = ?1",
                               {name});
    }
    void addReport(const std::string& name) {
        ASSERT_EQ(CreateReport(*f.reports, name).status, CreatedReport::Status::Created);
    }
    ReportFixture f;
};

TEST_F(ReportRecordsTest, EveryFieldSurvivesASaveAndALoad) {
    addReport("Report A");
    ReportSettings saved = distinctRecord(reportColumns());
    saved.Name = "Report A";
    SaveReportSettings(*f.reports, "Report A", saved, true);
    ReportSettings loaded;
    loaded.Name = "kept";
    ASSERT_TRUE(LoadReportSettings(*f.reports, "REPORT A", loaded));
    EXPECT_EQ(loaded.Name, "kept");
    loaded.Name = saved.Name;
    EXPECT_EQ(loaded, saved);

    ElementSettings element = distinctRecord(elementColumns());
    element.MaxResults = 32767;
    element.MinHits = -32768;
    SaveElement(*f.reports, "Report A", "Chart", element);
    ElementSettings back;
    ASSERT_TRUE(LoadElement(*f.reports, "Report A", element.Name, back));
    EXPECT_EQ(back, element);
}

TEST_F(ReportRecordsTest, LoadRulesForNullColumns) {
    addReport("Nulls");
    db().exec("UPDATE _sysReports SET TextType = NULL, LogSource = NULL, DBSource = NULL, URLOrTitle = NULL, "
              "AutoDomain = NULL, OverrideLog = NULL, OverrideDB = NULL, Description = NULL, TimePeriodFrom = NULL "
              "WHERE Name = 'Nulls'");
    ReportSettings r;
    r.TextType = r.LogSource = r.DBSource = r.URLOrTitle = 9;
    r.AutoDomain = r.OverrideLog = r.OverrideDB = true;
    r.Description = "stale";
    ASSERT_TRUE(LoadReportSettings(*f.reports, "Nulls", r));
    EXPECT_EQ(r.TextType + r.LogSource + r.DBSource + r.URLOrTitle, 0);
    EXPECT_FALSE(r.AutoDomain || r.OverrideLog || r.OverrideDB);
    EXPECT_EQ(r.Description, "");
    EXPECT_TRUE(r.TimePeriodFrom.isNull());

    db().exec("UPDATE Nulls SET IncludeExclude = NULL, AdCategorize = NULL, ItemsOrPercent = NULL, "
              "DisplayAs = NULL");
    ElementSettings e;
    e.IncludeExclude = e.ItemsOrPercent = 4;
    e.AdCategorize = 4;
    ASSERT_TRUE(LoadElement(*f.reports, "Nulls", "Nulls", e));
    EXPECT_EQ(e.IncludeExclude + e.AdCategorize + e.ItemsOrPercent, 0);
}

TEST_F(ReportRecordsTest, AValueThatBreaksARuleStopsTheLoadAndLeavesTheRecord) {
    addReport("Bad");
    struct Case {
        const char* table;
        const char* assignment;
    };
    const Case cases[] = {
        {"_sysReports", "OutputHTML = NULL"},       {"_sysReports", "GraphBackColor = NULL"},
        {"_sysReports", "FormatTitleFont = NULL"},  {"_sysReports", "TextType = 70000"},
        {"_sysReports", "LogSource = 'many'"},      {"Bad", "MaxResults = 40000"},
        {"Bad", "MinHits = NULL"},                  {"Bad", "Sequence = NULL"},
        {"Bad", "ShowHits = NULL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assignment);
        db().exec("SAVEPOINT broken");
        db().exec(std::string("UPDATE ") + db::quoteIdentifier(c.table) + " SET " + c.assignment);
        ReportSettings r;
        r.Description = "before";
        ElementSettings e;
        e.Description = "before";
        if (std::string(c.table) == "_sysReports")
            EXPECT_THROW(LoadReportSettings(*f.reports, "Bad", r), ReportError);
        else
            EXPECT_THROW(LoadElement(*f.reports, "Bad", "Bad", e), ReportError);
        EXPECT_EQ(r.Description, "before");
        EXPECT_EQ(e.Description, "before");
        db().exec("ROLLBACK TO broken");
        db().exec("RELEASE broken");
    }
}

TEST_F(ReportRecordsTest, NothingFoundLeavesNoStaleSettingsAndKeepsThePreparedElement) {
    addReport("Report A");
    ReportSettings r;
    ASSERT_TRUE(LoadReportSettings(*f.reports, "Report A", r));
    EXPECT_EQ(r.TimePeriod, "Since Inception");
    EXPECT_FALSE(LoadReportSettings(*f.reports, "No Such Report", r));
    EXPECT_EQ(r, ReportSettings{});

    ElementSettings prepared;
    prepared.Name = "Prepared";
    prepared.ElementType = 4;
    EXPECT_FALSE(LoadElement(*f.reports, "Report A", "No such element", prepared));
    EXPECT_EQ(prepared.Name, "Prepared");
    EXPECT_EQ(prepared.ElementType, 4);
}

TEST_F(ReportRecordsTest, EmptyTextsAreStoredAsNullOrAsTheyAre) {
    addReport("Empty");
    ReportSettings r;
    ASSERT_TRUE(LoadReportSettings(*f.reports, "Empty", r));
    r.DefaultDomain.clear();
    r.Description.clear();
    r.LogFile.clear();
    SaveReportSettings(*f.reports, "Empty", r);
    EXPECT_TRUE(column("_sysReports", "DefaultDomain", "Empty").isNull());
    EXPECT_TRUE(column("_sysReports", "LogFile", "Empty").isNull());
    EXPECT_EQ(column("_sysReports", "Description", "Empty"), Value(""));

    ElementSettings e;
    e.Name = "Element";
    e.Sequence = 2;
    SaveElement(*f.reports, "Empty", "Element", e);
    EXPECT_TRUE(column("Empty", "DisplayAs", "Element").isNull());
}

TEST_F(ReportRecordsTest, FormatColumnsAreWrittenOnlyWhenAsked) {
    addReport("Look");
    const std::string formats = "SELECT FormatTableBorderBorder || FormatTitleFont || FormatSectionSize || "
                                "FormatValueBackColor FROM _sysReports WHERE Name = 'Look'";
    const Value before = db().queryValue(formats);
    ReportSettings r;
    ASSERT_TRUE(LoadReportSettings(*f.reports, "Look", r));
    r.FormatTableBorderBorder = 0;
    r.format(FormatItem::Title).Font = "Serif";
    r.format(FormatItem::Section).Size = 4;
    r.format(FormatItem::Value).BackColor = 0x00FF00;
    r.Description = "changed";
    SaveReportSettings(*f.reports, "Look", r);
    EXPECT_EQ(db().queryValue(formats), before);
    EXPECT_EQ(column("_sysReports", "Description", "Look"), Value("changed"));
    SaveReportSettings(*f.reports, "Look", r, true);
    EXPECT_EQ(db().queryValue(formats), Value("0Serif465280"));
}

TEST_F(ReportRecordsTest, SavingAnElementUnderItsOldNameRenamesIt) {
    addReport("Outline");
    ElementSettings e;
    e.Name = "Old";
    e.Sequence = 2;
    SaveElement(*f.reports, "Outline", "Old", e);
    e.Name = "New";
    SaveElement(*f.reports, "Outline", "old", e);
    EXPECT_EQ(GetElementNames(*f.reports, "Outline"), (std::vector<std::string>{"Outline", "New"}));
}

// Secrets: the passwords of a report never reach the file, come back on load, and move with
// the transaction that wrote them.
class ReportSecretsTest : public ReportRecordsTest {
protected:
    ReportSettings withPasswords() {
        ReportSettings r;
        EXPECT_TRUE(LoadReportSettings(*f.reports, "Secret", r));
        r.ODBCLogPassword = "log-pass-1";
        r.ODBCDBPassword = "db-pass-2";
        r.LogFile = "local.log|ftp://logs.example.com/www/*.log joe ftp-pass-3|ftp://joe:ftp-pass-5@logs.example.com/old/*";
        r.OutputHTMLFile = "ftp://web.example.com:2121/site/report.htm ann ftp-pass-4";
        return r;
    }
    void SetUp() override { addReport("Secret"); }
};

TEST_F(ReportSecretsTest, PasswordsLiveInTheSecretStoreAndNeverInTheFile) {
    const ReportSettings r = withPasswords();
    SaveReportSettings(*f.reports, "Secret", r);
    EXPECT_EQ(column("_sysReports", "LogFile", "Secret"),
              Value("local.log|ftp://logs.example.com/www/*.log joe|ftp://joe@logs.example.com/old/*"));
    EXPECT_EQ(column("_sysReports", "OutputHTMLFile", "Secret"), Value("ftp://web.example.com:2121/site/report.htm ann"));
    EXPECT_EQ(f.secrets->get(reportSecretName("SECRET", "ODBCLogPassword")), "log-pass-1");
    ReportSettings back;
    ASSERT_TRUE(LoadReportSettings(*f.reports, "Secret", back));
    EXPECT_EQ(back, r);

    f.reports.reset();
    std::string bytes;
    for (const char* suffix : {"", "-wal"})
        if (sestral::test::fileExists(f.path + suffix)) bytes += sestral::test::readFile(f.path + suffix);
    for (const char* secret : {"log-pass-1", "db-pass-2", "ftp-pass-3", "ftp-pass-4", "ftp-pass-5"})
        EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
}

TEST_F(ReportSecretsTest, StagedPasswordsFollowTheDesignTransaction) {
    {
        ReportTransaction design(*f.reports);
        SaveReportSettings(*f.reports, "Secret", withPasswords());
        EXPECT_TRUE(f.secrets->values.empty());
        ReportSettings inside;
        ASSERT_TRUE(LoadReportSettings(*f.reports, "Secret", inside));
        EXPECT_EQ(inside.ODBCLogPassword, "log-pass-1");
        design.rollback();
    }
    EXPECT_TRUE(f.secrets->values.empty());
    ReportSettings after;
    ASSERT_TRUE(LoadReportSettings(*f.reports, "Secret", after));
    EXPECT_EQ(after.ODBCLogPassword, "");
    EXPECT_EQ(after.LogFile, "");

    ReportTransaction design(*f.reports);
    SaveReportSettings(*f.reports, "Secret", withPasswords());
    design.commit();
    EXPECT_EQ(f.secrets->get(reportSecretName("Secret", "ODBCDBPassword")), "db-pass-2");
}

TEST_F(ReportSecretsTest, ASecretThatCannotBeStoredUndoesTheSave) {
    f.secrets->values[asciiLowerText(reportSecretName("Secret", "ODBCLogPassword"))] = "old";
    f.secrets->failingName = reportSecretName("Secret", "OutputHTMLFile");
    EXPECT_THROW(SaveReportSettings(*f.reports, "Secret", withPasswords()), ReportError);
    EXPECT_EQ(f.secrets->get(reportSecretName("Secret", "ODBCLogPassword")), "old");
    EXPECT_EQ(f.secrets->values.size(), 1u);
    EXPECT_EQ(column("_sysReports", "LogFile", "Secret"), Value::null());
}

TEST_F(ReportSecretsTest, PasswordsStillInTheRowsMoveToTheStoreAtOpen) {
    db().exec("UPDATE _sysReports SET ODBCLogPassword = 'old-log', ODBCDBPassword = 'old-db', "
              "OutputHTMLFile = 'ftp://h/r.htm u old-ftp', LogFile = 'a.log|ftp://u:old-url@h/logs/*' "
              "WHERE Name = 'Secret'");
    f.secrets->values[asciiLowerText(reportSecretName("Secret", "ODBCDBPassword"))] = "newer";
    f.reports = f.open(f.path, ReportDatabase::Role::Working);
    EXPECT_TRUE(column("_sysReports", "ODBCLogPassword", "Secret").isNull());
    EXPECT_TRUE(column("_sysReports", "ODBCDBPassword", "Secret").isNull());
    EXPECT_EQ(column("_sysReports", "OutputHTMLFile", "Secret"), Value("ftp://h/r.htm u"));
    EXPECT_EQ(column("_sysReports", "LogFile", "Secret"), Value("a.log|ftp://u@h/logs/*"));
    ReportSettings r;
    ASSERT_TRUE(LoadReportSettings(*f.reports, "Secret", r));
    EXPECT_EQ(r.ODBCLogPassword, "old-log");
    EXPECT_EQ(r.ODBCDBPassword, "newer");
    EXPECT_EQ(r.OutputHTMLFile, "ftp://h/r.htm u old-ftp");
    EXPECT_EQ(r.LogFile, "a.log|ftp://u:old-url@h/logs/*");
}

TEST_F(ReportSecretsTest, AnImportSourceIsReadAsItStandsWithoutTheLocalStore) {
    SaveReportSettings(*f.reports, "Secret", withPasswords());
    db().exec("UPDATE _sysReports SET ODBCLogPassword = 'in-the-file' WHERE Name = 'Secret'");
    auto source = f.open(f.path, ReportDatabase::Role::Import);
    ReportSettings r;
    ASSERT_TRUE(LoadReportSettings(*source, "Secret", r));
    EXPECT_EQ(r.ODBCLogPassword, "in-the-file");
    EXPECT_EQ(r.ODBCDBPassword, "");
    EXPECT_EQ(r.OutputHTMLFile, "ftp://web.example.com:2121/site/report.htm ann");
    EXPECT_THROW(SaveReportSettings(*source, "Secret", r), ReportError);
}

}  // namespace
}  // namespace sestral::designer
