#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "datetime.h"
#include "db/database.h"
#include "import/log_files.h"
#include "import/log_update.h"
#include "logdb/logdb_open.h"
#include "orvasta/texts.h"
#include "testing/compressed_files.h"
#include "testing/file_time.h"
#include "testing/logdb_test_fixture.h"
#include "testing/temp_dir.h"
#include "testing/testing_dns.h"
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

// Sets a file's modification time, a link's its own; the test servers list times in UTC.
void setFileTime(const std::string& path, DateTime t) { sestral::test::setFileTime(path, t, true); }

// To the minute, as a listing gives it.
DateTime minuteOf(DateTime t) { return DateTime{t.seconds - t.seconds % 60}; }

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
    // A name with a blank, listed after its date like any other.
    writeFile(logs.root.file("logs/access 2026-11.log"), "x\n");
    setFileTime(logs.root.file("logs/access 2026-11.log"), DateTime{logs.older.seconds - 86400});
    for (const bool dos : {false, true}) {
        SCOPED_TRACE(dos ? "DOS listing" : "Unix listing");
        FtpServer server(logs.root.path(), {.readOnlyFolder = "", .dosListing = dos});
        ASSERT_TRUE(server.running());
        std::vector<LogFileEntry> list;
        const std::string at = "ftp://anna@" + server.address() + "/logs/";
        EXPECT_EQ(GetRemoteLogFiles(*run, server.entry("logs/access*"), list), 3);
        ASSERT_EQ(names(list),
                  (std::vector<std::string>{at + "access 2026-11.log", at + "access.log.1", at + "access.log"}))
            << "oldest first";
        EXPECT_EQ(list[0].RemoteFile, "access 2026-11.log");
        EXPECT_EQ(list[0].FileSize, 2);
        EXPECT_EQ(list[1].FileDate, logs.older);
        EXPECT_EQ(list[2].FileDate, logs.recent);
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
        EXPECT_EQ(names(list), (std::vector<std::string>{at + "access 2026-11.log", at + "access.log.1",
                                                         at + "access.log", at + "current.log"}));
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
    ASSERT_EQ(run->ListFailures.size(), 1u);
    EXPECT_NE(run->ListFailures[0].reason.find("refused the login of anna"), std::string::npos)
        << run->ListFailures[0].reason;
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

    // A date years old is read as it stands: fetched for the change of date, then not again.
    setFileTime(log, makeDateTime(2001, 5, 1));
    ASSERT_TRUE(update());
    ASSERT_TRUE(update());
    EXPECT_EQ(server.count("RETR"), 3u);
    EXPECT_EQ(stored(), 5);
    EXPECT_EQ(test::queryFile(file("SESTRAL.QXD"), "SELECT count(DISTINCT URLID) FROM Stats"), Value(std::int64_t{5}));
    EXPECT_EQ(server.count("TYPE I"), server.count("RETR")) << "every file is fetched in binary";
    EXPECT_TRUE(dataFiles().empty()) << "the private copies are removed";
}

// A compressed day on a server is fetched and read as its lines. Its listing gives its size on
// disk, which its record keeps: while the listing says it is as it was, it is not fetched again.
TEST_F(RemoteLogFilesTest, ARemoteCompressedLogIsReadAsItsLinesAndNotFetchedAgainWhileUnchanged) {
    if (!FtpServer::available()) GTEST_SKIP() << "pyftpdlib is not installed";
    FtpServer server(logs.root.path());
    ASSERT_TRUE(server.running());
    const std::string gz = logs.root.file("logs/access.log.2.gz");
    writeFile(gz, test::compressed(Compression::Gzip, requests(0, 5)));
    setFileTime(gz, logs.recent);
    createDatabase();
    for (int n = 0; n < 2; ++n) ASSERT_TRUE(update(server.entry("logs/access.log.2.gz")));
    EXPECT_EQ(stored(), 5);
    EXPECT_EQ(server.count("RETR"), 1u);
}

