/*
 * Tests how the list of log files to read is built: wildcard matching of names, naming the server
 * software, listing files from the LogFile setting in file-date order, and, when no log is set,
 * finding logs through the server's settings keys or its configuration files under a test root.
 * The fixtures stack up. LogFileListTest gives a run and a temporary log folder, LogDiscoveryTest
 * writes settings keys and runs discovery with LogFile cleared, and ServerConfigDiscoveryTest
 * points the configuration-root setting at a prepared root. Several tests go on to run an update
 * and check that unreadable sources reach its answer or its diagnostics. The last tests cover
 * turning a found format into a format-line setting and merging record lists.
 */
#include "import/log_files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "datetime.h"
#include "import/log_format_line.h"
#include "orvasta/texts.h"
#include "server_logs/found_logs.h"
#include "settings_keys.h"
#include "testing/compressed_files.h"
#include "testing/file_modes.h"
#include "testing/logdb_test_fixture.h"
#include "testing/file_time.h"
#include "testing/server_config_root.h"
#include "testing/temp_dir.h"

namespace orvasta {
namespace {

using sestral::test::TempDir;
using sestral::test::writeFile;

// Sets a file's modification time (UTC, as the tests run).
void setFileTime(const std::string& path, int day, int hour) {
    // Every test time falls in March 2026 at a whole hour, so a test picks only the day and hour;
    // list order is checked against these times, oldest first.
    sestral::test::setFileTime(path, sestral::makeDateTime(2026, 3, day, hour));
}

// Matching covers the whole name and ignores case: "base.*" also takes the bare base, "in*.log"
// refuses a trailing ".gz", "?" stands for one character even when it spans two bytes, an empty
// pattern matches nothing, and "*" matches anything.
TEST(LogFilePattern, WildcardsMatchNamesWithoutCase) {
    const struct {
        const char* name;
        const char* pattern;
        bool matches;
    } cases[] = {
        {"access.log", "access.*", true},
        {"access", "access.*", true},  // "base.*" takes the base itself too
        {"ACCESS.LOG.1", "access.*", true},
        {"access_log", "access.*", false},
        {"in260301.log", "in*.log", true},
        {"in260301.log.gz", "in*.log", false},
        {"a.log", "?.log", true},
        {"\xC3\xA9.log", "?.log", true},  // one character of two bytes
        {"ab.log", "?.log", false},
        {"access.log", "access.log", true},
        {"access.log", "", false},
        {"x", "*", true},
    };
    // The streamed name and pattern show which case failed.
    for (const auto& c : cases)
        EXPECT_EQ(matchesFilePattern(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
}

// Some versions are mapped to a display name while others come back unchanged, and an empty name
// stays empty; a name passed through unchanged can still count as a server that logs over ODBC, as
// the first check after the loop shows.
TEST(LogFilePattern, ServerSoftwareNames) {
    const struct {
        const char* given;
        const char* identified;
    } cases[] = {
        {"Netscape-Enterprise/3.0", "Netscape"},
        {"WebSite/1.1", "WebSite/1.1"},
        {"WebSite/2.0", "O'Reilly WebSite"},
        {"Microsoft-IIS/4.0", "Microsoft Internet Information Server"},
        {"Microsoft-Internet-Information-Server/1.0", "Microsoft-Internet-Information-Server/1.0"},
        {"Apache/1.3", "Apache/1.3"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(IdentifyServerSoftware(c.given), c.identified) << c.given;
    EXPECT_TRUE(isOdbcLoggingServer("Microsoft-Internet-Information-Server/1.0"));
    EXPECT_FALSE(isOdbcLoggingServer("Netscape"));
}

class LogFileListTest : public test::LogDbTest {
protected:
    // File names of the entries in list order, so order is what the tests compare.
    std::vector<std::string> names(const std::vector<LogFileEntry>& list) {
        std::vector<std::string> out;
        for (const auto& e : list) out.push_back(e.FileName);
        return out;
    }
    // Lists files from a LogFile value alone: the server software is passed empty, and any result
    // other than Files fails the test while the names are still returned.
    std::vector<std::string> build(const std::string& logFile) {
        run->LogFile = logFile;
        std::vector<LogFileEntry> list;
        EXPECT_EQ(BuildLogFileList(*run, "", list), LogListResult::Files);
        return names(list);
    }
    // Temporary folder holding the logs each test writes.
    TempDir logs;
};

TEST_F(LogFileListTest, PatternsAndNamesMergeOnceInFileDateOrder) {
    const std::string a = logs.file("access.log"), a1 = logs.file("access.log.1"), upper = logs.file("ACCESS.LOG.2");
    for (const auto& f : {a, a1, upper, logs.file("error.log")}) writeFile(f, "x\n");
    // The times run against the names' order: ACCESS.LOG.2 is oldest (day 8), then access.log.1
    // (day 9), then access.log (day 10), so the expected lists follow date order, not name order
    // or the order of mention.
    setFileTime(a, 10, 12);
    setFileTime(a1, 9, 12);
    setFileTime(upper, 8, 12);

    // A file named twice, directly and through a pattern, and an empty item, come once.
    EXPECT_EQ(build(a + "|" + logs.path() + "/access.*| |" + a1), (std::vector<std::string>{upper, a1, a}));
    // Paths differing only in case are different files; a name matches without case.
    EXPECT_EQ(build(logs.path() + "/access.log.?"), (std::vector<std::string>{upper, a1}));
    // A pattern that matches nothing, or a folder that does not exist, gives an empty list yet
    // still the Files result that build() requires.
    EXPECT_EQ(build(logs.path() + "/nothing.*"), std::vector<std::string>{});
    EXPECT_EQ(build(logs.file("missing") + "/access.log"), std::vector<std::string>{});
}

// Both files get the same time, so name order decides: a.log comes first although b.log was
// written first. The entry for b.log carries its 5-byte size and the time set here.
TEST_F(LogFileListTest, EntriesCarryDateAndSizeAndEqualDatesGoByName) {
    writeFile(logs.file("b.log"), "12345");
    writeFile(logs.file("a.log"), "1");
    setFileTime(logs.file("a.log"), 5, 1);
    setFileTime(logs.file("b.log"), 5, 1);
    run->LogFile = logs.path() + "/*.log";
    std::vector<LogFileEntry> list;
    // The result is not checked here; only the entries are.
    BuildLogFileList(*run, "", list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].FileName, logs.file("a.log"));
    EXPECT_EQ(list[1].FileSize, 5);
    EXPECT_EQ(list[1].FileDate, sestral::makeDateTime(2026, 3, 5, 1));
    // A file found on the local disk is not marked remote.
    EXPECT_FALSE(list[1].IsRemote);
}

TEST_F(LogFileListTest, AtSignFieldsAndRelativeNames) {
    // With the engine clock at 7 March 2026, the @yyyy-mm-dd@ field becomes 2026-03-07, so the
    // pattern names access-2026-03-07.log. The relative local.log is looked up in the data folder,
    // and its later time (day 8) puts it second.
    engine.clock->set(sestral::makeDateTime(2026, 3, 7, 9, 30));
    writeFile(logs.file("access-2026-03-07.log"), "x\n");
    writeFile(file("local.log"), "x\n");  // relative names live in the data folder
    setFileTime(logs.file("access-2026-03-07.log"), 7, 0);
    setFileTime(file("local.log"), 8, 0);
    EXPECT_EQ(build(logs.path() + "/access-@yyyy-mm-dd@.log|local.log"),
              (std::vector<std::string>{logs.file("access-2026-03-07.log"), file("local.log")}));
    // Windows separators are read as folder separators.
    EXPECT_EQ(build(logs.path() + "\\access-@yyyy-mm-dd@.log"),
              std::vector<std::string>{logs.file("access-2026-03-07.log")});
}

// A name the pattern matches whose status cannot be read (a link to nothing, a link into a
// folder without permission), and a folder that may not be read, are named with why, and the
// update names them among the files it could not read; folders and other files that are not
// regular are passed over in silence.
TEST_F(LogFileListTest, AMatchedNameThatCannotBeReadIsNamedWithWhy) {
    sestral::test::ModesBindRoot modes;
    const std::string log = logs.file("access.log");
    writeFile(log, "192.0.2.1 - - [10/Oct/1997:13:55:36 -0700] \"GET / HTTP/1.0\" 200 100\n");
    const std::string dangling = logs.file("access.log.1"), intoLocked = logs.file("access.log.2");
    // A link to a file that does not exist, so reading its status fails with No such file or
    // directory.
    ASSERT_EQ(::symlink(logs.file("gone").c_str(), dangling.c_str()), 0);
    ASSERT_EQ(::mkdir(logs.file("locked").c_str(), 0755), 0);
    writeFile(logs.file("locked/access.log"), "x\n");
    // A link into the folder that is locked below, so following it fails with Permission denied.
    ASSERT_EQ(::symlink(logs.file("locked/access.log").c_str(), intoLocked.c_str()), 0);
    // A link to the readable log is followed and listed under its own name.
    ASSERT_EQ(::symlink(log.c_str(), logs.file("access.log.3").c_str()), 0);
    // A folder and a FIFO that match the pattern are skipped without any failure being recorded.
    ASSERT_EQ(::mkdir(logs.file("access.log.d").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(logs.file("access.log.fifo").c_str(), 0600), 0);
    // The folder is locked only after its file and the link into it exist, because writing into it
    // needs the permission taken away here.
    ASSERT_EQ(::chmod(logs.file("locked").c_str(), 0), 0);

    // Of the six names the pattern matches, only the real log and the link to it are listed.
    EXPECT_EQ(build(logs.path() + "/access.log*"), (std::vector<std::string>{log, logs.file("access.log.3")}));
    std::vector<std::string> named;
    // Failures are sorted before comparing, because the test does not fix their order.
    for (const UnreadLogSource& u : run->ListFailures) named.push_back(u.source + ": " + u.reason);
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, (std::vector<std::string>{dangling + ": No such file or directory",
                                               intoLocked + ": Permission denied"}));

    // The update takes the same pattern; its answer starts with the not-every-file-read text and
    // then gives each failure on its own CRLF-ended line.
    engine->setLogFile(logs.path() + "/access.log*");
    engine->setDatabaseFile(file("SESTRAL.QXD"));
    const std::string answer = engine->UpdateDatabase();
    EXPECT_EQ(answer.rfind(std::string(texts::kUpdateNotEveryFileRead) + "\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("\r\n" + dangling + ": No such file or directory\r\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("\r\n" + intoLocked + ": Permission denied\r\n"), std::string::npos) << answer;
    EXPECT_EQ(engine->lastUpdateCounts().unread.size(), 2u);
    // Only the one request line is stored, though two listed names lead to the same file.
    EXPECT_EQ(engine->lastUpdateCounts().lines.stored, 1);

    // Failures accumulate in the run, so they are cleared before the next listing.
    run->ListFailures.clear();
    // A pattern inside the locked folder lists nothing and names the folder itself, not a file, as
    // unreadable.
    EXPECT_EQ(build(logs.file("locked") + "/access.log*"), std::vector<std::string>{});
    ASSERT_EQ(run->ListFailures.size(), 1u);
    EXPECT_EQ(run->ListFailures[0].source + ": " + run->ListFailures[0].reason,
              logs.file("locked") + ": Permission denied");
    // Gives the folder its mode back so that it can be entered again.
    ASSERT_EQ(::chmod(logs.file("locked").c_str(), 0755), 0);
}

// The web server's own settings, as fixture keys of the settings store.
class LogDiscoveryTest : public LogFileListTest {
protected:
    // Writes a value into the settings store; a failed write stops the test.
    void set(const std::string& key, const std::string& name, const std::string& value) {
        ASSERT_TRUE(engine.services().settings().write(key, name, value));
    }
    // LogFile is cleared so that no named log takes over, and the software text passes through
    // IdentifyServerSoftware first; the listing must end with the expected result.
    std::vector<std::string> discover(const std::string& software, LogListResult expected = LogListResult::Files) {
        run->LogFile.clear();
        std::vector<LogFileEntry> list;
        EXPECT_EQ(BuildLogFileList(*run, IdentifyServerSoftware(software), list), expected) << software;
        return names(list);
    }
};

TEST_F(LogDiscoveryTest, WebSiteListsItsTransferLogAndThoseOfItsVirtualHosts) {
    // The log folder is LogDir taken relative to ServerRoot and written with a Windows separator,
    // and each virtual host names its own transfer log under MultiHome.
    const std::string key = "Software\\Korvane\\WebServer\\CurrentVersion";
    set(key, "ServerRoot", logs.path());
    set(key + "\\Logs", "LogDir", "logs\\");
    set(key + "\\Logs", "TransferLog", "access.log");
    set(key + "\\MultiHome\\TransferLog", "www.one.example", "one.log");
    set(key + "\\MultiHome\\TransferLog", "www.two.example", "two.log");
    ::mkdir(logs.file("logs").c_str(), 0755);
    // Files get days 1 to 5 in this order, so the expected list follows it. error.log is written
    // but named by no key, so it is left out, while access.log.1 comes in as a rotation of the
    // transfer log.
    int day = 1;
    for (const char* f : {"access.log", "access.log.1", "one.log", "two.log", "error.log"}) {
        writeFile(logs.file(std::string("logs/") + f), "x\n");
        setFileTime(logs.file(std::string("logs/") + f), day++, 0);
    }
    // LogFormat starts at a value that discovery must overwrite; afterwards 0 means each file's
    // layout is recognised on its own.
    run->LogFormat = 4;
    const std::string folder = logs.file("logs/");
    EXPECT_EQ(discover("WebSite/2.0"), (std::vector<std::string>{folder + "access.log", folder + "access.log.1",
                                                                 folder + "one.log", folder + "two.log"}));
    EXPECT_EQ(run->LogFormat, 0) << "each file's layout is recognised";
}

TEST_F(LogDiscoveryTest, TheOdbcCapableServerByItsLogType) {
    const std::string key = "System\\CurrentControlSet\\Services\\W3SVC\\Parameters";
    set(key, "LogFileDirectory", logs.path());
    writeFile(logs.file("in260301.log"), "x\n");
    writeFile(logs.file("access.log"), "x\n");
    set(key, "LogType", "1");
    // Log type 1 lists the in*.log files of LogFileDirectory and leaves access.log out; it also
    // sets LogFormat 3 and gives each entry the comma layout.
    EXPECT_EQ(discover("Microsoft-IIS/4.0"), std::vector<std::string>{logs.file("in260301.log")});
    EXPECT_EQ(run->LogFormat, 3);
    std::vector<LogFileEntry> listed;
    BuildLogFileList(*run, "Microsoft Internet Information Server", listed);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].Layout, LogLayout::Comma) << "its logs are read in the comma layout, whatever they begin with";

    set(key, "LogType", "-2");
    set(key, "LogSQLDataSource", "weblogs");
    set(key, "LogSQLTableName", "inetlog");
    set(key, "LogSQLUserName", "web");
    set(key, "LogSQLPassword", "Odbc-Pa55");
    // Log type -2 means logging to an ODBC data source: no files are listed, the result is Odbc,
    // LogSource becomes 1, and the source, table, user and password are taken from the keys.
    EXPECT_EQ(discover("Microsoft-IIS/4.0", LogListResult::Odbc), std::vector<std::string>{});
    EXPECT_EQ(run->LogSource, 1);
    EXPECT_EQ(run->ODBCLogDataSource, "weblogs");
    EXPECT_EQ(run->ODBCLogTable, "inetlog");
    EXPECT_EQ(run->ODBCLogUserName, "web");
    EXPECT_EQ(run->ODBCLogPassword, "Odbc-Pa55");

    set(key, "LogType", "0");
    // Log type 0 ends the update with no files, an unhandled number such as 7 gives Files with an
    // empty list, and text that is no number makes the listing throw.
    EXPECT_EQ(discover("Microsoft-IIS/4.0", LogListResult::EndUpdate), std::vector<std::string>{});
    set(key, "LogType", "7");
    EXPECT_EQ(discover("Microsoft-IIS/4.0"), std::vector<std::string>{});
    set(key, "LogType", "file");
    std::vector<LogFileEntry> list;
    EXPECT_THROW(BuildLogFileList(*run, "Microsoft Internet Information Server", list), std::runtime_error);
}

TEST_F(LogDiscoveryTest, NetscapeByItsStartUpFunctionOrItsObjConf) {
    // Each server instance has its own subkey, and StartUp InitFunction entries whose fn is
    // init-clf name the log in global. The run's software and port pick the instance: port 443
    // picks https-443, whose second entry names the log, so the other instance's path is not used.
    const std::string key = "Software\\Netscape";
    set(key + "\\http-other\\CurrentVersion\\StartUp\\InitFunction01", "fn", "init-clf");
    set(key + "\\http-other\\CurrentVersion\\StartUp\\InitFunction01", "global", logs.file("wrong/access"));
    set(key + "\\https-443\\CurrentVersion\\StartUp\\InitFunction01", "fn", "load-modules");
    set(key + "\\https-443\\CurrentVersion\\StartUp\\InitFunction02", "fn", "init-clf");
    set(key + "\\https-443\\CurrentVersion\\StartUp\\InitFunction02", "global", logs.file("access"));
    set(key + "\\https-8443", "ConfigurationPath", logs.file("conf"));
    ::mkdir(logs.file("conf").c_str(), 0755);
    writeFile(logs.file("conf/obj.conf"), "Init fn=init-clf  access=\"" + logs.file("conf/secure") + "\"\n");
    // "other" is written but named by no configuration, so it never appears.
    for (const char* f : {"access", "access.1", "conf/secure.log", "other"}) writeFile(logs.file(f), "x\n");
    // access.1 is older than access, so the rotated file comes first.
    setFileTime(logs.file("access.1"), 1, 0);
    setFileTime(logs.file("access"), 2, 0);

    run->RunServerSoftware = "Netscape https";
    run->RunServerPort = 443;
    EXPECT_EQ(discover(run->RunServerSoftware), (std::vector<std::string>{logs.file("access.1"), logs.file("access")}));
    EXPECT_EQ(run->LogFormat, 1);
    // The 8443 instance has no StartUp keys, so its ConfigurationPath is read instead: obj.conf's
    // init-clf line names conf/secure, and the file listed is conf/secure.log.
    run->RunServerPort = 8443;
    EXPECT_EQ(discover(run->RunServerSoftware), std::vector<std::string>{logs.file("conf/secure.log")});
}

// The configuration of the web servers installed under a root of the test's: Debian's
// defaults with two sites on each server, the logs they name written under the root.
class ServerConfigDiscoveryTest : public LogDiscoveryTest {
protected:
    // Points the configuration-root setting at the test root, then fills the root with the default
    // configuration and two added sites; the paths the tests use under the root come from those
    // files.
    ServerConfigDiscoveryTest() {
        set(sestral::keys::kEngineGeneralKey, sestral::keys::kServerConfigRootValue, root.path());
        root.copyDebianDefaults();
        root.addTwoSites();
    }
    // Writes a log of the machine with `lines` requests, its file time that day of March.
    std::string writeLog(const std::string& machinePath, const std::string& front, int lines, int day,
                         const std::string& back = "") {
        std::string text;
        for (int i = 0; i < lines; ++i)
            text += front + "192.0.2." + std::to_string(i + 1) + " - - [" + std::to_string(day) +
                    "/Mar/2026:10:00:0" + std::to_string(i) + " +0000] \"GET /p" + std::to_string(i) +
                    ".html HTTP/1.1\" 200 512 \"-\" \"Mozilla/5.0\"" + back + "\n";
        root.write(machinePath, text);
        // The file time is noon of that day, which fixes where the discovery lists the file.
        setFileTime(root.file(machinePath), day, 12);
        return root.file(machinePath);
    }
    sestral::test::ServerConfigRoot root;
};

// With no log named and no server software named (or one of which no keys are read), the
// logs that Apache's and nginx's configuration names are read, rotated files too, oldest
// first; a log of a format of its own carries that format line. The three servers of the
// settings keys keep their own search, which finds none of these.
TEST_F(ServerConfigDiscoveryTest, TheInstalledServersLogsAreFoundAndRead) {
    // File days run 1 to 7 in this order, so "all" below is the expected oldest-first list. The
    // virtual-host log's lines start with host and port, and the blog's end with an extra 1520
    // field that its site's format reads.
    const std::string rotated = writeLog("/var/log/apache2/access.log.1", "", 2, 1);
    const std::string access = writeLog("/var/log/apache2/access.log", "", 3, 2);
    const std::string vhosts = writeLog("/var/log/apache2/other_vhosts_access.log", "www.example.com:80 ", 1, 3);
    const std::string shop = writeLog("/var/log/apache2/shop-access.log", "", 2, 4);
    const std::string blog = writeLog("/srv/www/logs/blog-access.log", "", 2, 5, " 1520");
    const std::string nginx = writeLog("/var/log/nginx/access.log", "", 1, 6);
    // nginx's own "gzip" logging: each flush appends a gzip member, under the log's plain name.
    const std::string json = root.file("/var/log/nginx/shop.access.log");
    // Two gzip members appended in one file under the plain .log name, each holding one JSON line;
    // the update reads both.
    auto jsonLine = [](int second) {
        return R"({"addr":"198.51.100.7","time":"7/Mar/2026:10:00:0)" + std::to_string(second) +
               R"( +0000","request":"GET /cart HTTP/1.1","status":200,"took":0.250})" + "\n";
    };
    root.write("/var/log/nginx/shop.access.log",
               test::compressed(Compression::Gzip, jsonLine(1)) + test::compressed(Compression::Gzip, jsonLine(2)));
    setFileTime(json, 7, 12);
    // error.log is written with the latest day, yet it is left out of "all".
    writeLog("/var/log/apache2/error.log", "", 1, 8);
    const std::vector<std::string> all = {rotated, access, vhosts, shop, blog, nginx, json};

