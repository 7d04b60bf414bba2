/*
 * Tests the request store only through its public functions. Each test parses log lines with
 * ParseLogLine, stores them with AddNew and writes them with FlushRequests, then queries the log
 * database directly to check the Stats rows and lookup tables. The fixture builds a new log
 * database (schema plus initial variables) and opens the store on it, so every test starts with
 * empty caches. Tests that open their own transactions call DiscardRequests before a rollback and
 * FlushRequests before a commit, in the order the store's header asks for. Some tests force
 * failures with temporary triggers, a CHECK constraint or a registered SQL function.
 */
#include "import/request_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "datetime.h"
#include "db/database.h"
#include "db/transaction.h"
#include "import/log_parser.h"
#include "logdb/schema.h"
#include "report/report_run.h"
#include "testing/temp_dir.h"
#include "testing/test_engine.h"

namespace orvasta {
namespace {

namespace db = sestral::db;

// A common-format line of 10 Oct 1997 at the given time.
std::string line(const std::string& ip, const std::string& url, const std::string& time = "13:55:36",
                 const std::string& agent = "Agent/1", const std::string& referrer = "-",
                 const std::string& cookie = "-", const std::string& user = "-") {
    return ip + " - " + user + " [10/Oct/1997:" + time + " -0700] \"GET " + url + " HTTP/1.0\" 200 100 \"" + referrer +
           "\" \"" + agent + "\" \"" + cookie + "\"";
}

class RequestStoreTest : public ::testing::Test {
protected:
    void SetUp() override { openNew("log.qxd"); }

    // Makes a new log database and opens the run's store on it.
    void openNew(const std::string& name) {
        CloseRequestStore(run);
        const std::string path = dir.file(name);
        {
            db::Database created = db::Database::create(path);
            db::Transaction t(created);
            for (const auto& s : sestral::logdb::createSchemaStatements()) created.exec(s);
            created.exec(sestral::logdb::insertInitialVariablesStatement());
            t.commit();
        }
        // The store's functions throw std::logic_error unless the run's log database is open,
        // which is why DatabaseOpen is set here as well.
        run.LogDatabase = std::make_unique<db::Database>(db::Database::openExisting(path));
        run.DatabaseOpen = true;
        run.ObjectTypeDefs = {{"Page", ".htm"}, {"Image", ".gif"}, {"Application", ".exe"}};
        run.BrowserDefs = {{"Netscape", "Mozilla"}};
        run.OSDefs = {{"Windows", "Win"}};
        // The store is opened outside any transaction, as the store's header requires.
        OpenRequestStore(run);
    }

    db::Database& database() { return *run.LogDatabase; }

    // Parses and stores one line in the given layout.
    void add(const std::string& text, std::int16_t layout = 1) {
        ASSERT_TRUE(ParseLogLine(run, text, request, layout)) << text << ": " << request.Reason;
        // AddNew returns false only when the disk is full, so a false here fails the test.
        ASSERT_TRUE(AddNew(run, request));
    }
    void flush() { ASSERT_TRUE(FlushRequests(run)); }

    Value value(const std::string& sql, std::initializer_list<Value> params = {}) {
        return database().queryValue(sql, params);
    }
    std::int64_t count(const std::string& sql, std::initializer_list<Value> params = {}) {
        return value(sql, params).integer();
    }
    // A column of the n-th Stats row (1-based, in the order stored).
    Value stats(int n, const std::string& column) {
        // With n = 1 this gives OFFSET 0. It relies on Stats IDs rising in the order the rows were
        // stored.
        return value("SELECT \"" + column + "\" FROM Stats ORDER BY ID LIMIT 1 OFFSET ?1", {n - 1});
    }
    Value idOf(const std::string& table, const std::string& idColumn, const std::string& keyColumn,
               const std::string& key) {
        return value("SELECT \"" + idColumn + "\" FROM \"" + table + "\" WHERE \"" + keyColumn + "\" = ?1", {key});
    }

