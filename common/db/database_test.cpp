/*
 * Exercises Database, Statement and Transaction against real files in a fresh temporary folder per
 * test. It covers how engine failures become DbError numbers, and how create and open treat
 * missing, foreign, empty, damaged or journal-bearing files. It also checks that kept and named
 * statements start each run afresh, that nested transaction levels commit and undo in order, and
 * that compaction replaces a file only with a whole copy. The last suite runs on an in-memory
 * database and checks the vbformat SQL function.
 */
#include "db/database.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "datetime.h"
#include "db/transaction.h"
#include "testing/child_process.h"
#include "testing/db_error.h"
#include "testing/full_disk.h"
#include "testing/temp_dir.h"

namespace sestral::db {
namespace {

using orvasta::Value;
using test::fileExists;
using test::readFile;
using test::TempDir;
using test::writeFile;

// Wraps test::dbErrorOf so each expectation compares the number of the DbError a lambda throws
// with an err:: constant.
int errorOf(const std::function<void()>& f) { return test::dbErrorOf(f); }

// Goes through quoteIdentifier, so a table name holding quotes or brackets is still taken as one
// name, as QuotedNamesStayNames relies on.
std::int64_t count(Database& db, const std::string& table) {
    return db.queryValue("SELECT count(*) FROM " + quoteIdentifier(table)).integer();
}

// Each test gets its own TempDir, so nothing is at path when a test starts; tests that need a
// database make it themselves.
class DatabaseTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("SESTRAL.QXD");

    // Creates the database at path, so it may be called once per test only (create refuses an
    // existing file with kAlreadyExists). The schema feeds the error tests: name must be 1 to 5
    // characters and not null, code is unique without regard to case through NOCASE, and id is
    // AUTOINCREMENT, so a fresh table numbers its rows 1, 2, 3.
    Database makeSample() {
        Database db = Database::create(path);
        db.execScript(
            "CREATE TABLE t ("
            "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
            "  name TEXT COLLATE NOCASE NOT NULL"
            "    CONSTRAINT t_name_length CHECK (length(name) <= 5)"
            "    CONSTRAINT t_name_nonempty CHECK (name <> ''),"
            "  code TEXT COLLATE NOCASE);"
            "CREATE UNIQUE INDEX t_code ON t (code);");
        return db;
    }
};

// The row with id 1 and code 'ab' gives the duplicate cases something to collide with: 'AB'
// clashes with it because the unique index collates NOCASE.
TEST_F(DatabaseTest, StatementErrorsMapOntoEngineNumbers) {
    Database db = makeSample();
    db.exec("INSERT INTO t (id, name, code) VALUES (1, 'a', 'ab')");
    struct Case {
        const char* what;
        const char* sql;
        std::vector<Value> params;
        int number;
    };
    const Case cases[] = {
        {"unique index, other case", "INSERT INTO t (name, code) VALUES ('b', ?)", {"AB"}, 3022},
        {"primary key", "INSERT INTO t (id, name) VALUES (1, 'b')", {}, 3022},
        {"text over its limit", "INSERT INTO t (name) VALUES (?)", {"sixsix"}, 3163},
        {"zero-length text", "INSERT INTO t (name) VALUES (?)", {""}, 3163},
        {"required value", "INSERT INTO t (name) VALUES (?)", {Value::null()}, 3314},
        {"no such table", "SELECT * FROM nowhere", {}, 3155},
        {"no such column", "SELECT missing FROM t", {}, 3265},
        {"misspelt quoted column", "SELECT \"nme\" FROM t", {}, 3265},
        {"no such function", "SELECT nofunction(1)", {}, 3085},
        {"table exists", "CREATE TABLE t (x)", {}, 3010},
        {"syntax error", "SELEKT 1", {}, 3000},
    };
    // ADD_FAILURE rather than FAIL keeps the loop going, so every case reports on its own line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            db.exec(c.sql, c.params);
            ADD_FAILURE() << "no error";
        } catch (const DbError& e) {
            EXPECT_EQ(e.number(), c.number) << e.what();
            EXPECT_TRUE(e.isEngineError());
        }
    }
    // Only the first row is left, so no failed statement wrote anything.
    EXPECT_EQ(count(db, "t"), 1);
}