    // An empty name and both configuration-read servers' names give the same list.
    for (const char* software : {"", "Apache/2.4.57 (Debian)", "nginx/1.22.1"}) {
        run->RunServerSoftware = software;
        EXPECT_EQ(discover(software), all) << software;
    }
    // The three servers searched through settings keys find nothing here, since no keys were
    // written for them.
    for (const char* software : {"WebSite/1.1", "Microsoft-IIS/4.0", "Netscape-Enterprise/3.0"}) {
        run->RunServerSoftware = software;
        EXPECT_EQ(discover(software), std::vector<std::string>{}) << software;
    }
    run->RunServerSoftware.clear();
    std::vector<LogFileEntry> list;
    BuildLogFileList(*run, "", list);
    ASSERT_EQ(list.size(), all.size());
    // Only the blog's log and the JSON log carry a format of their own: they get its text, the
    // FormatLine layout and a compiled reader. The others get none of these and an Unknown layout,
    // left for recognition.
    for (const LogFileEntry& entry : list) {
        const bool own = entry.FileName == blog || entry.FileName == json;
        EXPECT_EQ(entry.FormatLine.empty(), !own) << entry.FileName;
        EXPECT_EQ(entry.Layout, own ? LogLayout::FormatLine : LogLayout::Unknown) << entry.FileName;
        EXPECT_EQ(entry.LineFormat != nullptr, own) << entry.FileName;
    }
    EXPECT_TRUE(run->ListFailures.empty());

