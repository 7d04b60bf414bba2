#include "output/ftp_delivery.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "output/html_output.h"
#include "orvasta/texts.h"
#include "output/output_frame.h"
#include "run/progress.h"
#include "testing/output_test_support.h"
#include "testing/temp_dir.h"
#include "testing/test_engine.h"
#include "testing/testing_ftp.h"
#include "testing/testing_log_fixture.h"
#include "testing/testing_mail.h"

namespace orvasta {
namespace {

using sestral::test::readFile;
using sestral::test::TempDir;
using sestral::test::writeFile;
using test::FtpServer;

TEST(FtpTarget, TheTargetGivesServerFolderNameLoginAndALocalFile) {
    test::LoneRun lone;
    ReportRun& run = lone.run;
    const std::string data = lone.engine.data.path();
    const struct {
        const char* target;
        const char* host;
        std::int32_t port;
        const char* folder;
        const char* name;
        const char* user;
        const char* password;
        const char* local;
    } cases[] = {
        {"ftp://web.example:2121/site/report.htm anna s3cret", "web.example", 2121, "site/", "report.htm", "anna",
         "s3cret", "report.htm"},
        {"ftp://web.example/report.htm", "web.example", 21, "", "report.htm", "", "", "report.htm"},
        {"ftp://web.example/a/b/r.htm  first second  pw ", "web.example", 21, "a/b/", "r.htm", "first second", "pw",
         "r.htm"},
        {"ftp://anna:s3cret@web.example/site/", "web.example", 21, "site/", "", "anna", "s3cret", "output.htm"},
        {"ftp://web.example/site/.. anna pw", "web.example", 21, "site/", "..", "anna", "pw", "output.htm"},
        {"ftp://web.example", "", 0, "", "", "", "", "output.htm"},
    };
    for (const auto& c : cases) {
        run.OutputHTMLFile = c.target;
        ASSERT_TRUE(GetLocalFileName(run, c.target)) << c.target;
        EXPECT_EQ(run.FtpHost, c.host) << c.target;
        EXPECT_EQ(run.FtpPort, c.port) << c.target;
        EXPECT_EQ(run.FtpRemoteFolder, c.folder) << c.target;
        EXPECT_EQ(run.FtpRemoteName, c.name) << c.target;
        EXPECT_EQ(run.FtpUser, c.user) << c.target;
        EXPECT_EQ(run.FtpPassword, c.password) << c.target;
        EXPECT_EQ(run.OutputHTMLFile, data + "/" + c.local) << c.target;
        EXPECT_EQ(run.FtpLocalFile, run.OutputHTMLFile);
    }
}

TEST(FtpTarget, PasswordsOfFtpEntriesAreMaskedInDiagnostics) {
    test::LoneRun lone;
    lone.run.LogFile = "/var/log/a.log|ftp://host/logs/* anna Log-Pa55";
    lone.run.OutputHTMLFile = "ftp://host/site/r.htm anna Page-Pa55";
    diagnose(lone.run, "GetRemoteLogFiles", lone.run.LogFile + " " + lone.run.OutputHTMLFile);
    ASSERT_EQ(lone.engine.diagnostics.size(), 1u);
    EXPECT_EQ(lone.engine.diagnostics[0],
              "GetRemoteLogFiles: /var/log/a.log|ftp://host/logs/* anna **** ftp://host/site/r.htm anna ****");
}

TEST(FtpTarget, TheTargetsPasswordStaysMaskedOnceTheLocalCopyReplacesIt) {
    test::LoneRun lone;
    lone.run.OutputHTMLFile = "ftp://host/site/r.htm anna Page-Pa55";
    ASSERT_TRUE(GetLocalFileName(lone.run, lone.run.OutputHTMLFile));
    ASSERT_EQ(lone.run.OutputHTMLFile.find("Page-Pa55"), std::string::npos);
    diagnose(lone.run, "upload with " + lone.run.FtpPassword);
    ASSERT_EQ(lone.engine.diagnostics.size(), 1u);
    EXPECT_EQ(lone.engine.diagnostics[0], "upload with ****");
}

// The sample visits in a log database, and a server whose root holds the folder site/ with
// graphs/ in it and a read-only folder.
struct FtpDeliveryTest : ::testing::Test {
    FtpDeliveryTest() {
        test::addSampleVisits(fixture);
        for (const char* f : {"site", "site/graphs", "readonly"}) ::mkdir(root.file(f).c_str(), 0755);
        Kestrom32& e = *engine;
        test::setReportBasics(e, fixture.path());
        e.setGIFDir("graphs");
    }

    // A report of one statistic shown as a table and a graph; with cancel, the user cancels
    // after the element, before the report ends.
    std::string report(const std::string& target, bool cancel = false) {
        engine->setOutputHTMLFile(target);
        engine->setCancel(false);
        const std::int32_t id = engine->BeginReport("Weekly");
        engine->BeginElement(id);
        engine->setElementType(5);
        engine->setElementName("Requests per day");
        engine->setTotalHits(true);
        engine->setShowHits(true);
        engine->setGrouping("Daily");
        engine->setDisplayTable(true);
        engine->setDisplayGraph(true);
        const std::string message = engine->RunElement(id);
        if (cancel) engine->setCancel(true);
        engine->EndReport(id);
        return message;
    }