// The number alone does not say which CHECK failed, so the constraint name from SQLite's text and
// the extended result code must both survive into the DbError.
TEST_F(DatabaseTest, ErrorTextKeepsSqliteMessage) {
    Database db = makeSample();
    try {
        db.exec("INSERT INTO t (name) VALUES ('toolong')");
        FAIL();
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("t_name_length"), std::string::npos) << e.what();
        EXPECT_EQ(e.sqliteCode(), SQLITE_CONSTRAINT_CHECK);
    }
}

// Failing to open must not create the file or its ".lck" lock file on the way.
TEST_F(DatabaseTest, OpeningMissingFileIs3024AndLeavesNothingBehind) {
    EXPECT_EQ(errorOf([&] { Database::openExisting(path); }), err::kFileNotFound);
    EXPECT_EQ(errorOf([&] { Database::openReadOnly(path); }), err::kFileNotFound);
    EXPECT_FALSE(fileExists(path));
    EXPECT_FALSE(fileExists(lockFilePath(path)));
}

TEST_F(DatabaseTest, CreateRefusesAnExistingFileAndLeavesItAlone) {
    writeFile(path, "precious");
    EXPECT_EQ(errorOf([&] { Database::create(path); }), err::kAlreadyExists);
    EXPECT_EQ(readFile(path), "precious");
    // A folder that does not exist is reported as kInvalidPath, told apart from a file that is
    // already there.
    EXPECT_EQ(errorOf([&] { Database::create(dir.file("no/such/folder.qxd")); }), err::kInvalidPath);
}

// Journal files at the name of a database that is gone would be read as the new file's own:
// no database is made there, for whoever creates it, and they stay. Ones of no byte and a
// lone shared-memory index hold no data and go.
TEST_F(DatabaseTest, CreateRefusesJournalFilesOfAGoneDatabaseAndRemovesOnesHoldingNothing) {
    // Each suffix is tried alone; the unlink at the end of the round keeps the next round from
    // seeing the previous journal.
    for (const char* suffix : {"-wal", "-journal"}) {
        SCOPED_TRACE(suffix);
        writeFile(path + suffix, "their work");
        EXPECT_EQ(journalFilesWithoutDatabase(path), std::vector<std::string>{path + suffix});
        EXPECT_EQ(errorOf([&] { Database::create(path); }), err::kJournalWithoutDatabase);
        EXPECT_FALSE(fileExists(path));
        EXPECT_EQ(readFile(path + suffix), "their work");
        ::unlink((path + suffix).c_str());
    }
    // Journals of no byte hold no work, so they are not reported and do not block the create
    // below.
    for (const char* suffix : {"-wal", "-journal"}) writeFile(path + suffix, "");
    EXPECT_TRUE(journalFilesWithoutDatabase(path).empty());
    // A lone -shm of 100 bytes of 'x' must not survive the create unchanged: afterwards it is
    // either gone or holds other bytes.
    writeFile(path + "-shm", std::string(100, 'x'));
    Database::create(path).exec("CREATE TABLE t (x)");
    EXPECT_NE(fileExists(path + "-shm") ? readFile(path + "-shm") : "", std::string(100, 'x'));
    EXPECT_FALSE(fileExists(path + "-journal"));
    // Once a database with data is at the name, a -wal beside it is no longer reported.
    writeFile(path + "-wal", "a backup's");
    EXPECT_TRUE(journalFilesWithoutDatabase(path).empty()) << "beside a database that holds data";
}

