/*
 * Tests DesignTransaction against a report database from test::ReportFixture, which creates the
 * report "Sales" and loads its element of that name before each test. design() makes one write
 * through each path of a visit, and designed() checks that all or none of them are present. The
 * tests cover the commit, an explicit rollback and a rollback by destruction, a second read-only
 * connection during the visit, a transaction the connection drops on its own, and format items
 * read back column by column.
 */
#include "design/design_transaction.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "design/format_item.h"
#include "reportdb/report_catalogue.h"
#include "report_fixture.h"
#include "reportdb/report_records.h"
#include "reportdb/report_schema.h"
#include "reportdb/report_secrets.h"

namespace sestral::designer {
namespace {

class DesignTransactionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateReport(reports(), "Sales").status, CreatedReport::Status::Created);
        ASSERT_TRUE(LoadElement(reports(), "Sales", "Sales", section));
    }
    ReportDatabase& reports() { return *f.reports; }

    // What a visit writes: an element renamed, a format item changed, a toolbox element
    // added and an ftp password typed into the output file name.
    void design() {
        // A copy keeps the loaded `section` unchanged for the other tests.
        ElementSettings renamed = section;
        renamed.Name = "Renamed";
        SaveElement(reports(), "Sales", "Sales", renamed);
        FormatSettings title;
        title.TextColor = 0xFF0000;
        title.Font = "Arial";
        SaveFormatItem(reports(), "Sales", FormatItem::Title, title, 0);
        ElementSettings tool;
        tool.Name = "My element";
        tool.ElementType = 3;
        SaveElement(reports(), kBaseElementsTable, tool.Name, tool);
        ReportSettings settings;
        ASSERT_TRUE(LoadReportSettings(reports(), "Sales", settings));
        // The user name and password in this file name end up in the secret store.
        settings.OutputHTMLFile = "ftp://h/sales.htm ann secret";
        SaveReportSettings(reports(), "Sales", settings);
    }
    // The rename decides the result, and every other write of design() is expected to agree, so a
    // partial commit or rollback fails here.
    bool designed() {
        ReportSettings settings;
        LoadReportSettings(reports(), "Sales", settings);
        const bool renamed = ElementExists(reports(), "Sales", "Renamed");
        EXPECT_EQ(renamed, !ElementExists(reports(), "Sales", "Sales"));
        EXPECT_EQ(renamed, ElementExists(reports(), kBaseElementsTable, "My element"));
        EXPECT_EQ(renamed, settings.format(FormatItem::Title).TextColor == 0xFF0000);
        // Read through the database connection, which sees the visit's staged secret before the
        // commit.
        EXPECT_EQ(renamed, reports().secret(reportSecretName("Sales", "OutputHTMLFile")).has_value());
        EXPECT_EQ(renamed, settings.OutputHTMLFile == "ftp://h/sales.htm ann secret");
        return renamed;
    }

    test::ReportFixture f;
    ElementSettings section;
};

TEST_F(DesignTransactionTest, OkKeepsTheVisitAndCancelUndoesAllOfIt) {
    {
        DesignTransaction visit(reports());
        design();
        EXPECT_TRUE(designed()) << "the visit sees its own changes";
        // The secret store itself is written only by the commit.
        EXPECT_FALSE(f.secrets->get(reportSecretName("Sales", "OutputHTMLFile"))) << "staged until the commit";
        visit.rollback();
        EXPECT_FALSE(visit.isOpen());
    }
    EXPECT_FALSE(designed());
    {
        DesignTransaction visit(reports());
        design();
    }  // gone without OK: rolled back
    EXPECT_FALSE(designed());

    DesignTransaction visit(reports());
    design();
    visit.commit();
    EXPECT_TRUE(designed());
    // After the commit, the secret store holds the password part of the file name.
    const auto stored = f.secrets->get(reportSecretName("Sales", "OutputHTMLFile"));
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->find("secret"), std::string::npos) << *stored;
}

