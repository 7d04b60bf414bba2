/*
 * Tests the CGI profile reading in three parts. The first splits command lines into their nine
 * word slots. The second covers INI look-ups: case, trimming, quoting, comments, first-key-wins
 * and the NUL-separated key list. The third fills runs from profiles written into a test engine's
 * data folder. Each test walks a table of cases under SCOPED_TRACE, so a failure names its input.
 */
#include "report/cgi_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "testing/test_engine.h"

namespace orvasta {
namespace {

using sestral::test::TempDir;
using sestral::test::writeFile;
using namespace std::string_literals;

TEST(SplitCommandWords, SplitsAtRunsOfBlanksAndKeepsTheRestInTheNinthWord) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"  c:\\ws\\p.ini   c:\\ws\\c.txt c:\\ws\\o.htm  x", {"c:\\ws\\p.ini", "c:\\ws\\c.txt", "c:\\ws\\o.htm", "x"}},
        {"", {}},
        {"   ", {}},
        {"one", {"one"}},
        {"1 2 3 4 5 6 7 8 9  10 ", {"1", "2", "3", "4", "5", "6", "7", "8", "9  10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The stale entry shows that the call replaces the whole vector.
        std::vector<std::string> words{"stale"};
        EXPECT_EQ(SplitCommandWords(c.line, words), static_cast<int>(c.words.size()));
        // ASSERT rather than EXPECT, because the loop below indexes all nine slots.
        ASSERT_EQ(words.size(), 9u);
        for (std::size_t i = 0; i < words.size(); ++i)
            EXPECT_EQ(words[i], i < c.words.size() ? c.words[i] : "") << i;
    }
}

TEST(ReadProfile, ReadsIniKeysWithoutCaseTrimmedAndUnquoted) {
    TempDir dir;
    const std::string path = dir.file("p.ini");
    // CR LF line ends test the CR trimming. The orphan key before any header and the line without
    // '=' must never be returned.
    writeFile(path,
              "Orphan=before any section\r\n"
              "[CGI]\r\n"
              "Request Method = GET \r\n"
              "Server Software=\"Microsoft-IIS/4.0\"\r\n"
              "; Server Port=1\r\n"
              "Server Port=8080\r\n"
              "Server Port=9090\r\n"
              "Quoted Blank='  '\r\n"
              "no equals sign\r\n"
              "[ system ]\r\n"
              "Output File=C:\\TEMP\\o.htm\r\n");
    struct Case {
        const char* section;
        const char* key;
        std::string value;
    };
    // "Quoted Blank" keeps its two blanks because trimming happens before unquoting. "[ system ]"
    // is found as "System", an empty section does not reach keys before the first header, and the
    // key list repeats Server Port.
    const Case cases[] = {
        {"cgi", "request method", "GET"},
        {"CGI", "SERVER SOFTWARE", "Microsoft-IIS/4.0"},
        {"CGI", "Server Port", "8080"},  // comment skipped, first key wins
        {"CGI", "Quoted Blank", "  "},
        {"System", "Output File", "C:\\TEMP\\o.htm"},
        {"System", "Server Port", ""},
        {"Missing", "Output File", ""},
        {"", "Orphan", ""},
        {"CGI", "", "Request Method\0Server Software\0Server Port\0Server Port\0Quoted Blank"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(readProfileText(path, c.section, c.key), c.value);
    }
    EXPECT_EQ(readProfileText(dir.file("none.ini"), "CGI", "Server Port"), "");
}

TEST(ReadCgiProfile, FillsTheRequestFromTheProfile) {
    test::TestEngine engine;
    const TempDir& data = engine.data;
    // Relative names on the command lines below resolve in this data folder.
    writeFile(data.file("port8080.ini"), "[CGI]\nServer Software=Microsoft-IIS/4.0\nServer Port=8080\n"
                                         "[System]\nOutput File=/srv/cgi/out.htm\n");
    writeFile(data.file("port40000.ini"), "[CGI]\nServer Port=40000\n");
    writeFile(data.file("noport.ini"), "[CGI]\nServer Software=httpd\n[System]\nOutput File=\n");
    writeFile(data.file("badport.ini"), "[CGI]\nServer Port=80x\n");

    struct Case {
        std::string commandLine;
        int result;
        std::string outputFile, software;
        std::int32_t port;
    };
    // The early results expect port 0, which is the new run's value that ReadCgiProfile leaves
    // untouched. A given third word beats [System]. 40000 is kept as it is, and an empty or
    // missing key gives "" and -1.
    const Case cases[] = {
        {"", kCgiNoCommandLine, "", "", 0},
        {data.file("missing.ini") + " c.txt o.htm", kCgiNoProfile, "", "", 0},
        {data.path(), kCgiNoProfile, "", "", 0},  // a folder is no profile
        {data.file("port8080.ini") + " c.txt", kCgiProfileRead, "/srv/cgi/out.htm", "Microsoft-IIS/4.0", 8080},
        {"port8080.ini c.txt /srv/word3.htm", kCgiProfileRead, "/srv/word3.htm", "Microsoft-IIS/4.0", 8080},
        {"port40000.ini", kCgiProfileRead, "", "", 40000},
        {"noport.ini", kCgiProfileRead, "", "httpd", -1},
        {"badport.ini", kCgiProfileRead, "", "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        // A fresh run for each case, so no field carries over from the case before.
        auto run = engine.newRun();
        EXPECT_EQ(ReadCgiProfile(*run, c.commandLine), c.result);
        EXPECT_EQ(run->CgiOutputFile, c.outputFile);
        EXPECT_EQ(run->CgiServerSoftware, c.software);
        EXPECT_EQ(run->CgiServerPort, c.port);
    }

    // RunReport does not stop on a missing profile: the run goes on without parameters, so
    // without a period, and says so.
    EXPECT_EQ(engine->RunReport(Value(data.file("missing.ini"))), "Invalid Period: ");
}

}  // namespace
}  // namespace orvasta