    std::vector<std::string> filesIn(const std::string& folder) const {
        std::vector<std::string> names;
        if (DIR* d = ::opendir(folder.c_str())) {
            while (const dirent* e = ::readdir(d))
                if (e->d_name[0] != '.') names.push_back(e->d_name);
            ::closedir(d);
        }
        return names;
    }

    TempDir dir, root;
    test::LogFixture fixture{dir.file("log.qxd")};
    test::TestEngine engine{sestral::makeDateTime(1998, 1, 5, 9, 30)};
};

TEST_F(FtpDeliveryTest, AReportIsUploadedWithItsGraphsIntoItsFolder) {
    if (!FtpServer::available()) GTEST_SKIP() << "pyftpdlib is not installed";
    FtpServer server(root.path());
    ASSERT_TRUE(server.running());
    EXPECT_EQ(report(server.entry("site/report.htm")), "");
    EXPECT_TRUE(engine.diagnostics.empty()) << engine.diagnostics.front();

    const std::string local = engine.data.file("report.htm");
    EXPECT_EQ(sestral::valueToText(engine->get("LastOutputHTMLFile")), local) << "the local page, never the address";
    ASSERT_TRUE(sestral::test::fileExists(root.file("site/report.htm")));
    EXPECT_EQ(readFile(root.file("site/report.htm")), readFile(local));
    const std::vector<std::string> graphs = filesIn(root.file("site/graphs"));
    ASSERT_FALSE(graphs.empty());
    for (const std::string& g : graphs) {
        EXPECT_NE(readFile(local).find("<IMG SRC=\"graphs/" + g + "\" "), std::string::npos)
            << "the page names the uploaded picture beside it";
        EXPECT_EQ(readFile(root.file("site/graphs/" + g)), readFile(engine.data.file("graphs/" + g)));
    }
    EXPECT_EQ(server.count("STOR"), 1 + graphs.size());
    EXPECT_TRUE(engine->runWarnings().empty());
}

// A cancelled run puts nothing in place, so nothing goes out: no upload, no e-mail. The same
// report run to its end delivers both.
TEST_F(FtpDeliveryTest, ACancelledRunNeitherUploadsNorMails) {
    if (!FtpServer::available()) GTEST_SKIP() << "pyftpdlib is not installed";
    FtpServer server(root.path());
    ASSERT_TRUE(server.running());
    const std::string sendmail = test::stubSendmail(dir, *engine->host().settings);
    engine->setOutputPlain(true);
    engine->setOutputPlainFile(dir.file("report.txt"));
    engine->setOutputEmail(true);
    engine->setEmailUserName("reports@site.test");
    engine->setEmailList("anna@site.test");

    EXPECT_EQ(report(server.entry("site/report.htm"), true), "");
    EXPECT_EQ(server.count("STOR"), 0u);
    EXPECT_FALSE(sestral::test::fileExists(sendmail + ".message"));
    EXPECT_FALSE(sestral::test::fileExists(engine.data.file("report.htm")));
    EXPECT_FALSE(sestral::test::fileExists(dir.file("report.txt")));
    EXPECT_TRUE(engine->runWarnings().empty());

    EXPECT_EQ(report(server.entry("site/report.htm")), "");
    EXPECT_GE(server.count("STOR"), 2u) << "the page and its graph";
    EXPECT_EQ(readFile(root.file("site/report.htm")), readFile(engine.data.file("report.htm")));
    ASSERT_TRUE(sestral::test::fileExists(sendmail + ".message"));
    EXPECT_NE(readFile(sendmail + ".message").find("Report produced by Sestral"), std::string::npos);
}

TEST_F(FtpDeliveryTest, AReadOnlyFolderFailsAfterFourAttemptsPassiveThenActive) {
    if (!FtpServer::available()) GTEST_SKIP() << "pyftpdlib is not installed";
    FtpServer server(root.path(), {.readOnlyFolder = "readonly", .dosListing = false});
    ASSERT_TRUE(server.running());
    EXPECT_EQ(report(server.entry("readonly/report.htm")), "") << "the report itself is not failed";

    EXPECT_EQ(server.count("STOR"), 4u);
    std::vector<std::string> modes;
    for (const std::string& c : server.commands())
        if (c.rfind("EPSV", 0) == 0 || c.rfind("PASV", 0) == 0) modes.push_back("passive");
        else if (c.rfind("EPRT", 0) == 0 || c.rfind("PORT", 0) == 0) modes.push_back("active");
    EXPECT_EQ(modes, (std::vector<std::string>{"passive", "passive", "active", "active"}));
    ASSERT_EQ(engine.diagnostics.size(), 1u) << "the graphs are not sent when the page was not";
    EXPECT_EQ(engine.diagnostics[0].rfind("FTP form copy error = 550 readonly/", 0), 0u) << engine.diagnostics[0];
    EXPECT_EQ(engine.diagnostics[0].find(FtpServer::kPassword), std::string::npos);
    // The user hears of it after the run.
    const std::vector<std::string> warnings = engine->runWarnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("The report page report.htm could not be uploaded to ftp://anna@" + server.address() +
                                    "/readonly/: ",
                                0),
              0u)
        << warnings[0];
    EXPECT_EQ(warnings[0].find(FtpServer::kPassword), std::string::npos);
}

TEST_F(FtpDeliveryTest, AFolderThatCannotBeEnteredAndAWrongPasswordFailAsSuch) {
    if (!FtpServer::available()) GTEST_SKIP() << "pyftpdlib is not installed";
    FtpServer server(root.path());
    ASSERT_TRUE(server.running());
    report(server.entry("missing/report.htm"));
    ASSERT_EQ(engine.diagnostics.size(), 1u);
    EXPECT_EQ(engine.diagnostics[0].rfind("FTPFileCopy, ChDir failed: missing/", 0), 0u) << engine.diagnostics[0];
    EXPECT_EQ(server.count("STOR"), 0u);

    engine.diagnostics.clear();
    report(server.entry("site/report.htm", "Wr0ng-Pass"));
    ASSERT_EQ(engine.diagnostics.size(), 1u);
    EXPECT_NE(engine.diagnostics[0].find("refused the login of anna"), std::string::npos) << engine.diagnostics[0];
    EXPECT_EQ(engine.diagnostics[0].find("Wr0ng-Pass"), std::string::npos);
    EXPECT_EQ(server.count("PASS"), 3u) << "two folders tried, then a refused login not tried again";
    const std::vector<std::string> warnings = engine->runWarnings();
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("/missing/: "), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("/site/: the server refused the login of anna"), std::string::npos) << warnings[1];
    EXPECT_EQ(warnings[1].find("Wr0ng-Pass"), std::string::npos);
}