// A file of no byte at the name is the same file after the database is made in it: its owner,
// group and mode stay. Only a creation that asks for it, under the exclusive lock, takes it.
TEST_F(DatabaseTest, AnEmptyFileIsTakenOnlyWhenAskedUnderTheLockAndStaysTheSameFile) {
    writeFile(path, "");
    ASSERT_EQ(::chmod(path.c_str(), 0660), 0);
    // Only root can hand the file to another uid; otherwise the file keeps the caller's owner and
    // group, which the attribute check still covers.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);  // another user's
    }
    const test::FileAttributes attributes = test::fileAttributes(path);
    OpenOptions take;
    take.applicationId = 0x51584442;
    // Without takeEmptyFile, a file of no byte counts as an existing file.
    EXPECT_EQ(errorOf([&] { Database::create(path, take); }), err::kAlreadyExists);
    take.takeEmptyFile = true;
    // takeEmptyFile without heldLock is refused with kGeneral, and the file stays empty.
    EXPECT_EQ(errorOf([&] { Database::create(path, take); }), err::kGeneral) << "not without the lock";
    EXPECT_EQ(readFile(path), "");

    {
        // A Database takes a shared lock of its own, which this exclusive lock would refuse;
        // heldLock makes create work under the lock instead.
        ExclusiveDatabaseLock lock(path);
        take.heldLock = &lock;
        Database db = Database::create(path, take);
        db.exec("CREATE TABLE t (x)");
        EXPECT_EQ(db.queryValue("PRAGMA application_id"), Value(0x51584442));
        EXPECT_EQ(db.queryValue("PRAGMA journal_mode"), Value("wal"));
        EXPECT_EQ(errorOf([&] { Database::create(path, take); }), err::kAlreadyExists) << "it holds a database now";
    }
    // Checked after db and lock are gone: owner, group and mode show that the very same file holds
    // the database, not a replacement.
    EXPECT_EQ(test::fileAttributes(path), attributes);
    Database reopened = Database::openExisting(path);
    EXPECT_EQ(count(reopened, "t"), 0);
}

TEST_F(DatabaseTest, CreatedFileIsAWalDatabaseThatReopens) {
    {
        Database db = makeSample();
        db.exec("INSERT INTO t (name) VALUES ('x')");
        EXPECT_EQ(db.queryValue("PRAGMA journal_mode"), Value("wal"));
        // Foreign keys are expected off in a new database.
        EXPECT_EQ(db.queryValue("PRAGMA foreign_keys"), Value(0));
    }
    Database db = Database::openExisting(path);
    EXPECT_EQ(count(db, "t"), 1);
}

// A database holds what the logs hold: a new one is its owner's alone whatever the umask, a
// marked one carries its mark from the moment it has its name, and a compacted copy takes the
// mode of the file it replaces.
TEST_F(DatabaseTest, NewFilesArePrivateMarkedAtOnceAndCompactionKeepsTheirMode) {
    // umask(0) would let the files be made readable by all, so the 0600 checks show that the modes
    // are set outright. The destructor puts the old umask back even when an ASSERT returns early.
    struct Umask {
        mode_t old = ::umask(0);
        ~Umask() { ::umask(old); }
    } openUmask;
    makeSample().exec("INSERT INTO t (name) VALUES ('x')");
    EXPECT_EQ(test::fileMode(path), 0600u);
    EXPECT_EQ(test::fileMode(lockFilePath(path)), 0600u);

    OpenOptions marked;
    marked.applicationId = 0x51584442;
    const std::string other = dir.file("marked.qxd");
    EXPECT_EQ(Database::create(other, marked).queryValue("PRAGMA application_id"), Value(0x51584442));
    EXPECT_EQ(test::fileMode(other), 0600u);
    EXPECT_EQ(errorOf([&] { Database::create(other, marked); }), err::kAlreadyExists);
    // Neither create, not even the refused one, may leave a file with ".new-" in its name in the
    // folder.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".new-"), std::string::npos) << entry.path();

    // Compaction writes a new file in place of the old one, and each mode must carry over to it.
    for (mode_t mode : {0600, 0640}) {
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        compactDatabaseInPlace(path);
        EXPECT_EQ(test::fileMode(path), mode);
    }
}

TEST_F(DatabaseTest, ForeignFileIsToldApartFromDamagedOne) {
    writeFile(path, "#Software: a web server log, not a database\n");
    try {
        Database::openExisting(path);
        FAIL();
    } catch (const DbError& e) {
        EXPECT_EQ(e.number(), err::kNotADatabase);
        EXPECT_TRUE(e.isNotADatabase());
    }
    EXPECT_EQ(errorOf([&] { Database::openReadOnly(path); }), err::kNotADatabase);
    // Neither open may touch the foreign file's bytes.
    EXPECT_EQ(readFile(path), "#Software: a web server log, not a database\n");
}

