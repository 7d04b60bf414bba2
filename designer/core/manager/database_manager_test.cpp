/*
 * Tests the Database Manager's logic against real log database files made in the engine site's
 * folder, using scripted prompts, a fake window and a recording engine. The fixture fills the
 * session from the site and makes a seeded default database. open() starts a manager on that
 * database, answering Yes to the default question. Each test then calls the manager's methods and
 * checks the prompt texts, the lists, the tag and the rows of the file. The rows are read through
 * a separate read-only connection, so they show what was written and not what is pending. Tests
 * that need the file held by someone else start an OtherProcess.
 */
#include "manager/database_manager.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <numeric>

#include "datetime.h"
#include "db/database_lock.h"
#include "engine_site.h"
#include "logdb/identity.h"
#include "manager_database.h"
#include "orvasta/engine_error.h"
#include "paths.h"
#include "reportdb/report_database.h"
#include "recording_engine.h"
#include "scripted_prompts.h"
#include "testing/child_process.h"
#include "testing/foreign_files.h"
#include "testing/full_disk.h"
#include "testing/log_database.h"
#include "vbformat.h"

namespace sestral::designer {
namespace {

using orvasta::Value;
using test::ScriptedPrompts;
using Texts = std::vector<std::string>;

// The progress window, closed by the user as soon as it is shown when the test says so.
class FakeProgress : public ProgressWindow {
public:
    // The manager sees the window as loaded from here until showProgress or unloadProgress clears
    // the flag.
    void loadProgress() override { loaded = true; }
    // With userCancels set, the window is gone as soon as it is shown, as if the user had pressed
    // its Cancel at once. The manager finds it gone through progressLoaded().
    void showProgress() override {
        if (userCancels) loaded = false;
    }
    void unloadProgress() override { loaded = false; }
    bool progressLoaded() const override { return loaded; }
    // Only each view's label is kept, so a test checks which texts were shown and in what order.
    void showProgressView(const ProgressView& view) override { views.push_back(view.label); }
    // The timer does nothing here, so no tick ever comes from this fake.
    void startProgressTimer() override {}
    void stopProgressTimer() override {}

    bool loaded = false;
    bool userCancels = false;
    Texts views;
};

// The window, as a script of the names typed into the name-entry dialog and a record of
// what the logic did to it.
class FakeWindow : public ManagerWindow {
public:
    // Each request is recorded as "kind|caption|text", and the answer is the next scripted name.
    // An empty script answers "", which the manager takes as Cancel of the dialog.
    std::string askName(const std::string& kind, const std::string& caption, const std::string& text) override {
        asked.push_back(kind + "|" + caption + "|" + text);
        if (names.empty()) return "";
        std::string name = names.front();
        names.pop_front();
        return name;
    }
    // The default empty optional acts as Cancel of the import dialog, as in the import test's
    // first ImportClicked.
    std::optional<ImportTables> askImportTables() override { return importTables; }
    // Every call appends, so one long operation shows as {true, false}, and a second toggle would
    // show as extra entries.
    void setBusy(bool busy) override { busyStates.push_back(busy); }
    void processEvents() override {}
    ProgressWindow& progress() override { return progressWindow; }
    void showLists() override {}
    // This records only a close that the logic asks for; a close through the window's own close
    // box never sets it.
    void closeWindow() override { closed = true; }

    // The window's progress() returns this object, so tests set userCancels and read views through
    // it.
    FakeProgress progressWindow;

    std::deque<std::string> names;
    Texts asked;
    std::optional<ImportTables> importTables;
    std::vector<bool> busyStates;
    bool closed = false;
};

// The recording engine with the results of the manager's two methods given by the test.
class ToolEngine : public test::RecordingEngine {
public:
    // The base records the call first. The hook then runs while the manager is still inside the
    // engine call, and only after that can the call fail. So a failing call still runs the hook.
    double RecalcVisits(std::int32_t id, const Value& start, const Value& end) override {
        RecordingEngine::RecalcVisits(id, start, end);
        if (duringRecalc) duringRecalc();
        // The manager puts this message in parentheses in its failure text: "The visits could not
        // be recalculated (Database is locked)."
        if (failRecalc) throw orvasta::EngineError(3218, "Database is locked");
        // Set by the test; 1234 shows as "1,234 visits were found."
        return visits;
    }
    std::function<void()> duringRecalc;
    bool failRecalc = false;
    double visits = 0;
};

// Another process holding a database open until the object goes.
class OtherProcess {
public:
    // The child signals m_ready only after its open has worked, then blocks on m_done. The
    // constructor waits for ready, so the file is in use before the test goes on.
    explicit OtherProcess(const std::string& path) {
        m_pid = sestral::test::spawn([&] {
            db::Database held = db::Database::openExisting(path);
            m_ready.send();
            m_done.receive();
            return 0;
        });
        EXPECT_TRUE(m_ready.receive());
    }
    // Lets the child close the database and exit. An exit code other than 0 means the child's open
    // or wait failed. Tests put the object in a block so that the file is free again before they
    // read it.
    ~OtherProcess() {
        m_done.send();
        EXPECT_EQ(sestral::test::exitCode(m_pid), 0);
    }

private:
    sestral::test::Pipe m_ready;
    sestral::test::Pipe m_done;
    pid_t m_pid = -1;
};

class DatabaseManagerTest : public ::testing::Test {
protected:
    // The site is built with a fixed clock time. The session takes its folder, settings, secrets
    // and clock, so the dates and the waits the manager records come from the test site.
    DatabaseManagerTest() : site(makeDateTime(2026, 11, 20, 10, 30, 0)) {
        session.dataFolder = site.folder();
        session.settings = site.settings;
        session.secrets = site.secrets;
        session.clock = site.clock;
        // A seeded SESTRAL.QXD becomes the default database that open() answers Yes for.
        path = makeDatabase("SESTRAL.QXD");
        session.preferences.DatabaseFile = path;
    }

    // Table-driven tests call this with a name per case, so each case starts from a freshly seeded
    // file.
    std::string makeDatabase(const std::string& name) {
        const std::string file = site.file(name);
        test::makeManagerDatabase(file);
        return file;
    }

    // The manager on the default database, opened with Yes to the question.
    DatabaseManager& open() {
        // This one answer is for the default-database question. The window is not reset here, so a
        // test that reuses it clears it first with window = {}.
        prompts.answers = {Answer::Yes};
        manager = std::make_unique<DatabaseManager>(session, prompts, factory(), window);
        // A zero timeout makes the manager's writes give up at once on a held file instead of
        // waiting.
        manager->setBusyTimeoutSeconds(0);
        EXPECT_TRUE(manager->Load());
        // Clearing here leaves in shown only the prompts of the test's own actions.
        prompts.shown.clear();
        return *manager;
    }
    EngineFactory factory() {
        // Each call makes a new engine. Unless realEngine is set, it forwards to the fixture's
        // ToolEngine, so every engine the manager makes records into one log with the test's
        // results.
        return [this]() -> std::unique_ptr<orvasta::Kestrom32> {
            if (realEngine) return orvasta::createKestrom32(site.host());
            return test::forwardTo(engine);
        };
    }

    // A fresh read-only connection for each query sees only what has been committed to the file,
    // never the manager's pending edits. NULL is read as "(null)", and an empty file argument
    // means the fixture's path.
    Texts fileTexts(const std::string& sql, const std::string& file = "") {
        db::Database d = db::Database::openReadOnly(file.empty() ? path : file);
        db::Statement s = d.prepare(sql);
        Texts out;
        while (s.step()) out.push_back(s.isNull(0) ? "(null)" : s.getText(0));
        return out;
    }
    Texts groupRows(const std::string& file = "") {
        // Gives one text per row in rowid order. A group's own row has a NULL Arg and reads e.g.
        // "D'Arcy = (null)"; each of its members follows as "D'Arcy = x'y.example.com".
        return fileTexts("SELECT GroupName || ' = ' || coalesce(Arg, '(null)') FROM SiteNameGroups ORDER BY rowid",
                         file);
    }
    // The tests expect "-1" after a write that held group edits and "0" otherwise.
    std::string flag(const std::string& file = "") {
        return fileTexts("SELECT SiteNameGroupsChanged FROM Variables", file).at(0);
    }
    Texts requestDates() { return fileTexts("SELECT Date FROM Stats ORDER BY ID"); }
    // Gives "" when nothing was shown, so comparing it with a message fails instead of throwing.
    std::string lastText() const { return prompts.shown.empty() ? "" : prompts.shown.back().text; }

