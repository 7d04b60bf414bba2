/*
 * Tests the log search end to end on configuration files written under a temporary root, comparing
 * what a user is shown once the root is taken out of every path. Most tests copy Debian's shipped
 * defaults and then add to them: extra sites, targets that are no files, unreadable or blocking
 * files, include loops, deep and wide includes, and renames that race the search. The
 * parameterised Configuration suite writes a few files per case and compares the lines shown, with
 * one instantiation for Apache and one for nginx. In every expectation the logs come first, each
 * path ending in "*" for its siblings, followed by whatever could not be read.
 */
#include "server_logs/server_log_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "server_logs/config_reader.h"
#include "testing/file_modes.h"
#include "testing/server_config_root.h"
#include "testing/temp_dir.h"

namespace sestral::serverlogs {
namespace {

// A machine's files under a temporary root; lines() is what the search shows a user, with the
// root taken out of every path so that expectations read as the machine's own.
class ConfigRoot : public test::ServerConfigRoot {
public:
    // Each call runs a fresh search, so a test that changes files between two calls sees the
    // change.
    std::vector<std::string> lines() const { return withoutRoot(describeServerLogs(findServerLogs(path()))); }
};

using Lines = std::vector<std::string>;

// The order is Apache's conf-enabled log, then its sites-enabled log, then nginx's. Each line
// number counts lines of the copied file, and the trailing "*" is the log's siblings pattern, as
// apache.siblings below shows.
const Lines kDebianDefaults = {
    "Apache: /var/log/apache2/other_vhosts_access.log*, layout vhost_combined, named in "
    "/etc/apache2/conf-enabled/other-vhosts-access-log.conf line 2",
    "Apache: /var/log/apache2/access.log*, layout combined, "
    "named in /etc/apache2/sites-enabled/000-default.conf line 21",
    "nginx: /var/log/nginx/access.log*, layout combined, named in /etc/nginx/nginx.conf line 40",
};

TEST(ServerLogSearch, DebianDefaultsAsShipped) {
    ConfigRoot root;
    root.copyDebianDefaults();
    EXPECT_EQ(root.lines(), kDebianDefaults);

    // What the log setting and the reader take from each.
    const FoundServerLogs found = findServerLogs(root.path());
    // ASSERT ends the test before logs[1] and logs[2] are taken when fewer than three logs were
    // found; logs keep the order of root.lines().
    ASSERT_EQ(found.logs.size(), 3u);
    const FoundLog& apache = found.logs[1];
    // Unlike lines(), a FoundLog holds paths with the root joined in, which is where this process
    // has to open them.
    EXPECT_EQ(apache.path, root.path() + "/var/log/apache2/access.log");
    EXPECT_EQ(apache.siblings, root.path() + "/var/log/apache2/access.log*");
    EXPECT_EQ(apache.namedAt.file, root.path() + "/etc/apache2/sites-enabled/000-default.conf");
    EXPECT_EQ(apache.formatLine, R"(%h %l %u %t "%r" %>s %O "%{Referer}i" "%{User-Agent}i")");
    const FoundLog& nginx = found.logs[2];
    EXPECT_EQ(
        nginx.formatLine,
        R"($remote_addr - $remote_user [$time_local] "$request" $status $body_bytes_sent "$http_referer" "$http_user_agent")");
    // This log is named by an access_log line, so it has default escaping, no compression and is
    // not the server's default log (kDefault below shows such a default).
    EXPECT_EQ(nginx.escape, "default");
    EXPECT_FALSE(nginx.compressed);
    EXPECT_FALSE(nginx.serverDefault);
}

// Only this file is written, so neither server's main file is there, and the empty expectation
// shows that this absence is not reported at all.
TEST(ServerLogSearch, NoServerInstalledFindsNothing) {
    ConfigRoot root;
    root.write("/etc/apache2/conf-available/javascript-common.conf", "Alias /javascript /usr/share/javascript/\n");
    EXPECT_EQ(root.lines(), Lines{});
}

// Two sites on each server, each site with a log of its own: Apache's through a Define and the
// envvars' variable, one with its own LogFormat; nginx's in a JSON format written compressed,
// its site enabled by an absolute link as Debian makes it (read inside the root). The site of
// Debian's that is enabled too names the default site's log again: it is listed once.
TEST(ServerLogSearch, TwoVirtualHostsOnEachServer) {
    ConfigRoot root;
    root.copyDebianDefaults();
    root.addTwoSites();

    // begin() + 2 places the two Apache logs of the shop site after the two of the defaults and
    // before nginx's.
    Lines expected = kDebianDefaults;
    expected.insert(
        expected.begin() + 2,
        {"Apache: /var/log/apache2/shop-access.log*, layout combined, named in "
         "/etc/apache2/sites-enabled/shop.conf line 8",
         R"(Apache: /srv/www/logs/blog-access.log*, format "%h %l %u %t "%r" %>s %O "%{Referer}i" "%{User-Agent}i" %D", )"
         "named in /etc/apache2/sites-enabled/shop.conf line 15"});
    expected.push_back(
        R"(nginx: /var/log/nginx/shop.access.log*, gzip-compressed, format "{"addr":"$remote_addr","time":"$time_local",)"
        R"("request":"$request","status":$status,"took":$request_time}" (escape=json), named in /etc/nginx/sites-enabled/shop line 8)");
    // The "off" line is a problem, not a log. That is why lines() has eight entries while
    // logs.size() below is 6: three defaults, two Apache sites and one nginx site.
    expected.push_back("nginx: not read: off in /etc/nginx/sites-enabled/shop line 15: logging is switched off");
    EXPECT_EQ(root.lines(), expected);

    const FoundServerLogs found = findServerLogs(root.path());
    ASSERT_EQ(found.logs.size(), 6u);
    // logs[5] is the last log, the shop's nginx log, which is written with gzip.
    EXPECT_TRUE(found.logs[5].compressed);
}

// Targets that are no files to read are passed over, each with its word.
TEST(ServerLogSearch, TargetsThatAreNoFilesAreSkippedWithAWord) {
    ConfigRoot root;
    root.copyDebianDefaults();
    // Covers every CustomLog form that is turned down: "|" and "||" pipes, a device, an undefined
    // variable and a path inside a Macro body. The expectations show the defined ${APACHE_LOG_DIR}
    // expanded and the undefined one as written.
    root.write("/etc/apache2/conf-enabled/skipped.conf", R"(<VirtualHost *:8080>
	CustomLog "|/usr/bin/rotatelogs ${APACHE_LOG_DIR}/rotated.%Y-%m-%d 86400" combined
	CustomLog "||/usr/local/bin/logger -t apache" common
	CustomLog /dev/stdout combined
	CustomLog ${UNSET_LOG_DIR}/x.log combined
</VirtualHost>
<Macro Site $name>
	CustomLog ${APACHE_LOG_DIR}/$name.log combined
</Macro>
)");
    // A syslog: target, a device and an "off" inside a location block each get their own line.
    root.write("/etc/nginx/conf.d/skipped.conf", R"(server {
	listen 8080;
	access_log syslog:server=unix:/dev/log,tag=nginx combined;
	access_log /dev/stdout;
	location /health { access_log off; }
}
)");
    // An access_log inside a stream block is turned down even though it names a plain path.
    root.write("/etc/nginx/modules-enabled/stream.conf", R"(stream {
	server { listen 5353 udp; access_log /var/log/nginx/dns.log; }
}
)");
    // These follow the defaults: first Apache's skips in file order, then nginx's, where
    // modules-enabled/stream.conf comes before conf.d/skipped.conf.
    Lines expected = kDebianDefaults;
    expected.insert(
        expected.end(),
        {"Apache: not read: |/usr/bin/rotatelogs /var/log/apache2/rotated.%Y-%m-%d 86400 in "
         "/etc/apache2/conf-enabled/skipped.conf line 2: it is written through a program, not to a file",
         "Apache: not read: ||/usr/local/bin/logger -t apache in /etc/apache2/conf-enabled/skipped.conf line 3: "
         "it is written through a program, not to a file",
         "Apache: not read: /dev/stdout in /etc/apache2/conf-enabled/skipped.conf line 4: "
         "it is written to a device, not to a file",
         "Apache: not read: ${UNSET_LOG_DIR}/x.log in /etc/apache2/conf-enabled/skipped.conf line 5: "
         "it uses ${UNSET_LOG_DIR}, which is not defined",
         "Apache: not read: /var/log/apache2/$name.log in /etc/apache2/conf-enabled/skipped.conf line 8: "
         "it is inside a <Macro>: its name is made where the macro is used",
         "nginx: not read: /var/log/nginx/dns.log in /etc/nginx/modules-enabled/stream.conf line 2: "
         "it logs TCP and UDP sessions, not web requests",
         "nginx: not read: syslog:server=unix:/dev/log,tag=nginx in /etc/nginx/conf.d/skipped.conf line 3: "
         "it is sent to the system log, not to a file",
         "nginx: not read: /dev/stdout in /etc/nginx/conf.d/skipped.conf line 4: "
         "it is written to a device, not to a file",
         "nginx: not read: off in /etc/nginx/conf.d/skipped.conf line 5: logging is switched off"});
    EXPECT_EQ(root.lines(), expected);
}