TEST_F(DatabaseTest, DamagedPageReads3048) {
    {
        Database db = makeSample();
        Transaction tx(db);
        Statement insert = db.prepare("INSERT INTO t (name, code) VALUES ('n', ?)");
        // 2000 rows take the table past four pages of 4096 bytes, which the ASSERT below requires.
        for (int i = 0; i < 2000; ++i) insert.bind(1, "code" + std::to_string(i)).execute();
        tx.commit();
    }
    // Garbage over a page in the middle of the table; the first page stays sound, so the
    // file opens and the damage shows when the table is read.
    std::string bytes = readFile(path);
    ASSERT_GT(bytes.size(), 4u * 4096);
    // Overwrites bytes 12288 to 16383, the fourth 4096-byte span, with a pattern that changes from
    // byte to byte.
    for (std::size_t i = 3 * 4096; i < 4 * 4096; ++i) bytes[i] = static_cast<char>(0xA5 ^ (i * 7));
    writeFile(path, bytes);

    Database db = Database::openExisting(path);
    // A read of the whole table and integrityCheck both report the damage as kDamagedFile.
    EXPECT_EQ(errorOf([&] { db.queryValue("SELECT sum(length(code)) FROM t"); }), err::kDamagedFile);
    EXPECT_EQ(errorOf([&] { db.integrityCheck(); }), err::kDamagedFile);
}

TEST_F(DatabaseTest, WriterHoldingTheLockMakesOthersBusy) {
    Database a = makeSample();
    a.exec("INSERT INTO t (name) VALUES ('one')");
    OpenOptions impatient;
    // With a busy timeout of 0, b fails at once while a's write is pending instead of waiting for
    // it.
    impatient.busyTimeoutSeconds = 0;
    Database b = Database::openExisting(path, impatient);

    Transaction writing(a);
    a.exec("INSERT INTO t (name) VALUES ('two')");
    EXPECT_EQ(errorOf([&] { b.exec("INSERT INTO t (name) VALUES ('three')"); }), err::kLocked);
    // The outermost level takes the write lock when it begins.
    EXPECT_EQ(errorOf([&] { Transaction t(b); }), err::kLocked);
    // The refused begin leaves b with no open level.
    EXPECT_FALSE(b.inTransaction());
    // Readers still see the last committed state.
    EXPECT_EQ(count(b, "t"), 1);
    writing.commit();
    // After a's commit, b's insert goes through and a counts 'one', 'two' and 'three'.
    b.exec("INSERT INTO t (name) VALUES ('three')");
    EXPECT_EQ(count(a, "t"), 3);
}

// exec and queryValue keep their statements compiled: a call must behave as on a fresh one.
TEST_F(DatabaseTest, KeptStatementsCarryNothingFromTheirLastCall) {
    Database a = makeSample();
    const std::string insert = "INSERT INTO t (name, code) VALUES (?1, ?2)";
    a.exec(insert, {Value("one"), Value("c1")});
    a.exec(insert, {Value("two")});  // ?2 left out: Null, not the last call's "c1"
    EXPECT_EQ(a.queryValue("SELECT count(*) FROM t WHERE code IS NULL"), Value(1));
    // A failed run leaves its statement ready for the next.
    EXPECT_EQ(errorOf([&] { a.exec(insert, {Value("three"), Value("c1")}); }), err::kDuplicateKey);
    // exec returns the number of rows it changed.
    EXPECT_EQ(a.exec(insert, {Value("three"), Value("c3")}), 1);

    // A query read only up to its first row holds no view of the file afterwards: another
    // connection's commit is seen at once.
    Database b = Database::openExisting(path);
    EXPECT_EQ(a.queryValue("SELECT name FROM t ORDER BY id"), Value("one"));
    EXPECT_FALSE(a.inTransaction());
    b.exec("INSERT INTO t (name) VALUES ('four')");
    EXPECT_EQ(a.queryValue("SELECT count(*) FROM t"), Value(4));
    EXPECT_EQ(a.queryValue("SELECT name FROM t ORDER BY id"), Value("one"));
    // A table made again with other columns is read as it now is.
    a.exec("DROP TABLE t");
    a.execScript("CREATE TABLE t (name TEXT, code TEXT, extra TEXT)");
    // ?2 is still in the text but left unbound, so the row goes into the new table with code Null.
    EXPECT_EQ(a.exec(insert, {Value("five")}), 1);
    EXPECT_EQ(count(a, "t"), 1);
}

