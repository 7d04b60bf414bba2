#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "datetime.h"
#include "db/database.h"
#include "import/log_files.h"
#include "import/log_update.h"
#include "logdb/logdb_open.h"
#include "orvasta/texts.h"
#include "testing/logdb_test_fixture.h"
#include "testing/temp_dir.h"
#include "testing/testing_ftp.h"

namespace orvasta {
namespace {

using sestral::makeDateTime;
using sestral::test::readFile;
using sestral::test::TempDir;
using sestral::test::writeFile;
using test::FtpServer;

DateTime realNow() {
    const std::time_t t = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&t, &utc);
    return makeDateTime(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

// Sets a file's modification time; the test servers list times in UTC.
void setFileTime(const std::string& path, DateTime t) {
    const struct timespec times[2] = {{t.seconds, 0}, {t.seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// To the minute, as a listing gives it.
DateTime minuteOf(DateTime t) { return DateTime{t.seconds - t.seconds % 60}; }

TEST(ListingLines, UnixAndDosFormsLinksAndDates) {
    const DateTime unknown = kUnknownListingDate;
    const struct {
        const char* line;
        const char* name;
        DateTime date;
    } cases[] = {
        {"-rw-r--r--   1 owner group     1024 Mar 15 12:30 access.log", "access.log", makeDateTime(2026, 3, 15, 12, 30)},
        {"-rw-r--r--   1 owner group     1024 Mar 15  2025 last.log", "last.log", makeDateTime(2025, 3, 15)},
        {"-rw-r--r--   1 owner group     1024 Mar 15  2021 old.log", "old.log", unknown},
        {"-rw-r--r--\t1\towner\tgroup\t5\tJan\t2\t08:00\ttabs.log", "tabs.log", makeDateTime(2026, 1, 2, 8)},
        {"lrwxrwxrwx   1 owner group       10 Mar 15 12:30 current.log -> access.log", "current.log",
         makeDateTime(2026, 3, 15, 12, 30)},
        {"drwxr-xr-x   2 owner group     4096 Mar 15 12:30 archive", "", makeDateTime(2026, 3, 15, 12, 30)},
        {"-rw-r--r--   1 owner group     1024 Mar 15 12:30 ..", "", makeDateTime(2026, 3, 15, 12, 30)},
        {"03-15-26  12:30PM                 1024 in260315.log", "in260315.log", makeDateTime(2026, 3, 15, 12, 30)},
        {"03-14-26  09:05AM       <DIR>          archive", "", makeDateTime(2026, 3, 14, 9, 5)},
        {"-rw-r--r--   1 owner group     1024 someday access.log", "access.log", unknown},
        {"-rw-r--r--   1 owner group        5 Mar 15 12:30 small.log", "small.log", makeDateTime(2026, 3, 15, 12, 30)},
    };
    for (const auto& c : cases) {
        const ListingLine parsed = ParseListingLine(c.line);
        EXPECT_EQ(parsed.name, c.name) << c.line;
        EXPECT_EQ(listingDate(parsed.tokens, 2026), c.date) << c.line;
    }
}

// A server folder of logs: two access logs, a file of another pattern, a folder and a link.
struct RemoteLogs {
    RemoteLogs() {
        ::mkdir(root.file("logs").c_str(), 0755);
        ::mkdir(root.file("logs/archive.log").c_str(), 0755);
        writeFile(root.file("logs/access.log"), "line\n");
        writeFile(root.file("logs/access.log.1"), "older line\n");
        writeFile(root.file("logs/error.txt"), "x\n");
        ::symlink("access.log", root.file("logs/current.log").c_str());
        setFileTime(root.file("logs/access.log"), recent);
        setFileTime(root.file("logs/access.log.1"), older);
        setFileTime(root.file("logs/current.log"), recent);
    }
    TempDir root;
    const DateTime recent = minuteOf(DateTime{realNow().seconds - 3600});
    const DateTime older = minuteOf(DateTime{realNow().seconds - 86400 * 3});
};

class RemoteLogFilesTest : public test::LogDbTest {
protected:
    RemoteLogFilesTest() { engine.clock->set(realNow()); }

    std::vector<std::string> names(const std::vector<LogFileEntry>& list) const {
        std::vector<std::string> n;
        for (const auto& e : list) n.push_back(e.FileName);
        return n;
    }
    // Files the update or the fetch left in the data folder.
    std::vector<std::string> dataFiles() const {
        std::vector<std::string> found;
        if (DIR* d = ::opendir(engine.data.path().c_str())) {
            while (const dirent* e = ::readdir(d))
                if (std::string(e->d_name).rfind("remote-log-", 0) == 0) found.push_back(e->d_name);
            ::closedir(d);
        }
        return found;
    }

    // One request a line, each of its own page and a second later than the one before.
    static std::string requests(int first, int count) {
        std::string text;
        for (int n = first; n < first + count; ++n)
            text += "192.0.2." + std::to_string(n + 1) + " - - [10/Oct/1997:10:00:" + (n < 10 ? "0" : "") +
                    std::to_string(n) + " -0700] \"GET /page" + std::to_string(n) + ".htm HTTP/1.0\" 200 100\r\n";
        return text;
    }
    // An update of the LogFile setting in a run of its own; its message in `message`, the
    // lines it read in linesRead.
    bool update(const std::string& logFile, std::string* message = nullptr, const UpdateSeams* seams = nullptr) {
        engine->setLogFile(logFile);
        auto r = engine->newLocalRun();
        CopyPropsToRun(engine->properties(), *r);
        const bool done = dbUpdate(*r, false, seams);
        if (message) *message = r->Message;
        linesRead = r->Counts.lines.read;
        unread = r->Counts.unread;
        return done;
    }
    void createDatabase() {
        ASSERT_TRUE(dbOpen(*run, LogUpdater()));
        CloseRunDatabase(*run);
    }
    std::int64_t stored() const { return test::countRows(file("SESTRAL.QXD"), "Stats"); }

    RemoteLogs logs;
    std::int64_t linesRead = 0;
    std::vector<UnreadLogSource> unread;
};

TEST_F(RemoteLogFilesTest, ARemoteFolderIsListedInUnixAndDosFormWithTheServersAccessData) {
    if (!FtpServer::available()) GTEST_SKIP() << "pyftpdlib is not installed";
    for (const bool dos : {false, true}) {
        SCOPED_TRACE(dos ? "DOS listing" : "Unix listing");
        FtpServer server(logs.root.path(), {.readOnlyFolder = "", .dosListing = dos});
        ASSERT_TRUE(server.running());
        std::vector<LogFileEntry> list;
        const std::string at = "ftp://anna@" + server.address() + "/logs/";
        EXPECT_EQ(GetRemoteLogFiles(*run, server.entry("logs/access*"), list), 2);
        ASSERT_EQ(names(list), (std::vector<std::string>{at + "access.log.1", at + "access.log"})) << "oldest first";
        EXPECT_EQ(list[0].RemoteFile, "access.log.1");
        EXPECT_EQ(list[0].FileDate, logs.older);
        EXPECT_EQ(list[1].FileDate, logs.recent);
        for (const LogFileEntry& e : list) {
            EXPECT_TRUE(e.IsRemote);
            EXPECT_EQ(e.Host, "127.0.0.1");
            EXPECT_EQ(e.Port, server.port()) << "a port other than 21";
            EXPECT_EQ(e.UserName, FtpServer::kUser);
            EXPECT_EQ(e.Password, FtpServer::kPassword);
            EXPECT_EQ(e.Folder, "logs/");
        }
        // A pattern given twice, and a link named by its own name (Unix only: DOS lists no links).
        run->LogFile = server.entry("logs/*.log") + "|" + server.entry("logs/access*");
        ASSERT_EQ(BuildLogFileList(*run, "", list), LogListResult::Files);
        EXPECT_EQ(names(list), (std::vector<std::string>{at + "access.log.1", at + "access.log", at + "current.log"}));
    }
    EXPECT_TRUE(engine.diagnostics.empty()) << engine.diagnostics.front();
}

TEST_F(RemoteLogFilesTest, AWrongPasswordIsReportedAsSuchAndNeverShown) {
    if (!FtpServer::available()) GTEST_SKIP() << "pyftpdlib is not installed";
    FtpServer server(logs.root.path());
    ASSERT_TRUE(server.running());
    const std::string wrong = "Wr0ng-Pass";
    engine->setLogFile(server.entry("logs/access*", wrong));
    run = engine->newLocalRun();
    CopyPropsToRun(engine->properties(), *run);
    std::vector<LogFileEntry> list;
    EXPECT_EQ(GetRemoteLogFiles(*run, run->LogFile, list), 0);
    ASSERT_EQ(run->RemoteListFailures.size(), 1u);
    EXPECT_NE(run->RemoteListFailures[0].reason.find("refused the login of anna"), std::string::npos)
        << run->RemoteListFailures[0].reason;
    ASSERT_FALSE(engine.diagnostics.empty());
    EXPECT_NE(engine.diagnostics.back().find("refused the login"), std::string::npos) << engine.diagnostics.back();

    // The update says why it read nothing.
    ASSERT_TRUE(dbOpen(*run, LogUpdater()));
    CloseRunDatabase(*run);
    EXPECT_FALSE(dbUpdate(*run, false));
    EXPECT_EQ(run->Message.rfind("The database could not be updated because no log file could be read:\r\nftp://anna@", 0),
              0u)
        << run->Message;
    EXPECT_NE(run->Message.find("/logs/access*: the server refused the login of anna"), std::string::npos) << run->Message;
    for (const std::string& d : engine.diagnostics) EXPECT_EQ(d.find(wrong), std::string::npos) << d;
    EXPECT_EQ(run->Message.find(wrong), std::string::npos);
}

TEST_F(RemoteLogFilesTest, AGrowingRemoteLogIsFetchedWhenItsDateChangesAndNothingIsStoredTwice) {
    if (!FtpServer::available()) GTEST_SKIP() << "pyftpdlib is not installed";
    FtpServer server(logs.root.path());
    ASSERT_TRUE(server.running());
    const std::string log = logs.root.file("logs/access.log");
    std::string text = requests(0, 3);
    writeFile(log, text);
    setFileTime(log, logs.recent);
    createDatabase();
    auto update = [&] { return this->update(server.entry("logs/access.log")); };

    ASSERT_TRUE(update());
    EXPECT_EQ(stored(), 3);
    EXPECT_EQ(server.count("RETR"), 1u);

    ASSERT_TRUE(update());
    EXPECT_EQ(server.count("RETR"), 1u) << "an unchanged listing date fetches nothing";

    text += requests(3, 2);
    writeFile(log, text);
    setFileTime(log, DateTime{logs.recent.seconds + 120});
    ASSERT_TRUE(update());
    EXPECT_EQ(server.count("RETR"), 2u);
    EXPECT_EQ(stored(), 5);

    // A date the listing gives in a form that is not read (too old for the window): fetched
    // every time, and what it holds decides what is read.
    setFileTime(log, makeDateTime(2001, 5, 1));
    ASSERT_TRUE(update());
    ASSERT_TRUE(update());
    EXPECT_EQ(server.count("RETR"), 4u);
    EXPECT_EQ(stored(), 5);
    EXPECT_EQ(test::queryFile(file("SESTRAL.QXD"), "SELECT count(DISTINCT URLID) FROM Stats"), Value(std::int64_t{5}));
    EXPECT_EQ(server.count("TYPE I"), server.count("RETR")) << "every file is fetched in binary";
    EXPECT_TRUE(dataFiles().empty()) << "the private copies are removed";
}

// A port on loopback where nothing listens: a server that is down.
int deadPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A remote source that cannot be read (a listed file the server refuses, a listing refused, a
// server that is down) keeps nobody else's lines out: the others are stored and kept, the
// update succeeds and names the source and why, and the next update tries it again.
TEST_F(RemoteLogFilesTest, ARemoteSourceThatCannotBeReadIsNamedAndTheOthersAreStored) {
    if (!FtpServer::available()) GTEST_SKIP() << "pyftpdlib is not installed";
    FtpServer server(logs.root.path());
    ASSERT_TRUE(server.running());
    writeFile(logs.root.file("logs/access.log"), requests(0, 3));
    setFileTime(logs.root.file("logs/access.log"), logs.recent);
    // Listed, but RETR answers 550: the link leads nowhere.
    ::symlink("missing.log", logs.root.file("logs/gone.log").c_str());
    const std::string wrong = "Wr0ng-Pass";
    const std::string at = "ftp://anna@" + server.address() + "/logs/";
    const std::string down = "127.0.0.1:" + std::to_string(deadPort());
    const struct {
        const char* name;
        std::string second;  // the entry that fails, after the one that is read
        std::string source;  // as the result names it
        std::string reason;  // the beginning of why
    } cases[] = {
        {"a listed file the server refuses", server.entry("logs/gone.log"), at + "gone.log", ""},
        {"a listing refused for one entry of two", server.entry("logs/error*", wrong), at + "error*",
         "the server refused the login of anna"},
        {"a server that is down", "ftp://" + down + "/logs/access* anna " + wrong, "ftp://anna@" + down + "/logs/access*",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(file("SESTRAL.QXD").c_str());
        createDatabase();
        const std::size_t fetched = server.count("RETR access.log");
        for (int pass = 0; pass < 2; ++pass) {
            std::string message;
            EXPECT_TRUE(update(server.entry("logs/access.log") + "|" + c.second, &message)) << message;
            ASSERT_EQ(unread.size(), 1u);
            EXPECT_EQ(unread[0].source, c.source);
            EXPECT_EQ(unread[0].reason.rfind(c.reason, 0), 0u) << unread[0].reason;
            EXPECT_FALSE(unread[0].reason.empty());
            EXPECT_EQ(linesRead, pass == 0 ? 3 : 0) << "what the other file holds is read once";
            EXPECT_EQ(stored(), 3);
        }
        EXPECT_EQ(server.count("RETR access.log"), fetched + 1) << "the next update goes on from the stored file";
    }

    // A new database that the load filled from the other source is kept, and the host hears
    // which source could not be read.
    ::unlink(file("SESTRAL.QXD").c_str());
    engine->setLogFile(server.entry("logs/access.log") + "|" + cases[2].second);
    const std::string answer = engine->UpdateDatabase();
    EXPECT_EQ(answer.rfind(std::string(texts::kUpdateNotEveryFileRead) + "\r\n" + cases[2].source + ": ", 0), 0u)
        << answer;
    EXPECT_EQ(stored(), 3);
    EXPECT_EQ(engine->runWarnings().back(), answer);

    EXPECT_EQ(answer.find(wrong), std::string::npos);
    for (const std::string& d : engine.diagnostics) {
        EXPECT_EQ(d.find(FtpServer::kPassword), std::string::npos) << d;
        EXPECT_EQ(d.find(wrong), std::string::npos) << d;
    }
}

TEST_F(RemoteLogFilesTest, FilesOfOneNameOnTwoServersAreTwoFilesAndARecordOfTheBareNameIsNotReadAgain) {
    if (!FtpServer::available()) GTEST_SKIP() << "pyftpdlib is not installed";
    RemoteLogs other;
    writeFile(logs.root.file("logs/access.log"), requests(0, 3));
    writeFile(other.root.file("logs/access.log"), requests(10, 2));
    // web1's first: the requests of both count as one server's, whose older ones come first.
    setFileTime(logs.root.file("logs/access.log"), logs.older);
    setFileTime(other.root.file("logs/access.log"), logs.recent);
    FtpServer web1(logs.root.path()), web2(other.root.path());
    ASSERT_TRUE(web1.running() && web2.running());
    createDatabase();
    const std::string both = web1.entry("logs/access*") + "|" + web2.entry("logs/access*");
    ASSERT_TRUE(update(both));
    EXPECT_EQ(stored(), 5);
    const std::string db = file("SESTRAL.QXD");
    for (const FtpServer* s : {&web1, &web2})
        EXPECT_EQ(test::queryFile(db, "SELECT count(*) FROM LogFiles WHERE FileName = 'ftp://anna@" + s->address() +
                                          "/logs/access.log'"),
                  Value(std::int64_t{1}));

    // A database whose records name the files by their bare name, as older updates kept them.
    {
        auto database = sestral::db::Database::openExisting(db);
        database.exec("UPDATE LogFiles SET FileName = 'access.log' WHERE FileName LIKE '%" + web1.address() + "%'");
    }
    ASSERT_TRUE(update(both));
    EXPECT_EQ(linesRead, 0) << "the files are recognised by what they hold";
    EXPECT_EQ(stored(), 5);
    writeFile(logs.root.file("logs/access.log"), requests(0, 3) + requests(20, 1));
    setFileTime(logs.root.file("logs/access.log"), DateTime{logs.recent.seconds + 120});
    ASSERT_TRUE(update(both));
    EXPECT_EQ(linesRead, 1);
    EXPECT_EQ(stored(), 6);
}

TEST_F(RemoteLogFilesTest, AnEntryThatIsNoAddressIsQuotedWithoutItsLogin) {
    createDatabase();
    const struct {
        const char* entry;
        const char* quoted;
    } cases[] = {
        {"ftp://files.example.com anna s3cret", "\"ftp://files.example.com\""},
        {"ftp://my host/logs/* anna s3cret", "\"ftp://my\""},
        {"  ftp://anna:s3cret@my host/logs/*", "\"ftp://anna:****@my\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        std::string message;
        EXPECT_FALSE(update(c.entry, &message));
        EXPECT_NE(message.find(std::string(c.quoted) + ": it is not an address"), std::string::npos) << message;
        EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
    }
    for (const std::string& d : engine.diagnostics) EXPECT_EQ(d.find("s3cret"), std::string::npos) << d;
}

TEST_F(RemoteLogFilesTest, ACancelDuringTheFetchStopsTheUpdateAsACancel) {
    if (!FtpServer::available()) GTEST_SKIP() << "pyftpdlib is not installed";
    FtpServer server(logs.root.path());
    ASSERT_TRUE(server.running());
    writeFile(logs.root.file("logs/access.log"), requests(10, 3));
    setFileTime(logs.root.file("logs/access.log"), logs.recent);
    // The local file is read first; the Cancel given on its line finds the remote fetch.
    writeFile(file("local.log"), requests(0, 1));
    const std::string both = file("local.log") + "|" + server.entry("logs/access.log");
    createDatabase();
    UpdateSeams seams;
    seams.afterLine = [&](std::int64_t) { engine->setCancel(true); };
    std::string message;
    EXPECT_FALSE(update(both, &message, &seams));
    EXPECT_EQ(message.find("could not be read"), std::string::npos) << message;
    EXPECT_EQ(stored(), 1);
    const std::string remote = "ftp://anna@" + server.address() + "/logs/access.log";
    EXPECT_EQ(test::queryFile(file("SESTRAL.QXD"), "SELECT count(*) FROM LogFiles WHERE FileName = '" + remote + "'"),
              Value(std::int64_t{0}))
        << "a file whose fetch was cancelled has no record to go on from";

    engine->setCancel(false);
    EXPECT_TRUE(update(both));
    EXPECT_EQ(stored(), 4);
}

}  // namespace
}  // namespace orvasta