// A file that cannot be read is named with why, and what it would have named is not guessed;
// the rest of the configuration is still read. Run as root, the test reads as a user would.
TEST(ServerLogSearch, AFileThatCannotBeReadIsNamedWithWhy) {
    test::ModesBindRoot modes;
    ConfigRoot root;
    root.copyDebianDefaults();
    // The file in sites-available is made unreadable. The problem is reported under the path that
    // was included, sites-enabled/000-default.conf, and that log drops out of the expectation.
    ASSERT_EQ(::chmod((root.path() + "/etc/apache2/sites-available/000-default.conf").c_str(), 0), 0);
    // Once nginx's main file is unreadable, nothing of nginx is found, and its problem has no
    // "named in" because no file named it.
    ASSERT_EQ(::chmod((root.path() + "/etc/nginx/nginx.conf").c_str(), 0), 0);
    // A plain open of a FIFO would wait for a writer; the search reports it as not a plain file
    // and does not open it.
    ASSERT_EQ(::mkfifo((root.path() + "/etc/apache2/conf-enabled/waiting.conf").c_str(), 0644), 0);
    // IncludeOptional is silent only about what is missing. A folder that exists but cannot be
    // listed is still reported, together with the including line.
    root.write("/etc/apache2/conf-enabled/extra.conf", "IncludeOptional /etc/apache2/extra/*.conf\n");
    root.write("/etc/apache2/extra/a.conf", "CustomLog /var/log/extra.log combined\n");
    const std::string extra = root.path() + "/etc/apache2/extra";
    ASSERT_EQ(::chmod(extra.c_str(), 0), 0);
    // The lines are taken while the folder is unreadable, and the mode is put back before any
    // expectation is checked, so the temporary root can remove the folder whether the test passes
    // or fails.
    const Lines lines = root.lines();
    ::chmod(extra.c_str(), 0755);  // for the folder's removal
    // Only the other-vhosts log is left. The problems follow in include order: extra.conf and
    // waiting.conf from conf-enabled, then the default site, then nginx.
    EXPECT_EQ(lines, (Lines{kDebianDefaults[0],
                            "Apache: /etc/apache2/extra could not be read: Permission denied "
                            "(named in /etc/apache2/conf-enabled/extra.conf line 1)",
                            "Apache: /etc/apache2/conf-enabled/waiting.conf could not be read: it is not a plain file "
                            "(named in /etc/apache2/apache2.conf line 222)",
                            "Apache: /etc/apache2/sites-enabled/000-default.conf could not be read: Permission denied "
                            "(named in /etc/apache2/apache2.conf line 225)",
                            "nginx: /etc/nginx/nginx.conf could not be read: Permission denied"}));
}