TEST_F(DatabaseTest, ReadOnlyOpenReadsButRefusesWrites) {
    makeSample().exec("INSERT INTO t (name) VALUES ('x')");
    Database db = Database::openReadOnly(path);
    EXPECT_TRUE(db.isReadOnly());
    EXPECT_EQ(count(db, "t"), 1);
    // A write on a read-only open is refused with kReadOnly, not with an engine error of another
    // kind.
    EXPECT_EQ(errorOf([&] { db.exec("INSERT INTO t (name) VALUES ('y')"); }), err::kReadOnly);
    Transaction reading(db);  // allowed: it only reads
    EXPECT_EQ(count(db, "t"), 1);
}

TEST_F(DatabaseTest, OnlyOneStatementPerText) {
    Database db = makeSample();
    // Text holding two statements is refused whole: the INSERT before the DROP never runs, as the
    // checks below show.
    EXPECT_EQ(errorOf([&] { db.exec("INSERT INTO t (name) VALUES ('a'); DROP TABLE t"); }), err::kGeneral);
    EXPECT_EQ(errorOf([&] { db.prepare("SELECT 1; SELECT 2"); }), err::kGeneral);
    // Text holding no statement at all is refused as well.
    EXPECT_EQ(errorOf([&] { db.exec("  -- nothing\n"); }), err::kGeneral);
    EXPECT_TRUE(db.tableExists("t"));
    EXPECT_EQ(count(db, "t"), 0);
    // Trailing semicolons and comments are not statements.
    EXPECT_EQ(db.exec("INSERT INTO t (name) VALUES ('a');; -- done\n /* really */"), 1);
}

TEST_F(DatabaseTest, ValuesRoundTripInTheirStoredForms) {
    Database db = Database::create(path);
    db.exec("CREATE TABLE v (d DATETIME, b BOOLEAN, n INTEGER, x REAL, s TEXT, e TEXT)");
    const orvasta::DateTime when = makeDateTime(1997, 5, 3, 14, 5, 9);
    db.exec("INSERT INTO v VALUES (?, ?, ?, ?, ?, ?)", {when, true, 42, 2.5, "caf\xC3\xA9", Value()});
    db.exec("INSERT INTO v VALUES (?, ?, NULL, NULL, NULL, NULL)", {makeDateTime(1900, 1, 1), false});

    // What the stock sqlite3 tool sees.
    Statement raw = db.prepare("SELECT d, typeof(d), b, typeof(e) FROM v ORDER BY rowid");
    ASSERT_TRUE(raw.step());
    // DATETIME is stored as text in the form "YYYY-MM-DD HH:MM:SS", true as -1, and a Null stays a
    // SQL null.
    EXPECT_EQ(raw.getText(0), "1997-05-03 14:05:09");
    EXPECT_EQ(raw.getText(1), "text");
    EXPECT_EQ(raw.getInt64(2), -1);
    EXPECT_EQ(raw.getText(3), "null");
    ASSERT_TRUE(raw.step());
    EXPECT_EQ(raw.getText(0), "1900-01-01 00:00:00");
    EXPECT_EQ(raw.getInt64(2), 0);

    // What readers get, with column names in any case.
    Statement s = db.prepare("SELECT * FROM v ORDER BY rowid");
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.get("D"), Value(when));
    EXPECT_EQ(s.get("b"), Value(true));
    EXPECT_EQ(s.get("N"), Value(42));
    EXPECT_EQ(s.get("x"), Value(2.5));
    EXPECT_EQ(s.get("S"), Value("caf\xC3\xA9"));
    EXPECT_TRUE(s.get("e").isNull());
    EXPECT_TRUE(s.isNull("E"));
    EXPECT_EQ(s.getText("e"), "");
    EXPECT_EQ(errorOf([&] { s.get("missing"); }), err::kItemMissing);
    // Index 6 is one past the six columns, so an index out of range reports kItemMissing, like an
    // unknown name.
    EXPECT_EQ(errorOf([&] { s.get(6); }), err::kItemMissing);
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.get("b"), Value(false));
    EXPECT_FALSE(s.step());
}

