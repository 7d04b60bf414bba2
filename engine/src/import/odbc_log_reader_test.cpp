/*
 * Tests the connect-text and identifier-quoting helpers directly, then reads a logging table kept
 * in an SQLite file through unixODBC and the SQLite ODBC driver. OdbcLogTableTest remakes that
 * file before each test, fills it with addRow, and reads it either with readAll or through a full
 * update into a log database. The cases cover service filtering, server-then-time order, the split
 * target field, and rejection of out-of-range numbers. They also cover skipping the boundary
 * second across updates and error texts that stay free of the password.
 */
#include "import/odbc_log_reader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "datetime.h"
#include "db/database.h"
#include "db/transaction.h"
#include "import/request_store.h"
#include "logdb/schema.h"
#include "report/report_run.h"
#include "testing/temp_dir.h"
#include "testing/test_engine.h"

namespace orvasta {
namespace {

namespace db = sestral::db;
using sestral::makeDateTime;
using sestral::test::fileExists;
using sestral::test::ScopedEnv;
using sestral::test::TempDir;
using sestral::test::writeFile;

TEST(OdbcConnectText, BracesOnlyWhereAValueNeedsThem) {
    EXPECT_EQ(OdbcConnectText("weblog", "admin", "pw"), "DSN=weblog;UID=admin;PWD=pw;");
    // The cases step through each trigger for braces: none, an inner blank, ";", "}" doubled, "{"
    // kept single, and a blank at either end.
    const struct {
        const char *in, *out;
    } cases[] = {
        {"", ""},
        {"plain value", "plain value"},
        {"a;b", "{a;b}"},
        {"x}y", "{x}}y}"},
        {"{x", "{{x}"},
        {" lead", "{ lead}"},
        {"trail ", "{trail }"},
    };
    for (const auto& c : cases) EXPECT_EQ(odbcAttributeValue(c.in), c.out) << c.in;
}

TEST(OdbcQuotedName, QuoteCharacterDoubledInside) {
    EXPECT_EQ(odbcQuotedName("in\"etlog", "\""), "\"in\"\"etlog\"");
    EXPECT_EQ(odbcQuotedName("log", "`"), "`log`");
    // A blank quote character stands for a driver without identifier quotes, as SQLGetInfo reports
    // one.
    EXPECT_EQ(odbcQuotedName("dbo.log_1", " "), "dbo.log_1");  // no quotes: plain names only
    EXPECT_EQ(odbcQuotedName("log; DROP", " "), std::nullopt);
    EXPECT_EQ(odbcQuotedName("", "\""), std::nullopt);
}

// The web server's logging table in an SQLite file, read through unixODBC and the SQLite ODBC
// driver with a private driver and data-source configuration.
class OdbcLogTableTest : public ::testing::Test {
protected:
    static constexpr const char* kDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
    // The name holds a double quote, so every query depends on the quote doubling in
    // odbcQuotedName.
    static constexpr const char* kTable = "in\"etlog";

    // One driver and data-source configuration for the whole program: the driver's
    // configuration library caches the ini files for the life of the process, so the data
    // source always names the same file, which each test makes afresh.
    struct Configuration {
        TempDir dir;
        // Both variables point unixODBC at the private ini files for as long as the Configuration
        // lives, which is the rest of the process.
        ScopedEnv sysIni{"ODBCSYSINI", dir.path().c_str()};
        ScopedEnv userIni{"ODBCINI", dir.file("odbc.ini").c_str()};
        Configuration() {
            writeFile(dir.file("odbcinst.ini"), std::string("[SQLite3]\nDriver=") + kDriver + "\n");
            writeFile(dir.file("odbc.ini"), "[weblog]\nDriver=SQLite3\nDatabase=" + dir.file("iis.db") + "\n");
            // Kept loaded, that cache stays reachable and is not taken for a leak.
            ::dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
        }
    };
    static const Configuration& configuration() {
        // A function-local static builds the configuration once, on the first test that needs it.
        static const Configuration c;
        return c;
    }

    void SetUp() override {
        ASSERT_TRUE(fileExists(kDriver)) << "the SQLite ODBC driver (libsqliteodbc) is not installed";
        sourcePath = configuration().dir.file("iis.db");
        // Removing the file first gives each test an empty table at the one path the data source
        // names.
        std::remove(sourcePath.c_str());
        db::Database source = db::Database::create(sourcePath);
        source.exec("PRAGMA journal_mode = DELETE");
        source.exec(
            "CREATE TABLE \"in\"\"etlog\" (ClientHost varchar(255), username varchar(255), LogTime datetime, "
            "service varchar(255), machine varchar(255), serverip varchar(50), processingtime int, bytesrecvd int, "
            "bytessent int, servicestatus int, win32status int, operation varchar(255), target varchar(255), "
            "parameters varchar(255))");
        run.ODBCLogDataSource = "weblog";
        run.ODBCLogUserName = "admin";
        // The password contains ";" so its connect text needs braces, and its distinctive text
        // lets the error test search for it.
        run.ODBCLogPassword = "s3cret;pw";
        run.ODBCLogTable = kTable;
    }