// Include loops and absurd includes end, each named once, and what came before them is kept.
TEST(ServerLogSearch, IncludesAreBounded) {
    ConfigRoot root;
    root.copyDebianDefaults();
    // The site includes itself by a path relative to Apache's server root. Its line-1 log is found
    // once, and the repeated include becomes a single problem.
    root.write("/etc/apache2/sites-enabled/loop.conf",
               "CustomLog /var/log/loop.log combined\nInclude sites-enabled/loop.conf\n");
    // Counting nginx.conf as level 1, conf.d/deep.conf is level 2 and deep/n.conf is level n + 2.
    // So deep/62.conf is the 64th file deep, and deep/63.conf, which would be the 65th, is
    // refused.
    root.write("/etc/nginx/conf.d/deep.conf", "include /etc/nginx/deep/1.conf;\n");
    // There are eighty files, more than the bound allows, so the chain stops at the bound rather
    // than at its last file; "deep/..." includes resolve against /etc/nginx.
    for (int i = 1; i <= 80; ++i)
        root.write("/etc/nginx/deep/" + std::to_string(i) + ".conf",
                   "include deep/" + std::to_string(i + 1) + ".conf;\n");
    // The loop's log is placed among the logs before nginx's, and both problems follow all the
    // logs.
    EXPECT_EQ(
        root.lines(),
        (Lines{kDebianDefaults[0], kDebianDefaults[1],
               "Apache: /var/log/loop.log*, layout combined, named in /etc/apache2/sites-enabled/loop.conf line 1",
               kDebianDefaults[2],
               "Apache: /etc/apache2/sites-enabled/loop.conf could not be read: it includes itself "
               "(named in /etc/apache2/sites-enabled/loop.conf line 2)",
               "nginx: /etc/nginx/deep/63.conf could not be read: includes nest more than 64 deep here "
               "(named in /etc/nginx/deep/62.conf line 1)"}));

    ConfigRoot many;
    // This is the only configuration in the second root: one http block that names a log before
    // including every file in many/.
    many.write("/etc/nginx/nginx.conf", "http { access_log /var/log/first.log; include /etc/nginx/many/*.conf; }\n");
    // kMaxFiles + 10 empty files means a single wildcard include alone goes past the bound; the
    // message below shows that bound as 4096.
    for (std::size_t i = 0; i < ConfigReader::kMaxFiles + 10; ++i)
        many.write("/etc/nginx/many/" + std::to_string(i) + ".conf", "");
    const FoundServerLogs found = findServerLogs(many.path());
    // One problem stands for all the unread files, the log named before the include is kept, and
    // because the http block names a log, no default log is added.
    ASSERT_EQ(found.problems.size(), 1u);
    EXPECT_EQ(found.problems[0].why, "more than 4096 configuration files are included: the rest were not read");
    ASSERT_EQ(found.logs.size(), 1u);
    EXPECT_EQ(found.logs[0].path, many.path() + "/var/log/first.log");
}