TEST_F(DatabaseTest, StatementsAreReusedWithNamedParameters) {
    Database db = makeSample();
    Statement insert = db.prepare("INSERT INTO t (name, code) VALUES (:name, :code)");
    // parameterIndex takes the name without its colon, and bind accepts the name with the colon or
    // without it.
    const int nameIndex = insert.parameterIndex("name");
    for (int i = 0; i < 3; ++i) {
        insert.bind(nameIndex, "n" + std::to_string(i)).bind(":code", i);
        EXPECT_EQ(insert.execute(), 1);
    }
    // Three inserts into a fresh AUTOINCREMENT table leave 3 as the last id.
    EXPECT_EQ(db.lastInsertId(), 3);
    EXPECT_EQ(errorOf([&] { insert.bind("nope", 1); }), err::kItemMissing);

    // Ids 1 to 3 hold n0 to n2, so "id >= 2" starts at n1.
    Statement select = db.prepare("SELECT name FROM t WHERE id >= ? ORDER BY id");
    select.bind(1, 2);
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.getText(0), "n1");
    // Binding again in the middle of a run starts it afresh.
    select.bind(1, 3);
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.getText(0), "n2");
    EXPECT_FALSE(select.step());

    // A failed run leaves the statement usable.
    insert.bind(nameIndex, "toolong").bind("code", 9);
    // 'toolong' has 7 characters, over the CHECK limit of 5.
    EXPECT_EQ(errorOf([&] { insert.execute(); }), err::kValueTooLong);
    insert.bind(nameIndex, "ok");
    EXPECT_EQ(insert.execute(), 1);
    // clearBindings leaves name Null, which its NOT NULL turns into kRequiredValue.
    insert.clearBindings();
    EXPECT_EQ(errorOf([&] { insert.execute(); }), err::kRequiredValue);
}

TEST_F(DatabaseTest, NestedTransactionsUndoOnlyTheirOwnWork) {
    Database db = makeSample();
    {
        Transaction outer(db);
        db.exec("INSERT INTO t (name) VALUES ('a')");
        {
            Transaction inner(db);
            EXPECT_FALSE(inner.isOutermost());
            db.exec("INSERT INTO t (name) VALUES ('b')");
            {
                Transaction innermost(db);
                db.exec("INSERT INTO t (name) VALUES ('c')");
                innermost.commit();
            }
            inner.rollback();  // takes 'c' with it: it was committed only into 'b''s level
        }
        {
            Transaction inner(db);
            db.exec("INSERT INTO t (name) VALUES ('d')");
            inner.commit();
        }
        {
            // A level that ends without commit or rollback undoes its own work: 'e' goes, while
            // 'f', inserted after it, stays.
            Transaction forgotten(db);
            db.exec("INSERT INTO t (name) VALUES ('e')");
        }
        db.exec("INSERT INTO t (name) VALUES ('f')");
        outer.commit();
    }
    {
        // The same holds at the outermost level: 'g' is undone when abandoned goes out of scope.
        Transaction abandoned(db);
        db.exec("INSERT INTO t (name) VALUES ('g')");
    }
    EXPECT_FALSE(db.inTransaction());
    Statement s = db.prepare("SELECT group_concat(name, '') FROM (SELECT name FROM t ORDER BY id)");
    ASSERT_TRUE(s.step());
    // What is left is 'a', then 'd', then 'f', in id order.
    EXPECT_EQ(s.getText(0), "adf");
}

TEST_F(DatabaseTest, TransactionLevelsEndInnermostFirst) {
    Database db = makeSample();
    Transaction outer(db);
    Transaction inner(db);
    // An outer level cannot commit while an inner one is still open.
    EXPECT_EQ(errorOf([&] { outer.commit(); }), err::kGeneral);
    db.exec("INSERT INTO t (name) VALUES ('x')");
    // Rolling back the outer level ends the inner one too and takes 'x' with it.
    outer.rollback();
    EXPECT_FALSE(inner.isActive());
    EXPECT_EQ(errorOf([&] { inner.commit(); }), err::kGeneral);
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(count(db, "t"), 0);
    // A fresh level after all that is an outermost one again.
    Transaction again(db);
    EXPECT_TRUE(again.isOutermost());
    db.exec("INSERT INTO t (name) VALUES ('y')");
    again.commit();
    EXPECT_EQ(count(db, "t"), 1);
}

