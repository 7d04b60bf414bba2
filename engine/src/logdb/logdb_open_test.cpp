#include "logdb/logdb_open.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "db/database_lock.h"
#include "db/transaction.h"
#include "logdb/identity.h"
#include "logdb/logdb_create.h"
#include "logdb/repair.h"
#include "logdb/schema.h"
#include "logdb/unique_id.h"
#include "orvasta/texts.h"
#include "run/engine_settings.h"
#include "testing/foreign_files.h"
#include "testing/logdb_test_fixture.h"

namespace orvasta {
namespace {

namespace db = sestral::db;
using test::countRows;
using test::queryFile;

class OpenTest : public test::LogDbTest {
protected:
    // A log database of the current layout, made without the engine; unmarked, as one made
    // before log databases carried their mark.
    void makeDatabase(const std::string& path, double version = 2.71, bool marked = true) {
        auto database = marked ? sestral::logdb::createLogDatabaseFile(path) : db::Database::create(path);
        db::Transaction tx(database);
        for (const auto& s : sestral::logdb::createSchemaStatements()) database.exec(s);
        database.exec(sestral::logdb::insertInitialVariablesStatement());
        database.exec("UPDATE Variables SET Version = ?1, GroupsChanged = 0", {Value(version)});
        tx.commit();
    }