// Renames anywhere on the machine while the search follows Debian's links through ".." make
// the kernel ask for such a look-up again; the search asks again rather than name the file.
TEST(ServerLogSearch, RenamesElsewhereLeaveEveryFileReadable) {
    ConfigRoot root;
    root.copyDebianDefaults();
    test::TempDir other;
    // a and b sit in a folder of their own outside the root, so the renames touch nothing the
    // search reads.
    const std::string a = other.file("a"), b = other.file("b");
    test::writeFile(a, "");
    std::atomic<bool> stop{false};
    // The file is renamed back and forth without pause until stop is set, so every search below
    // runs while renames are happening.
    std::thread renamer([&] {
        while (!stop) {
            std::rename(a.c_str(), b.c_str());
            std::rename(b.c_str(), a.c_str());
        }
    });
    std::vector<std::string> problems;
    // Runs up to twenty searches and stops at the first one that reports a problem; each problem
    // is kept as "file: why" so a failure shows which look-up gave up.
    for (int i = 0; i < 20 && problems.empty(); ++i)
        for (const ConfigProblem& p : findServerLogs(root.path()).problems) problems.push_back(p.file + ": " + p.why);
    // The thread is stopped and joined before the expectation, so it ends even when the test
    // fails.
    stop = true;
    renamer.join();
    EXPECT_EQ(problems, std::vector<std::string>{});
}

// One parameterised case: files maps each machine path to its text, and expected must equal
// root.lines() exactly.
struct Case {
    // This becomes the test's name through caseName, so it has to be a valid gtest name (letters,
    // digits, underscores).
    const char* name;
    std::map<std::string, std::string> files;
    Lines expected;
};

// Found by argument-dependent lookup, so gtest shows a failing case by its name instead of by its
// bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
std::string caseName(const ::testing::TestParamInfo<Case>& c) { return c.param.name; }

// A configuration of a few files, and what the search shows of it.
class Configuration : public ::testing::TestWithParam<Case> {};

TEST_P(Configuration, Shows) {
    ConfigRoot root;
    // Files are written in the map's path order; no file in these cases depends on another being
    // written first.
    for (const auto& [file, text] : GetParam().files) root.write(file, text);
    EXPECT_EQ(root.lines(), GetParam().expected);
}

// These cases write only under /etc/httpd, so only that layout's search finds anything.
const char* const kHttpd = "/etc/httpd/conf/httpd.conf";

