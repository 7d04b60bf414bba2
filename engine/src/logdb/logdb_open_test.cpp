#include "logdb/logdb_open.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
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
#include "testing/file_layer_shim.h"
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

// A file of no byte at the database's name is no database yet, as a missing file is, by every
// way in. Where a missing database is made (an update, a report with logs to load), the
// database is made in that file, which keeps its owner and group but loses the permissions of
// others, as every log database has none (a mode the user widens afterwards stays). Where a
// missing one is an error (a report with nothing to load, a recalculation or a cycle of the
// manager's runs), the name is left exactly as it was, its mode included, with no lock file
// beside it, and the message says that there is no log database there yet.
TEST_F(OpenTest, AnEmptyFileAtTheNameIsNoDatabaseYetByEveryWayIn) {
    const std::string log = file("access.log");
    sestral::test::writeFile(log, "10.0.0.1 - - [01/Mar/2026:10:00:00 +0000] \"GET / HTTP/1.0\" 200 100\n");
    // Runs the way in on the database at `path`; returns its message.
    using Way = std::function<std::string(const std::string& path)>;
    const Way update = [&](const std::string&) { return engine->UpdateDatabase(); };
    const Way report = [&](const std::string&) {
        const std::int32_t id = engine->BeginReport("R");
        const std::string message = engine->runs().at(id).Message;
        engine->EndReport(id);
        return message;
    };
    const Way recalc = [&](const std::string&) {
        const std::int32_t id = engine->BeginReport("");
        std::string message;
        try {
            engine->RecalcVisits(id, Value("1900-1-1"), Value("2100-1-1"));
        } catch (const EngineError& e) {
            message = e.what();
        }
        engine->EndReport(id);
        return message;
    };
    const Way cycle = [&](const std::string&) {
        const std::int32_t id = engine->BeginReport("");
        EXPECT_EQ(engine->CycleDatabase(id), 0);
        const std::string message = engine->runs().at(id).Message;
        engine->EndReport(id);
        return message;
    };
    const auto noDatabaseYet = [](const std::string& path) {
        return "There is no Sestral log database at " + path + " yet";
    };
    struct Case {
        const char* name;
        bool emptyFile;  // else no file
        bool logs;       // the run has a log to load
        Way way;
        std::function<std::string(const std::string& path)> message;  // its start; null: a database is made
    };
    const Case cases[] = {
        {"an update", true, true, update, {}},
        {"a report", true, true, report, {}},
        {"an update with nothing to load", true, false, update,
         [](const std::string&) { return std::string(texts::kNoLogFile); }},
        {"a report with nothing to load", true, false, report,
         [](const std::string&) { return std::string(texts::kNoLogFile); }},
        {"a recalculation", true, false, recalc, noDatabaseYet},
        {"a recalculation, no file", false, false, recalc, noDatabaseYet},
        {"a cycle", true, false, cycle, noDatabaseYet},
        {"a cycle, no file", false, false, cycle, noDatabaseYet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sestral::test::TempDir folder;
        const std::string path = folder.file("site.qxd");
        if (c.emptyFile) {
            sestral::test::writeFile(path, "");
            ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
            // Another user's file, where the test may make one.
            if (::geteuid() == 0) {
                ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
            }
        }
        const sestral::test::FileAttributes attributes = sestral::test::fileAttributes(path);
        const sestral::test::FolderContents contents = sestral::test::folderContents(folder.path());
        engine->setLogFile(c.logs ? log : "");
        engine->setDatabaseFile(path);

        const std::string message = c.way(path);
        if (!c.message) {
            EXPECT_TRUE(message.empty() || message == texts::kUpdateSucceeded) << message;
            EXPECT_EQ(countRows(path, "Stats"), 1);
            EXPECT_EQ(queryFile(path, "PRAGMA application_id"), Value(sestral::logdb::kLogDatabaseMark));
            sestral::test::FileAttributes made = attributes;
            made.mode = 0660;
            EXPECT_EQ(sestral::test::fileAttributes(path), made);
            for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
                EXPECT_EQ(sestral::test::fileMode(entry.path()) & 0007, 0u) << entry.path();
            EXPECT_TRUE(diagnosed("dbOpen: the log database is made in the empty file " + path +
                                  " with mode 0664; the permissions of others were removed"));

            ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
            c.way(path);
            EXPECT_EQ(countRows(path, "Stats"), 1);
            EXPECT_EQ(sestral::test::fileMode(path), 0664u) << "widened by the user";
        } else {
            EXPECT_EQ(message.rfind(c.message(path), 0), 0u) << message;
            EXPECT_EQ(sestral::test::folderContents(folder.path()), contents);
            EXPECT_EQ(sestral::test::fileAttributes(path), attributes);
        }
    }
}

// Another program writes into the empty file between the engine's look at it and the mark,
// the first byte the engine writes: the file is no longer empty, nor ours to empty. The making
// is undone around those bytes (they stay, the mode comes back, no lock or journal file is
// left), and the user is told that the file is not a log database, as of any such file.
TEST_F(OpenTest, BytesAnotherProgramWritesBeforeTheMarkSurviveTheUndo) {
    const std::string log = file("access.log");
    sestral::test::writeFile(log, "10.0.0.1 - - [01/Mar/2026:10:00:00 +0000] \"GET / HTTP/1.0\" 200 100\n");
    sestral::test::TempDir folder;
    const std::string path = folder.file("SESTRAL.QXD");
    sestral::test::writeFile(path, "");
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    const std::string theirs = "their notes, not a database\n";
    engine->setLogFile(log);
    engine->setDatabaseFile(path);

    std::string message;
    {
        bool written = false;
        sestral::test::FileLayerShim::Hooks hooks;
        hooks.opened = [&](const char* name) {
            if (written || !name || name != path) return;
            written = true;
            sestral::test::writeFile(path, theirs);
        };
        sestral::test::FileLayerShim layer(std::move(hooks));
        message = engine->UpdateDatabase();
        ASSERT_TRUE(written);
    }
    EXPECT_EQ(sestral::test::readFile(path), theirs);
    EXPECT_EQ(sestral::test::fileMode(path), 0644u);
    EXPECT_EQ(sestral::test::folderContents(folder.path()).size(), 1u) << "no lock or journal file is left";
    EXPECT_EQ(message.rfind("The file " + path + " is not a Sestral log database", 0), 0u) << message;
}

// Journal files of a database that is gone are never taken into a new one at its name: the
// update and the report refuse, name them and leave them (and the name) as they were. Files
// there that hold no data (a shared-memory index, a -wal or -journal of no byte) go, and the
// database is made.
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
        {"a hot journal beside an empty -wal",
         [&](const std::string& path) {
             sestral::test::leaveJournalOfGoneDatabase(path, LeftJournal::HotJournal, theirs,
                                                       "UPDATE notes SET text = 'x'");
             sestral::test::writeFile(path + "-wal", "");
         },
         {"-journal"}},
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

    // Files at the name that hold no data go, and the database is made.
    struct Harmless {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // suffix, content
    };
    const Harmless harmless[] = {
        {"a lone -shm", {{"-shm", std::string(32768, '\0')}}},
        {"an empty -wal", {{"-wal", ""}}},
        {"an empty -journal", {{"-journal", ""}}},
        {"an empty -wal and -shm beside an empty file", {{"", ""}, {"-wal", ""}, {"-shm", std::string(32768, '\0')}}},
    };
    for (const Harmless& h : harmless) {
        SCOPED_TRACE(h.name);
        sestral::test::TempDir folder;
        const std::string path = folder.file("db.qxd");
        for (const auto& [suffix, content] : h.files) sestral::test::writeFile(path + suffix, content);
        engine->setDatabaseFile(path);
        EXPECT_EQ(engine->UpdateDatabase(), texts::kUpdateSucceeded);
        EXPECT_EQ(countRows(path, "Stats"), 1);
    }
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