TEST_F(DatabaseTest, QuotedNamesStayNames) {
    Database db = makeSample();
    // Double quotes are doubled and the whole name is wrapped in double quotes; brackets get no
    // special treatment.
    EXPECT_EQ(quoteIdentifier("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(quoteIdentifier("[Top Pages]"), "\"[Top Pages]\"");
    const std::string names[] = {"Top \"10\" [pages]", "a]b", "x\"; DROP TABLE t; --", "caf\xC3\xA9 report"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        db.exec("CREATE TABLE " + quoteIdentifier(name) + " (" + quoteIdentifier(name + " col") + " TEXT)");
        db.exec("INSERT INTO " + quoteIdentifier(name) + " VALUES (?)", {name});
        EXPECT_TRUE(db.tableExists(name));
        EXPECT_EQ(db.columnNames(name), std::vector<std::string>{name + " col"});
        EXPECT_EQ(db.queryValue("SELECT * FROM " + quoteIdentifier(name)), Value(name));
    }
    EXPECT_TRUE(db.tableExists("t"));
    // An empty name, or one holding a NUL byte, is refused instead of quoted.
    EXPECT_EQ(errorOf([] { quoteIdentifier(""); }), err::kInvalidName);
    EXPECT_EQ(errorOf([] { quoteIdentifier(std::string("a\0b", 3)); }), err::kInvalidName);
}

TEST_F(DatabaseTest, SchemaHelpers) {
    Database db = makeSample();
    db.exec("CREATE TEMP TABLE temp1 (Hits INTEGER, Url TEXT)");
    db.exec("CREATE VIEW tv AS SELECT name FROM t");
    EXPECT_TRUE(db.tableExists("T"));
    EXPECT_TRUE(db.tableExists("TEMP1"));
    // A view does not count as a table for tableExists, while a TEMP table does.
    EXPECT_FALSE(db.tableExists("tv"));
    // A name with a stray quote is looked up as it stands and simply not found.
    EXPECT_FALSE(db.tableExists("t'"));
    EXPECT_EQ(db.columnNames("t"), (std::vector<std::string>{"id", "name", "code"}));
    EXPECT_EQ(db.columnNames("temp1"), (std::vector<std::string>{"Hits", "Url"}));
    EXPECT_EQ(errorOf([&] { db.columnNames("nowhere"); }), err::kTableMissing);
    EXPECT_TRUE(db.integrityCheck().empty());
}

TEST_F(DatabaseTest, CacheSizeIsCapped) {
    Database db = makeSample();
    db.setCacheSizeKb(1 << 30);
    // SQLite reads a negative cache_size as kilobytes; 1 << 30 is capped at kMaxCacheSizeKb, and 0
    // falls back to kDefaultCacheSizeKb.
    EXPECT_EQ(db.queryValue("PRAGMA cache_size"), Value(-kMaxCacheSizeKb));
    db.setCacheSizeKb(2048);
    EXPECT_EQ(db.queryValue("PRAGMA cache_size"), Value(-2048));
    db.setCacheSizeKb(0);
    EXPECT_EQ(db.queryValue("PRAGMA cache_size"), Value(-kDefaultCacheSizeKb));
}

TEST_F(DatabaseTest, CompactWritesACopyUnderTheExclusiveLock) {
    {
        Database db = makeSample();
        Transaction tx(db);
        for (int i = 0; i < 500; ++i) db.exec("INSERT INTO t (name, code) VALUES ('n', ?)", {i});
        tx.commit();
        db.exec("DELETE FROM t WHERE id > 10");
        std::string target = dir.file("copy.qxd");
        // While db is open, its shared lock refuses the exclusive lock that compaction needs, and
        // no target file is made.
        EXPECT_EQ(errorOf([&] { compactDatabase(path, target); }), err::kFileInUse);
        EXPECT_FALSE(fileExists(target));
    }
    const std::string target = dir.file("copy.qxd");
    compactDatabase(path, target);
    // An existing target is never overwritten.
    EXPECT_EQ(errorOf([&] { compactDatabase(path, target); }), err::kAlreadyExists);
    Database copy = Database::openExisting(target);
    EXPECT_EQ(count(copy, "t"), 10);
    EXPECT_LT(readFile(target).size(), readFile(path).size());
    // The copy keeps the unique index: ids 1 to 10 hold codes 0 to 9, so code 1 is taken.
    EXPECT_EQ(errorOf([&] { copy.exec("INSERT INTO t (name, code) VALUES ('n', 1)"); }), err::kDuplicateKey);
}

TEST_F(DatabaseTest, CompactInPlaceReplacesTheFileOnlyWithAWholeCopy) {
    // Counts the ".compact-" work files in the folder; none may stay, whether compaction fails or
    // succeeds.
    const auto leftovers = [&] {
        int n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            n += entry.path().filename().string().find(".compact-") != std::string::npos;
        return n;
    };
    {
        Database db = makeSample();
        Transaction tx(db);
        for (int i = 0; i < 500; ++i) db.exec("INSERT INTO t (name, code) VALUES ('n', ?)", {i});
        tx.commit();
        db.exec("PRAGMA wal_autocheckpoint = 0");
        db.exec("DELETE FROM t WHERE id > 10");  // only in the journal until the compaction
        EXPECT_EQ(errorOf([&] { compactDatabaseInPlace(path); }), err::kFileInUse);
    }
    const std::string before = readFile(path);
    {
        // Writes to ".compact-" files are refused here (refusals() counts them), so compaction
        // fails with kDiskFull and the original bytes must stay as they were.
        test::FullDisk full(".compact-");
        EXPECT_EQ(errorOf([&] { compactDatabaseInPlace(path); }), err::kDiskFull);
        EXPECT_GT(full.refusals(), 0);
    }
    EXPECT_EQ(readFile(path), before);
    EXPECT_EQ(leftovers(), 0);

    compactDatabaseInPlace(path);
    EXPECT_EQ(leftovers(), 0);
    // The deletions held only in the -wal are in the new file, and no -wal is left beside it.
    EXPECT_FALSE(fileExists(path + "-wal"));
    EXPECT_LT(readFile(path).size(), before.size());
    Database db = Database::openExisting(path);
    EXPECT_EQ(count(db, "t"), 10);
    EXPECT_TRUE(db.integrityCheck().empty());
    EXPECT_EQ(errorOf([&] { db.exec("INSERT INTO t (name, code) VALUES ('n', 1)"); }), err::kDuplicateKey);
    // A missing source is reported as kFileNotFound.
    EXPECT_EQ(errorOf([&] { compactDatabaseInPlace(dir.file("missing.qxd")); }), err::kFileNotFound);
}

TEST_F(DatabaseTest, MovedDatabaseKeepsItsTransactions) {
    Database first = makeSample();
    Transaction tx(first);
    first.exec("INSERT INTO t (name) VALUES ('a')");
    Database second = std::move(first);
    // The moved-from Database is closed and refuses work with kGeneral, yet tx still commits
    // through the one it moved to.
    EXPECT_FALSE(first.isOpen());
    EXPECT_EQ(errorOf([&] { first.exec("SELECT 1"); }), err::kGeneral);
    tx.commit();
    EXPECT_EQ(count(second, "t"), 1);
    EXPECT_FALSE(second.inTransaction());
}

TEST_F(DatabaseTest, TransactionOutlivingItsDatabaseIsHarmless) {
    auto db = std::make_unique<Database>(makeSample());
    Transaction tx(*db);
    // tx reports itself inactive once its Database is destroyed.
    db.reset();
    EXPECT_FALSE(tx.isActive());
}

}  // namespace
}  // namespace sestral::db

namespace sestral::db {
namespace {

TEST(SqlFunctions, VbformatFormatsNumbersAndStoredDates) {
    // In memory there is no file, so no TempDir or lock file is needed.
    Database db = Database::openInMemory();
    struct Case {
        const char* sql;
        orvasta::Value expected;
    } cases[] = {
        {"SELECT vbformat(1234567, '#,##0')", "1,234,567"},
        {"SELECT vbformat(0.1234, '0.0%')", "12.3%"},
        {"SELECT vbformat('1997-05-03 14:05:09', 'mmmm d, yyyy')", "May 3, 1997"},
        {"SELECT vbformat('1997-12-29 00:00:00', 'ww', 2)", "53"},
        {"SELECT vbformat(NULL, '0')", orvasta::Value::null()},
    };
    // Covers a number with thousands grouping, a percentage, a stored date text with the month
    // written out, a week number with a third argument, and a Null that stays Null.
    for (const auto& c : cases) EXPECT_EQ(db.queryValue(c.sql), c.expected) << c.sql;
}

}  // namespace
}  // namespace sestral::db