    test::EngineSite site;
    DesignerSession session;
    ScriptedPrompts prompts;
    FakeWindow window;
    ToolEngine engine;
    bool realEngine = false;
    std::string path;
    std::unique_ptr<DatabaseManager> manager;
};

// The seeded group rows, four of them (one written group makes five). A test compares against them
// to show that nothing reached the file.
const Texts& kSeedRows = test::kManagerGroupRows;

// ---- Opening ------------------------------------------------------------------------------

// Another program's SQLite file, the designer's own report database or a file of another kind
// is refused as the database to manage and as the one to import from, and stays exactly as
// it was.
TEST_F(DatabaseManagerTest, FilesThatAreNotLogDatabasesAreRefusedAndLeftAsTheyWere) {
    // Each foreign file is placed under a log-database name, other.qxd, so only its content can
    // make the manager refuse it.
    const std::string seed = sestral::paths::shareFolder() + "/" + kReportDatabaseFileName;
    for (const sestral::test::ForeignFile& foreign : sestral::test::foreignFiles(seed)) {
        SCOPED_TRACE(foreign.name);
        const sestral::test::PlacedForeignFile placed(foreign, "other.qxd");
        ASSERT_TRUE(placed.ready());
        const std::string& other = placed.path();
        const std::string refused =
            "The file " + other + " is not a Sestral log database, so it was not opened and has been left as it is.";

        session.preferences.DatabaseFile = other;
        // Reset per case. The second Yes would accept any further question, such as the repair
        // offer, so the unchanged file at the end shows that none was taken.
        prompts = {};
        prompts.answers = {Answer::Yes, Answer::Yes};
        {
            DatabaseManager m(session, prompts, factory(), window);
            EXPECT_FALSE(m.Load());
            EXPECT_EQ(lastText(), refused);
        }
        session.preferences.DatabaseFile = path;
        DatabaseManager& m = open();
        ImportTables tables;
        tables.SiteNameGroups = true;
        // The same refusal must come from the import path, and the manager's own groups must stay
        // listed.
        m.Import(other, tables);
        EXPECT_EQ(lastText(), refused);
        EXPECT_EQ(m.lists().groups, (Texts{"AOL", "Bob's Net"}));
        m.Cancel();
        // The foreign file must be the same after both refusals as when it was placed.
        EXPECT_EQ(placed.now(), placed.before());
    }
}

// An empty file is no log database yet, as a missing one: as the default it is passed over for
// a file the user picks; picked, it is refused, the message saying so. The manager makes no
// database, and the file stays as it was, with nothing beside it.
TEST_F(DatabaseManagerTest, AnEmptyFileIsNoDatabaseYetAndIsLeftAsItWas) {
    // A private folder lets the listing of its contents show that nothing, no journal or lock
    // file, was made beside the empty file.
    sestral::test::TempDir folder;
    const std::string empty = folder.file("empty.qxd");
    sestral::test::writeFile(empty, "");
    const sestral::test::FolderContents before = sestral::test::folderContents(folder.path());
    const std::string access = "You must have access to the statistics database (usually SESTRAL.QXD)";

    // As the default, the empty file is passed over like a missing one: there is no default
    // question, only the access message. The empty file-name script then cancels the file dialog,
    // leaving one prompt.
    session.preferences.DatabaseFile = empty;
    prompts.answers = {Answer::Yes};
    {
        DatabaseManager m(session, prompts, factory(), window);
        EXPECT_FALSE(m.Load());
        ASSERT_EQ(prompts.shown.size(), 1u);
        // rfind(text, 0) == 0 is a starts-with check, since the access message goes on past this
        // text.
        EXPECT_EQ(lastText().rfind(access, 0), 0u) << lastText();
    }

    // The default is missing now, so the access message comes, then the file dialog picks the
    // empty file, which is refused in its own words.
    session.preferences.DatabaseFile = site.file("missing.qxd");
    prompts = {};
    prompts.answers = {Answer::Yes};
    prompts.fileNames = {empty};
    DatabaseManager m(session, prompts, factory(), window);
    EXPECT_FALSE(m.Load());
    EXPECT_EQ(m.tag(), kManagerNoDatabase);
    EXPECT_EQ(lastText(), "There is no Sestral log database at " + empty +
                              " yet: the file is empty, and it has been left as it is.  Use Update Database to make "
                              "the database in it from your log file(s).");
    EXPECT_EQ(sestral::test::folderContents(folder.path()), before);
}

// The default database is gone but another program's journal is at its name: the manager
// refuses as the engine does, naming the file, and leaves it as it was.
TEST_F(DatabaseManagerTest, AJournalOfAGoneDefaultDatabaseIsRefusedAndLeftAsItWas) {
    sestral::test::TempDir folder;
    const std::string gone = folder.file("gone.qxd");
    // The helper leaves a write-ahead journal at gone.qxd-wal with no database file under the
    // name.
    sestral::test::leaveJournalOfGoneDatabase(gone, sestral::test::LeftJournal::Wal,
                                              "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('theirs')",
                                              "UPDATE notes SET text = 'x'");
    const sestral::test::FolderContents before = sestral::test::folderContents(folder.path());
    session.preferences.DatabaseFile = gone;
    prompts.answers = {Answer::Yes};
    DatabaseManager m(session, prompts, factory(), window);
    EXPECT_FALSE(m.Load());
    EXPECT_EQ(m.tag(), kManagerNoDatabase);
    ASSERT_EQ(prompts.shown.size(), 1u);
    // The message must name the journal file itself, the path with "-wal" appended.
    EXPECT_NE(lastText().find(gone + "-wal, a file of a database of that name, is still there."), std::string::npos)
        << lastText();
    EXPECT_NE(lastText().find("Remove that file, or put the database it belongs to back under its name."),
              std::string::npos);
    EXPECT_EQ(sestral::test::folderContents(folder.path()), before);
}

TEST_F(DatabaseManagerTest, OpensTheDefaultDatabaseOrOneTheUserPicksAndClosesAtOnceWithoutOne) {
    const std::string other = makeDatabase("other.qxd");
    const std::string defaultQuestion = "Do you want to open the default database (" + path +
                                        ")?  Click No to open another database or Cancel to abort";
    const std::string access = "You must have access to the statistics database (usually SESTRAL.QXD)";
    // defaultExists chooses between the seeded path and a missing file. answers script the
    // questions, files the file dialog's picks, opened is the path expected to be managed ("" for
    // none), and asked holds the start of each prompt.
    struct Case {
        const char* name;
        bool defaultExists;
        std::deque<Answer> answers;
        std::deque<std::string> files;
        std::string opened;
        Texts asked;  // the start of each text shown
    };
    // With no default file, no default question is asked and only the access message comes. No to
    // it, or Yes followed by a cancelled file dialog, opens nothing.
    const std::vector<Case> cases = {
        {"Yes opens the default", true, {Answer::Yes}, {}, path, {defaultQuestion}},
        {"No opens another", true, {Answer::No, Answer::Yes}, {other}, other, {defaultQuestion, access}},
        {"Cancel opens none", true, {Answer::Cancel}, {other}, "", {defaultQuestion}},
        {"no default file, No", false, {Answer::No}, {other}, "", {access}},
        {"file dialog cancelled", false, {Answer::Yes}, {}, "", {access}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session.preferences.DatabaseFile = c.defaultExists ? path : site.file("missing.qxd");
        prompts = {};
        prompts.answers = c.answers;
        prompts.fileNames = c.files;
        DatabaseManager m(session, prompts, factory(), window);
        // Load() must be true exactly when a database was opened, and the tag "EXIT NO CONFIRM"
        // set exactly when none was.
        EXPECT_EQ(m.Load(), !c.opened.empty());
        EXPECT_EQ(m.ManagedDatabasePath(), c.opened);
        EXPECT_EQ(m.tag(), c.opened.empty() ? kManagerNoDatabase : "");
        ASSERT_EQ(prompts.shown.size(), c.asked.size());
        for (std::size_t i = 0; i < c.asked.size(); ++i) EXPECT_EQ(prompts.shown[i].text.rfind(c.asked[i], 0), 0u);
        // Any file dialog the manager opened must have this title and extension.
        for (const FileRequest& request : prompts.fileRequests) {
            EXPECT_EQ(request.title, "Open Database");
            EXPECT_EQ(request.extension, "QXD");
        }
        if (!c.opened.empty()) {
            EXPECT_EQ(m.lists().groups, (Texts{"AOL", "Bob's Net"}));
        }
    }
}

// Garbage over a page of the site-name groups: the file opens, the groups cannot be read.
// False when this SQLite cannot tell where the pages are.
bool damageGroupPages(const std::string& file) {
    // Page numbers stay 0 unless dbstat finds the leaf, which the check after the block relies on.
    std::int64_t page = 0;
    std::int64_t pageSize = 0;
    {
        db::Database d = db::Database::openExisting(file);
        db::Transaction tx(d);
        // 400 extra groups with 200-byte member texts spread the table over many pages, so a
        // fourth leaf page exists to damage.
        for (int i = 0; i < 400; ++i)
            d.exec("INSERT INTO SiteNameGroups (GroupName, Arg) VALUES (?1, ?2)",
                   {Value("Group " + std::to_string(i)), Value(std::string(200, 'x'))});
        tx.commit();
        pageSize = d.queryValue("PRAGMA page_size").integer();
        try {
            // dbstat lists each page of the table. Ordered by its path in the tree, OFFSET 3 picks
            // the fourth leaf page.
            db::Statement leaf = d.prepare(
                "SELECT pageno FROM dbstat WHERE name = 'SiteNameGroups' AND pagetype = 'leaf' ORDER BY path "
                "LIMIT 1 OFFSET 3");
            if (leaf.step()) page = leaf.getInt64(0);
        } catch (const db::DbError&) {
            // A SQLite built without dbstat fails to prepare this query; the test then skips the
            // damage cases.
            return false;
        }
    }
    if (page == 0) return false;
    // The database connection has closed at the end of the block above, so the bytes are changed
    // in the file itself.
    std::string bytes = sestral::test::readFile(file);
    // Pages are numbered from 1, so page p starts at byte (p - 1) * pageSize; with 4096-byte
    // pages, page 5 starts at byte 16384. Every byte of that one page is overwritten.
    for (std::int64_t i = 0; i < pageSize; ++i) bytes[static_cast<std::size_t>((page - 1) * pageSize + i)] = '\x33';
    sestral::test::writeFile(file, bytes);
    return true;
}

TEST_F(DatabaseManagerTest, OnlyADamagedFileIsOfferedTheRepair) {
    const std::string couldNot = "The database could not be opened so the Database Manager cannot be started.  ";
    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::string message;
    };
    // Used only by the third case: emplace takes the exclusive lock that a compaction holds.
    std::optional<db::ExclusiveDatabaseLock> held;
    const std::vector<Case> cases = {
        {"not an SQLite file", [&] { sestral::test::writeFile(path, "access.log, not a database\n"); },
         "The file " + path + " is not a Sestral log database, so it was not opened and has been left as it is."},
        {"no Variables table and no mark",
         [&] {
             db::Database d = db::Database::openExisting(path);
             d.exec("PRAGMA application_id = 0");
             d.exec("DROP TABLE Variables");
         },
         "The file " + path + " is not a Sestral log database, so it was not opened and has been left as it is."},
        {"in use by a compaction", [&] { held.emplace(path); },
         couldNot + "The file may be missing, in-use by another user or corrupted."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no file, no journal and no lock, then gets a freshly seeded
        // database to spoil.
        std::filesystem::remove(path);
        std::filesystem::remove(path + "-wal");
        held.reset();
        makeDatabase("SESTRAL.QXD");
        c.spoil();
        // Read after the spoiling, so the check below shows that the manager left the spoiled file
        // byte for byte.
        const std::string before = sestral::test::readFile(path);
        prompts = {};
        prompts.answers = {Answer::Yes, Answer::Yes};
        DatabaseManager m(session, prompts, factory(), window);
        EXPECT_FALSE(m.Load());
        EXPECT_EQ(prompts.texts().back(), c.message);
        // Only two prompts: none of these three cases is offered the repair.
        EXPECT_EQ(prompts.shown.size(), 2u);  // the default question and the message
        EXPECT_EQ(sestral::test::readFile(path), before);
    }
    held.reset();

    // The damage cases need dbstat; without it the rest of the test is skipped.
    if (!damageGroupPages(path)) GTEST_SKIP() << "this SQLite has no dbstat table";
    const std::string damaged = sestral::test::readFile(path);
    // The same damaged file is answered No, then Yes. No must leave its bytes as they are. Yes
    // repairs it, and Load then succeeds.
    for (Answer repair : {Answer::No, Answer::Yes}) {
        SCOPED_TRACE(repair == Answer::Yes ? "repaired" : "not repaired");
        prompts = {};
        prompts.answers = {Answer::Yes, repair};
        DatabaseManager m(session, prompts, factory(), window);
        EXPECT_EQ(m.Load(), repair == Answer::Yes);
        EXPECT_EQ(prompts.shown.at(1).text, couldNot +
                                                "The file may be missing, in-use by another user or corrupted.\n\n"
                                                "Do you want Sestral to attempt to repair it?");
        EXPECT_EQ(prompts.shown.size(), 2u);
        if (repair == Answer::No) {
            EXPECT_EQ(sestral::test::readFile(path), damaged);
        }
    }
    // The repair keeps the damaged bytes beside the file, at the path with ".bad-1" appended.
    EXPECT_EQ(sestral::test::readFile(path + ".bad-1"), damaged);
    // The rebuilt file still lists at least 300 groups, although rows on the damaged page may be
    // gone.
    EXPECT_GE(open().lists().groups.size(), 300u);
}

TEST_F(DatabaseManagerTest, AnOlderDatabaseIsUpgradedOnOpenAndCancelKeepsTheUpgrade) {
    {
        // Dropping a table and setting an older version gives a file that the manager must upgrade
        // when it opens it.
        db::Database d = db::Database::openExisting(path);
        d.exec("DROP TABLE AdGroups");
        d.exec("UPDATE Variables SET Version = 2.5");
    }
    DatabaseManager& m = open();
    // Read from the file while the manager is still open, so the upgrade is written at open,
    // before any OK.
    EXPECT_EQ(fileTexts("SELECT Version FROM Variables"), Texts{"2.71"});
    window.names = {"Campus"};
    m.NewGroup();
    // Cancel forgets the group edit but not the upgrade: the version stays 2.71 and AdGroups is
    // there again, empty.
    m.Cancel();
    EXPECT_TRUE(window.closed);
    EXPECT_EQ(m.tag(), kManagerCancel);
    EXPECT_EQ(groupRows(), kSeedRows);
    EXPECT_EQ(fileTexts("SELECT Version FROM Variables"), Texts{"2.71"});
    EXPECT_EQ(fileTexts("SELECT count(*) FROM AdGroups"), Texts{"0"});
}

// ---- Site-name groups ---------------------------------------------------------------------

TEST_F(DatabaseManagerTest, GroupAndMemberEditsFollowTheListRulesAndOkWritesThemWithTheFlag) {
    DatabaseManager& m = open();
    const ManagerLists& l = m.lists();
    EXPECT_EQ(l.groups, (Texts{"AOL", "Bob's Net"}));
    // At open the first group and its first member are selected, and every button is enabled.
    EXPECT_EQ(l.group, 0);
    EXPECT_EQ(l.members, (Texts{"*.aol.com", "*.proxy.aol.com"}));
    EXPECT_EQ(l.member, 0);
    EXPECT_TRUE(l.newGroup && l.changeGroup && l.deleteGroup && l.newMember && l.changeMember && l.deleteMember);

    // Names are compared without letter case. A duplicate group name shows two messages, the
    // general one and then the one naming the group.
    window.names = {"aol"};  // a group of that name in other letter case
    m.NewGroup();
    EXPECT_EQ(prompts.texts(), (Texts{"That's already in the list.", "There is already a Group named aol."}));
    // Renaming a group to its own name in other letter case gives no message and changes nothing.
    window.names = {"Aol"};  // the old name in other letter case: nothing happens
    m.ChangeGroup();
    // For a member, the same-name-but-case change gives "That's already in the list.", the third
    // text counted below.
    window.names = {"*.AOL.com"};  // the member itself, unchanged but for its case
    m.ChangeMember();
    EXPECT_EQ(prompts.texts().size(), 3u);
    EXPECT_EQ(lastText(), "That's already in the list.");
    // New Group starts from empty text; renaming and changing start from the old name, which the
    // caption names as well.
    EXPECT_EQ(window.asked, (Texts{"Group|New Group|", "Group|Rename AOL|AOL", "URL|Change *.aol.com|*.aol.com"}));
    EXPECT_EQ(l.groups, (Texts{"AOL", "Bob's Net"}));

    // The apostrophes in these names check that names reach the database as values and come back
    // unchanged.
    window.names = {"O'Reilly's"};  // a new group is selected and has no member yet
    m.NewGroup();
    EXPECT_EQ(l.groups, (Texts{"AOL", "Bob's Net", "O'Reilly's"}));
    EXPECT_EQ(l.group, 2);
    EXPECT_TRUE(l.members.empty());
    // A group with no members enables only New among the member buttons.
    EXPECT_TRUE(l.newMember && !l.changeMember && !l.deleteMember);
    window.names = {"host's.example.com"};
    m.NewMember();
    EXPECT_EQ(l.members, Texts{"host's.example.com"});
    // A new member is listed but not selected, so Change and Delete of members need SelectMember
    // first.
    EXPECT_EQ(l.member, -1);
    m.SelectMember(0);
    window.names = {"x'y.example.com"};
    m.ChangeMember();
    EXPECT_EQ(l.members, Texts{"x'y.example.com"});
    window.names = {"D'Arcy"};
    // Renaming keeps the group's place in the list and its members.
    m.ChangeGroup();
    EXPECT_EQ(l.groups, (Texts{"AOL", "Bob's Net", "D'Arcy"}));
    EXPECT_EQ(l.members, Texts{"x'y.example.com"});

    m.SelectGroup(1);
    EXPECT_EQ(l.members, Texts{"10.1.*"});
    // Deleting Bob's Net's only member leaves the group: its own row is still written at OK, as
    // "Bob's Net = (null)" shows.
    m.DeleteMember();
    EXPECT_TRUE(l.members.empty());
    EXPECT_FALSE(l.changeMember || l.deleteMember);
    m.SelectGroup(0);
    m.DeleteGroup();
    EXPECT_EQ(l.groups, (Texts{"Bob's Net", "D'Arcy"}));
    // After a group is deleted nothing is selected, so only New Group stays enabled.
    EXPECT_EQ(l.group, -1);
    EXPECT_TRUE(l.members.empty());
    EXPECT_TRUE(l.newGroup && !l.changeGroup && !l.deleteGroup && !l.newMember);

    EXPECT_EQ(groupRows(), kSeedRows);  // nothing is written while the window is open
    m.Ok();
    EXPECT_TRUE(window.closed);
    EXPECT_EQ(m.tag(), kManagerOk);
    // The written rows hold each group's own row with a NULL member, then its members. AOL is
    // gone, and O'Reilly's is written under its final name, D'Arcy.
    EXPECT_EQ(groupRows(), (Texts{"Bob's Net = (null)", "D'Arcy = (null)", "D'Arcy = x'y.example.com"}));
    EXPECT_EQ(flag(), "-1");
}

TEST_F(DatabaseManagerTest, DeletingTheOnlyGroupLeavesOnlyNewEnabled) {
    // With AOL's rows gone before open, Bob's Net is the only group and is selected at open.
    db::Database::openExisting(path).exec("DELETE FROM SiteNameGroups WHERE GroupName = 'AOL'");
    DatabaseManager& m = open();
    m.DeleteGroup();
    const ManagerLists& l = m.lists();
    EXPECT_TRUE(l.groups.empty() && l.members.empty());
    EXPECT_TRUE(l.newGroup);
    EXPECT_FALSE(l.changeGroup || l.deleteGroup || l.newMember || l.changeMember || l.deleteMember);
}

TEST_F(DatabaseManagerTest, OnlyOkOrYesWritesTheEditsAndTheFileStaysFreeMeanwhile) {
    struct Case {
        const char* name;
        bool closeBox;
        Answer answer;  // to "Save changes?"
        bool written;
        bool closes;
        std::string tag;
    };
    // For the close box, closes is what QueryUnload returns. Cancel to "Save changes?" keeps the
    // window and the edits.
    const std::vector<Case> cases = {
        {"OK", false, Answer::Ok, true, true, kManagerOk},
        {"Cancel", false, Answer::Cancel, false, true, kManagerCancel},
        {"close box, Yes", true, Answer::Yes, true, true, kManagerOk},
        {"close box, No", true, Answer::No, false, true, ""},
        {"close box, Cancel", true, Answer::Cancel, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        path = makeDatabase(std::string(c.name) + ".qxd");
        session.preferences.DatabaseFile = path;
        // A fresh window, so closed starts false and the name script is empty for each case.
        window = {};
        DatabaseManager& m = open();
        window.names = {"Campus"};
        m.NewGroup();
        {
            // Another writer gets the file at once while the edit is pending.
            db::OpenOptions options;
            options.busyTimeoutSeconds = 0;
            db::Database other = db::Database::openExisting(path, options);
            db::Transaction tx(other);
            other.exec("UPDATE Variables SET UniqueID = UniqueID + 1");
            tx.commit();
        }
        prompts.answers = {c.answer};
        bool closes = true;
        if (c.closeBox)
            closes = m.QueryUnload();
        else if (c.answer == Answer::Ok)
            m.Ok();
        else
            m.Cancel();
        EXPECT_EQ(closes, c.closes);
        // Only the OK and Cancel buttons make the logic call closeWindow. Through the close box
        // the window goes on closing by itself, and No leaves the tag empty.
        EXPECT_EQ(window.closed, !c.closeBox);
        EXPECT_EQ(m.tag(), c.tag);
        if (c.closeBox) {
            EXPECT_EQ(prompts.texts(), Texts{"Save changes?"});
        }
        // The pending Campus adds one row to the four seeded ones.
        EXPECT_EQ(groupRows().size(), c.written ? 5u : 4u);
        EXPECT_EQ(flag(), c.written ? "-1" : "0");
        // Every case, written or not, keeps the other writer's change, so the manager's write
        // leaves the Variables table alone.
        EXPECT_EQ(fileTexts("SELECT UniqueID FROM Variables"), Texts{"2"});
        if (!c.closes) {
            EXPECT_EQ(m.lists().groups, (Texts{"AOL", "Bob's Net", "Campus"}));
        }
    }
}

TEST_F(DatabaseManagerTest, AFailedWriteIsToldAndTheListsShowTheFileAgain) {
    // The trigger aborts every delete from SiteNameGroups with its own text, so writing the edits,
    // which deletes AOL's rows, fails.
    db::Database::openExisting(path).exec(
        "CREATE TRIGGER refuse BEFORE DELETE ON SiteNameGroups BEGIN SELECT RAISE(ABORT, 'kept by a rule'); END");
    DatabaseManager& m = open();
    window.names = {"Campus"};
    m.NewGroup();
    m.SelectGroup(0);
    m.DeleteGroup();
    EXPECT_EQ(m.lists().groups, (Texts{"Bob's Net", "Campus"}));
    m.Ok();
    // A failed write keeps the window open with no tag. The message carries the database's text in
    // parentheses, and the lists are read again from the file, so Campus is gone too.
    EXPECT_FALSE(window.closed);
    EXPECT_EQ(m.tag(), "");
    EXPECT_EQ(lastText(),
              "The changes could not be written to the database (kept by a rule).\n\n"
              "Nothing was changed; the lists show what the database holds now.");
    EXPECT_EQ(m.lists().groups, (Texts{"AOL", "Bob's Net"}));
    EXPECT_EQ(groupRows(), kSeedRows);
    EXPECT_EQ(flag(), "0");
    // The failing statement was tried again once, after two seconds.
    const auto& sleeps = site.clock->sleeps();
    EXPECT_EQ(std::accumulate(sleeps.begin(), sleeps.end(), std::int64_t{0}), 2000);
    prompts.answers = {Answer::Yes};
    // After the failure nothing is pending, so closing asks nothing that could keep the window;
    // Yes is scripted in case it asks.
    EXPECT_TRUE(m.QueryUnload());  // nothing left to write
}

// ---- Tools ----------------------------------------------------------------------------------

TEST_F(DatabaseManagerTest, DeleteRequestsAsksWithTheCriteriaAndDeletesOnlyAtOk) {
    // Request times at the edges of days, so the cases show that From and To take whole days.
    const Texts all = {"1997-04-30 23:59:59", "1997-05-01 00:00:00", "1997-05-01 23:59:59", "1997-05-02 00:00:00",
                       "1997-05-03 12:00:00"};
    const std::string note = "?  \n\nNote: If you want to delete just one day's data, enter the same date for both "
                             "From and To.";
    struct Case {
        const char* name;
        std::string from, to, server;
        std::string question;  // "" when none is asked
        std::string message;
        Texts left;
    };
    // One day removes the two requests of 1997-05-01, both ends included. The server is matched
    // without letter case. "5/2/97" is read as a date. The note is added when only one bound is
    // given. Month 13 and no criteria at all are refused without any question.
    const std::vector<Case> cases = {
        {"one day", "1997-05-01", "1997-05-01", "",
         "Are you sure you want to delete all requests made between Thursday, May 1, 1997 and Thursday, May 1, 1997 "
         "(inclusive)?",
         "The specified records have been deleted (2 requests).",
         {all[0], all[3], all[4]}},
        {"server only, other case", "", "", "bob's server",
         "Are you sure you want to delete all requests from bob's server?",
         "The specified records have been deleted (2 requests).",
         {all[0], all[1], all[3]}},
        {"from and server", "5/2/97", "", "www.example.com",
         "Are you sure you want to delete all requests from www.example.com made on or after Friday, May 2, 1997" +
             note,
         "The specified records have been deleted (1 request).",
         {all[0], all[1], all[2], all[4]}},
        {"to only", "", "1997-04-30", "",
         "Are you sure you want to delete all requests made on or before Wednesday, April 30, 1997" + note,
         "The specified records have been deleted (1 request).",
         {all[1], all[2], all[3], all[4]}},
        {"nothing matches", "", "", "nowhere.example.com",
         "Are you sure you want to delete all requests from nowhere.example.com?",
         "No requests match the criteria, so none were deleted.", all},
        {"not a date", "1997-13-01", "", "", "", "Invalid date.  Please enter dates in yyyy-mm-dd format.", all},
        {"no criteria", "", "", "", "",
         "You must select at least one delete criteria.  If you want to delete all records in the database, please "
         "use the 'Delete the Sestral database' option instead.",
         all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        path = makeDatabase(std::string(c.name) + ".qxd");
        session.preferences.DatabaseFile = path;
        DatabaseManager& m = open();
        prompts.answers = {Answer::Yes};
        // Each case runs on its own fresh file; the one Yes answers the question when one is
        // asked.
        m.DoIt({ToolOperation::DeleteRequests, c.from, c.to, c.server, {}});
        const Texts shown = prompts.texts();
        // The cases that ask no question show only the message.
        ASSERT_EQ(shown.size(), c.question.empty() ? 1u : 2u);
        if (!c.question.empty()) {
            EXPECT_EQ(shown[0], c.question);
            EXPECT_EQ(prompts.shown[0].icon, Icon::Exclamation);
        }
        // A starts-with check, since the count's wording is part of the expected start.
        EXPECT_EQ(shown.back().rfind(c.message, 0), 0u) << shown.back();
        // The file still holds every request until OK writes the deletion.
        EXPECT_EQ(requestDates(), all);  // until OK
        m.Ok();
        EXPECT_EQ(requestDates(), c.left);
    }

    path = makeDatabase("cancelled.qxd");
    session.preferences.DatabaseFile = path;
    DatabaseManager& m = open();
    prompts.answers = {Answer::Yes};
    // Cancel forgets the kept deletion, so every request is still there.
    m.DoIt({ToolOperation::DeleteRequests, "1997-01-01", "", "", {}});
    m.Cancel();
    EXPECT_EQ(requestDates(), all);
}

TEST_F(DatabaseManagerTest, ClearingLogFileRecordsListsTheRestAndOkWritesIt) {
    DatabaseManager& m = open();
    // Each entry shows the name, time and size, with thousands separators, as in "(1,234,567
    // bytes)" and "(0 bytes)".
    EXPECT_EQ(m.lists().logFiles, (Texts{"/logs/a.log 2026-11-18 23:59:59 (1,234,567 bytes)",
                                         "/logs/b.log 2026-11-19 08:00:00 (10 bytes)",
                                         "/logs/c.log 2026-11-19 09:30:00 (0 bytes)"}));
    m.DoIt({ToolOperation::ClearLogFiles, "", "", "", {}});
    EXPECT_EQ(lastText(), "You must select one or more log files to clear.");
    // No to the singular question changes nothing, and the list keeps all three files.
    prompts.answers = {Answer::No};
    m.DoIt({ToolOperation::ClearLogFiles, "", "", "", {1}});
    EXPECT_EQ(lastText(), "Are you sure you want to delete that log file?");
    EXPECT_EQ(m.lists().logFiles.size(), 3u);

    prompts.shown.clear();
    prompts.answers = {Answer::Yes};
    // Two selected files give the plural question. The list shows the remaining file at once,
    // while the file keeps all three rows until OK.
    m.DoIt({ToolOperation::ClearLogFiles, "", "", "", {0, 2}});
    EXPECT_EQ(prompts.texts(),
              (Texts{"Are you sure you want to delete these 2 log files?",
                     "Log file tracking information successfully cleared.  Note that the data that came from this "
                     "file(s) has not been deleted."}));
    EXPECT_EQ(m.lists().logFiles, Texts{"/logs/b.log 2026-11-19 08:00:00 (10 bytes)"});
    EXPECT_EQ(fileTexts("SELECT count(*) FROM LogFiles"), Texts{"3"});
    m.Ok();
    EXPECT_EQ(fileTexts("SELECT FileName FROM LogFiles"), Texts{"/logs/b.log"});
    // Clearing log-file records alone leaves the flag at 0: only group edits set it.
    EXPECT_EQ(flag(), "0");  // no group was edited
}

TEST_F(DatabaseManagerTest, DeletingTheDatabaseClosesTheManagerAndAnotherUserKeepsTheFile) {
    {
        // The other process keeps the file open through the whole block, so the delete must fail.
        OtherProcess other(path);
        DatabaseManager& m = open();
        window.names = {"Campus"};
        m.NewGroup();
        prompts.answers = {Answer::Yes};
        // The delete closes the manager's connection first, so even when it fails the manager must
        // close, with tag DELETED and no path.
        m.DoIt({ToolOperation::DeleteDatabase, "", "", "", {}});
        EXPECT_EQ(prompts.texts(),
                  (Texts{"Are you sure you want to delete the Sestral database?  There is no way to undo this action.",
                         "The database (" + path +
                             ") could not be deleted, probably because someone else is using it.  It has been left "
                             "as it is.",
                         "The Database Manager must close now: it closed the database to delete it.  Open the "
                         "Database Manager again to go on working with the database."}));
        EXPECT_TRUE(window.closed);
        EXPECT_EQ(m.tag(), kManagerDeleted);
        EXPECT_EQ(m.ManagedDatabasePath(), "");
    }
    // Read after the other process has gone: the pending Campus was not written, and the requests
    // are all there.
    EXPECT_EQ(groupRows(), kSeedRows);
    EXPECT_EQ(requestDates().size(), 5u);

    window = {};
    DatabaseManager& m = open();
    prompts.answers = {Answer::Yes};
    m.DoIt({ToolOperation::DeleteDatabase, "", "", "", {}});
    EXPECT_EQ(prompts.texts().back(), "The Database Manager must close now: the database it had open has been deleted.");
    EXPECT_EQ(m.tag(), kManagerDeleted);
    // A delete that works leaves none of the database's files: the file itself, "-wal", "-shm" or
    // ".lck".
    for (const char* suffix : {"", "-wal", "-shm", ".lck"}) EXPECT_FALSE(sestral::test::fileExists(path + suffix));
}

TEST_F(DatabaseManagerTest, CompactingWritesOrAsksFirstAndNeverLosesTheFile) {
    const std::string compactQuestion =
        "While compressing the file, Sestral might require as much additional temporary hard disk space as the "
        "original file.  Please confirm that there is sufficient disk space.  Do you want to begin compacting now?";
    const std::string failed =
        "The database could not be compacted, probably due to insufficient disk space or someone accessing the "
        "database.  Please confirm disk space then try again.";
    const std::string defaultQuestion = "Do you want to open the default database (" + path +
                                        ")?  Click No to open another database or Cancel to abort";
    {
        db::Database d = db::Database::openExisting(path);
        db::Transaction tx(d);
        // 3000 copies of the requests, then deleting all but the first five, leave many free
        // pages, so the file is bloated.
        for (int i = 0; i < 3000; ++i) d.exec(test::kManagerRequests);
        tx.commit();
        d.exec("DELETE FROM Stats WHERE ID > 5");
    }
    const std::uintmax_t bloated = std::filesystem::file_size(path);
    DatabaseManager& m = open();

    // Group edits pending and Cancel to "Save changes?": nothing happens.
    window.names = {"Campus"};
    m.NewGroup();
    // Yes to the compact question, then Cancel to saving the pending edits, does nothing: the edit
    // is still listed and nothing is written.
    prompts.answers = {Answer::Yes, Answer::Cancel};
    m.DoIt({ToolOperation::Compact, "", "", "", {}});
    const std::string saveFirst = "Save changes?\n\nNot saved yet: edits of the site-name groups.\n\nCompacting works on "
                                  "the saved database: Yes saves these changes first, No forgets them.";
    EXPECT_EQ(prompts.texts(), (Texts{compactQuestion, saveFirst}));
    EXPECT_EQ(m.lists().groups, (Texts{"AOL", "Bob's Net", "Campus"}));
    EXPECT_EQ(groupRows(), kSeedRows);
    EXPECT_FALSE(window.closed);

    // Another user, and a full disk: the message, the database opened again, the file whole.
    for (const char* how : {"another user", "full disk"}) {
        SCOPED_TRACE(how);
        prompts.shown.clear();
        // Yes to compact, No to forget the edits, and Yes to the default question that comes when
        // the manager opens the database again after the failure.
        prompts.answers = {Answer::Yes, Answer::No, Answer::Yes};
        {
            std::optional<OtherProcess> other;
            std::optional<sestral::test::FullDisk> full;
            // One round has another process holding the file; the other has a full disk for files
            // named with ".compact-".
            if (std::string(how) == "another user")
                other.emplace(path);
            else
                full.emplace(".compact-");
            m.DoIt({ToolOperation::Compact, "", "", "", {}});
        }
        EXPECT_EQ(prompts.texts(), (Texts{compactQuestion, saveFirst, failed, defaultQuestion}));
        EXPECT_FALSE(window.closed);
        EXPECT_EQ(m.ManagedDatabasePath(), path);
        EXPECT_EQ(m.lists().groups, (Texts{"AOL", "Bob's Net"}));  // No forgot the new group
        EXPECT_EQ(requestDates().size(), 5u);
        EXPECT_TRUE(fileTexts("PRAGMA integrity_check") == Texts{"ok"});
        // The failed compaction left the bloated file whole and at its size.
        EXPECT_EQ(std::filesystem::file_size(path), bloated);
        // Campus is pending again, so the next round is asked the save question too.
        window.names = {"Campus"};
        m.NewGroup();
    }

    // With kept deletions but no group edit, nothing is asked: they are written, then the
    // file is compacted.
    window.names = {};
    // Cancel closes this manager; the next one starts on the same file.
    m.SelectGroup(0);
    m.Cancel();
    window = {};
    DatabaseManager& again = open();
    prompts.answers = {Answer::Yes, Answer::Yes};
    again.DoIt({ToolOperation::DeleteRequests, "", "", "Bob's Server", {}});
    prompts.shown.clear();
    prompts.answers = {Answer::Yes};
    // With only kept deletions and no group edits, the one Yes is for the compact question: no
    // save question comes.
    again.DoIt({ToolOperation::Compact, "", "", "", {}});
    // The message gives the room the file took before (with the deletions written) and takes now.
    const auto size = [](std::uintmax_t bytes) {
        return bytes < 1024 * 1024 ? vbFormatNumber(bytes / 1024.0, "#,##0.0") + " KB"
                                   : vbFormatNumber(bytes / 1024.0 / 1024.0, "#,##0.0") + " MB";
    };
    ASSERT_EQ(prompts.texts().size(), 3u);
    EXPECT_EQ(prompts.texts()[0], compactQuestion);
    const std::string compacted = prompts.texts()[1];
    // The before-size is the bloated file with the deletions written, which the test expects to
    // start with "3." MB.
    EXPECT_TRUE(compacted.starts_with("The database has been successfully compacted (3.") &&
                compacted.ends_with(" MB -> " + size(std::filesystem::file_size(path)) + ")."))
        << compacted << " from " << size(bloated);
    EXPECT_EQ(prompts.texts()[2], "The Database Manager must close now: the compacted file has replaced the one it had "
                                  "open.  Open the Database Manager again to go on working with the database.");
    EXPECT_EQ(again.tag(), kManagerDeleted);
    EXPECT_TRUE(window.closed);
    // Deleting Bob's Server's requests left three of the five, and the compacted file replaced the
    // old one.
    EXPECT_EQ(requestDates().size(), 3u);
    EXPECT_LT(std::filesystem::file_size(path), bloated);
    EXPECT_EQ(fileTexts("PRAGMA integrity_check"), Texts{"ok"});
}

// Cancel in the progress window stops a compaction: the database is left as it was and the
// manager opens it again.
TEST_F(DatabaseManagerTest, ACancelledCompactionLeavesTheDatabaseAsItWas) {
    {
        db::Database d = db::Database::openExisting(path);
        db::Transaction tx(d);
        // 2000 copies give a file large enough for a compaction to be under way when Cancel comes.
        for (int i = 0; i < 2000; ++i) d.exec(test::kManagerRequests);
        tx.commit();
    }
    const std::uintmax_t size = std::filesystem::file_size(path);
    DatabaseManager& m = open();
    // The progress window is gone as soon as it is shown, which the manager takes as the user's
    // Cancel.
    window.progressWindow.userCancels = true;
    prompts.answers = {Answer::Yes};
    m.DoIt({ToolOperation::Compact, "", "", "", {}});
    ASSERT_EQ(prompts.texts().size(), 2u);
    EXPECT_EQ(prompts.texts()[1], "Compacting was cancelled.  The database has been left as it was.");
    EXPECT_EQ(window.progressWindow.views,
              Texts{"Compacting the database.  This could take several minutes."});
    EXPECT_FALSE(window.closed);
    EXPECT_EQ(m.ManagedDatabasePath(), path);
    EXPECT_EQ(m.lists().groups, (Texts{"AOL", "Bob's Net"}));
    EXPECT_EQ(std::filesystem::file_size(path), size);
    EXPECT_EQ(fileTexts("PRAGMA integrity_check"), Texts{"ok"});
    // No file named with ".compact-" may be left in the folder after the cancel.
    for (const auto& entry : std::filesystem::directory_iterator(site.folder()))
        EXPECT_EQ(entry.path().string().find(".compact-"), std::string::npos) << entry.path();
}

TEST_F(DatabaseManagerTest, RecalculatingVisitsTellsTheCountOrTheFailureAndRunsOnce) {
    session.preferences.AssumedSessionLength = 20;
    session.preferences.UseCookiesForVisits = true;
    DatabaseManager& m = open();
    engine.visits = 1234;
    int secondPresses = 0;
    // The second press comes while the first call is inside the engine. The test counts it only if
    // it showed nothing.
    engine.duringRecalc = [&] {
        // The user presses "Do it" again while the engine works: nothing starts.
        const std::size_t shown = prompts.shown.size();
        m.DoIt({ToolOperation::RecalcVisits, "", "", "", {}});
        secondPresses += prompts.shown.size() == shown;
    };
    prompts.answers = {Answer::Yes};
    m.DoIt({ToolOperation::RecalcVisits, "", "", "", {}});
    // Exactly one re-entry happened, and it added no prompt.
    EXPECT_EQ(secondPresses, 1);
    EXPECT_EQ(prompts.texts(),
              (Texts{"Are you sure you want to recalculate all visits in the database?  This could take quite a while.",
                     "1,234 visits were found."}));
    // The engine was set up from the session's preferences and the managed path.
    EXPECT_EQ(engine.lastSet("AssumedSessionLength"), Value(20));
    EXPECT_EQ(engine.lastSet("UseCookiesForVisits"), Value(true));
    EXPECT_EQ(engine.lastSet("DatabaseFile"), Value(path));
    EXPECT_EQ(engine.lastSet("DBSource"), Value(std::int16_t{0}));
    const Texts methods = [&] {
        Texts out;
        for (const auto& e : engine.log)
            if (e.name == "BeginReport" || e.name == "RecalcVisits" || e.name == "EndReport") out.push_back(e.name);
        return out;
    }();
    // BeginReport, RecalcVisits and EndReport each once and in that order: the second press
    // started nothing.
    EXPECT_EQ(methods, (Texts{"BeginReport", "RecalcVisits", "EndReport"}));
    // Busy went on and off once for the one real run.
    EXPECT_EQ(window.busyStates, (std::vector<bool>{true, false}));

    engine.duringRecalc = nullptr;
    engine.failRecalc = true;
    prompts.shown.clear();
    prompts.answers = {Answer::Yes};
    m.DoIt({ToolOperation::RecalcVisits, "", "", "", {}});
    // The engine's message is shown in parentheses, and the window stays open.
    EXPECT_EQ(lastText(), "The visits could not be recalculated (Database is locked).");
    EXPECT_FALSE(window.closed);
}

TEST_F(DatabaseManagerTest, RecalculatingVisitsThroughTheEngineCountsTheVisitsOfTheFile) {
    realEngine = true;
    // A generated access log is read into a new database by the engine, so the visits come from
    // real requests.
    const std::string log = site.generateLog("access.log", 300, 2);
    ASSERT_FALSE(log.empty()) << "the sample-log generator did not run";
    path = site.file("visits.qxd");
    session.preferences.DatabaseFile = path;
    {
        auto updater = orvasta::createKestrom32(site.host());
        updater->setLogFile(log);
        updater->setDatabaseFile(path);
        ASSERT_EQ(updater->UpdateDatabase(), orvasta::texts::kUpdateSucceeded);
    }
    DatabaseManager& m = open();
    prompts.answers = {Answer::Yes};
    m.DoIt({ToolOperation::RecalcVisits, "", "", "", {}});
    // The expected count is the number of distinct Session values the engine left in the file.
    const std::string visits = fileTexts("SELECT count(DISTINCT Session) FROM Stats").at(0);
    ASSERT_NE(visits, "0");
    EXPECT_EQ(lastText(), visits + " visits were found.");
    m.Cancel();

    // Deleted requests still kept: the recalculation asks first, and after Yes counts the
    // visits of the requests that the database keeps.
    DatabaseManager& deleting = open();
    const std::size_t stored = requestDates().size();
    prompts.answers = {Answer::Yes};
    // To alone deletes every request up to the end of 2026-11-18. The count is read from the file,
    // which still holds them all until they are written.
    deleting.DoIt({ToolOperation::DeleteRequests, "", "2026-11-18", "", {}});
    const std::string deleted = fileTexts("SELECT count(*) FROM Stats WHERE Date < '2026-11-19'").at(0);
    prompts.shown.clear();
    // Yes to recalculate, then Yes to the save question, which names the count of kept deletions.
    prompts.answers = {Answer::Yes, Answer::Yes};
    deleting.DoIt({ToolOperation::RecalcVisits, "", "", "", {}});
    ASSERT_EQ(prompts.texts().size(), 3u);
    EXPECT_EQ(prompts.texts()[1], "Save changes?\n\nNot saved yet: " + deleted +
                                      " deleted requests.\n\nRecalculating visits works on the saved database: Yes "
                                      "saves these changes first, No forgets them.");
    // Yes wrote the deletions before the engine ran, so the visits are those of the requests that
    // remain.
    EXPECT_LT(requestDates().size(), stored);
    EXPECT_EQ(lastText(), fileTexts("SELECT count(DISTINCT Session) FROM Stats").at(0) + " visits were found.");
    EXPECT_EQ(window.progressWindow.views.front(), "Working...");
    deleting.Cancel();

    // With every request deleted the engine finds none, and the message says "0 visits".
    db::Database::openExisting(path).exec("DELETE FROM Stats");
    DatabaseManager& empty = open();
    prompts.answers = {Answer::Yes};
    empty.DoIt({ToolOperation::RecalcVisits, "", "", "", {}});
    EXPECT_EQ(lastText(), "0 visits were found.");
}

TEST_F(DatabaseManagerTest, CyclingWritesTheEditsWithTheFlagSoTheNewDatabaseKnowsTheGroups) {
    realEngine = true;
    // One address has a site name that the new member *.campus.edu matches; the other has none and
    // is placed by Bob's Net's 10.1.* member.
    db::Database::openExisting(path).exec(
        "INSERT INTO iIP (IP, Site_Name) VALUES ('10.2.0.7', 'dialup-7.campus.edu'), ('10.1.0.1', NULL)");
    const std::string numbered = site.file("SESTRAL.001.QXD");
    const std::string question =
        "Are you sure you want to cycle the database?\n\nIf you say yes, your existing database will be copied to a "
        "backup (e.g. Sestral.001.qxd) and a new database created with the current name.  The new database will "
        "contain all the IPs you've already looked-up and the same URL Groups, Site Name Groups, Ad definitions, "
        "etc. as the original database but will be otherwise empty.";
    {
        // While another process holds the file, the cycle fails and the manager still closes. No
        // numbered backup is made, and the requests stay.
        OtherProcess other(path);
        DatabaseManager& m = open();
        prompts.answers = {Answer::Yes};
        m.DoIt({ToolOperation::Cycle, "", "", "", {}});
        EXPECT_EQ(prompts.texts(), (Texts{question,
                                          "An error occured when cycling the database, probably because the database "
                                          "is being used by another person.",
                                          "The Database Manager must close now: it closed the database to cycle it.  "
                                          "Open the Database Manager again to go on working with the database."}));
        EXPECT_EQ(m.tag(), kManagerDeleted);
    }
    EXPECT_FALSE(sestral::test::fileExists(numbered));
    EXPECT_EQ(requestDates().size(), 5u);

    window = {};
    DatabaseManager& m = open();
    // The first name is for the new group, the second for the member added to it.
    window.names = {"Campus", "*.campus.edu"};
    m.NewGroup();
    m.NewMember();
    prompts.answers = {Answer::Yes};
    m.DoIt({ToolOperation::Cycle, "", "", "", {}});
    EXPECT_EQ(prompts.texts(), (Texts{question, "The database has been successfully cycled.",
                                      "The Database Manager must close now: the database it had open is now the "
                                      "backup, and the new database has taken its name.  Open the Database Manager "
                                      "again to work with the new database."}));
    EXPECT_EQ(m.tag(), kManagerDeleted);
    // The new database has no requests, and the numbered backup holds the old five.
    EXPECT_EQ(requestDates().size(), 0u);
    EXPECT_EQ(fileTexts("SELECT count(*) FROM Stats", numbered), Texts{"5"});
    EXPECT_EQ(groupRows().size(), 6u);
    // The new database's addresses were grouped with the written groups, Campus included.
    EXPECT_EQ(fileTexts("SELECT IP || ' ' || coalesce(Visitor_Site_Group, '-') FROM iIP ORDER BY IP"),
              (Texts{"10.1.0.1 Bob's Net", "10.2.0.7 Campus"}));
}

// ---- Import ---------------------------------------------------------------------------------

// The import asks before the database's own groups go; No leaves them, Yes replaces them
// until OK or Cancel decides.
TEST_F(DatabaseManagerTest, ImportAsksThenReplacesTheGroupsAndOnlyOkKeepsThem) {
    const std::string source = site.file("import.qxd");
    {
        // The source is of an older version with its own groups, so the import must upgrade it and
        // read its three rows.
        db::Database d = sestral::test::createLogDatabase(source);
        d.exec("INSERT INTO SiteNameGroups (GroupName, Arg) VALUES ('O''Brien''s ISP', '*.obrien''s.net'), "
               "('Campus', NULL), ('Campus', '192.168.*')");
        d.exec("DROP TABLE AdGroups");
        d.exec("UPDATE Variables SET Version = 2.5");
    }
    const Texts imported = {"O'Brien's ISP = *.obrien's.net", "Campus = (null)", "Campus = 192.168.*"};
    // Both sides count two groups, since Campus with its NULL row and its member row is one group.
    const std::string question = "This replaces the 2 site-name groups of this database with the 2 groups of " +
                                 source + ".  Continue?";
    struct Case {
        Answer answer;  // to the question
        bool ok;        // OK, else Cancel, in the manager
    };
    // No then OK, Yes then Cancel, Yes then OK: only the last writes the imported groups.
    for (const Case c : {Case{Answer::No, true}, Case{Answer::Yes, false}, Case{Answer::Yes, true}}) {
        const bool replaced = c.answer == Answer::Yes;
        SCOPED_TRACE(std::string(replaced ? "Yes, " : "No, ") + (c.ok ? "OK" : "Cancel"));
        window = {};
        DatabaseManager& m = open();
        prompts.fileNames = {source};
        // With no tables set, the import dialog is cancelled and nothing changes.
        m.ImportClicked();  // the import dialog cancelled
        EXPECT_EQ(m.lists().groups, (Texts{"AOL", "Bob's Net"}));
        const Texts ownMembers = m.lists().members;

        window.importTables = ImportTables{};
        window.importTables->SiteNameGroups = true;
        prompts.fileNames = {source};
        prompts.answers = {c.answer};
        prompts.shown.clear();
        m.ImportClicked();
        EXPECT_EQ(prompts.fileRequests.back().title, "Select Database to Import From");
        EXPECT_EQ(prompts.texts(), Texts{question});
        // The imported groups are listed sorted, with Campus selected and its one member listed.
        EXPECT_EQ(m.lists().groups, (replaced ? Texts{"Campus", "O'Brien's ISP"} : Texts{"AOL", "Bob's Net"}));
        EXPECT_EQ(m.lists().members, (replaced ? Texts{"192.168.*"} : ownMembers));
        // The busy state goes on once and ends before the question.
        EXPECT_EQ(window.busyStates, (std::vector<bool>{true, false}));
        // The older import file was brought up to date where it is.
        EXPECT_EQ(fileTexts("SELECT Version FROM Variables", source), Texts{"2.71"});
        // Nothing reaches the managed file until OK or Cancel decides.
        EXPECT_EQ(groupRows(), kSeedRows);
        if (c.ok)
            m.Ok();
        else
            m.Cancel();
        EXPECT_EQ(groupRows(), replaced && c.ok ? imported : kSeedRows);
        EXPECT_EQ(flag(), replaced && c.ok ? "-1" : "0");
    }
}

TEST_F(DatabaseManagerTest, ImportMatchesColumnsByNameAndLeavesTheGroupsWhenTheSourceFails) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        Texts groups;         // the list afterwards
        std::string message;  // the start of the message shown, "" for none
        std::size_t written;  // rows after OK
    };
    // A full log database with an optional extra statement.
    const auto logDatabase = [](const std::string& file, const std::string& sql) {
        db::Database d = sestral::test::createLogDatabase(file);
        if (!sql.empty()) d.exec(sql);
    };
    // A file with only a Variables table at version 2.71 and one optional table, so no upgrade
    // adds the group table.
    const auto bare = [](const std::string& file, const std::string& table) {
        db::Database d = sestral::logdb::createLogDatabaseFile(file);
        d.exec("CREATE TABLE Variables (Version REAL)");
        d.exec("INSERT INTO Variables VALUES (2.71)");
        if (!table.empty()) d.exec(table);
    };
    // Columns are matched by name, so an extra column or a missing Arg still imports. A name too
    // long stops the import at that row, keeping the rows before it. An empty source removes the
    // own groups. A source that cannot be read leaves the four seeded rows.
    const std::vector<Case> cases = {
        {"an extra column",
         [&](const std::string& f) {
             logDatabase(f, "ALTER TABLE SiteNameGroups ADD COLUMN Extra TEXT");
             db::Database::openExisting(f).exec(
                 "INSERT INTO SiteNameGroups (Extra, GroupName, Arg) VALUES ('x', 'Extra', '*.extra.net')");
         },
         {"Extra"}, "This replaces the 2 site-name groups of this database with the 1 group of ", 1},
        {"no member column",
         [&](const std::string& f) {
             bare(f, "CREATE TABLE SiteNameGroups (GroupName TEXT)");
             db::Database::openExisting(f).exec("INSERT INTO SiteNameGroups VALUES ('Lonely')");
         },
         {"Lonely"}, "This replaces the 2 site-name groups", 1},
        {"a name too long for the database",
         [&](const std::string& f) {
             bare(f, "CREATE TABLE SiteNameGroups (GroupName TEXT, Arg TEXT)");
             db::Database::openExisting(f).exec("INSERT INTO SiteNameGroups VALUES ('Fine', 'a'), (?1, 'b'), ('Late', 'c')",
                                                {Value(std::string(300, 'x'))});
         },
         {"Fine"}, "The import stopped at a site name group that the database refuses (", 1},
        {"no groups", [&](const std::string& f) { logDatabase(f, ""); }, {},
         "This removes the 2 site-name groups of this database: ", 0},
        {"no group table", [&](const std::string& f) { bare(f, ""); }, {"AOL", "Bob's Net"}, "could not", 4},
        {"not a log database", [](const std::string& f) { sestral::test::writeFile(f, "plain text\n"); },
         {"AOL", "Bob's Net"}, "The file ", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = site.file(std::string(c.name) + ".qxd");
        c.make(source);
        path = makeDatabase(std::string(c.name) + "-target.qxd");
        session.preferences.DatabaseFile = path;
        window = {};
        DatabaseManager& m = open();
        ImportTables tables;
        tables.SiteNameGroups = true;
        // This one Yes answers the replace or remove question when one is asked.
        prompts.answers = {Answer::Yes};
        m.Import(source, tables);
        EXPECT_EQ(m.lists().groups, c.groups);
        const std::string expected =
            c.message == "could not" ? "The import database (" + source + ") could not be opened" : c.message;
        // Only the start of the last message is compared. An empty expectation would compare the
        // whole text with "", meaning no message at all.
        EXPECT_EQ(lastText().substr(0, expected.empty() ? std::string::npos : expected.size()), expected);
        m.Ok();
        // OK writes whatever the list shows: one row per imported group without members, none for
        // an empty source, the seeded four when the source failed.
        EXPECT_EQ(groupRows().size(), c.written);
    }
}

}  // namespace
}  // namespace sestral::designer
