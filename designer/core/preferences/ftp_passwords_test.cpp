#include "preferences/ftp_passwords.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "datetime.h"
#include "engine_site.h"
#include "orvasta/kestrom32.h"
#include "quiet_windows.h"
#include "reportdb/report_catalogue.h"
#include "reportdb/report_database.h"
#include "reportdb/report_records.h"
#include "run/run_driver.h"
#include "scripted_prompts.h"
#include "secret_store.h"
#include "shell/session.h"
#include "testing/temp_dir.h"

namespace sestral::designer {
namespace {

// Every password of the setting, used by the login or not, leaves the text; the setting comes
// back exactly as written.
TEST(FtpPasswords, SeparatedFromTheSettingAndPutBack) {
    struct Case {
        const char* setting;
        FtpSetting form;
        const char* text;
    };
    const Case cases[] = {
        {"ftp://h/report.htm ann pw", FtpSetting::Single, "ftp://h/report.htm ann"},
        {"FTP://h:2121/site/r.htm  ann   p%w ", FtpSetting::Single, "FTP://h:2121/site/r.htm  ann"},
        {"ftp://h/r.htm ann p|w", FtpSetting::Single, "ftp://h/r.htm ann"},
        {"ftp://h/r.htm ann p\tw\nx", FtpSetting::Single, "ftp://h/r.htm ann"},
        {"ftp://h/r.htm ann", FtpSetting::Single, "ftp://h/r.htm ann"},
        {"ftp://h/r.htm", FtpSetting::Single, "ftp://h/r.htm"},
        {"ftp://host-only x y", FtpSetting::Single, "ftp://host-only x y"},
        {"C:/web/r.htm", FtpSetting::Single, "C:/web/r.htm"},
        {"a.log|ftp://h/x/*.log u p1| ftp://g/y v p2", FtpSetting::List, "a.log|ftp://h/x/*.log u| ftp://g/y v"},
        {"ftp://h/x u|b.log", FtpSetting::List, "ftp://h/x u|b.log"},
        {"ftp://ann:pw@h/report.htm", FtpSetting::Single, "ftp://ann@h/report.htm"},
        {"a.log|ftp://u:p1@h/x/*.log|ftp://g/y v p2", FtpSetting::List, "a.log|ftp://u@h/x/*.log|ftp://g/y v"},
        // A password in the address that the login after the path leaves unused.
        {"ftp://joe:S3cret@h/logs/access* joe", FtpSetting::List, "ftp://joe@h/logs/access* joe"},
        {"ftp://joe:S3cret@h/logs/access* joe other", FtpSetting::List, "ftp://joe@h/logs/access* joe"},
        // A user name with blanks: the login uses the last word as its password.
        {"ftp://h/logs/a* joe pass with blanks", FtpSetting::List, "ftp://h/logs/a* joe pass with"},
        {"ftp://h/a* joe pass with blanks|ftp://k:pw@g/b* k x y", FtpSetting::List,
         "ftp://h/a* joe pass with|ftp://k@g/b* k x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        const SeparatedPasswords split = separateFtpPasswords(c.setting, c.form);
        EXPECT_EQ(split.text, c.text);
        EXPECT_EQ(split.secrets.empty(), std::string_view(c.setting) == c.text);
        EXPECT_EQ(restoreFtpPasswords(split.text, split.secrets, c.form), c.setting);
    }
}

// Secrets stored as one password per entry keep their meaning: the password goes after the
// user name that follows the path, else into the address, and an entry that already holds a
// password keeps its own.
TEST(FtpPasswords, SecretsOfOnePasswordPerEntryArePutBack) {
    EXPECT_EQ(restoreFtpPasswords("ftp://h/x u own|ftp://g/y v|ftp://w@k/z", "stored1\nstored2\np%25w", FtpSetting::List),
              "ftp://h/x u own|ftp://g/y v stored2|ftp://w:p%w@k/z");
    EXPECT_EQ(restoreFtpPasswords("ftp://h/x u", "", FtpSetting::Single), "ftp://h/x u");
}

// A box shows the passwords masked; what the user leaves masked keeps the password it stood
// for, what the user types is taken as typed.
TEST(FtpPasswords, MaskedInTheBoxAndUnmaskedWhenSaved) {
    const std::string setting = "a.log|ftp://h/x/*.log u p1|ftp://g/y v p2";
    const std::string shown = maskFtpPasswords(setting, FtpSetting::List);
    EXPECT_EQ(shown, "a.log|ftp://h/x/*.log u ****|ftp://g/y v ****");
    struct Case {
        const char* typed;
        const char* saved;
    };
    const Case cases[] = {
        {"a.log|ftp://h/x/*.log u ****|ftp://g/y v ****", "a.log|ftp://h/x/*.log u p1|ftp://g/y v p2"},
        {"ftp://g/y v ****|a.log", "ftp://g/y v p2|a.log"},                  // found by its text
        {"a.log|ftp://h/z/*.log u ****", "a.log|ftp://h/z/*.log u p1"},      // by its place
        {"ftp://new/x w ****", "ftp://new/x w"},                             // no password to stand for
        {"a.log|ftp://h/x/*.log u new|ftp://g/y v ****", "a.log|ftp://h/x/*.log u new|ftp://g/y v p2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(unmaskFtpPasswords(c.typed, setting, FtpSetting::List), c.saved);
    }
    EXPECT_EQ(maskFtpPasswords("ftp://h/r.htm ann pw", FtpSetting::Single), "ftp://h/r.htm ann ****");
    EXPECT_EQ(maskFtpPasswords("ftp://ann:pw@h/r.htm", FtpSetting::Single), "ftp://ann:****@h/r.htm");
    EXPECT_EQ(unmaskFtpPasswords("ftp://ann:****@h/r.htm", "ftp://ann:pw@h/r.htm", FtpSetting::Single),
              "ftp://ann:pw@h/r.htm");
    EXPECT_EQ(unmaskFtpPasswords("ftp://h/r.htm ann ****", "ftp://h/r.htm ann pw", FtpSetting::Single),
              "ftp://h/r.htm ann pw");
    // Unused passwords and user names with blanks are masked, and kept, as well.
    const std::string both = "ftp://joe:S3cret@h/logs/access* joe|ftp://h/logs/a* joe pass with blanks";
    EXPECT_EQ(maskFtpPasswords(both, FtpSetting::List),
              "ftp://joe:****@h/logs/access* joe|ftp://h/logs/a* joe pass with ****");
    EXPECT_EQ(unmaskFtpPasswords(maskFtpPasswords(both, FtpSetting::List), both, FtpSetting::List), both);
}

// A loopback port that nothing listens on: connections to it are refused at once.
std::string closedPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(s);
    return std::to_string(ntohs(a.sin_port));
}

// The preferences and a report hold logins both after the path and inside the address; the
// designer saves them, loads them back whole, and runs the report (an update that lists the
// remote logs, a page uploaded) through the real engine. Afterwards no file of the data
// folder (settings, report database, log database, pages, diagnostics) holds a password, by
// name or by content; only the secret store has them, sealed.
TEST(FtpPasswordsInFiles, NoneInTheDataFolderAfterRunsWithBothForms) {
    test::EngineSite site(makeDateTime(2026, 11, 20, 10, 30, 0));
    const std::string log = site.generateLog("access.log", 300, 3);
    ASSERT_FALSE(log.empty()) << "the sample-log generator did not run";
    const std::string server = "127.0.0.1:" + closedPort();
    const std::vector<std::string> passwords = {"Pref-Url-Pa55", "Pref-Blank-Pa55", "Report-Url-Pa55",
                                                "Report-Blank-Pa55", "Page-Url-Pa55"};

    DesignerSession session;
    std::string message;
    ASSERT_TRUE(site.openSession(session, message)) << message;
    session.preferences.ClientLogFile = log + "|ftp://anna:Pref-Url-Pa55@" + server + "/logs/*|ftp://" + server +
                                        "/more/* anna Pref-Blank-Pa55";
    session.savePreferences();
    ReportSettings report;
    ASSERT_TRUE(LoadReportSettings(*session.reports, "Daily", report));
    report.OverrideLog = true;
    report.LogFile = log + "|ftp://" + server + "/logs/* anna Report-Blank-Pa55|ftp://anna:Report-Url-Pa55@" +
                     server + "/other/*";
    report.OutputHTMLFile = "ftp://anna:Page-Url-Pa55@" + server + "/site/daily.htm";
    SaveReportSettings(*session.reports, "Daily", report);

    const PreferenceSettings saved = session.preferences;
    session.loadPreferences();
    EXPECT_EQ(session.preferences.ClientLogFile, saved.ClientLogFile);
    ReportSettings loaded;
    ASSERT_TRUE(LoadReportSettings(*session.reports, "Daily", loaded));
    EXPECT_EQ(loaded, report);

    test::ScriptedPrompts prompts;
    test::QuietRunWindows windows;
    RunDriver driver(session, prompts, windows, [&] { return orvasta::createKestrom32(site.host()); });
    prompts.answers = {Answer::Yes};
    ASSERT_TRUE(driver.RunDatabaseUpdate());
    driver.ExecuteReport("Daily", false);
    for (const std::string& text : prompts.texts())
        for (const std::string& p : passwords) EXPECT_EQ(text.find(p), std::string::npos) << text;
    session.reports.reset();

    std::size_t scanned = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(site.folder())) {
        const std::string name = entry.path().filename().string();
        for (const std::string& p : passwords) EXPECT_EQ(name.find(p), std::string::npos) << entry.path();
        if (!entry.is_regular_file() || name == FileSecretStore::kFileName || name == FileSecretStore::kKeyFileName)
            continue;
        const std::string bytes = sestral::test::readFile(entry.path().string());
        for (const std::string& p : passwords) EXPECT_EQ(bytes.find(p), std::string::npos) << entry.path() << ": " << p;
        ++scanned;
    }
    EXPECT_GE(scanned, 3u) << "settings, report database and log database at least";
}

}  // namespace
}  // namespace sestral::designer