    void addRow(const std::string& client, const std::string& user, const std::string& time, const std::string& service,
                const std::string& server, int ms, int bytes, int status, const std::string& target,
                const std::string& parameters) {
        db::Database source = db::Database::openExisting(sourcePath);
        // Columns the reader does not map (machine, bytesrecvd, win32status) get fixed values, and
        // operation is always GET.
        source.exec("INSERT INTO \"in\"\"etlog\" VALUES (?1, ?2, ?3, ?4, 'WEB1', ?5, ?6, 10, ?7, ?8, 0, 'GET', ?9, ?10)",
                    {client, user, time, service, server, ms, bytes, status, target, parameters});
    }

    // Reads every row from `since` on; the accepted requests in order.
    std::vector<LogRequest> readAll(DateTime since, OdbcLogCursor::StoredCount stored = {}) {
        OdbcLogCursor cursor;
        EXPECT_TRUE(cursor.open(run, since, std::move(stored))) << cursor.error();
        // The count runs after open and before the first next, on the same connection.
        rowsSelected = cursor.countRows();
        std::vector<LogRequest> out;
        LogRequest r;
        while (cursor.next())
            if (ReadODBCLogRecord(run, r, cursor)) out.push_back(r);
        return out;
    }

    TempDir dir;
    std::string sourcePath;
    test::LoneRun lone_run;
    ReportRun& run = lone_run.run;
    std::int64_t rowsSelected = 0;
};

TEST_F(OdbcLogTableTest, ReadsTheWebServiceRowsInServerAndTimeOrder) {
    // Servers with several sites write the site's number after the service's name.
    addRow("192.0.2.2", "-", "1997-10-10 12:00:05", "W3SVC2", "10.0.0.2", 1500, 300, 200, "/b.htm", "-");
    // W3SVCX passes the query's LIKE filter and counts in rowsSelected, but it is not accepted as
    // a web request.
    addRow("192.0.2.8", "-", "1997-10-10 12:00:05", "W3SVCX", "10.0.0.2", 0, 5, 200, "/x.htm", "-");
    // FTP rows fail the LIKE filter and are never selected.
    addRow("192.0.2.9", "-", "1997-10-10 12:00:05", "MSFTPSVC1", "10.0.0.2", 0, 5, 226, "/g.zip", "-");
    addRow("192.0.2.1", "ann", "1997-10-10 12:00:01", "W3SVC", "10.0.0.1", 20, 100, 200,
           "/a.htm,Mozilla/4.0 (Win95),http://r.example:80/x#top,id=9", "q=1");
    addRow("192.0.2.3", "-", "1997-10-10 12:00:02", "MSFTPSVC", "10.0.0.1", 0, 5, 226, "/f.zip", "-");
    addRow("192.0.2.4", "-", "1997-10-10 12:00:03", "W3SVC", "10.0.0.1", 0, 5, 404,
           "/c.htm,Mozilla/2.0 (compatible; MSIE 3.02; Windows 95;,AK),http://r2.example/,ck", "");
    addRow("192.0.2.5", "-", "1997-10-10 12:00:04", "W3SVC", "10.0.0.1", 0, 5, 200, "/d.htm,-,http://ignored/", "-");
    // This row lies before the since day, so the query leaves it out.
    addRow("192.0.2.6", "-", "1997-10-09 23:59:59", "W3SVC", "10.0.0.1", 0, 5, 200, "/old.htm", "-");

    // A count no whole number holds is a damaged row, not a request.
    db::Database::openExisting(sourcePath)
        .exec("INSERT INTO \"in\"\"etlog\" VALUES ('192.0.2.7', '-', '1997-10-10 12:00:06', 'W3SVC', 'WEB1', "
              "'10.0.0.1', 0, 10, 1e30, 200, 0, 'GET', '/huge.htm', '-')");

    const auto rows = readAll(makeDateTime(1997, 10, 10));
    EXPECT_EQ(rowsSelected, 6) << "the query selects the services that begin like the web's";
    ASSERT_EQ(rows.size(), 4u);
    const LogRequest& a = rows[0];
    EXPECT_EQ(a.IP, "192.0.2.1");
    EXPECT_EQ(a.User_Name, "ann");
    EXPECT_EQ(a.Date, makeDateTime(1997, 10, 10, 12, 0, 1));
    EXPECT_EQ(a.Domain, "10.0.0.1");
    EXPECT_DOUBLE_EQ(a.Delay.value_or(0), 0.02);
    EXPECT_EQ(a.Bytes, 100);
    EXPECT_EQ(a.HTTPStatus, 200);
    EXPECT_EQ(a.Request_Type, "GET");
    EXPECT_EQ(a.URL, "/a.htm");
    EXPECT_EQ(a.Client, "Mozilla/4.0 (Win95)");
    EXPECT_EQ(a.Source_URL, "http://r.example/x");  // cleaned like a log line's referrer
    EXPECT_EQ(a.Cookie, "id=9");
    EXPECT_EQ(a.Application_Argument, "q=1");
    EXPECT_EQ(a.Day, "10/10/97");

    EXPECT_EQ(rows[1].Client, "Mozilla/2.0 (compatible; MSIE 3.02; Windows 95;,AK)");
    EXPECT_EQ(rows[1].Source_URL, "http://r2.example/");
    EXPECT_EQ(rows[1].Cookie, "ck");
    // Empty parameters give no argument, as "-" does.
    EXPECT_EQ(rows[1].Application_Argument, std::nullopt);

    EXPECT_EQ(rows[2].URL, "/d.htm");  // a "-" agent ends the split
    EXPECT_EQ(rows[2].Client, std::nullopt);
    EXPECT_EQ(rows[2].Source_URL, std::nullopt);

    EXPECT_EQ(rows[3].Domain, "10.0.0.2");
    EXPECT_EQ(rows[3].User_Name, std::nullopt);
    EXPECT_EQ(rows[3].Application_Argument, std::nullopt);
}

TEST_F(OdbcLogTableTest, TheBoundarySecondIsNotStoredTwiceAcrossTwoUpdates) {
    const std::string path = dir.file("log.qxd");
    {
        db::Database created = db::Database::create(path);
        for (const auto& s : sestral::logdb::createSchemaStatements()) created.exec(s);
    }
    run.LogDatabase = std::make_unique<db::Database>(db::Database::openExisting(path));
    run.DatabaseOpen = true;
    OpenRequestStore(run);
    auto update = [&](DateTime since) {
        LogRequest r;
        OdbcLogCursor cursor;
        EXPECT_TRUE(cursor.open(run, since, [&](const OptText& server, DateTime second) {
            return StoredRequestsAt(*run.LogDatabase, server, second);
        })) << cursor.error();
        DateTime newest = since;
        // Each update stores within one transaction and flushes before the commit, so the next
        // update's stored counts see its rows.
        db::Transaction t(*run.LogDatabase);
        while (cursor.next())
            if (ReadODBCLogRecord(run, r, cursor)) {
                EXPECT_TRUE(AddNew(run, r));
                newest = std::max(newest, r.Date);
            }
        EXPECT_TRUE(FlushRequests(run));
        t.commit();
        return newest;
    };
    auto stored = [&] { return run.LogDatabase->queryValue("SELECT COUNT(*) FROM Stats").integer(); };

    addRow("192.0.2.1", "-", "1997-10-10 12:00:00", "W3SVC", "10.0.0.1", 0, 1, 200, "/early.htm", "-");
    addRow("192.0.2.1", "-", "1997-10-10 12:00:09", "W3SVC", "10.0.0.1", 0, 1, 200, "/a.htm", "-");
    addRow("192.0.2.2", "-", "1997-10-10 12:00:09", "W3SVC", "10.0.0.1", 0, 1, 200, "/b.htm", "-");
    addRow("192.0.2.3", "-", "1997-10-10 12:00:09", "W3SVC", "10.0.0.2", 0, 1, 200, "/c.htm", "-");
    // Reading from 1900 stores all four rows, and the newest time returned, 12:00:09, becomes the
    // next since.
    const DateTime boundary = update(makeDateTime(1900, 1, 1));
    EXPECT_EQ(boundary, makeDateTime(1997, 10, 10, 12, 0, 9));
    EXPECT_EQ(stored(), 4);

    // Written after the first update: one more request in the boundary second, and later ones.
    addRow("192.0.2.4", "-", "1997-10-10 12:00:09", "W3SVC", "10.0.0.1", 0, 1, 200, "/d.htm", "-");
    addRow("192.0.2.5", "-", "1997-10-10 12:00:10", "W3SVC", "10.0.0.2", 0, 1, 200, "/e.htm", "-");
    EXPECT_EQ(update(boundary), makeDateTime(1997, 10, 10, 12, 0, 10));
    EXPECT_EQ(stored(), 6);  // every row of the table once

    update(makeDateTime(1997, 10, 10, 12, 0, 10));  // nothing new
    EXPECT_EQ(stored(), 6);
}

TEST_F(OdbcLogTableTest, AFailedConnectionNamesNeitherTheConnectTextNorThePassword) {
    // A source no configuration names makes SQLDriverConnect fail, the path whose connection
    // diagnostics are masked.
    run.ODBCLogDataSource = "no such source";
    OdbcLogCursor cursor;
    EXPECT_FALSE(cursor.open(run, makeDateTime(1997, 1, 1)));
    EXPECT_FALSE(cursor.error().empty());
    EXPECT_EQ(cursor.error().find("s3cret"), std::string::npos) << cursor.error();
    // The password appears braced in the connect text, so both its own text and the PWD key are
    // searched for.
    EXPECT_EQ(cursor.error().find("PWD="), std::string::npos) << cursor.error();
    EXPECT_FALSE(cursor.next());

    // Reusing the cursor after a failed open shows that open starts over; the missing table fails
    // when the query is prepared or run, so this message comes from the statement's diagnostics.
    run.ODBCLogDataSource = "weblog";
    run.ODBCLogTable = "missing";
    EXPECT_FALSE(cursor.open(run, makeDateTime(1997, 1, 1)));
    EXPECT_EQ(cursor.error().find("s3cret"), std::string::npos) << cursor.error();
}

}  // namespace
}  // namespace orvasta