// After runs with ftp:// targets (the page, its message page, the remote logs, a refused
// login), no password is in the data folder (names and contents), a diagnostic or any
// property but the two the host set itself.
TEST_F(FtpDeliveryTest, NoPasswordInTheDataFolderTheDiagnosticsOrTheProperties) {
    if (!FtpServer::available()) GTEST_SKIP() << "pyftpdlib is not installed";
    ::mkdir(root.file("logs").c_str(), 0755);
    writeFile(root.file("logs/access.log"),
              "192.0.2.1 - - [02/Jan/1998:10:00:00 -0700] \"GET /a.htm HTTP/1.0\" 200 100\r\n");
    FtpServer server(root.path());
    ASSERT_TRUE(server.running());
    // The login may also stand inside the address.
    const std::string urlLogin = std::string("anna:") + FtpServer::kPassword + "@";
    engine->setLogFile(server.entry("logs/access*") + "|ftp://" + urlLogin + server.address() +
                       "/logs/none*|" + server.entry("logs/x*", "Wr0ng-Pass"));
    engine->setUpdate(true);
    report(server.entry("site/report.htm"));
    engine->setOutputHTMLFile("ftp://" + urlLogin + server.address() + "/site/update.htm");
    EXPECT_EQ(engine->UpdateDatabase().rfind(std::string(texts::kUpdateNotEveryFileRead) + "\r\nftp://anna@" +
                                                 server.address() + "/logs/x*: the server refused the login of anna",
                                             0),
              0u)
        << "the listing that failed";
    ASSERT_TRUE(sestral::test::fileExists(root.file("site/update.htm"))) << "the message page is uploaded";
    engine->setOutputHTMLFile(server.entry("site/whole.htm"));
    engine->setTotalHits(true);
    engine->RunReport(Value());
    EXPECT_TRUE(sestral::test::fileExists(root.file("site/whole.htm")));

    const std::vector<std::string> passwords = {FtpServer::kPassword, "Wr0ng-Pass"};
    auto clean = [&](const std::string& text, const std::string& where) {
        for (const std::string& p : passwords) EXPECT_EQ(text.find(p), std::string::npos) << where << ": " << text;
    };
    for (const std::string& d : engine.diagnostics) clean(d, "diagnostic");
    for (const std::string& w : engine->runWarnings()) clean(w, "warning");
    std::function<void(const std::string&)> scan = [&](const std::string& folder) {
        for (const std::string& name : filesIn(folder)) {
            const std::string path = folder + "/" + name;
            clean(name, "a name in " + folder);
            struct stat st {};
            ASSERT_EQ(::lstat(path.c_str(), &st), 0);
            if (S_ISDIR(st.st_mode))
                scan(path);
            else if (name != "secrets" && name.find(".key") == std::string::npos)
                clean(readFile(path), path);
        }
    };
    scan(engine.data.path());
#define ORVASTA_PROPERTY(Name, Type, Default, Run, Element, Reset, Set)                     \
    if (std::string(#Name) != "LogFile" && std::string(#Name) != "OutputHTMLFile")         \
        clean(sestral::valueToText(engine->get(#Name)), #Name);
#include "orvasta/properties.def"
#undef ORVASTA_PROPERTY
}

}  // namespace
}  // namespace orvasta