// A relative CustomLog is taken from ServerRoot, and a nickname defined on a later line still
// resolves. TransferLog takes its server's last LogFormat that has no nickname, or common if there
// is none. A virtual host's own nickname wins inside it, and an unknown one is shown as the format
// itself. Include wildcards match folders; commented lines and ErrorLog are passed over; directive
// names ignore case; continued lines report their first line; quotes and escapes are undone. An
// included folder is read recursively in sorted order. Include reports what is missing or
// unmatched, while IncludeOptional does not. A line that empty variables turn into nothing is
// skipped.
INSTANTIATE_TEST_SUITE_P(
    Apache, Configuration,
    ::testing::Values(
        Case{"RelativePathsFromTheServerRootAndAFormatDefinedLater",
             {{kHttpd,
               "ServerRoot \"/etc/httpd\"\nCustomLog \"logs/access_log\" combined\n"
               "LogFormat \"%h %l %u %t \\\"%r\\\" %>s %b \\\"%{Referer}i\\\" \\\"%{User-Agent}i\\\"\" combined\n"}},
             {"Apache: /etc/httpd/logs/access_log*, layout combined, named in /etc/httpd/conf/httpd.conf line 2"}},
        Case{"TransferLogTakesItsServersFormatElseCommon",
             {{kHttpd,
               "TransferLog /var/log/t1\n<VirtualHost *:80>\n  LogFormat \"%h %>s\"\n  TransferLog /var/log/t2\n"
               "</VirtualHost>\n"}},
             {"Apache: /var/log/t1*, layout common, named in /etc/httpd/conf/httpd.conf line 1",
              "Apache: /var/log/t2*, format \"%h %>s\", named in /etc/httpd/conf/httpd.conf line 4"}},
        Case{"AVirtualHostsNicknameWinsAndAnUnknownOneIsTheFormatItself",
             {{kHttpd,
               "LogFormat \"%h\" short\n<VirtualHost *:80>\n LogFormat \"%h %u\" short\n CustomLog /var/log/v short\n"
               "</VirtualHost>\nCustomLog /var/log/m short\nCustomLog /var/log/typo combnied\n"}},
             {"Apache: /var/log/v*, format \"%h %u\", named in /etc/httpd/conf/httpd.conf line 4",
              "Apache: /var/log/m*, format \"%h\", named in /etc/httpd/conf/httpd.conf line 6",
              "Apache: /var/log/typo*, format \"combnied\", named in /etc/httpd/conf/httpd.conf line 7"}},
        Case{"IncludeWildcardsInAFolderContinuedLinesAndQuotes",
             {{kHttpd, "Include conf.d/*/site.conf\n"},
              {"/etc/httpd/conf.d/a/site.conf",
               "  # CustomLog /var/log/commented combined\nErrorLog /var/log/error.log\n"
               "customlog \\\n  \"/var/log/a b.log\" \"%h \\\"%r\\\" \\\\\"\n"},
              {"/etc/httpd/conf.d/b/site.conf", "CustomLog '/var/log/b.log' \"%h\"\n"},
              {"/etc/httpd/conf.d/b/other.conf", "CustomLog /var/log/other.log \"%h\"\n"}},
             {"Apache: /var/log/a b.log*, format \"%h \"%r\" \\\", named in /etc/httpd/conf.d/a/site.conf line 3",
              "Apache: /var/log/b.log*, format \"%h\", named in /etc/httpd/conf.d/b/site.conf line 1"}},
        Case{"AFolderIncludedIsReadWholeInOrder",
             {{kHttpd, "IncludeOptional conf.d\n"},
              {"/etc/httpd/conf.d/b.conf", "CustomLog /var/log/b \"%h\"\n"},
              {"/etc/httpd/conf.d/a/z.conf", "CustomLog /var/log/az \"%h\"\n"}},
             {"Apache: /var/log/az*, format \"%h\", named in /etc/httpd/conf.d/a/z.conf line 1",
              "Apache: /var/log/b*, format \"%h\", named in /etc/httpd/conf.d/b.conf line 1"}},
        Case{"IncludeNamesWhatIsMissingAndIncludeOptionalDoesNot",
             {{kHttpd,
               "Include missing.conf\nInclude none/*.conf\nIncludeOptional gone.conf\nIncludeOptional gone/*.conf\n"}},
             {"Apache: /etc/httpd/missing.conf could not be read: it is not there (named in /etc/httpd/conf/httpd.conf "
              "line 1)",
              "Apache: /etc/httpd/none/*.conf could not be read: it matches no file "
              "(named in /etc/httpd/conf/httpd.conf line 2)"}},
        Case{"ALineOfEmptyVariablesIsPassedOver",
             {{kHttpd, "Define E\n${E}\n ${E} ${E}\nCustomLog /var/log/x \"%h\"\n"}},
             {"Apache: /var/log/x*, format \"%h\", named in /etc/httpd/conf/httpd.conf line 4"}}),
    caseName);