    // Each log is read in its own server's format: the blog's %D and the shop's JSON "took"
    // give the time each request took, which the combined logs beside them do not hold.
    engine->setLogFile("");
    engine->setDatabaseFile(file("SESTRAL.QXD"));
    // The update reads the discovered list because LogFile is empty.
    EXPECT_EQ(engine->UpdateDatabase(), texts::kUpdateSucceeded);
    // 13 = 2 + 3 + 1 + 2 + 2 + 1 + 2 lines from the seven logs, none rejected.
    EXPECT_EQ(engine->lastUpdateCounts().lines.stored, 13);
    EXPECT_EQ(engine->lastUpdateCounts().lines.rejected, 0);
    // Only the two formats of their own hold a delay. The blog's 1520 becomes 0.00152,
    // microseconds to seconds, and the JSON "took" gives 0.25, for two lines each.
    EXPECT_EQ(test::queryFile(file("SESTRAL.QXD"),
                              "SELECT group_concat(Delay, ' ') FROM (SELECT Delay FROM Stats WHERE Delay > 0 ORDER BY Delay)"),
              Value(std::string("0.00152 0.00152 0.25 0.25")));
    // The diagnostic names the site file and the line in it where the shop's logging is switched
    // off.
    EXPECT_TRUE(diagnosed("DiscoverServerLogs: nginx: not read: off in " + root.file("/etc/nginx/sites-enabled/shop") +
                          " line 15: logging is switched off"));
}

// What the search could not read is named in the update's answer: a configuration file that
// may not be read, with why. Targets that are no files (a pipe, a variable that is not defined,
// logging switched off) are said in the diagnostics, and are the update's answer when the
// configuration names no log to read.
TEST_F(ServerConfigDiscoveryTest, WhatTheSearchCouldNotReadReachesTheUser) {
    sestral::test::ModesBindRoot modes;
    // Only this log is written, so the two stored lines come from it.
    writeLog("/var/log/apache2/other_vhosts_access.log", "www.example.com:80 ", 2, 3);
    // One target pipes into a program and the other uses an undefined variable; neither is a file,
    // so both go to the diagnostics and not to the answer.
    root.write("/etc/apache2/conf-enabled/skipped.conf",
               "CustomLog \"|/usr/bin/rotatelogs ${APACHE_LOG_DIR}/rotated.%Y-%m-%d 86400\" combined\n"
               "CustomLog ${UNSET_LOG_DIR}/x.log combined\n");
    const std::string locked = root.file("/etc/apache2/sites-available/shop.conf");
    // The shop's configuration is made unreadable, and the answer names it by its sites-enabled
    // path.
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    engine->setDatabaseFile(file("SESTRAL.QXD"));
    const std::string answer = engine->UpdateDatabase();
    ::chmod(locked.c_str(), 0644);
    EXPECT_EQ(answer.rfind(std::string(texts::kUpdateNotEveryFileRead) + "\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("\r\n" + root.file("/etc/apache2/sites-enabled/shop.conf") +
                          ": Apache's configuration could not be read: Permission denied\r\n"),
              std::string::npos)
        << answer;
    EXPECT_EQ(engine->lastUpdateCounts().lines.stored, 2);
    EXPECT_TRUE(diagnosed("DiscoverServerLogs: Apache: not read: |/usr/bin/rotatelogs"));
    EXPECT_TRUE(diagnosed("DiscoverServerLogs: Apache: not read: ${UNSET_LOG_DIR}/x.log in " +
                          root.file("/etc/apache2/conf-enabled/skipped.conf") +
                          " line 2: it uses ${UNSET_LOG_DIR}, which is not defined"));

    // A second root whose only configuration switches logging off names no log. The update then
    // fails, and its answer gives that target with its file and line, then advice.
    sestral::test::ServerConfigRoot nothing;
    nothing.write("/etc/nginx/nginx.conf", "http {\n\taccess_log off;\n\tserver { listen 80; }\n}\n");
    set(sestral::keys::kEngineGeneralKey, sestral::keys::kServerConfigRootValue, nothing.path());
    // A separate database file keeps this update apart from the first.
    engine->setDatabaseFile(file("NOTHING.QXD"));
    const std::string none = engine->UpdateDatabase();
    EXPECT_EQ(none.rfind("The database could not be updated because no log file could be read:\r\n"
                         "off (" + nothing.file("/etc/nginx/nginx.conf") + " line 2): logging is switched off\r\n"
                         "Check the settings in the Log File tab of the Options dialog box.",
                         0),
              0u)
        << none;
}

// A found log's format of its own becomes the text of a format-line setting that the reader
// takes back as the server wrote it: bare where it reads so, else quoted as the server's
// directive quotes it.
TEST(ServerConfigFormat, AFoundFormatIsTheSettingThatReadsItsLines) {
    using sestral::serverlogs::FoundLog;
    using sestral::serverlogs::Server;
    // Each case holds a found format with its server and escape mode, the setting text expected,
    // and a line in that format. A plain format comes back bare, and one with a backslash is
    // wrapped in a LogFormat directive with backslashes doubled and quotes escaped. escape=json is
    // kept as a prefix, and a format wholly in double quotes is wrapped in a log_format directive
    // in single quotes.
    const struct {
        const char* name;
        Server server;
        const char* format;
        const char* escape;
        const char* setting;
        const char* line;
    } cases[] = {
        {"plain Apache", Server::Apache, R"(%h %t "%r" %>s %b %D)", "", R"(%h %t "%r" %>s %b %D)",
         R"(192.0.2.1 [10/Oct/2024:13:55:36 +0200] "GET /a HTTP/1.1" 200 512 1520)"},
        {"Apache with a backslash", Server::Apache, R"(%h\t%t "%r" %>s %b)", "", R"(LogFormat "%h\\t%t \"%r\" %>s %b")",
         R"(192.0.2.1\t[10/Oct/2024:13:55:36 +0200] "GET /a HTTP/1.1" 200 512)"},
        {"nginx escape=json", Server::Nginx, R"({"a":"$remote_addr","t":"$time_local","r":"$request","s":$status})",
         "json", R"(escape=json {"a":"$remote_addr","t":"$time_local","r":"$request","s":$status})",
         R"({"a":"192.0.2.1","t":"10/Oct/2024:13:55:36 +0200","r":"GET /a HTTP/1.1","s":200})"},
        {"nginx in one pair of quotes", Server::Nginx, R"("$remote_addr [$time_local] $status $request")", "default",
         R"(log_format found '"$remote_addr [$time_local] $status $request"')",
         R"("192.0.2.1 [10/Oct/2024:13:55:36 +0200] 200 GET /a HTTP/1.1")"},
    };
    for (const auto& c : cases) {
        FoundLog log;
        log.server = c.server;
        log.formatLine = c.format;
        log.escape = c.escape;
        // The setting must also compile and read its sample line to the expected address and URL,
        // so the round trip is checked, not only the text.
        const std::string setting = sestral::serverlogs::formatLineSetting(log);
        EXPECT_EQ(setting, c.setting) << c.name;
        std::string error;
        const std::optional<LogFormatLine> reader = LogFormatLine::compile(setting, error);
        ASSERT_TRUE(reader) << c.name << ": " << error;
        LogRequest request;
        EXPECT_NO_THROW(reader->read(c.line, request, 0)) << c.name;
        EXPECT_EQ(request.IP, "192.0.2.1") << c.name;
        EXPECT_EQ(request.URL, "/a") << c.name;
    }
    // A format with a known name gives no setting, and so does an empty FoundLog.
    FoundLog combined;
    combined.formatLine = R"(%h %l %u %t "%r" %>s %O "%{Referer}i" "%{User-Agent}i")";
    combined.formatName = "combined";
    EXPECT_EQ(sestral::serverlogs::formatLineSetting(combined), "") << "recognition reads a built-in layout";
    EXPECT_EQ(sestral::serverlogs::formatLineSetting(FoundLog{}), "");
}

TEST(LogFileMerge, AddMissingRecordsFromAnIndexOn) {
    auto entries = [](std::vector<std::string> names) {
        std::vector<LogFileEntry> out(names.size());
        for (std::size_t i = 0; i < names.size(); ++i) out[i].FileName = names[i];
        return out;
    };
    // From index 1 on, only names not yet in the list are appended: /x, before that index, is
    // skipped, /b is already there, /B differs by case and is added, and the second /c is dropped
    // as a duplicate.
    std::vector<LogFileEntry> list = entries({"/a", "/b"});
    AddMissingRecords(list, entries({"/x", "/b", "/B", "/c", "/c"}), 1);
    std::vector<std::string> got;
    for (const auto& e : list) got.push_back(e.FileName);
    EXPECT_EQ(got, (std::vector<std::string>{"/a", "/b", "/B", "/c"}));
}

}  // namespace
}  // namespace orvasta