    int updates = 0;
    LogUpdater countingUpdater(bool result) {
        return [this, result] {
            ++updates;
            return result;
        };
    }
};

TEST(JetBufferSize, TheMemoryLessTheReserveAndAtLeastHalfAMegabyte) {
    struct Case {
        std::uint64_t memory;
        std::int64_t kb;
    } cases[] = {{64ull << 20, 43008}, {16ull << 20, 512}, {0, 512}, {22ull << 20, 512}, {8ull << 30, 8366080}};
    for (const Case& c : cases) EXPECT_EQ(jetBufferSizeKb(c.memory), c.kb) << c.memory;
}

TEST_F(OpenTest, AMissingDatabaseIsCreatedInItsFoldersAndTheLogsLoaded) {
    run->DatabaseFile = "logs/2024/site.qxd";
    ASSERT_TRUE(dbOpen(*run, countingUpdater(true)));
    EXPECT_EQ(run->DatabaseFile, file("logs/2024/site.qxd")) << "the full path stays in the run";
    EXPECT_TRUE(run->DatabaseOpen);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(runDatabase(*run).queryValue("SELECT count(*) FROM Browsers"), Value(33));
    EXPECT_EQ(runDatabase(*run).queryValue("SELECT GroupsChanged FROM Variables"), Value(true));
    EXPECT_NE(engine->host().settings->read(kEngineJetKey, "MaxBufferSize"), "");

    // Open already: nothing happens.
    EXPECT_TRUE(dbOpen(*run, countingUpdater(true)));
    EXPECT_EQ(updates, 1);
}

TEST_F(OpenTest, TheDefaultNameLivesInTheDataFolder) {
    ASSERT_TRUE(dbOpen(*run, LogUpdater()));
    EXPECT_EQ(run->DatabaseFile, file("SESTRAL.QXD"));
    EXPECT_EQ(run->DatabaseFile, engine->GetDBFileName(""));
}

TEST_F(OpenTest, TheUpdaterMayOpenTheNewDatabaseItself) {
    std::int32_t number = 0;
    ASSERT_TRUE(dbOpen(*run, [&] {
        if (!dbOpen(*run, LogUpdater())) return false;
        number = GetNextID(*run);
        return number != 0;
    }));
    EXPECT_EQ(number, 2);
    EXPECT_EQ(runDatabase(*run).queryValue("SELECT UniqueID FROM Variables"), Value(2));
}

TEST_F(OpenTest, ANewDatabaseWhoseLogsCannotBeLoadedIsDeleted) {
    run->DatabaseFile = file("new.qxd");
    EXPECT_FALSE(dbOpen(*run, countingUpdater(false)));
    EXPECT_EQ(updates, 1);
    EXPECT_FALSE(run->DatabaseOpen);
    for (const char* suffix : {"", "-wal", "-shm", ".lck"})
        EXPECT_FALSE(sestral::test::fileExists(file("new.qxd") + suffix)) << suffix;
}

TEST_F(OpenTest, EveryOpenMarksTheUrlGroupsAndAnOlderFormatStillOpens) {
    for (double version : {2.71, 2.5}) {
        makeDatabase(file("db.qxd"), version);
        run->DatabaseFile = file("db.qxd");
        ASSERT_TRUE(dbOpen(*run, countingUpdater(true))) << version;
        EXPECT_EQ(runDatabase(*run).queryValue("SELECT GroupsChanged FROM Variables"), Value(true));
        EXPECT_EQ(updates, 0);
        DeleteDatabaseFile(*run);
    }
}

// A file made before LogFiles kept fingerprints and the times since which files stayed as
// they are gets those columns at its next open, with the definitions a new file has, while
// another opener has the file too; rows and version stay.
TEST_F(OpenTest, LogFilesGetsItsAddedColumnsAtOpen) {
    makeDatabase(file("db.qxd"));
    {
        auto database = db::Database::openExisting(file("db.qxd"));
        for (const auto& added : sestral::logdb::addedColumns())
            database.exec("ALTER TABLE " + db::quoteIdentifier(added.table) + " DROP COLUMN " +
                          db::quoteIdentifier(added.column));
        database.exec("INSERT INTO LogFiles (FileName, LastPosition) VALUES ('/logs/access.log', 4096)");
    }
    const auto* table = sestral::logdb::findTable("LogFiles");
    run->DatabaseFile = file("db.qxd");
    auto other = db::Database::openExisting(file("db.qxd"));
    for (int open = 1; open <= 2; ++open) {  // the second finds nothing to do
        SCOPED_TRACE(open);
        ASSERT_TRUE(dbOpen(*run));
        db::Database& database = runDatabase(*run);
        const std::string sql = database.queryValue("SELECT sql FROM sqlite_schema WHERE name = 'LogFiles'").text();
        for (const auto& added : sestral::logdb::addedColumns())
            EXPECT_NE(sql.find(sestral::logdb::columnDefinition(*table, *table->column(added.column))), std::string::npos)
                << added.column;
        EXPECT_EQ(database.queryValue("SELECT LastPosition FROM LogFiles WHERE Fingerprint IS NULL AND "
                                      "UnchangedSince IS NULL"),
                  Value(4096));
        EXPECT_EQ(database.queryValue("SELECT Version FROM Variables"), Value(2.71));
        CloseRunDatabase(*run);
    }
    EXPECT_EQ(other.queryValue("SELECT count(Fingerprint) FROM LogFiles"), Value(0)) << "the other opener reads on";
    EXPECT_TRUE(engine.diagnostics.empty());
}

// A file made before the layout retired some indexes loses them at the first open that has it
// alone, and keeps its rows and version; while another opener has it, it opens as it is.
TEST_F(OpenTest, RetiredIndexesGoAtAnOpenThatHasTheFileAlone) {
    makeDatabase(file("db.qxd"));
    const auto retired = sestral::logdb::retiredIndexNames();
    {
        auto database = db::Database::openExisting(file("db.qxd"));
        for (const auto& index : sestral::logdb::retiredIndexes())
            database.exec("CREATE INDEX " + db::quoteIdentifier(sestral::logdb::indexName(index.table, index.column)) +
                          " ON " + db::quoteIdentifier(index.table) + " (" + db::quoteIdentifier(index.column) + ")");
        database.exec("INSERT INTO Stats (Date, HTTPStatus) VALUES ('2026-03-01 10:00:00', 200)");
    }
    std::string list;
    for (const std::string& name : retired) list += (list.empty() ? "'" : ", '") + name + "'";
    const std::string count = "SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND name IN (" + list + ")";
    run->DatabaseFile = file("db.qxd");
    {
        auto other = db::Database::openExisting(file("db.qxd"));
        ASSERT_TRUE(dbOpen(*run));
        EXPECT_EQ(runDatabase(*run).queryValue(count), Value(static_cast<std::int64_t>(retired.size())));
        CloseRunDatabase(*run);
    }
    ASSERT_TRUE(dbOpen(*run));
    EXPECT_EQ(runDatabase(*run).queryValue(count), Value(0));
    EXPECT_EQ(runDatabase(*run).queryValue("SELECT count(*) FROM Stats WHERE HTTPStatus = 200"), Value(1));
    EXPECT_EQ(runDatabase(*run).queryValue("SELECT Version FROM Variables"), Value(2.71));
    EXPECT_TRUE(engine.diagnostics.empty());
    CloseRunDatabase(*run);
    ASSERT_TRUE(dbOpen(*run));  // nothing left to do
    EXPECT_EQ(runDatabase(*run).queryValue(count), Value(0));
}

TEST_F(OpenTest, AFormatBelowOneIsRefused) {
    makeDatabase(file("old.qxd"), 0.9);
    run->DatabaseFile = file("old.qxd");
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(dbOpen(*run));
        EXPECT_FALSE(run->DatabaseOpen);
        EXPECT_EQ(run->Message,
                  "The Sestral database specified was created with an old version of Sestral and cannot be used by "
                  "this version.  Please use the Tools tab of the Database Manager to delete this old database then "
                  "re-load your log files.");
    }
    EXPECT_EQ(queryFile(file("old.qxd"), "SELECT GroupsChanged FROM Variables"), Value(false));
}

// Whatever the file named as the log database is, when it is not a log database no update,
// report, cycle or repair changes a byte of it or leaves anything beside it.
TEST_F(OpenTest, FilesThatAreNotLogDatabasesAreLeftExactlyAsTheyWere) {
    const std::string log = file("access.log");
    sestral::test::writeFile(log, "10.0.0.1 - - [01/Mar/2026:10:00:00 +0000] \"GET / HTTP/1.0\" 200 100\n");
    engine->setLogFile(log);
    for (const sestral::test::ForeignFile& foreign :
         sestral::test::foreignFiles(engine->host().shareFolder + "/ZVRPT20S.MDB")) {
        SCOPED_TRACE(foreign.name);
        const sestral::test::PlacedForeignFile placed(foreign, "named.qxd");
        ASSERT_TRUE(placed.ready());
        const std::string& path = placed.path();
        engine->setDatabaseFile(path);

        const std::string refused = "The file " + path +
                                    " is not a Sestral log database, so it was not opened and has been left as it is.";
        EXPECT_EQ(engine->UpdateDatabase().rfind(refused, 0), 0u);
        const std::int32_t id = engine->BeginReport("R");
        EXPECT_EQ(engine->runs().at(id).Message.rfind(refused, 0), 0u);
        EXPECT_EQ(engine->CycleDatabase(id), 0);
        engine->EndReport(id);
        EXPECT_FALSE(sestral::logdb::RepairLogDatabase(path));
        EXPECT_EQ(placed.now(), placed.before());
    }
}

// A log database made before log databases were marked is known by its tables, opened as
// ever and marked on the way. An earlier version left it readable by everybody: the open that
// marks it takes the permissions of others away from it and its side files, and says so.
TEST_F(OpenTest, AnUnmarkedLogDatabaseIsRecognisedMarkedAndKeptFromOthers) {
    makeDatabase(file("db.qxd"), 2.71, false);
    db::Database::openExisting(file("db.qxd")).exec("INSERT INTO Servers (ServerName) VALUES ('www')");
    for (const char* suffix : {"", ".lck"}) ASSERT_EQ(::chmod((file("db.qxd") + suffix).c_str(), 0664), 0);
    const std::string id = "PRAGMA application_id";
    ASSERT_EQ(queryFile(file("db.qxd"), id), Value(0));
    run->DatabaseFile = file("db.qxd");
    ASSERT_TRUE(dbOpen(*run, countingUpdater(true)));
    EXPECT_EQ(runDatabase(*run).queryValue("SELECT ServerName FROM Servers"), Value("www"));
    for (const char* suffix : {"", "-wal", "-shm", ".lck"})
        EXPECT_EQ(sestral::test::fileMode(file("db.qxd") + suffix), 0660u) << suffix;
    EXPECT_TRUE(diagnosed("openLogDatabase: " + file("db.qxd") + " was made by an earlier version with mode 0664; "
                          "the permissions of others were removed"));
    CloseRunDatabase(*run);
    EXPECT_EQ(queryFile(file("db.qxd"), id), Value(sestral::logdb::kLogDatabaseMark));
    EXPECT_EQ(updates, 0);
}

// A zero-byte file at the database's name holds nothing to lose: the update makes the log
// database in its place and stores the lines.
TEST_F(OpenTest, AnEmptyFileBecomesALogDatabaseHoldingTheLines) {
    const std::string log = file("access.log");
    sestral::test::writeFile(log, "10.0.0.1 - - [01/Mar/2026:10:00:00 +0000] \"GET / HTTP/1.0\" 200 100\n");
    engine->setLogFile(log);
    sestral::test::writeFile(file("empty.qxd"), "");
    engine->setDatabaseFile(file("empty.qxd"));
    EXPECT_EQ(engine->UpdateDatabase(), texts::kUpdateSucceeded);
    EXPECT_EQ(countRows(file("empty.qxd"), "Stats"), 1);
    EXPECT_EQ(queryFile(file("empty.qxd"), "PRAGMA application_id"), Value(sestral::logdb::kLogDatabaseMark));
}

// Journal files of a database that is gone are never taken into a new one at its name: the
// update and the report refuse, name them and leave them (and the name) as they were. A lone
// shared-memory index holds no data: it goes, and the database is made.
TEST_F(OpenTest, JournalFilesOfAGoneDatabaseAreNotTakenIn) {
    using sestral::test::LeftJournal;
    const std::string log = file("access.log");
    sestral::test::writeFile(log, "10.0.0.1 - - [01/Mar/2026:10:00:00 +0000] \"GET / HTTP/1.0\" 200 100\n");
    engine->setLogFile(log);
    const std::string theirs = "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('theirs')";
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> leave;
        std::vector<std::string> left;  // suffixes
    };
    const Case cases[] = {
        {"our own -wal after a killed update, the database deleted",
         [](const std::string& path) {
             sestral::test::createLogDatabase(path).close();
             sestral::test::leaveJournalOfGoneDatabase(path, LeftJournal::Wal, "",
                                                       "INSERT INTO Servers (ServerName) VALUES ('www')");
         },
         {"-wal"}},
        {"another program's -wal",
         [&](const std::string& path) {
             sestral::test::leaveJournalOfGoneDatabase(path, LeftJournal::Wal, theirs, "UPDATE notes SET text = 'x'");
         },
         {"-wal"}},
        {"another program's hot journal",
         [&](const std::string& path) {
             sestral::test::leaveJournalOfGoneDatabase(path, LeftJournal::HotJournal, theirs,
                                                       "UPDATE notes SET text = 'x'");
         },
         {"-journal"}},
        {"a -wal beside an empty file",
         [&](const std::string& path) {
             sestral::test::leaveJournalOfGoneDatabase(path, LeftJournal::Wal, theirs, "UPDATE notes SET text = 'x'");
             sestral::test::writeFile(path, "");
         },
         {"-wal"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sestral::test::TempDir folder;
        const std::string path = folder.file("gone.qxd");
        c.leave(path);
        const sestral::test::FolderContents before = sestral::test::folderContents(folder.path());
        std::string names;
        for (const std::string& suffix : c.left) names += (names.empty() ? "" : " and ") + path + suffix;
        engine->setDatabaseFile(path);

        const std::string update = engine->UpdateDatabase();
        EXPECT_NE(update.find(names + ", a file of a database of that name, is still there."), std::string::npos)
            << update;
        EXPECT_NE(update.find("Remove that file, or put the database it belongs to back under its name."),
                  std::string::npos);
        const std::int32_t id = engine->BeginReport("R");
        EXPECT_EQ(engine->runs().at(id).Message, update);
        engine->EndReport(id);
        EXPECT_EQ(sestral::test::folderContents(folder.path()), before);
    }

    sestral::test::TempDir folder;
    sestral::test::writeFile(folder.file("db.qxd-shm"), std::string(32768, '\0'));
    engine->setDatabaseFile(folder.file("db.qxd"));
    EXPECT_EQ(engine->UpdateDatabase(), texts::kUpdateSucceeded);
    EXPECT_EQ(countRows(folder.file("db.qxd"), "Stats"), 1);
}

TEST_F(OpenTest, ADatabaseHeldByAnExclusiveOperationFailsSilently) {
    makeDatabase(file("db.qxd"));
    db::ExclusiveDatabaseLock held(file("db.qxd"));
    run->DatabaseFile = file("db.qxd");
    EXPECT_FALSE(dbOpen(*run));
    EXPECT_EQ(run->Message, "");
    EXPECT_TRUE(engine.diagnostics.empty());
}

// Damage met while the open reads: the page of the Variables row is overwritten.
TEST_F(OpenTest, DamageMetWhileOpeningIsRepairedOnce) {
    makeDatabase(file("db.qxd"));
    std::int64_t page = 0, pageSize = 0;
    {
        auto d = db::Database::openExisting(file("db.qxd"));
        d.exec("INSERT INTO Servers (ServerName) VALUES ('www')");
        page = queryFile(file("db.qxd"), "SELECT rootpage FROM sqlite_schema WHERE name = 'Variables'").integer();
        pageSize = d.queryValue("PRAGMA page_size").integer();
    }
    std::string bytes = sestral::test::readFile(file("db.qxd"));
    for (std::int64_t i = 0; i < pageSize; ++i) bytes[static_cast<std::size_t>((page - 1) * pageSize + i)] = '\x5a';
    sestral::test::writeFile(file("db.qxd"), bytes);

    run->DatabaseFile = file("db.qxd");
    ASSERT_TRUE(dbOpen(*run, countingUpdater(true)));
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(runDatabase(*run).queryValue("SELECT ServerName FROM Servers"), Value("www"));
    EXPECT_EQ(runDatabase(*run).queryValue("SELECT count(*) FROM Variables"), Value(1)) << "a fresh Variables row";
    EXPECT_EQ(sestral::test::readFile(file("db.qxd.bad-1")), bytes) << "the damaged file is kept as it was";
}

// A Variables table that lost what every open reads (its version or a column) makes the
// file unusable for every update and report until it is rebuilt; the requests survive.
TEST_F(OpenTest, AVariablesTableWithoutItsVersionOrAColumnIsRepaired) {
    const char* const damages[] = {
        "UPDATE Variables SET Version = NULL",
        "UPDATE Variables SET Version = 'abc'",
        "ALTER TABLE Variables DROP COLUMN GroupsChanged",
    };
    for (const char* damage : damages) {
        SCOPED_TRACE(damage);
        const std::string path = file("db.qxd");
        makeDatabase(path);
        test::sqliteTool(path, std::string("INSERT INTO Stats (Date) VALUES ('2001-01-01 00:00:00'); ") + damage + ";");
        run->DatabaseFile = path;
        ASSERT_TRUE(dbOpen(*run, LogUpdater()));
        EXPECT_EQ(runDatabase(*run).queryValue("SELECT Version FROM Variables"), Value(2.71));
        CloseRunDatabase(*run);
        EXPECT_EQ(countRows(path, "Stats"), 1);
        EXPECT_TRUE(sestral::test::fileExists(path + ".bad-1"));
        ASSERT_TRUE(db::deleteDatabaseFiles(path));
        ASSERT_TRUE(db::deleteDatabaseFiles(path + ".bad-1"));
    }
}

// A creation killed before its one transaction was committed leaves a marked file without a
// table: it is made again, definitions and all, and the logs are loaded into it; a rebuild
// would have given a database without any definition.
TEST_F(OpenTest, AFileWhoseCreationWasCutShortIsMadeAgain) {
    const std::string path = file("cut.qxd");
    sestral::logdb::createLogDatabaseFile(path).close();
    run->DatabaseFile = path;
    ASSERT_TRUE(dbOpen(*run, countingUpdater(true)));
    EXPECT_EQ(updates, 1) << "the logs were loaded into it";
    EXPECT_EQ(runDatabase(*run).queryValue("SELECT count(*) FROM Browsers"), Value(33));
    EXPECT_GT(runDatabase(*run).queryValue("SELECT count(*) FROM ObjectTypes WHERE Object_Type = 'Graphic'").integer(), 0);
}

TEST_F(OpenTest, AFileBeyondRepairIsReportedAndKept) {
    makeDatabase(file("db.qxd"));
    std::string bytes = sestral::test::readFile(file("db.qxd"));
    // The schema page after the file header: nothing of the table list can be read.
    for (std::size_t i = 100; i < 4096; ++i) bytes[i] = '\x5a';
    sestral::test::writeFile(file("db.qxd"), bytes);

    run->DatabaseFile = file("db.qxd");
    EXPECT_FALSE(dbOpen(*run, countingUpdater(true)));
    EXPECT_EQ(run->Message,
              "The database is corrupt and could not be repaired.  We suggest that you copy the file to a backup, "
              "delete the original, and use Update Database to re-create the database from your original log "
              "file(s).");
    EXPECT_EQ(sestral::test::readFile(file("db.qxd")), bytes);
    EXPECT_FALSE(sestral::test::fileExists(file("db.qxd.bad-1")));
    EXPECT_FALSE(sestral::test::fileExists(file("db.qxd.repair-1")));
}

TEST_F(OpenTest, DeletingTakesTheSideFilesAndNeedsTheFileToItself) {
    makeDatabase(file("db.qxd"));
    run->DatabaseFile = file("db.qxd");
    ASSERT_TRUE(dbOpen(*run, LogUpdater()));
    {
        auto other = db::Database::openExisting(file("db.qxd"));
        EXPECT_FALSE(DeleteDatabaseFile(*run)) << "another connection has it open";
        EXPECT_FALSE(run->DatabaseOpen);
        EXPECT_TRUE(sestral::test::fileExists(file("db.qxd")));
    }
    EXPECT_TRUE(DeleteDatabaseFile(*run));
    for (const char* suffix : {"", "-wal", "-shm", ".lck"})
        EXPECT_FALSE(sestral::test::fileExists(file("db.qxd") + suffix)) << suffix;
}

}  // namespace
}  // namespace orvasta