TEST_F(DesignTransactionTest, AnotherConnectionKeepsReadingWhileTheVisitIsOpen) {
    DesignTransaction visit(reports());
    design();
    // A second connection, read-only, opened while the visit's transaction is open.
    db::Database reader = db::Database::openReadOnly(f.path);
    // It still sees the committed name, not the visit's rename.
    EXPECT_EQ(reader.queryValue("SELECT count(*) FROM \"Sales\" WHERE \"Name\" = 'Sales'").integer(), 1);
    visit.commit();
    EXPECT_EQ(reader.queryValue("SELECT count(*) FROM \"Sales\" WHERE \"Name\" = 'Renamed'").integer(), 1);
}

// SQLite ends the whole transaction by itself after a disk-full or I/O error; a ROLLBACK
// behind the layer's back leaves the connection in the same state.
TEST_F(DesignTransactionTest, AVisitTheDatabaseUndidRefusesEveryLaterWrite) {
    DesignTransaction visit(reports());
    ElementSettings renamed = section;
    renamed.Name = "Renamed";
    SaveElement(reports(), "Sales", "Sales", renamed);
    // Ends the transaction on the raw SQLite handle, leaving the wrapper holding an optional the
    // connection no longer backs.
    ASSERT_EQ(sqlite3_exec(reports().db().handle(), "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_TRUE(visit.undone());

    ElementSettings tool;
    tool.Name = "My element";
    try {
        // Refused with kHeldTransactionUndone instead of being written outside the visit.
        SaveElement(reports(), kBaseElementsTable, tool.Name, tool);
        FAIL() << "the write went through on its own";
    } catch (const ReportError& e) {
        EXPECT_STREQ(e.what(), kHeldTransactionUndone);
    }
    EXPECT_THROW(SaveFormatItem(reports(), "Sales", FormatItem::Title, FormatSettings{}, 0), ReportError);
    // The commit fails with DbError, since the connection has no open transaction, and still ends
    // the visit through release().
    EXPECT_THROW(visit.commit(), db::DbError);
    EXPECT_FALSE(visit.isOpen());
    // Nothing of the visit remains: the refused write is absent, and the rename before the
    // ROLLBACK was undone with it.
    EXPECT_FALSE(ElementExists(reports(), kBaseElementsTable, "My element"));
    EXPECT_TRUE(ElementExists(reports(), "Sales", "Sales"));

    // Once the visit is over, writes work again.
    SaveElement(reports(), kBaseElementsTable, tool.Name, tool);
    // With the visit released and m_held back down, a write goes through again.
    EXPECT_TRUE(ElementExists(reports(), kBaseElementsTable, "My element"));
}

TEST_F(DesignTransactionTest, AFormatItemIsReadAndWrittenColumnByColumn) {
    FormatSettings value;
    value.Alignment = 2;
    value.BackColor = kButtonFace;
    value.TextColor = 0x00FF00;
    value.Bold = true;
    value.Font = "Verdana";
    value.Size = 4;
    SaveFormatItem(reports(), "Sales", FormatItem::LabelTop, value, 0);
    ReportSettings settings;
    ASSERT_TRUE(LoadReportSettings(reports(), "Sales", settings));
    EXPECT_EQ(settings.format(FormatItem::LabelTop), value);
    // Setting one item leaves unrelated settings at their defaults.
    EXPECT_EQ(settings.FormatTableBorderBorder, 0);
    EXPECT_EQ(settings.format(FormatItem::Label).Font, "(Default)") << "other items keep theirs";

    // Clears one column directly, without going through the record layer.
    reports().db().exec("UPDATE \"_sysReports\" SET \"FormatLabelTopSize\" = NULL");
    // The report name is matched without case: "SALES" finds "Sales".
    const std::optional<FormatColumns> read = LoadFormatItem(reports(), "SALES", FormatItem::LabelTop);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->alignment, 2);
    EXPECT_EQ(read->textColor, 0x00FF00);
    EXPECT_EQ(read->bold, true);
    EXPECT_EQ(read->font, "Verdana");
    EXPECT_FALSE(read->size) << "a Null is passed over";
    // An unknown report gives nothing rather than defaults.
    EXPECT_FALSE(LoadFormatItem(reports(), "No such report", FormatItem::Title));
}

}  // namespace
}  // namespace sestral::designer