    sestral::test::TempDir dir;
    test::LoneRun lone_run;
    ReportRun& run = lone_run.run;
    // One request object is reused by every add, and ParseLogLine refills it each time.
    LogRequest request;
};

TEST_F(RequestStoreTest, RowsWaitForTheFlushAndCaseVariantsShareOneId) {
    add(line("192.0.2.1", "/A.htm", "13:55:36", "Mozilla/4.0 (Win95)"));
    // This URL and agent differ from the previous line only in letter case. NOCASE folding makes
    // both lines share one iURL row and one iClient row.
    add(line("192.0.2.1", "/a.htm", "13:55:37", "MOZILLA/4.0 (WIN95)"));
    add(line("192.0.2.2", "/b.gif", "14:00:00", "Mozilla/4.0 (Win95)"));
    // Rows are held until 64 of them are waiting or a flush happens, so three rows have not yet
    // reached Stats.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Stats"), 0);
    flush();
    ASSERT_EQ(count("SELECT COUNT(*) FROM Stats"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM iClient"), 1);
    // There are two URL rows: /A.htm together with /a.htm, and /b.gif on its own.
    EXPECT_EQ(count("SELECT COUNT(*) FROM iURL"), 2);
    EXPECT_EQ(stats(1, "URLID"), stats(2, "URLID"));
    EXPECT_EQ(stats(1, "ClientID"), stats(3, "ClientID"));
    EXPECT_EQ(value("SELECT Browser || '/' || Operating_System FROM iClient"), Value("Netscape/Windows"));

    // Every column of a row as stored.
    EXPECT_EQ(stats(1, "Date"), Value(sestral::makeDateTime(1997, 10, 10, 13, 55, 36)));
    EXPECT_EQ(stats(1, "HTTPStatus"), Value(200));
    EXPECT_EQ(stats(1, "Bytes"), Value(100));
    EXPECT_TRUE(stats(1, "Delay").isNull());
    // An absent value is stored as -1, the result GetIDGeneric gives for an absent value.
    for (const char* absent : {"DomainID", "RealmID", "UserNameID", "CookieID", "SourceID", "EmailNameID",
                               "ApplicationID", "ApplicationArgumentID", "RedirectID"})
        EXPECT_EQ(stats(1, absent), Value(-1)) << absent;
    for (const char* visit : {"Session", "EntryPage", "TimeViewed"}) EXPECT_TRUE(stats(1, visit).isNull()) << visit;
    EXPECT_EQ(stats(1, "ObjectTypeID"), idOf("iObjectType", "ObjectTypeID", "Object_Type", "Page"));
    EXPECT_EQ(stats(3, "ObjectTypeID"), idOf("iObjectType", "ObjectTypeID", "Object_Type", "Image"));
    EXPECT_EQ(stats(1, "DirectoryID"), idOf("iDirectory", "DirectoryID", "Directory", "/"));
    // The hour key is day/month/two-digit year followed by the hour. Row 3 was requested at
    // 14:00:00.
    EXPECT_EQ(stats(3, "HourID"), idOf("iHour", "HourID", "Year_and_Hour", "10/10/97 14"));
    EXPECT_EQ(value("SELECT Year || '|' || Month || '|' || Week || '|' || Day_of_Month || '|' || Day_of_Week || '|' || "
                    "Year_and_Month || '|' || Year_and_Week FROM iDateInfo WHERE Day = '10/10/97'"),
              Value("1997|10|41|10|6 - Friday|1997 10|1997 41"));
    EXPECT_EQ(value("SELECT Hour FROM iHour WHERE Year_and_Hour = '10/10/97 13'"), Value("13"));
}

TEST_F(RequestStoreTest, AUrlWithAQueryIsSplitAndEveryRequestKeepsItsArgument) {
    run.StoreApplicationArguments = true;
    add(line("192.0.2.1", "/cgi-bin/search.exe?q=x"));
    // The cache serves this request, yet it still gets the argument taken from its own query.
    add(line("192.0.2.1", "/cgi-bin/search.exe?q=x"));  // the same URL again: served by the cache
    add(line("192.0.2.1", "/cgi-bin/search.exe?q=y"));
    add(line("192.0.2.1", "/cgi-bin/search.exe"));
    flush();
    // The query is cut off before lookup, so all four requests share one URL row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM iURL"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM iURL WHERE instr(URL, '?') > 0"), 0);
    const Value app = idOf("iApplication", "ApplicationID", "Application", "search.exe");
    ASSERT_TRUE(app.isInteger());
    EXPECT_EQ(value("SELECT pApplication FROM iURL"), app);
    const Value qx = idOf("iApplicationArgument", "ApplicationArgumentID", "Application_Argument", "q=x");
    const Value qy = idOf("iApplicationArgument", "ApplicationArgumentID", "Application_Argument", "q=y");
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(stats(n, "URLID"), stats(1, "URLID"));
        EXPECT_EQ(stats(n, "ApplicationID"), app) << n;
    }
    EXPECT_EQ(stats(1, "ApplicationArgumentID"), qx);
    EXPECT_EQ(stats(2, "ApplicationArgumentID"), qx);
    EXPECT_EQ(stats(3, "ApplicationArgumentID"), qy);
    // A request with no query has no argument, which is stored as -1.
    EXPECT_EQ(stats(4, "ApplicationArgumentID"), Value(-1));
}

// StoreApplicationArguments is not set here, so the argument is neither looked up nor inserted.
TEST_F(RequestStoreTest, ArgumentsAreNotStoredUnlessAsked) {
    add(line("192.0.2.1", "/cgi-bin/search.exe?q=x"));
    flush();
    EXPECT_EQ(stats(1, "ApplicationArgumentID"), Value(-1));
    EXPECT_EQ(count("SELECT COUNT(*) FROM iApplicationArgument"), 0);
}

TEST_F(RequestStoreTest, TwoScriptsInARowEachGetTheirApplication) {
    add(line("192.0.2.1", "/cgi-bin/a.exe"));
    // The second script must get its own application and must not take the attributes of the URL
    // looked up just before it.
    add(line("192.0.2.1", "/cgi-bin/b.exe"));
    flush();
    for (const char* name : {"a.exe", "b.exe"}) {
        const Value app = idOf("iApplication", "ApplicationID", "Application", name);
        ASSERT_TRUE(app.isInteger());
        EXPECT_EQ(value("SELECT pApplication FROM iURL WHERE URL = ?1", {std::string("/cgi-bin/") + name}), app);
    }
    EXPECT_NE(stats(1, "ApplicationID"), stats(2, "ApplicationID"));
    EXPECT_EQ(value("SELECT URLExtension FROM iURL WHERE URL = '/cgi-bin/a.exe'"), Value(".exe"));
}

TEST_F(RequestStoreTest, AKnownRedirectScriptTakesItsTargetFromTheQueryOnlyWhileArgumentsAreStored) {
    const std::string head = "192.0.2.9, -, 10/10/97, 17:54:13, W3SVC, WEB1, 10.0.0.1, 15, 310, 2048, 302, 0, GET, "
                             "/scripts/Redirect.exe, ";
    run.StoreApplicationArguments = true;
    add(head + "http:/x.example/,", 3);  // a new URL row: its redirect target comes with it
    add(head + "http:/y.example/,", 3);  // the known script: the target from its query
    run.StoreApplicationArguments = false;
    // With arguments no longer stored, the known script's query gives no redirect target, so the
    // row stores -1.
    add(head + "http:/z.example/,", 3);  // the known script, arguments not stored: no target
    flush();
    EXPECT_EQ(value("SELECT IsRedirect FROM iURL"), Value(true));
    const Value x = idOf("iRedirect", "RedirectID", "Redirect", "http://x.example/");
    const Value y = idOf("iRedirect", "RedirectID", "Redirect", "http://y.example/");
    EXPECT_EQ(stats(1, "RedirectID"), x);
    EXPECT_EQ(stats(2, "RedirectID"), y);
    EXPECT_EQ(stats(3, "RedirectID"), Value(-1));
}

TEST_F(RequestStoreTest, AnAddressFoundAgainAfterLeavingTheRingHasItsRowEdited) {
    // This row comes from an earlier update, with LookupAttempts 3. A lookup that finds it in the
    // database must queue an edit for it.
    database().exec("INSERT INTO iIP (IP, LookupAttempts, DateAdded, LastSeen) VALUES ('198.51.100.9', 3, "
                    "'1997-01-01 00:00:00', '1997-01-01 00:00:00')");
    add(line("192.0.2.1", "/", "10:00:00"));
    add(line("192.0.2.1", "/", "10:00:01"));  // the last value: no edit
    add(line("192.0.2.2", "/", "10:00:02"));
    add(line("192.0.2.1", "/", "10:00:03"));  // still in the ring: no edit
    for (int i = 0; i < 20; ++i) add(line("203.0.113." + std::to_string(i), "/", "11:00:00"));
    add(line("192.0.2.2", "/", "12:00:00"));  // pushed out of the ring: found, edited
    add(line("198.51.100.9", "/", "12:30:00"));  // stored by an earlier update: found, edited
    database().exec("UPDATE iIP SET LookupAttempts = 2 WHERE IP = '192.0.2.1'");
    flush();
    auto seen = [&](const char* ip) { return value("SELECT LastSeen FROM iIP WHERE IP = ?1", {ip}); };
    auto attempts = [&](const char* ip) { return value("SELECT LookupAttempts FROM iIP WHERE IP = ?1", {ip}); };
    EXPECT_EQ(seen("192.0.2.1"), Value(sestral::makeDateTime(1997, 10, 10, 10, 0, 0)));
    EXPECT_EQ(attempts("192.0.2.1"), Value(2));
    EXPECT_EQ(seen("192.0.2.2"), Value(sestral::makeDateTime(1997, 10, 10, 12, 0, 0)));
    EXPECT_EQ(seen("198.51.100.9"), Value(sestral::makeDateTime(1997, 10, 10, 12, 30, 0)));
    EXPECT_EQ(attempts("198.51.100.9"), Value(0));
    // The edit changes only LastSeen and LookupAttempts. DateAdded stays at the second the row was
    // first inserted, 10:00:02.
    EXPECT_EQ(value("SELECT DateAdded FROM iIP WHERE IP = '192.0.2.2'"),
              Value(sestral::makeDateTime(1997, 10, 10, 10, 0, 2)));
}

TEST_F(RequestStoreTest, HostNamesGetSiteNameAndExtension) {
    const struct {
        const char* ip;
        Value siteName, extension;
    } cases[] = {
        {"dial-7.example.co.UK", "dial-7.example.co.UK", "UK"},
        {"192.0.2.1", Value::null(), Value::null()},
        {"2001:db8::1", "2001:db8::1", Value::null()},
        {"host.", "host.", Value::null()},
    };
    for (const auto& c : cases) add(line(c.ip, "/"));
    flush();
    for (const auto& c : cases) {
        EXPECT_EQ(value("SELECT Site_Name FROM iIP WHERE IP = ?1", {c.ip}), c.siteName) << c.ip;
        EXPECT_EQ(value("SELECT Extension FROM iIP WHERE IP = ?1", {c.ip}), c.extension) << c.ip;
    }
}

TEST_F(RequestStoreTest, BookmarkReferrerIsItsOwnSiteAndPath) {
    // The argument order is agent "A", then the referrer, which here is a local file URL.
    add(line("192.0.2.1", "/", "10:00:00", "A", "file:///C:/bookmarks.htm"));
    flush();
    EXPECT_EQ(value("SELECT Source_URL || '|' || Source_Site || '|' || Source_Path FROM iSource"),
              Value("From a file (e.g. a bookmark)|From a file (e.g. a bookmark)|From a file (e.g. a bookmark)"));
}

TEST_F(RequestStoreTest, LongValuesAreCutToTheirColumns) {
    const std::string cookie(300, 'c');
    // The cookie has 301 characters and the user name 70. They are cut to their columns of 255 and
    // 64 characters.
    add(line("192.0.2.1", "/", "10:00:00", "A", "-", cookie + "1", std::string(70, 'u')));
    // This cookie differs from the previous one only after character 255, so once cut it matches
    // the existing row.
    add(line("192.0.2.2", "/", "10:00:00", "A", "-", cookie + "2"));  // same first 255 characters
    flush();
    EXPECT_EQ(count("SELECT COUNT(*) FROM iCookie"), 1);
    EXPECT_EQ(value("SELECT length(Cookie) FROM iCookie"), Value(255));
    EXPECT_EQ(stats(1, "CookieID"), stats(2, "CookieID"));
    // A result of 0 would mean the lookup failed, so the shared id must also be a real one.
    EXPECT_NE(stats(1, "CookieID"), Value(0));
    EXPECT_EQ(value("SELECT length(User_Name) FROM iUserName"), Value(64));
}

TEST_F(RequestStoreTest, ARollbackMakesTheCachesForgetTheIdsItTookAway) {
    add(line("192.0.2.1", "/kept.htm"));
    flush();
    {
        db::Transaction t(database());
        // Every value on this line is new, so its lookup rows are inserted inside the transaction
        // that is rolled back next.
        add(line("192.0.2.77", "/lost.htm", "13:00:00", "Lost/1", "http://lost.example/x"));
        DiscardRequests(run);
        t.rollback();
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM iURL"), 1);
    {
        db::Transaction t(database());
        add(line("192.0.2.77", "/lost.htm", "13:00:00", "Lost/1", "http://lost.example/x"));
        flush();
        t.commit();
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM Stats"), 2);
    const struct {
        const char *column, *table, *id;
    } refs[] = {{"IPid", "iIP", "IPID"},           {"URLID", "iURL", "URLID"},
                {"ClientID", "iClient", "ClientID"}, {"SourceID", "iSource", "SourceID"},
                {"HourID", "iHour", "HourID"},     {"DirectoryID", "iDirectory", "DirectoryID"}};
    // Every reference other than -1 must point at an existing row of its table.
    for (const auto& ref : refs)
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM Stats s WHERE s.\"") + ref.column + "\" <> -1 AND NOT EXISTS (SELECT 1 FROM \"" + ref.table +
                        "\" t WHERE t.\"" + ref.id + "\" = s.\"" + ref.column + "\")"),
                  0)
            << ref.column;
}

// Rows go into Stats several in one statement: whatever their number around a statement's
// size, a flush leaves them all, once, in the order they were added; a rollback after rows
// were already written leaves none of them.
TEST_F(RequestStoreTest, RowsReachStatsInTheirOrderWhateverTheirNumber) {
    int added = 0;
    auto addRows = [&](int n) {
        for (int i = 0; i < n; ++i, ++added)
            add(line("192.0.2." + std::to_string(added % 7), "/p" + std::to_string(added) + ".htm"));
    };
    {
        db::Transaction t(database());
        // With 150 rows, two 64-row statements have already been written inside the transaction
        // before the rollback.
        addRows(150);
        DiscardRequests(run);
        t.rollback();
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM Stats"), 0);
    added = 0;
    for (int n : {1, 63, 64, 65, 129, 200}) {
        SCOPED_TRACE(n);
        db::Transaction t(database());
        addRows(n);
        flush();
        t.commit();
        ASSERT_EQ(count("SELECT COUNT(*) FROM Stats"), added);
    }
    // Joining in Stats ID order checks that rows split across statements and flushes keep the
    // order in which they were added.
    auto urls = database().prepare("SELECT u.URL FROM Stats s JOIN iURL u ON u.URLID = s.URLID ORDER BY s.ID");
    for (int i = 0; i < added; ++i) {
        ASSERT_TRUE(urls.step());
        ASSERT_EQ(urls.getText(0), "/p" + std::to_string(i) + ".htm");
    }
    EXPECT_FALSE(urls.step());
}

// A flush that fails after writing its rows (here at the address edit that follows them)
// undoes them, and the next flush writes them again, once.
TEST_F(RequestStoreTest, AFlushThatFailsWritesItsRowsAgainOnTheNextOne) {
    database().exec("INSERT INTO iIP (IP, LookupAttempts) VALUES ('198.51.100.9', 3)");
    db::Transaction t(database());
    // This address is found in the database, so the flush will edit its iIP row after writing the
    // Stats rows.
    add(line("198.51.100.9", "/p0.htm"));  // known from before: its row is edited at the flush
    // Fewer rows than a statement takes: the flush writes them.
    for (int i = 1; i < 63; ++i) add(line("192.0.2.1", "/p" + std::to_string(i) + ".htm"));
    // This trigger aborts every UPDATE of iIP, so the flush fails at the edit, after its Stats
    // rows were already inserted.
    database().exec("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON main.iIP BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_ANY_THROW(FlushRequests(run));
    // The rows the failed flush inserted were undone, because a flush writes all or none.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Stats"), 0);
    database().exec("DROP TRIGGER temp.refuse");
    flush();
    t.commit();
    EXPECT_EQ(count("SELECT COUNT(*) FROM Stats"), 63);
    // Each of the 63 distinct URLs appears once, so no row was written twice and none was lost.
    EXPECT_EQ(count("SELECT COUNT(DISTINCT URLID) FROM Stats"), 63);
    EXPECT_EQ(value("SELECT LookupAttempts FROM iIP WHERE IP = '198.51.100.9'"), Value(0));
}

// A statement of 64 rows that fails is tried once more after a pause. A row is held until it
// is written: a failure that lasts is thrown, and the rows (the one being added among them)
// are written by the next flush that can. A row that Stats refuses for its own content is
// left out, alone.
TEST_F(RequestStoreTest, ARowIsHeldUntilItIsWritten) {
    struct Case {
        const char* name;
        int failures;      // attempts of the statement that fail
        bool refuseOne;    // Stats refuses the request of 666 bytes (a value too long)
        bool thrown;
        int stored;
    };
    // With one failure the retry after the pause succeeds, so all 70 rows are stored. With two
    // failures the 64-row statement and its retry both fail, AddNew throws on the 64th row, and
    // the next flush writes those 64. With one refused row, 69 of the 70 are stored.
    const Case cases[] = {
        {"fails once", 1, false, false, 70},
        {"fails twice", 2, false, true, 64},
        {"one row refused", 0, true, false, 69},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openNew(std::string(c.name) + ".qxd");
        int failures = c.failures;
        // This registers failing(), which reads a counter in the local variable: it raises an
        // error until the counter reaches zero, then returns 0 so the trigger's WHEN is false.
        ASSERT_EQ(sqlite3_create_function_v2(
                      database().handle(), "failing", 0, SQLITE_UTF8, &failures,
                      [](sqlite3_context* context, int, sqlite3_value**) {
                          int& left = *static_cast<int*>(sqlite3_user_data(context));
                          if (left > 0) {
                              --left;
                              sqlite3_result_error(context, "the disk does not answer", -1);
                          } else {
                              sqlite3_result_int(context, 0);
                          }
                      },
                      nullptr, nullptr, nullptr),
                  SQLITE_OK);
        // The trigger fires once per inserted row, so a single error from failing() aborts the
        // whole multi-row statement.
        database().exec("CREATE TEMP TRIGGER failing BEFORE INSERT ON main.Stats WHEN failing() BEGIN SELECT 1; END");
        // Only the request of 666 bytes breaks this CHECK, so Stats refuses that row for its own
        // content.
        if (c.refuseOne) database().exec("ALTER TABLE Stats ADD COLUMN Probe INTEGER CONSTRAINT probe CHECK (Bytes <> 666)");

        db::Transaction t(database());
        int added = 0;
        bool thrown = false;
        while (added < 70 && !thrown) {
            std::string text = line("192.0.2.1", "/p" + std::to_string(added) + ".htm");
            // The 11th request, index 10, gets 666 bytes.
            if (added == 10) text.replace(text.find(" 200 100 "), 9, " 200 666 ");
            ASSERT_TRUE(ParseLogLine(run, text, request, 1));
            // The counter is raised before AddNew, so the request whose AddNew throws is counted
            // as added.
            ++added;
            try {
                EXPECT_TRUE(AddNew(run, request));
            } catch (const db::DbError& e) {
                thrown = true;
                EXPECT_EQ(e.number(), db::err::kGeneral);
            }
        }
        EXPECT_EQ(thrown, c.thrown);
        // After a throw the held rows are still there, and this flush writes them all, the row
        // being added when it threw among them.
        flush();
        t.commit();
        EXPECT_EQ(count("SELECT COUNT(*) FROM Stats"), c.stored);
        EXPECT_EQ(count("SELECT COUNT(DISTINCT URLID) FROM Stats"), c.stored);
        EXPECT_EQ(count("SELECT COUNT(*) FROM Stats WHERE Bytes = 666"), c.refuseOne ? 0 : 1);
    }
}

TEST_F(RequestStoreTest, ValuesStoredByAnEarlierUpdateAreFoundWithoutANewRow) {
    add(line("192.0.2.1", "/Index.htm", "10:00:00", "Agent X"));
    flush();
    const Value url = stats(1, "URLID");
    CloseRequestStore(run);
    // Reopening the store empties its caches, so the case variants below must be found by a
    // database seek.
    OpenRequestStore(run);
    for (int i = 0; i < 3; ++i) add(line("192.0.2.1", "/index.HTM", "11:00:00", "AGENT x"));
    flush();
    EXPECT_EQ(count("SELECT COUNT(*) FROM iURL"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM iClient"), 1);
    EXPECT_EQ(stats(4, "URLID"), url);
    // A URL found in the database passes on the attributes from its row, so the new row gets the
    // same ObjectTypeID.
    EXPECT_EQ(stats(4, "ObjectTypeID"), stats(1, "ObjectTypeID"));  // the row's attributes
}

TEST_F(RequestStoreTest, UnknownKindsGiveZero) {
    // Kind 15 is not among GetIDGeneric's kinds (1..14, 16 and 17), and kind 22 is past them, so
    // both give 0.
    EXPECT_EQ(GetIDGeneric(run, request, std::string("x"), 15), 0);
    EXPECT_EQ(GetIDGeneric(run, request, std::string("x"), 22), 0);
    EXPECT_EQ(GetID(run, request, 18, std::string("x")), 0);
    // An absent value gives -1 even for a valid kind.
    EXPECT_EQ(GetID(run, request, 6, std::nullopt), -1);
}

TEST_F(RequestStoreTest, StoredRequestsAtCountsByServerAndSecond) {
    add("192.0.2.1 www.example.com - [10/Oct/1997:13:55:36 -0700] \"GET / HTTP/1.0\" 200 1");
    add("192.0.2.1 WWW.example.com - [10/Oct/1997:13:55:36 -0700] \"GET / HTTP/1.0\" 200 1");
    add("192.0.2.1 - - [10/Oct/1997:13:55:36 -0700] \"GET / HTTP/1.0\" 200 1");
    add("192.0.2.1 www.example.com - [10/Oct/1997:13:55:37 -0700] \"GET / HTTP/1.0\" 200 1");
    flush();
    const DateTime at = sestral::makeDateTime(1997, 10, 10, 13, 55, 36);
    // At 13:55:36 there are two requests to the folded server and one with no server. The 13:55:37
    // request is not counted.
    EXPECT_EQ(StoredRequestsAt(database(), std::string("www.example.com"), at), 2);
    EXPECT_EQ(StoredRequestsAt(database(), std::nullopt, at), 1);
    EXPECT_EQ(StoredRequestsAt(database(), std::string("other"), at), 0);
}

}  // namespace
}  // namespace orvasta
