/*
 * Tests the report catalogue against a fixture's working report database: creating from the
 * template, copying, basing on another report, refused names, a failed copy, rename and drop,
 * outline and toolbox elements, the lists, and imports from a second file opened as an import
 * source. The ReportCatalogueTest helpers query the SQLite file directly (sqlite_schema,
 * _sysReports, _sysTableInfo), so each test checks what a call left behind in the file and not
 * only what it returned. ReportImportTest adds a source database whose rows are written with plain
 * SQL before each test.
 */
#include "reportdb/report_catalogue.h"

#include <gtest/gtest.h>

#include "db/statement.h"
#include "report_fixture.h"
#include "reportdb/report_records.h"
#include "reportdb/report_schema.h"
#include "reportdb/report_secrets.h"
#include "reportdb/table_info.h"
#include "text_helpers.h"

namespace sestral::designer {
namespace {

using orvasta::Value;
using test::ReportFixture;
using Status = CreatedReport::Status;

class ReportCatalogueTest : public ::testing::Test {
protected:
    db::Database& db() { return f.reports->db(); }
    // Runs a one-value query with bound parameters and reads the value as an integer; every check
    // here is a count(*).
    std::int64_t count(const std::string& sql, const std::vector<Value>& params = {}) {
        return db().queryValue(sql, params).integer();
    }
    // What a report leaves in the file: its table, its row, its side-table row, its indexes.
    std::string traces(const std::string& name) {
        // Four counts joined into one string: tables, _sysReports rows, side-table rows and
        // indexes. A fresh report gives "1112" (one table, one row, one side-table entry, two
        // indexes) and a removed one gives "0000". The table, row and index lookups ignore case,
        // but the side-table lookup matches TableName exactly.
        return std::to_string(count("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = ?1 COLLATE NOCASE",
                                    {name})) +
               std::to_string(count("SELECT count(*) FROM _sysReports WHERE Name = ?1 COLLATE NOCASE", {name})) +
               std::to_string(count("SELECT count(*) FROM _sysTableInfo WHERE TableName = ?1", {name})) +
               std::to_string(count("SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND tbl_name = ?1 COLLATE NOCASE",
                                    {name}));
    }
    // Folds the result into one string: the new name when created, otherwise the message. A
    // cancelled call (empty name) gives "".
    std::string created(const std::string& name, const std::string& copyOf = "", const std::string& basedOn = "") {
        const CreatedReport r = CreateReport(*f.reports, name, copyOf, basedOn);
        return r.status == Status::Created ? r.name : r.message;
    }
    // Loads an outline row. A missing row fails the test without stopping it, and default settings
    // are returned.
    ElementSettings element(const std::string& table, const std::string& name) {
        ElementSettings e;
        EXPECT_TRUE(LoadElement(*f.reports, table, name, e)) << name;
        return e;
    }
    // Writes a row of ElementType 3. Its Sequence sets its place in GetElementNames, so Totals (2)
    // comes before Pages (3).
    void addElement(const std::string& table, const std::string& name, int sequence, const std::string& caption = "") {
        ElementSettings e;
        e.Name = name;
        e.DisplayAs = caption;
        e.Sequence = static_cast<std::int16_t>(sequence);
        e.ElementType = 3;
        SaveElement(*f.reports, table, name, e);
    }
    // Sales: settings of its own, a password, a first section with a caption, two elements.
    void makeSales() {
        ASSERT_EQ(created("Sales"), "Sales");
        ReportSettings s;
        ASSERT_TRUE(LoadReportSettings(*f.reports, "Sales", s));
        s.TimePeriod = "Last Month";
        s.ODBCLogPassword = "sales-secret";
        s.format(FormatItem::Title).Font = "Serif";
        SaveReportSettings(*f.reports, "Sales", s, true);
        // The first row already carries the report's name, because CreateReport renames the
        // template's first row after the new report.
        ElementSettings first = element("Sales", "Sales");
        first.DisplayAs = "Sales figures";
        first.Description = "All of it";
        SaveElement(*f.reports, "Sales", "Sales", first);
        addElement("Sales", "Pages", 3);
        addElement("Sales", "Totals", 2);
    }
    ReportFixture f;
};

TEST_F(ReportCatalogueTest, ANewReportFromTheTemplateTakesTheDefaults) {
    // Surrounding spaces are trimmed, so "  Sales " is created as "Sales".
    ASSERT_EQ(created("  Sales "), "Sales");
    ReportSettings s;
    ASSERT_TRUE(LoadReportSettings(*f.reports, "Sales", s));
    EXPECT_EQ(s.TimePeriod, "Since Inception");
    EXPECT_TRUE(s.OutputHTML && s.PrintDescriptions && s.GIFDeleteOld && s.AssumeOneGroup && s.UseSiteNameGroups);
    EXPECT_TRUE(s.IncludePages && s.IncludeErrors && s.IncludeOther);
    EXPECT_EQ(s.GraphBackColor, 7);
    EXPECT_EQ(s.FormatTableBorderBorder, 1);
    EXPECT_EQ(s.format(FormatItem::Section).Size, 3);
    EXPECT_EQ(s.format(FormatItem::Value).Size, 2);
    // These colours are compared as unsigned 32-bit values, so the high bit in the expected
    // constants compares as written.
    EXPECT_EQ(static_cast<std::uint32_t>(s.format(FormatItem::Label).BackColor), 0x8000000Fu);
    EXPECT_EQ(static_cast<std::uint32_t>(s.format(FormatItem::Label).TextColor), 0x80000012u);
    EXPECT_TRUE(s.format(FormatItem::ValueTop).Bold);
    EXPECT_FALSE(s.format(FormatItem::Value).Bold);
    EXPECT_EQ(s.format(FormatItem::NormalText).Font, "(Default)");
    EXPECT_EQ(GetElementNames(*f.reports, "Sales"), (std::vector<std::string>{"Sales"}));
    EXPECT_EQ(element("Sales", "Sales").ElementType, 1);
    // The new report has exactly the one row from the template, renamed "Sales" and of type 1.
    EXPECT_EQ(traces("Sales"), "1112");
    // The side table's created date comes from the fixture's clock, not from the system time.
    EXPECT_EQ(tableInfo(db(), "Sales").created, f.clock->now());
}

TEST_F(ReportCatalogueTest, ACopyAndAReportBasedOnAnotherTakeItsSettingsAndRows) {
    makeSales();
    ASSERT_EQ(created("", "Sales"), "Copy of Sales");
    ASSERT_EQ(created("West", "", "Sales"), "West");
    ReportSettings sales, copy, west;
    ASSERT_TRUE(LoadReportSettings(*f.reports, "Sales", sales));
    ASSERT_TRUE(LoadReportSettings(*f.reports, "Copy of Sales", copy));
    ASSERT_TRUE(LoadReportSettings(*f.reports, "West", west));
    // Whole settings compare equal, so both the copy and the based-on report take the Sales
    // password from the secret store.
    EXPECT_EQ(copy, sales);
    EXPECT_EQ(west, sales);
    EXPECT_EQ(copy.ODBCLogPassword, "sales-secret");
    // A copy keeps the source's first row name (Sales), while a based-on report (below) renames it
    // to West and keeps its caption and description.
    EXPECT_EQ(GetElementNames(*f.reports, "Copy of Sales"), (std::vector<std::string>{"Sales", "Totals", "Pages"}));
    EXPECT_EQ(GetElementNames(*f.reports, "West"), (std::vector<std::string>{"West", "Totals", "Pages"}));
    EXPECT_EQ(element("West", "West").DisplayAs, "Sales figures");
    EXPECT_EQ(element("West", "West").Description, "All of it");
}

TEST_F(ReportCatalogueTest, RefusedNamesChangeNothing) {
    makeSales();
    const std::string name64(64, 'n');
    struct Case {
        std::string name;
        std::string copyOf;
        std::string result;
    };
    // Limits traced: "Copy of " has 8 characters, so copying a 57-character name gives 65 and is
    // refused, while 56 gives exactly 64 and passes. A 64-character name passes and 65 is refused.
    // "SALES" is refused because names are compared without case.
    const Case cases[] = {
        {"SALES", "", kReportExistsMessage},
        {"", "", ""},
        {name64 + "x", "", "A report name cannot be longer than 64 characters."},
        {"", std::string(57, 'c'), "A report name cannot be longer than 64 characters."},
        {"Bad]Name", "", "You cannot use a ] in a report name."},
        {"Bad\"Name", "", "You cannot use a \" in a report name."},
        {name64, "", name64},
        {"", std::string(56, 'c'), "Copy of " + std::string(56, 'c')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + "|" + c.copyOf);
        // The report to copy is made first when it is missing, for example the 57- and
        // 56-character ones.
        if (!c.copyOf.empty() && !ReportExists(*f.reports, c.copyOf)) {
            ASSERT_EQ(created(c.copyOf), c.copyOf);
        }
        const std::vector<std::string> before = FillReportNameList(*f.reports);
        const std::string result = created(c.name, c.copyOf);
        EXPECT_EQ(result, c.result);
        // A result equal to the requested name (including the empty cancel) or starting with "Copy
        // of" counts as a success. Any other result is a refusal message, after which the name
        // list must be unchanged.
        if (result != c.name && result.rfind("Copy of ", 0) != 0) {
            EXPECT_EQ(FillReportNameList(*f.reports), before);
        }
    }
}

TEST_F(ReportCatalogueTest, AFailedCopyLeavesNothingBehind) {
    // A row whose table is gone: its settings load, its rows cannot be copied.
    makeSales();
    // The Sales row and settings stay but the table is gone, so ReportExists still answers true
    // (through the row, matched without case) and copying the rows fails.
    db().exec("DROP TABLE Sales");
    EXPECT_TRUE(ReportExists(*f.reports, "sales"));
    EXPECT_THROW(CreateReport(*f.reports, "", "Sales"), db::DbError);
    // "0000" shows the whole creation rolled back: no table, no row, no side-table entry and no
    // index.
    EXPECT_EQ(traces("Copy of Sales"), "0000");
    EXPECT_THROW(CreateReport(*f.reports, "East", "", "Sales"), db::DbError);
    EXPECT_EQ(traces("East"), "0000");
    // The password staged for East never reaches the store, because the outermost commit never
    // happened.
    EXPECT_FALSE(f.secrets->get(reportSecretName("East", "ODBCLogPassword")));
}

TEST_F(ReportCatalogueTest, RenameAndDropCarryTheTableItsIndexesRowAndSecrets) {
    makeSales();
    // The old name is given in a different case and the new one holds a quote, to check that both
    // are matched without case and quoted in SQL.
    RenameReport(*f.reports, "sales", "Sales 'West'");
    EXPECT_EQ(traces("Sales"), "0000");
    EXPECT_EQ(traces("Sales 'West'"), "1112");
    // The Sequence index follows the rename; the quote is doubled inside the SQL literal.
    EXPECT_EQ(count("SELECT count(*) FROM sqlite_schema WHERE name = 'Sales ''West''_Sequence'"), 1);
    EXPECT_TRUE(ReportExists(*f.reports, "sales 'west'"));
    // The secret moves to the new name and none stays under the old one.
    EXPECT_FALSE(f.secrets->get(reportSecretName("Sales", "ODBCLogPassword")));
    ReportSettings s;
    ASSERT_TRUE(LoadReportSettings(*f.reports, "Sales 'West'", s));
    EXPECT_EQ(s.ODBCLogPassword, "sales-secret");
    EXPECT_EQ(s.TimePeriod, "Last Month");

    EXPECT_TRUE(DropReport(*f.reports, "SALES 'WEST'"));
    EXPECT_EQ(traces("Sales 'West'"), "0000");
    // Dropping the last report leaves the secret store empty, so its secrets went with it.
    EXPECT_TRUE(f.secrets->values.empty());
    // Dropping a report that does not exist answers false.
    EXPECT_FALSE(DropReport(*f.reports, "Never There"));
}

TEST_F(ReportCatalogueTest, ElementsOfAnOutlineAndTheToolbox) {
    makeSales();
    EXPECT_EQ(GetElementNames(*f.reports, "Sales"), (std::vector<std::string>{"Sales", "Totals", "Pages"}));
    EXPECT_TRUE(ElementExists(*f.reports, "Sales", "TOTALS"));
    // Deleting matches the name without case.
    DeleteElementRow(*f.reports, "Sales", "totals");
    EXPECT_FALSE(ElementExists(*f.reports, "Sales", "Totals"));
    EXPECT_EQ(GetElementNames(*f.reports, "Sales").size(), 2u);

    // BuiltIn -1 counts as built in and 0 as not.
    db().exec("INSERT INTO _sysBaseElements (Name, ElementType, BuiltIn) VALUES ('Shipped', 3, -1), ('Mine', 3, 0)");
    EXPECT_TRUE(IsBuiltInElement(*f.reports, "shipped"));
    EXPECT_FALSE(IsBuiltInElement(*f.reports, "Mine"));
    // A name with no toolbox row counts as built in.
    EXPECT_TRUE(IsBuiltInElement(*f.reports, "Not in the toolbox"));
}

TEST_F(ReportCatalogueTest, ListsAreInNameOrderWithDescriptionsAndDates) {
    const orvasta::DateTime start = f.clock->now();
    ASSERT_EQ(created("beta"), "beta");
    // Alpha is created 60 seconds later yet listed first, so the list is in name order, not date
    // order.
    f.clock->set(orvasta::DateTime{start.seconds + 60});
    ASSERT_EQ(created("Alpha"), "Alpha");
    ReportSettings s;
    ASSERT_TRUE(LoadReportSettings(*f.reports, "beta", s));
    s.Description = "The second";
    f.clock->set(orvasta::DateTime{start.seconds + 120});
    SaveReportSettings(*f.reports, "beta", s);
    const std::vector<ReportListItem> list = LoadReportList(*f.reports);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "Alpha");
    EXPECT_EQ(list[1].name, "beta");
    EXPECT_EQ(list[1].description, "The second");
    EXPECT_EQ(list[1].created, start);
    // The save at +120 updates lastModified but leaves created at the creation time.
    EXPECT_EQ(list[1].lastModified, (orvasta::DateTime{start.seconds + 120}));
    EXPECT_EQ(FillReportNameList(*f.reports), (std::vector<std::string>{"Alpha", "beta"}));
}

class ReportImportTest : public ReportCatalogueTest {
protected:
    void SetUp() override {
        // Makes a fresh report database file and opens it as an import source.
        ReportFixture::createFile(f.file("source.mdb"));
        source = f.open(f.file("source.mdb"), ReportDatabase::Role::Import);
        // The source's rows are written straight into its file, as another program's would be.
        db::Database& s = source->db();
        // IgnoreThisDomain is dropped and added back as plain TEXT, so the source can hold a
        // 300-character value that the working table's column refuses (checked below).
        s.exec(elementTableDdl("Daily"));
        s.exec("ALTER TABLE Daily DROP COLUMN IgnoreThisDomain");
        s.exec("ALTER TABLE Daily ADD COLUMN IgnoreThisDomain TEXT");
        s.exec("INSERT INTO Daily (Name, Sequence, ElementType, DisplayAs, IgnoreThisDomain) VALUES "
               "('Daily', 1, 1, NULL, NULL), ('Hits', 2, 3, 'Requests', ?1)",
               {std::string(300, 'x')});
        // The source's password and log file must not be carried into the working database.
        s.exec("INSERT INTO _sysReports (Name, TimePeriod, ODBCLogPassword, LogFile) VALUES "
               "('Daily', 'Today', 'from-the-source', 'ftp://h/logs/*.log u source-ftp')");
        s.exec("UPDATE _sysReports SET FormatTitleFont = 'A', FormatDescriptionFont = 'A', FormatLabelTopFont = 'A', "
               "FormatValueTopFont = 'A', FormatLabelFont = 'A', FormatValueFont = 'A', FormatNormalTextFont = 'A', "
               "FormatSectionFont = 'A'");
        // The toolbox rows have types 0, 3, 5 and 7. Type 7 has no category of its own, so the
        // tree places it under the category of the row before it (mixed).
        s.exec("INSERT INTO _sysBaseElements (Name, ElementType, BuiltIn, DisplayAs) VALUES "
               "('Hits', 3, -1, NULL), ('Zoned', 5, 0, 'Z'), ('Odd', 7, 0, NULL), ('Heading', 0, 0, NULL)");
    }
    std::unique_ptr<ReportDatabase> source;
};

// The source's log settings and their secrets stay behind (imported_report.h), and a secret
// the store still held under the new name is not taken for the report's.
TEST_F(ReportImportTest, AnImportedReportGetsAFreeNameTheTemplateRowsAndNoSecrets) {
    ASSERT_EQ(created("Daily"), "Daily");
    ASSERT_EQ(created("Daily (1)"), "Daily (1)");
    // A secret is left under the folded key of the name the import will pick; the import must not
    // take it as the report's.
    f.secrets->values[asciiLowerText(reportSecretName("Daily (2)", "ODBCDBPassword"))] = "local, not the source's";
    // Daily and Daily (1) are taken, so the next free name is Daily (2).
    EXPECT_EQ(ImportReport(*f.reports, *source, "Daily").name, "Daily (2)");
    // The template's row comes first, followed by the source's rows in their own order.
    EXPECT_EQ(GetElementNames(*f.reports, "Daily (2)"), (std::vector<std::string>{"New Report", "Daily", "Hits"}));
    EXPECT_EQ(element("Daily (2)", "Hits").DisplayAs, "Requests");
    // A value the column refuses is left out; the rest of the row comes.
    EXPECT_EQ(element("Daily (2)", "Hits").IgnoreThisDomain, "");
    ReportSettings s;
    ASSERT_TRUE(LoadReportSettings(*f.reports, "Daily (2)", s));
    EXPECT_EQ(s.TimePeriod, "Today");
    EXPECT_EQ(s.ODBCLogPassword, "");
    EXPECT_EQ(s.ODBCDBPassword, "");
    EXPECT_EQ(s.LogFile, "");
    for (const char* column : kReportSecretColumns) EXPECT_FALSE(f.secrets->get(reportSecretName("Daily (2)", column)));
    // The password column is left Null in the row, not an empty string.
    EXPECT_TRUE(db().queryValue("SELECT ODBCLogPassword FROM _sysReports WHERE Name = 'Daily (2)'").isNull());
    EXPECT_EQ(traces("Daily (2)"), "1112");
}

TEST_F(ReportImportTest, NamesFromTheSourceAreCheckedAndKeptWithin64Characters) {
    const std::string long64(64, 'L');
    db::Database& s = source->db();
    for (const std::string& name : {std::string("x]; DROP TABLE _sysReports; --"), std::string("Say \"hi\""), long64}) {
        s.exec(elementTableDdl(name));
        s.exec("INSERT INTO " + db::quoteIdentifier(name) + " (Name, Sequence, ElementType) VALUES ('a', 1, 1)");
    }
    // A name with "]" or a double quote breaks the report-name rules, so the import throws and
    // adds nothing.
    EXPECT_THROW(ImportReport(*f.reports, *source, "x]; DROP TABLE _sysReports; --"), ReportError);
    EXPECT_THROW(ImportReport(*f.reports, *source, "Say \"hi\""), ReportError);
    EXPECT_EQ(FillReportNameList(*f.reports), std::vector<std::string>{});
    EXPECT_EQ(ImportReport(*f.reports, *source, long64).name, long64);
    // A 64-character name is already taken, so it is cut to 60 characters to fit " (1)": 60 + 4 =
    // 64.
    EXPECT_EQ(ImportReport(*f.reports, *source, long64).name, std::string(60, 'L') + " (1)");
    // The odd source name above reached SQL only as a quoted identifier, so the working tables are
    // untouched.
    EXPECT_TRUE(db().tableExists("_sysReports"));
}

TEST_F(ReportImportTest, ToolboxElementsAndTheImportLists) {
    db().exec("INSERT INTO _sysBaseElements (Name, ElementType, BuiltIn) VALUES ('Hits', 3, -1)");
    ASSERT_EQ(created("Daily"), "Daily");
    // The working toolbox already has Hits, so the lowercase "hits" from the source comes in as
    // "Hits (1)". Its Null caption becomes the old name, and it is no longer built in. A missing
    // element adds nothing and does not throw.
    ImportToolboxElement(*f.reports, *source, "hits");
    ImportToolboxElement(*f.reports, *source, "Missing");
    const ElementSettings copy = element("_sysBaseElements", "Hits (1)");
    EXPECT_EQ(copy.DisplayAs, "Hits");
    EXPECT_FALSE(IsBuiltInElement(*f.reports, "Hits (1)"));

    auto names = [](const std::vector<ToolboxEntry>& entries) {
        std::string text;
        for (const ToolboxEntry& e : entries) text += e.category + ":" + e.name + ":" + std::to_string(e.image) + " ";
        return text;
    };
    // Ordered by type: Heading (type 0) comes under sections with picture 1, and Odd (type 7)
    // falls under mixed after Zoned.
    EXPECT_EQ(names(LoadImportElementTree(*f.reports, *source, false)),
              "section:Heading:1 calculations:Hits:3 mixed:Zoned:5 mixed:Odd:7 ");
    // onlyNew leaves out Hits because the working toolbox has it, and below, leaves out Daily
    // because the working database has that report.
    EXPECT_EQ(names(LoadImportElementTree(*f.reports, *source, true)), "section:Heading:1 mixed:Zoned:5 mixed:Odd:7 ");
    ASSERT_EQ(LoadImportReportList(*f.reports, *source, false).size(), 1u);
    EXPECT_EQ(LoadImportReportList(*f.reports, *source, false)[0].name, "Daily");
    EXPECT_TRUE(LoadImportReportList(*f.reports, *source, true).empty());
}

}  // namespace
}  // namespace sestral::designer