// The main file of nginx's layout in these cases.
const char* const kNginx = "/etc/nginx/nginx.conf";
// This is what a server in the http block gets when it names no log, and what the http block gets
// when it has no server: this log in combined layout, attributed to the http block's line.
const char* const kDefault =
    "nginx: /var/log/nginx/access.log*, layout combined, the server's default for the http block of "
    "/etc/nginx/nginx.conf line 1";

// The default log is added wherever a server names no log, including when there is no server at
// all. It is left out when every server names one or when the http block turns logging off. A
// location's log does not count for its server. log_format parts are joined and unescaped, with a
// tab shown as \x09. A relative path is taken from /usr/share/nginx, a "#" inside a word is not a
// comment, and buffer= is ignored. Variables in a file name become wildcards, and gzip is noted. A
// variable in a folder is refused. An unknown format name is left to recognition, and include is
// relative to /etc/nginx.
INSTANTIATE_TEST_SUITE_P(
    Nginx, Configuration,
    ::testing::Values(
        Case{"TheDefaultWhereAServerNamesNoLog",
             {{kNginx, "http {\n server { access_log /var/log/a.log; }\n server { listen 81; }\n}\n"}},
             {"nginx: /var/log/a.log*, layout combined, named in /etc/nginx/nginx.conf line 2", kDefault}},
        Case{"TheDefaultWhereThereIsNoServer", {{kNginx, "http {\n}\n"}}, {kDefault}},
        Case{"NoDefaultWhenEveryServerNamesOne",
             {{kNginx, "http {\n server { access_log /var/log/a.log; location / { } }\n}\n"}},
             {"nginx: /var/log/a.log*, layout combined, named in /etc/nginx/nginx.conf line 2"}},
        Case{"NoDefaultWhenTheHttpBlockSwitchesItOff",
             {{kNginx, "http { access_log off; server { } }\n"}},
             {"nginx: not read: off in /etc/nginx/nginx.conf line 1: logging is switched off"}},
        Case{"ALocationsLogLeavesItsServerToTheDefault",
             {{kNginx, "http { server { location /a { access_log /var/log/a.log; } } }\n"}},
             {"nginx: /var/log/a.log*, layout combined, named in /etc/nginx/nginx.conf line 1", kDefault}},
        Case{"FormatPartsJoinedQuotesAndEscapesAndPathsFromThePrefix",
             {{kNginx,
               "http {\n log_format main '$remote_addr \"$request\" '\n   \"\\\"$http_user_agent\\\"\\t$msec\";\n"
               " access_log logs/main.log main buffer=32k;\n access_log /var/log/a#b.log main;  # a comment\n"
               " # access_log /var/log/commented.log;\n}\n"}},
             {"nginx: /usr/share/nginx/logs/main.log*, format \"$remote_addr \"$request\" "
              "\"$http_user_agent\"\\x09$msec\", "
              "named in /etc/nginx/nginx.conf line 4",
              "nginx: /var/log/a#b.log*, format \"$remote_addr \"$request\" \"$http_user_agent\"\\x09$msec\", "
              "named in /etc/nginx/nginx.conf line 5"}},
        Case{"NamesMadePerRequestAreWildcardsAndGzipIsSeen",
             {{kNginx, "http { access_log /var/log/nginx/$host-${server_port}.log combined gzip; }\n"}},
             {"nginx: /var/log/nginx/*-*.log*, gzip-compressed, layout combined, named in /etc/nginx/nginx.conf line "
              "1"}},
        Case{"AFolderNamedPerRequestIsNotRead",
             {{kNginx, "http { access_log /var/log/nginx/$host/access.log; }\n"}},
             {"nginx: not read: /var/log/nginx/$host/access.log in /etc/nginx/nginx.conf line 1: its folder is named "
              "for each request, and a log setting takes wildcards only in file names: name each folder's log in the "
              "log setting"}},
        Case{"AnUnknownFormatIsLeftToRecognitionAndIncludesAreRelativeToTheConfiguration",
             {{kNginx, "http { include sites/*.conf; }\n"},
              {"/etc/nginx/sites/a.conf", "server { access_log /var/log/a.log nosuch; }\n"}},
             {"nginx: /var/log/a.log*, layout recognised, named in /etc/nginx/sites/a.conf line 1"}}),
    caseName);

}  // namespace
}  // namespace sestral::serverlogs
