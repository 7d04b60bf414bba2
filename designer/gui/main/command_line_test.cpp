// vorrel run from its command line without a display, as a scheduled job or the main job
// runs it: every shipped report end to end over a log that ends yesterday.
#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <sys/stat.h>

#include "clock.h"
#include "engine_site.h"
#include "gui_test.h"
#include "loopback_dns.h"
#include "orvasta/texts.h"
#include "paths.h"
#include "preferences/preferences.h"
#include "reportdb/report_catalogue.h"
#include "reportdb/report_records.h"
#include "reportdb/report_seed.h"
#include "settings_keys.h"
#include "testing/file_modes.h"
#include "text_helpers.h"

namespace sestral::designer {

namespace {

// A site whose Summary report runs over a log of the last week, with the report database
// open for the test's own changes.
struct Site {
    // Points the preferences at the generated log, turns off launching a browser during scheduled
    // runs, and installs and opens the shipped report database into reports.
    Site() : site(SystemClock().now()) {
        log = site.generateLog("access.log", 1500, 7);
        PreferenceSettings preferences = LoadPreferences(*site.settings, *site.secrets);
        preferences.ClientLogFile = log;
        preferences.DefaultDomain = "www.example.com";
        preferences.LaunchBrowserDuringScheduled = false;
        SavePreferences(*site.settings, *site.secrets, preferences);
        std::string message;
        // Opened with the site's secrets and clock; the open's result and message are not checked
        // here.
        OpenReportDatabase(installReportDatabase(site.folder(), paths::shareFolder()), {site.secrets, site.clock},
                           reports, message);
    }
    test::EngineSite site;
    std::string log;
    std::unique_ptr<ReportDatabase> reports;
};

}  // namespace

// Runs the built vorrel as a separate process against a temporary home and checks its exit code
// and standard error.
class CommandLineRunTest : public QObject {
    Q_OBJECT

    struct Run {
        int exitCode = -1;
        QString errors;
    };

    // The home and share folders are passed through SESTRAL_HOME and SESTRAL_SHARE, and the
    // display variables are removed so that the program runs as it would with no display.
    static Run vorrel(const std::string& home, const QString& report) {
        QProcess process;
        // File modes bind the program even when the tests run as root.
        process.setChildProcessModifier([] { sestral::test::modesBindProgramsStartedHere(); });
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("SESTRAL_HOME", QString::fromStdString(home));
        environment.insert("SESTRAL_SHARE", QString::fromStdString(paths::shareFolder()));
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("QT_QPA_PLATFORM");
        process.setProcessEnvironment(environment);
        // Started from the folder above the test binary's own.
        process.start(QCoreApplication::applicationDirPath() + "/../vorrel", {report});
        Run run;
        // A run that does not finish within 300000 ms, five minutes, returns exitCode -1 and no
        // errors.
        if (!process.waitForFinished(300000)) return run;
        // A crash also counts as -1.
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.errors = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

private slots:
    void anUnknownReportEndsWithItsMessage() {
        sestral::test::TempDir home;
        const Run run = vorrel(home.path(), "No Such Report");
        // Exit code 2 marks a report that does not exist; the home is empty, so this also checks
        // the first start.
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.errors.contains("There is no report named \"No Such Report\""), qPrintable(run.errors));
        // The first start copied the shipped report database.
        QVERIFY(sestral::test::fileExists(home.file("ZVRPT20S.MDB")));
    }

    void aReportThatCannotRunEndsWithItsMessage() {
        sestral::test::TempDir home;  // no log file set
        const Run run = vorrel(home.path(), "Summary");
        // Exit code 1 marks a report that cannot run at all, here because no log file is set.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errors.contains("No log file has been selected."), qPrintable(run.errors));
    }