// A remote log's last line without its line end waits however old the listing makes it look
// (to the minute, in UTC, while the engine's clock is two hours ahead); each update fetches the
// file again for it, and stores it once its writer ends it or once the file has stayed as it
// is for an hour on the engine's clock. Read to its end, the file is not fetched again.
TEST_F(RemoteLogFilesTest, ARemoteLogsUnendedLastLineWaitsForItsEndOrAnHourOnTheEnginesClock) {
    if (!FtpServer::available()) GTEST_SKIP() << "pyftpdlib is not installed";
    FtpServer server(logs.root.path());
    ASSERT_TRUE(server.running());
    const std::string log = logs.root.file("logs/access.log");
    const std::string last = requests(3, 1);
    const struct {
        const char* name;
        std::function<void()> then;
    } cases[] = {
        {"its writer ends it", [&] { writeFile(log, requests(0, 4)); }},
        {"it stays as it is for an hour", [&] { engine.clock->set(DateTime{engine.clock->now().seconds + 3600}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sestral::db::deleteDatabaseFiles(file("SESTRAL.QXD"));
        const std::size_t fetched = server.count("RETR");
        engine.clock->set(DateTime{realNow().seconds + 7200});
        writeFile(log, requests(0, 3) + last.substr(0, last.size() - 2));
        setFileTime(log, DateTime{realNow().seconds - 6});
        createDatabase();
        auto update = [&] { return this->update(server.entry("logs/access.log")); };

        ASSERT_TRUE(update());
        EXPECT_EQ(stored(), 3);
        engine.clock->set(DateTime{engine.clock->now().seconds + 10});
        ASSERT_TRUE(update());
        EXPECT_EQ(stored(), 3) << "the writer is still inside the line";
        c.then();
        ASSERT_TRUE(update());
        EXPECT_EQ(stored(), 4);
        EXPECT_EQ(server.count("RETR") - fetched, 3u);
        ASSERT_TRUE(update());
        EXPECT_EQ(server.count("RETR") - fetched, 3u) << "read to its end, it is not fetched again";
        EXPECT_EQ(test::queryFile(file("SESTRAL.QXD"), "SELECT count(DISTINCT URLID) FROM Stats"),
                  Value(std::int64_t{4}));
    }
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
        // Removed with its side files, as starting over takes: a journal left would refuse the new one.
        ::unlink(file("SESTRAL.QXD").c_str());
        sestral::db::removeJournalFiles(file("SESTRAL.QXD"));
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
    sestral::db::removeJournalFiles(file("SESTRAL.QXD"));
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

// A Unix listing line for a file of that size, date text and name.
std::string unixLine(std::size_t size, const std::string& date, const std::string& name) {
    return "-rw-r--r--   1 owner group " + std::to_string(size) + " " + date + " " + name + "\r\n";
}

TEST_F(RemoteLogFilesTest, ANewDatabaseListsItsFolderOnceAndAnUnchangedFolderIsNotFetchedAgain) {
    // Three files whose dates a listing gives in three ways (this year's, one of 2001, one in
    // another language that cannot be read), names with blanks among them.
    TempDir root;
    // Read oldest first: the one without a date, the one of 2001, this year's.
    const struct {
        std::string name, date, text;
    } files[] = {
        {"access.log", "Jan  2 08:00", requests(4, 2)},
        {"access 2001.log", "May  1  2001", requests(2, 2)},
        {"access 2026-11.log", "M\xc3\xa4r 15 12:30", requests(0, 2)},
    };
    std::string listing = "total 3\r\n";
    for (const auto& f : files) {
        writeFile(root.file(f.name), f.text);
        listing += unixLine(f.text.size(), f.date, f.name);
    }
    writeFile(root.file("listing"), listing);
    test::ScriptedFtpServer server(root.path(), root.file("listing"));
    ASSERT_TRUE(server.running());

    for (int pass = 1; pass <= 3; ++pass) {
        SCOPED_TRACE("update " + std::to_string(pass));
        ASSERT_TRUE(update(server.entry("logs/access*")));
        EXPECT_EQ(server.count("LIST"), static_cast<std::size_t>(pass))
            << "one listing an update, the one that made the database included";
        EXPECT_EQ(server.count("RETR"), 3u) << "nothing is fetched after the first update";
        EXPECT_EQ(stored(), 6);
    }

    // The file whose date cannot be read grows: its size tells.
    writeFile(root.file(files[2].name), files[2].text + requests(6, 1));
    writeFile(root.file("listing"), unixLine(files[0].text.size(), files[0].date, files[0].name) +
                                        unixLine(files[1].text.size(), files[1].date, files[1].name) +
                                        unixLine(files[2].text.size() + requests(6, 1).size(), files[2].date, files[2].name));
    ASSERT_TRUE(update(server.entry("logs/access*")));
    EXPECT_EQ(server.count("RETR"), 4u);
    EXPECT_EQ(linesRead, 1);
    EXPECT_EQ(stored(), 7);
}

TEST_F(RemoteLogFilesTest, EachFetchedFileIsCommittedBeforeTheNextIsFetched) {
    if (!FtpServer::available()) GTEST_SKIP() << "pyftpdlib is not installed";
    FtpServer server(logs.root.path());
    ASSERT_TRUE(server.running());
    writeFile(logs.root.file("logs/access.log.1"), requests(0, 3));
    writeFile(logs.root.file("logs/access.log"), requests(3, 2));
    setFileTime(logs.root.file("logs/access.log.1"), logs.older);
    setFileTime(logs.root.file("logs/access.log"), logs.recent);
    createDatabase();
    UpdateSeams seams;
    std::vector<std::int64_t> seen;  // rows another connection sees at each line
    seams.afterLine = [&](std::int64_t) { seen.push_back(stored()); };
    ASSERT_TRUE(update(server.entry("logs/access*"), nullptr, &seams));
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[3], 3) << "the older file's rows are committed while the newer one is read";
    EXPECT_EQ(stored(), 5);
}

TEST_F(RemoteLogFilesTest, ControlCharactersAndOverlongNamesAreQuotedAndTheOtherFilesRead) {
    TempDir root;
    const std::string bell = std::string("bell") + '\0' + "\x07\x1b[2J.log";
    const std::string huge = "access-" + std::string(300000, 'x') + ".log";
    writeFile(root.file("access.log"), requests(0, 2));
    writeFile(root.file("listing"), unixLine(10, "Jan  2 08:00", bell) + unixLine(10, "Jan  2 08:00", huge) +
                                        unixLine(requests(0, 2).size(), "Jan  2 08:00", "access.log"));
    test::ScriptedFtpServer server(root.path(), root.file("listing"));
    ASSERT_TRUE(server.running());
    createDatabase();
    ASSERT_TRUE(update(server.entry("logs/*")));
    EXPECT_EQ(stored(), 2) << "the file that can be read is read";
    EXPECT_EQ(server.count("RETR access-"), 0u) << "a name too long for its record is never fetched";
    auto clean = [](const std::string& text) {
        for (char c : text)
            if (static_cast<unsigned char>(c) < 0x20) return false;
        return text.size() < 1000;
    };
    bool hugeNamed = false;
    for (const UnreadLogSource& u : unread) {
        EXPECT_TRUE(clean(u.source)) << u.source.size();
        hugeNamed = hugeNamed || u.source.find("/logs/access-xxx") != std::string::npos;
    }
    EXPECT_TRUE(hugeNamed) << "the file that could not be read is named";
    bool bellQuoted = false;
    for (const std::string& d : engine.diagnostics) {
        EXPECT_TRUE(clean(d)) << d.substr(0, 300);
        bellQuoted = bellQuoted || d.find("bell???[2J.log") != std::string::npos;
    }
    EXPECT_TRUE(bellQuoted);
}

// A fetched file is read in the run's format line as a local one is: here a JSON log, which no
// built-in layout reads.
TEST_F(RemoteLogFilesTest, AFetchedFileIsReadInTheFormatLine) {
    TempDir root;
    std::string json;
    for (int n = 0; n < 2; ++n)
        json += "{\"t\":\"10/Oct/1997:10:00:0" + std::to_string(n) + " -0700\",\"ip\":\"192.0.2.9\",\"r\":\"GET /p" +
                std::to_string(n) + ".htm HTTP/1.0\",\"s\":200}\n";
    writeFile(root.file("access.log"), json);
    writeFile(root.file("listing"), unixLine(json.size(), "Jan  2 08:00", "access.log"));
    test::ScriptedFtpServer server(root.path(), root.file("listing"));
    ASSERT_TRUE(server.running());
    createDatabase();
    engine->setLogLineFormat(R"(log_format json escape=json '{"t":"$time_local","ip":"$remote_addr","r":"$request","s":$status}';)");
    ASSERT_TRUE(update(server.entry("logs/access*")));
    EXPECT_EQ(stored(), 2);
}

// An engine whose clock moves on 60 ms at every reading, and at each round of the host's
// events as far as the test says (a leap once the server drips, so that a limit on the clock
// passes within a few rounds of the transfer).
class SteppedEngine {
public:
    SteppedEngine() : clock(std::make_shared<test::SteppingClock>(60, realNow())), engine(context()) {}

    bool update(const std::string& logFile) {
        engine->setLogFile(logFile);
        auto r = engine->newLocalRun();
        CopyPropsToRun(engine->properties(), *r);
        const bool done = dbUpdate(*r, false);
        message = r->Message;
        return done;
    }

    std::shared_ptr<test::SteppingClock> clock;
    std::function<void(test::SteppingClock&, Kestrom32Impl&)> onEvents;
    std::string message;
    test::TestEngine engine;

private:
    HostContext context() {
        HostContext c;
        c.clock = clock;
        c.yield = [this] {
            if (onEvents) onEvents(*clock, *engine);
        };
        return c;
    }
};

TEST(RemoteLogTimeLimits, ADrippingServerFailsTheListingOrTheFetchAndCancelStopsIt) {
    TempDir root;
    writeFile(root.file("access.log"), std::string(4000, 'x') + "\n");
    writeFile(root.file("listing"), unixLine(4001, "Jan  2 08:00", "access.log"));
    writeFile(root.file("long lines"), unixLine(1, "Jan  2 08:00", "access-" + std::string(1 << 20, 'x')));
    const struct {
        const char* name;
        const char* listing;
        test::ScriptedFtpServer::Options drip;
        std::int64_t leapMs;  // at each round of events once the drip began; 0: the user cancels then
        const char* says;     // what the failure says
    } cases[] = {
        // Fast enough for the pace, but never ending.
        {"a listing without end", "listing", {"LIST", 4096, 10}, 1000, "the listing took longer than 5 minutes"},
        {"a listing that floods", "long lines", {"LIST", 1 << 20, 0}, 1, "the listing is longer than 64 MB"},
        {"a listing that drips", "listing", {"LIST", 1, 50}, 10000,
         "the server sent less than 1 KB a second over 2 minutes"},
        {"a file that drips", "listing", {"RETR", 1, 50}, 10000, "the server sent less than 1 KB a second over 2 minutes"},
        {"a Cancel during the listing", "listing", {"LIST", 1, 50}, 0, ""},
        {"a Cancel during the fetch", "listing", {"RETR", 1, 50}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedFtpServer server(root.path(), root.file(c.listing), c.drip);
        ASSERT_TRUE(server.running());
        SteppedEngine stepped;
        bool cancelled = false;
        stepped.onEvents = [&](test::SteppingClock& clock, Kestrom32Impl& engine) {
            // Should no limit end it, an hour on the clock does (the drip never ends).
            if (clock.position() > 3600000) engine.setCancel(true);
            if (server.count(c.drip.drip) == 0) return;
            if (c.leapMs > 0) clock.sleepMs(c.leapMs);
            else if (!cancelled) engine.setCancel(cancelled = true);
        };
        EXPECT_FALSE(stepped.update(server.entry("logs/access*")));
        if (c.leapMs > 0) {
            EXPECT_NE(stepped.message.find(c.says), std::string::npos) << stepped.message;
        } else {
            EXPECT_TRUE(cancelled);
            EXPECT_EQ(stepped.message.find("could not be"), std::string::npos) << stepped.message;
        }
        EXPECT_EQ(server.count(c.drip.drip), 1u) << "no second attempt after a time limit or a Cancel";
    }
}

}  // namespace
}  // namespace orvasta
