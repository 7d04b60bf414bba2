/*
 * Tests dbCreate, which makes a new log database at a run's DatabaseFile. Each test reopens the
 * result with db::Database or the countRows and queryFile helpers. It then compares the file with
 * logdb::logTables(), the default definition rows and the shipped country table. TemplateTest
 * writes a template in SetUp and points run->DatabaseTemplate at it. Creation then takes
 * definitions from the template, and takes the log state only when copyLogState is set.
 * CreateWithoutCountriesTest points the fixture at an empty share folder so that the country table
 * is missing. The last test runs an update and a report, sampling file modes at every engine
 * yield.
 */
#include "logdb/logdb_create.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <memory>
#include <set>

#include "db/transaction.h"
#include "logdb/schema.h"
#include "paths.h"
#include "run/engine_settings.h"
#include "orvasta/texts.h"
#include "run/yield_throttle.h"
#include "testing/logdb_test_fixture.h"
#include "testing/manual_clock.h"
#include "testing/output_test_support.h"
#include "text_helpers.h"

namespace orvasta {
namespace {

namespace db = sestral::db;
namespace logdb = sestral::logdb;
using test::countRows;
using test::queryFile;

class CreateTest : public test::LogDbTest {
protected:
    // Points the run at a file in the fixture's folder and returns dbCreate's success;
    // copyLogState passes straight through.
    bool create(const std::string& name, bool copyLogState = false) {
        run->DatabaseFile = file(name);
        return dbCreate(*run, copyLogState);
    }
};

TEST_F(CreateTest, ANewDatabaseHasTheWholeLayoutAndIsSoundForTheStockTool) {
    ASSERT_TRUE(create("new.qxd"));
    const std::string path = file("new.qxd");
    // Checks the file with the stock sqlite tool rather than the engine's own connection; a sound
    // file prints exactly "ok" and a newline.
    EXPECT_EQ(test::sqliteTool(path, "PRAGMA integrity_check"), "ok\n");

    auto database = db::Database::openExisting(path);
    std::set<std::string> tables;
    // sqlite_sequence is SQLite's own bookkeeping table, not part of the layout, so it is left out
    // of the count.
    auto list = database.prepare("SELECT name FROM sqlite_schema WHERE type = 'table' AND name <> 'sqlite_sequence'");
    while (list.step()) tables.insert(list.getText(0));
    // With the membership check below, equal counts mean the file holds no table beyond the
    // layout.
    EXPECT_EQ(tables.size(), logdb::logTables().size());

    for (const logdb::TableDef& table : logdb::logTables()) {
        SCOPED_TRACE(std::string(table.name));
        ASSERT_TRUE(tables.count(std::string(table.name)));
        std::vector<std::string> expectedColumns;
        std::string counter;
        for (const auto& c : table.columns) {
            expectedColumns.emplace_back(c.name);
            // The Counter column is remembered because its unique index is the primary key, which
            // no CREATE INDEX makes.
            if (c.type == logdb::ColumnType::Counter) counter = std::string(c.name);
        }
        // Compared as vectors, so the column order must match the layout too.
        EXPECT_EQ(database.columnNames(table.name), expectedColumns);

        // Each index: <table>_<column> on that one column, unique or not as the layout says;
        // the counter's unique index is its primary key.
        std::map<std::string, bool> indexes;
        // origin 'c' keeps only indexes made by CREATE INDEX and drops the automatic ones, such as
        // the primary key's.
        auto ix = database.prepare("SELECT name, \"unique\" FROM pragma_index_list(?1) WHERE origin = 'c'");
        ix.bind(1, table.name);
        while (ix.step()) indexes[ix.getText(0)] = ix.getBool(1);
        std::map<std::string, bool> expected;
        for (const auto& i : table.indexes) {
            // Skipped here because the counter is checked as the primary key further down instead.
            if (std::string(i.column) == counter) continue;
            // Maps each expected index name to its uniqueness, so the comparison below catches a
            // missing index, an extra one, or a wrong kind.
            expected[logdb::indexName(table.name, i.column)] = i.kind == logdb::IndexKind::Unique;
        }
        EXPECT_EQ(indexes, expected);
        for (const auto& [name, unique] : indexes) {
            auto cols = database.prepare("SELECT name FROM pragma_index_info(?1)");
            cols.bind(1, name);
            ASSERT_TRUE(cols.step());
            // The name must be the table, an underscore and the indexed column, ignoring case: an
            // index on Browser in Browsers must be called Browsers_Browser.
            EXPECT_TRUE(sestral::equalsNoCase(name, std::string(table.name) + "_" + cols.getText(0))) << name;
            EXPECT_FALSE(cols.step()) << name << " covers one column";
        }
        if (!counter.empty()) {
            // pk = 1 is the first primary-key column; the counter must be it.
            auto pk = database.prepare("SELECT name FROM pragma_table_info(?1) WHERE pk = 1");
            pk.bind(1, table.name);
            ASSERT_TRUE(pk.step());
            EXPECT_EQ(pk.getText(0), counter);
        }
    }
}

TEST_F(CreateTest, TheVariablesRowAndTheDefaultRows) {
    ASSERT_TRUE(create("new.qxd"));
    const std::string path = file("new.qxd");
    auto database = db::Database::openExisting(path);

    EXPECT_EQ(countRows(path, "Variables"), 1);
    auto vars = database.prepare("SELECT * FROM Variables");
    ASSERT_TRUE(vars.step());
    // Every Variables column other than the three named below must be null in a new database, so a
    // column added to the layout must start null or get its own case here.
    for (int i = 0; i < vars.columnCount(); ++i) {
        const std::string name = vars.columnName(i);
        if (name == "Version")
            EXPECT_FLOAT_EQ(static_cast<float>(vars.getDouble(i)), 2.71f);
        else if (name == "UniqueID")
            EXPECT_EQ(vars.get(i), Value(1));
        else if (name == "SiteNameGroupsChanged")
            EXPECT_EQ(vars.get(i), Value(true));
        else
            EXPECT_TRUE(vars.isNull(i)) << name;
    }

    // rows is the table's total row count and names the count of distinct values in nameColumn;
    // Groups has 5 rows under one group name, while AppArgGroups and AdGroups get no default rows.
    struct Case {
        const char* table;
        const char* nameColumn;
        std::int64_t rows, names;
    } cases[] = {
        {"Groups", "GroupName", 5, 1},         {"SiteNameGroups", "GroupName", 15, 13},
        {"ObjectTypes", "Object_Type", 44, 7}, {"Browsers", "Browser", 33, 26},
        {"OperatingSystems", "OperatingSystem", 28, 7},
        {"AppArgGroups", "GroupName", 0, 0},   {"AdGroups", "GroupName", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(countRows(path, c.table), c.rows) << c.table;
        EXPECT_EQ(database.queryValue(std::string("SELECT count(DISTINCT ") + c.nameColumn + ") FROM " + c.table),
                  Value(c.names))
            << c.table;
    }
    // All 5 default Groups rows leave Argument null.
    EXPECT_EQ(database.queryValue("SELECT count(*) FROM Groups WHERE Argument IS NULL"), Value(5));

    // The sequences number the identifiers 1..n in list order.
    struct Sequence {
        const char* table;
        const char* column;
        std::int64_t count;
    } sequences[] = {{"Browsers", "BrowserSequence", 33}, {"OperatingSystems", "OSSequence", 28}};
    for (const Sequence& s : sequences) {
        // Ordered by rowid, which is insertion order, so the sequence column must run 1, 2, 3…
        // with no gap or repeat.
        auto seq = database.prepare(std::string("SELECT ") + s.column + " FROM " + s.table + " ORDER BY rowid");
        std::int64_t expected = 1;
        while (seq.step()) EXPECT_EQ(seq.getInt64(0), expected++) << s.table;
        // expected ends one past the last value read, so this also checks that the row count
        // matches the list length.
        EXPECT_EQ(expected - 1, s.count);
    }
    struct Row {
        const char* sql;
        Value expected;
    } rows[] = {
        {"SELECT BrowserIdentifier FROM Browsers WHERE BrowserSequence = 3", Value("Microsoft Internet Explorer/4")},
        {"SELECT Browser FROM Browsers WHERE BrowserSequence = 33", Value("Brellick Sestral")},
        {"SELECT OSIdentifier FROM OperatingSystems WHERE OSSequence = 28", Value("Amiga")},
        {"SELECT OperatingSystem FROM OperatingSystems WHERE OSIdentifier = '16 bit'", Value("Win3")},
        {"SELECT URL FROM Groups ORDER BY rowid LIMIT 1", Value("/")},
        {"SELECT Object_Type FROM ObjectTypes WHERE ObjectTypeExtension = '.MOCHA'", Value("VB/Java")},
        {"SELECT count(*) FROM SiteNameGroups WHERE Arg NOT LIKE '[*]*'", Value(0)},
    };
    for (const Row& r : rows) EXPECT_EQ(database.queryValue(r.sql), r.expected) << r.sql;

    // Org holds the shipped country table row for row.
    const std::string countries = sestral::JoinPath(sestral::paths::shareFolder(), kCountryDatabaseName);
    // Org is compared with the shipped file's "country codes" table row for row.
    EXPECT_EQ(countRows(path, "Org"), countRows(countries, "country codes"));

    // A successful creation records the database in the engine's settings.
    EXPECT_EQ(engine->host().settings->read(kEngineDatabaseKey, "DatabaseFile"), path);
}

TEST_F(CreateTest, TheCountryTableFitsOrgAndKnowsCountriesAndGenericDomains) {
    const std::string countries = sestral::JoinPath(sestral::paths::shareFolder(), kCountryDatabaseName);
    // Every shipped row has an Extension of one to three characters, so the lookups by Extension
    // below can find each of them.
    EXPECT_EQ(queryFile(countries, "SELECT count(*) FROM [country codes] WHERE length(Extension) > 3 "
                                   "OR Extension IS NULL OR Extension = ''"),
              Value(0));
    // The shipped file uses the rollback journal, not write-ahead logging.
    EXPECT_EQ(queryFile(countries, "PRAGMA journal_mode"), Value("delete"));

    ASSERT_TRUE(create("new.qxd"));
    struct Case {
        const char* extension;
        // Value::null() marks a column the row leaves empty: country domains have no Organization,
        // "com" has no country, and "edu" has both.
        Value country, region, organization;
    } cases[] = {
        {"de", Value("Germany"), Value("Western Europe"), Value::null()},
        {"us", Value("United States"), Value("Northern America"), Value::null()},
        {"com", Value::null(), Value::null(), Value("Commercial")},
        {"edu", Value("United States"), Value("Northern America"), Value("Educational")},
        {"uk", Value("United Kingdom"), Value("Northern Europe"), Value::null()},
    };
    auto database = db::Database::openExisting(file("new.qxd"));
    auto find = database.prepare("SELECT Country, Region, Organization FROM Org WHERE Extension = ?1");
    for (const Case& c : cases) {
        find.bind(1, c.extension);
        ASSERT_TRUE(find.step()) << c.extension;
        EXPECT_EQ(find.get(0), c.country) << c.extension;
        EXPECT_EQ(find.get(1), c.region) << c.extension;
        EXPECT_EQ(find.get(2), c.organization) << c.extension;
        // Reset so the same statement can be bound and stepped again for the next case.
        find.reset();
    }
}

TEST_F(CreateTest, AnExistingFileIsNeverOverwritten) {
    sestral::test::writeFile(file("taken.qxd"), "someone's data");
    run->DatabaseFile = file("taken.qxd");
    // Starts true so the test proves that dbCreate writes false into fileCreated when it makes no
    // file.
    bool created = true;
    CreateOptions options;
    options.fileCreated = &created;
    EXPECT_FALSE(dbCreate(*run, false, options));
    EXPECT_FALSE(created);
    // The existing file's bytes must be unchanged.
    EXPECT_EQ(sestral::test::readFile(file("taken.qxd")), "someone's data");
    // The diagnostic must name dbCreate with its error number.
    EXPECT_TRUE(diagnosed("dbCreate: 3204"));
}

TEST_F(CreateTest, CancelledCreationWritesNoDefaultsAndFails) {
    // With Cancel set before the creation, the file still gets its tables and Org rows but no
    // default definitions, and dbCreate reports failure.
    engine->properties().Cancel = true;
    EXPECT_FALSE(create("new.qxd"));
    EXPECT_EQ(countRows(file("new.qxd"), "Browsers"), 0);
    EXPECT_EQ(countRows(file("new.qxd"), "Groups"), 0);
    EXPECT_GT(countRows(file("new.qxd"), "Org"), 0);
}

TEST_F(CreateTest, AMissingTemplateGivesTheDefaultRows) {
    // A template path that does not exist is not fatal: creation falls back to the 33 default
    // Browsers rows and leaves a diagnostic.
    run->DatabaseTemplate = file("no-such-template.qxd");
    ASSERT_TRUE(create("new.qxd"));
    EXPECT_EQ(countRows(file("new.qxd"), "Browsers"), 33);
    EXPECT_TRUE(diagnosed("dbAddDatabaseTemplateInfo 3024"));
}

class CreateWithoutCountriesTest : public test::LogDbTest {
protected:
    // The function-local static folder is made once and shared by every test of this fixture; it
    // stays empty, so no country table can be found.
    CreateWithoutCountriesTest() : LogDbTest(emptyShare().path()) {}
    static sestral::test::TempDir& emptyShare() {
        static sestral::test::TempDir folder;
        return folder;
    }
};

TEST_F(CreateWithoutCountriesTest, NoDatabaseWithoutTheCountryTable) {
    run->DatabaseFile = file("new.qxd");
    EXPECT_FALSE(dbCreate(*run));
    EXPECT_EQ(run->Message,
              "The default database was not found so a new database could not be created.  Please ensure that "
              "KESTROMD.MDB is in the same folder as this application.");
    // Only a successful creation records the database in the settings, so the setting stays empty.
    EXPECT_EQ(engine->host().settings->read(kEngineDatabaseKey, "DatabaseFile"), "");
}

// A template of the current layout except that its Groups table lacks Argument, with its own
// definitions, visitors, reading positions and counter.
class TemplateTest : public CreateTest {
protected:
    void SetUp() override {
        const std::string path = file("template.qxd");
        auto t = db::Database::create(path);
        // The whole template is written in one transaction, committed at the end of SetUp.
        db::Transaction tx(t);
        for (const auto& table : logdb::logTables()) {
            if (table.name == "Groups") {
                // Groups gets only two columns, so creation must add Argument; the test later
                // expects it to be null.
                t.exec("CREATE TABLE Groups (GroupName TEXT, URL TEXT)");
                continue;
            }
            // A table may need several statements, such as its CREATE TABLE and its indexes.
            for (const auto& s : logdb::createTableStatements(table)) t.exec(s);
        }
        t.exec(logdb::insertInitialVariablesStatement());
        // UniqueID 777, BrowsersChanged 0 and the fixed LogUpdateTime tell the template's
        // Variables row from a fresh one, whose UniqueID is 1.
        t.exec("UPDATE Variables SET UniqueID = 777, BrowsersChanged = 0, LogUpdateTime = '1999-02-03 04:05:06'");
        t.exec("INSERT INTO Groups VALUES ('Products', '/products/*')");
        // Explicit counter values such as 40 and 9 must survive the copy.
        t.exec("INSERT INTO ObjectTypes (Object_Type, ObjectTypeExtension, ObjectTypeID) VALUES ('Page', '.HTM', 40)");
        t.exec("INSERT INTO Browsers (Browser, BrowserIdentifier, BrowserSequence, BrowserID) VALUES ('Lynx', 'Lynx', 1, 9)");
        t.exec("INSERT INTO AdGroups (GroupName, AdName) VALUES ('Banners', 'Top')");
        // iIP and LogFiles hold log state, copied only with copyLogState.
        t.exec("INSERT INTO iIP (IP, Site_Name, IPID) VALUES ('10.1.2.3', 'host.example.com', 321)");
        t.exec("INSERT INTO LogFiles (FileName, LastFileSize, FirstLine, LastPosition) VALUES ('/logs/a.log', 900, '', 900)");
        // Stats holds requests, which are never copied in either mode.
        t.exec("INSERT INTO Stats (Date, IPid) VALUES ('1999-02-03 04:05:06', 321)");
        tx.commit();
        run->DatabaseTemplate = path;
    }
};

TEST_F(TemplateTest, DefinitionsComeFromTheTemplateAndTheLogStateOnlyWhenAsked) {
    // Both modes run against one fixture, so each writes its own file name.
    for (bool copyLogState : {false, true}) {
        SCOPED_TRACE(copyLogState ? "CopyLogState" : "definitions only");
        const std::string name = copyLogState ? "with-state.qxd" : "definitions.qxd";
        ASSERT_TRUE(create(name, copyLogState));
        const std::string path = file(name);
        auto database = db::Database::openExisting(path);

        EXPECT_EQ(countRows(path, "Groups"), 1);
        EXPECT_EQ(database.queryValue("SELECT URL || '|' || ifnull(Argument, 'null') FROM Groups"),
                  Value("/products/*|null"));
        EXPECT_EQ(database.queryValue("SELECT ObjectTypeID FROM ObjectTypes"), Value(40)) << "counters are kept";
        EXPECT_EQ(database.queryValue("SELECT BrowserID FROM Browsers"), Value(9));
        EXPECT_EQ(countRows(path, "AdGroups"), 1);
        // A table the template has but leaves empty replaces the defaults, so SiteNameGroups gets
        // 0 rows instead of 15.
        EXPECT_EQ(countRows(path, "SiteNameGroups"), 0) << "the template's empty table replaces the defaults";
        EXPECT_EQ(countRows(path, "OperatingSystems"), 0);
        EXPECT_EQ(countRows(path, "Stats"), 0) << "requests stay in the template";
        EXPECT_GT(countRows(path, "Org"), 0);

        EXPECT_EQ(countRows(path, "iIP"), copyLogState ? 1 : 0);
        EXPECT_EQ(countRows(path, "LogFiles"), copyLogState ? 1 : 0);
        EXPECT_EQ(countRows(path, "Variables"), 1);
        // Only the copied Variables row carries 777; otherwise a fresh row with 1 is made.
        EXPECT_EQ(database.queryValue("SELECT UniqueID FROM Variables"), Value(copyLogState ? 777 : 1));
        if (copyLogState) {
            EXPECT_EQ(database.queryValue("SELECT IPID FROM iIP"), Value(321));
            EXPECT_EQ(database.queryValue("SELECT BrowsersChanged FROM Variables"), Value(false));
            EXPECT_EQ(database.queryValue("SELECT LogUpdateTime FROM Variables"),
                      queryFile(file("template.qxd"), "SELECT LogUpdateTime FROM Variables"));
            // A new visitor continues the template's numbering.
            database.exec("INSERT INTO iIP (IP) VALUES ('10.9.9.9')");
            // The template's highest IPID was 321, so the next visitor gets 322: the counter
            // continues past the copied rows.
            EXPECT_EQ(database.queryValue("SELECT max(IPID) FROM iIP"), Value(322));
        }
    }
}

TEST_F(TemplateTest, AnOlderTemplateStillGivesTheCurrentVersionWithItsState) {
    {
        auto t = db::Database::openExisting(file("template.qxd"));
        // Sets the template to version 2.5; the block closes this connection before the creation
        // opens the file.
        t.exec("UPDATE Variables SET Version = 2.5");
    }
    ASSERT_TRUE(create("new.qxd", true));
    // The new database is at the current version 2.71, yet it keeps the template's UniqueID 777.
    EXPECT_FLOAT_EQ(static_cast<float>(queryFile(file("new.qxd"), "SELECT Version FROM Variables").real()), 2.71f);
    EXPECT_EQ(queryFile(file("new.qxd"), "SELECT UniqueID FROM Variables"), Value(777));
}

// A log database holds addresses, user names and cookies: wherever it is made, it and every
// file beside it (write-ahead, shared-memory and lock files) are its owner's alone, whatever
// the umask. Outputs are meant to be published and keep the umask.
TEST(LogDatabaseModes, ADatabaseAndItsSideFilesArePrivateWhileOutputsKeepTheUmask) {
    // Sets umask 027 and restores the old value when the scope ends, even if an ASSERT returns
    // early; new files would then default to 0666 & ~027 = 0640.
    struct Umask {
        mode_t old = ::umask(027);
        ~Umask() { ::umask(old); }
    } umask027;
    sestral::test::TempDir outside;
    const std::string path = outside.file("site.qxd");
    const std::string log = outside.file("access.log");
    sestral::test::writeFile(log, "10.0.0.1 - - [01/Mar/2026:10:00:00 +0000] \"GET / HTTP/1.0\" 200 100\n"
                                  "10.0.0.2 - - [01/Mar/2026:10:00:05 +0000] \"GET /a.htm HTTP/1.0\" 200 50\n");

    // The modes of the files as they are while the engine works on them.
    const char* const suffixes[] = {"", "-wal", "-shm", ".lck", ".update.lck"};
    // Maps each file suffix to the set of modes seen on that file.
    std::map<std::string, std::set<unsigned>> seen;
    auto clock = std::make_shared<sestral::test::ManualClock>();
    HostContext host;
    host.clock = clock;
    // Each engine yield advances the manual clock by one interval and records the mode of every
    // side file present, so modes are sampled while the engine is working, not only afterwards.
    host.yield = [&] {
        clock->advanceMs(kYieldIntervalMs);
        for (const char* suffix : suffixes)
            if (sestral::test::fileExists(path + suffix)) seen[suffix].insert(sestral::test::fileMode(path + suffix));
    };
    test::TestEngine engine(host);
    test::setReportBasics(*engine, path);
    engine->setLogFile(log);
    engine->setOutputHTMLFile(outside.file("page.htm"));
    // The update loads the two-line log and, finding no database, creates it.
    ASSERT_EQ(engine->UpdateDatabase(), texts::kUpdateSucceeded);
    const std::int32_t id = engine->BeginReport("R");
    engine->BeginElement(id);
    EXPECT_EQ(engine->RunElement(id), "");
    engine->EndReport(id);

    for (const char* suffix : suffixes) {
        SCOPED_TRACE(std::string("site.qxd") + suffix);
        // A suffix never sampled gives an empty set and fails as well, so every side file must
        // appear during a yield and be exactly 0600 each time.
        EXPECT_EQ(seen[suffix], std::set<unsigned>{0600});
    }
    // The published page keeps the umask: 0666 & ~027 = 0640.
    EXPECT_EQ(sestral::test::fileMode(outside.file("page.htm")), 0640u);
}

}  // namespace
}  // namespace orvasta