    // A run that went on without something says so on standard error and ends with 3: a log
    // file its update could not read, a mail that could not be sent, a log none of whose lines
    // its update could read.
    void aRunWithWarningsEndsWithCode3AndSaysWhy() {
        {
            // Each block builds its own site, so the three warnings are checked apart.
            Site s;
            QVERIFY2(!s.log.empty(), "the sample-log generator did not run");
            const std::string locked = s.site.file("locked.log");
            sestral::test::writeFile(locked, sestral::test::readFile(s.log));
            // Mode 0 leaves the copy unreadable; the child process modifier makes that hold even
            // for root, so the update reports Permission denied.
            QCOMPARE(::chmod(locked.c_str(), 0), 0);
            PreferenceSettings preferences = LoadPreferences(*s.site.settings, *s.site.secrets);
            // Two log files are given, joined by a bar: the readable log and the locked copy.
            preferences.ClientLogFile = s.log + "|" + locked;
            SavePreferences(*s.site.settings, *s.site.secrets, preferences);
            // Dropped before the run so that the test no longer holds the report database open
            // while vorrel uses it.
            s.reports.reset();
            const Run run = vorrel(s.site.folder(), "Summary");
            QVERIFY2(run.exitCode == 3, qPrintable(run.errors));
            QVERIFY2(run.errors.contains(QString("vorrel: Warning: ") + orvasta::texts::kUpdateNotEveryFileRead.data() +
                                         "\n" + QString::fromStdString(locked) + ": Permission denied\n"),
                     qPrintable(run.errors));
        }
        {
            Site s;
            QVERIFY2(!s.log.empty(), "the sample-log generator did not run");
            // /bin/false as the mail program ends with code 1, so the mail step fails.
            s.site.settings->write(keys::kEngineGeneralKey, keys::kSendmailValue, "/bin/false");
            PreferenceSettings preferences = LoadPreferences(*s.site.settings, *s.site.secrets);
            preferences.EmailName = "reports@site.test";
            SavePreferences(*s.site.settings, *s.site.secrets, preferences);
            ReportSettings report;
            QVERIFY(LoadReportSettings(*s.reports, "Summary", report));
            // Plain output to summary.txt alongside the mail, so the test can check that the
            // report was still written though its mail failed.
            report.OutputPlain = true;
            report.OutputPlainFile = "summary.txt";
            report.OutputEmail = true;
            report.EmailList = "anna@site.test";
            SaveReportSettings(*s.reports, "Summary", report);
            s.reports.reset();
            const Run run = vorrel(s.site.folder(), "Summary");
            QVERIFY2(run.exitCode == 3, qPrintable(run.errors));
            QVERIFY2(run.errors.contains("vorrel: Warning: The report was not sent by e-mail to anna@site.test: The mail "
                                         "program /bin/false ended with code 1"),
                     qPrintable(run.errors));
            // The mail failure is only a warning: the plain file is still written.
            QVERIFY(sestral::test::fileExists(s.site.file("summary.txt")));
        }
        {
            // A log in no layout the system reads, and one none of whose lines can be read (a W3C
            // extended log whose lines hold fewer values than its fields name).
            Site s;
            const std::string notALog = s.site.file("notes.log"), w3c = s.site.file("w3c.log");
            // A few lines of notes in no log layout.
            sestral::test::writeFile(notALog, "to do:\n\x1b[2J call back\n");
            // The fields line names four values but each line holds three, so neither line can be
            // read.
            sestral::test::writeFile(w3c, "#Version: 1.0\n#Fields: date time c-ip cs-uri-stem\n"
                                          "1997-10-10 13:55:36 192.0.2.1\n1997-10-10 13:55:37 192.0.2.2\n");
            PreferenceSettings preferences = LoadPreferences(*s.site.settings, *s.site.secrets);
            preferences.ClientLogFile = notALog + "|" + w3c;
            SavePreferences(*s.site.settings, *s.site.secrets, preferences);
            s.reports.reset();
            const Run run = vorrel(s.site.folder(), "Summary");
            QVERIFY2(run.exitCode == 3, qPrintable(run.errors));
            QVERIFY2(run.errors.contains(QString::fromStdString("vorrel: Warning: " + notALog +
                                                                " is not in a layout this system reads; its first line "
                                                                "is: to do:")),
                     qPrintable(run.errors));
            // The second log is read but stores nothing: 2 lines read, and both could not be read.
            QVERIFY2(run.errors.contains(QString("\n") + orvasta::texts::kUpdateStoredNothing.data() +
                                         " (2 lines read: 2 could not be read).\n"),
                     qPrintable(run.errors));
        }
    }

    // Runs every shipped report through vorrel on a generated log, with a local DNS server
    // answering for each client address, then checks each report's HTML page.
    void everyShippedReportRunsEndToEnd() {
        test::EngineSite site(SystemClock().now());
        const std::string log = site.generateLog("access.log", 3000, 14);
        QVERIFY2(!log.empty(), "the sample-log generator did not run");
        std::string hosts;
        const std::vector<std::string> addresses = test::EngineSite::clientAddresses(log);
        // Each client address gets a made-up host name (visitor-0, visitor-1 and so on) in the
        // hosts list for the loopback DNS.
        for (std::size_t i = 0; i < addresses.size(); ++i)
            hosts += addresses[i] + " visitor-" + std::to_string(i) + ".example.org\n";
        test::LoopbackDns dns(site.folder(), hosts);
        // The test is skipped, not failed, when the local DNS server cannot start.
        if (!dns.running()) QSKIP("dnsmasq is not available");
        site.settings->write(keys::kEngineGeneralKey, keys::kDnsServersValue, dns.server());
        site.settings->write(keys::kEngineGeneralKey, keys::kDnsTestHost1Value, "localhost");
        site.settings->write(keys::kEngineGeneralKey, keys::kDnsTestHost2Value, "localhost");
        PreferenceSettings preferences = LoadPreferences(*site.settings, *site.secrets);
        preferences.ClientLogFile = log;
        preferences.DefaultDomain = "www.example.com";
        preferences.LaunchBrowserDuringScheduled = false;
        SavePreferences(*site.settings, *site.secrets, preferences);

        std::unique_ptr<ReportDatabase> reports;
        std::string message;
        QVERIFY(OpenReportDatabase(installReportDatabase(site.folder(), paths::shareFolder()),
                                   {site.secrets, site.clock}, reports, message));
        const std::vector<std::string> names = FillReportNameList(*reports);
        // The shipped database holds five reports; any change in that count fails here first.
        QCOMPARE(names.size(), std::size_t{5});
        for (const std::string& name : names) {
            const Run run = vorrel(site.folder(), QString::fromStdString(name));
            QVERIFY2(run.exitCode == 0, qPrintable(QString::fromStdString(name) + ": " + run.errors));
            ReportSettings report;
            QVERIFY(LoadReportSettings(*reports, name, report));
            // Each page path comes from the report's own OutputHTMLFile, resolved against the site
            // folder.
            const std::string page = paths::anchorPath(site.folder(), report.OutputHTMLFile);
            QVERIFY2(sestral::test::fileExists(page), page.c_str());
            // "</HTML>" shows that the page was written to its end.
            QVERIFY(sestral::test::readFile(page).find("</HTML>") != std::string::npos);
        }
        // A reverse lookup in the DNS log shows the runs resolved client addresses through the
        // local server.
        QVERIFY(dns.log().find("in-addr.arpa") != std::string::npos);
    }
};

SESTRAL_GUI_TEST(CommandLineRunTest);

}  // namespace sestral::designer

#include "command_line_test.moc"
