// vorrel run from its command line without a display, as a scheduled job or the main job
// runs it: every shipped report end to end over a log that ends yesterday.
#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include "clock.h"
#include "engine_site.h"
#include "gui_test.h"
#include "loopback_dns.h"
#include "paths.h"
#include "preferences.h"
#include "report_catalogue.h"
#include "report_records.h"
#include "report_seed.h"
#include "settings_keys.h"
#include "text_helpers.h"

namespace sestral::designer {

// Runs the built vorrel program as a child process, one process per report, with a private home
// folder, and checks exit codes, standard error and the pages written.
class CommandLineRunTest : public QObject {
    Q_OBJECT

    struct Run {
        int exitCode = -1;
        QString errors;
    };

    // The child gets the test's home and share folders through SESTRAL_HOME and SESTRAL_SHARE. All
    // display variables are removed, so a run that succeeds shows it needs no display. The program
    // is looked for one folder above the test binary.
    static Run vorrel(const std::string& home, const QString& report) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("SESTRAL_HOME", QString::fromStdString(home));
        environment.insert("SESTRAL_SHARE", QString::fromStdString(paths::shareFolder()));
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("QT_QPA_PLATFORM");
        process.setProcessEnvironment(environment);
        process.start(QCoreApplication::applicationDirPath() + "/../vorrel", {report});
        Run run;
        // Waits up to 300000 ms (five minutes). A run that has not finished by then returns
        // exitCode -1 with no errors read.
        if (!process.waitForFinished(300000)) return run;
        // A crash counts as -1, the same as a time-out, so only a normal exit carries the
        // program's own code.
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.errors = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

private slots:
    void anUnknownReportEndsWithItsMessage() {
        sestral::test::TempDir home;
        const Run run = vorrel(home.path(), "No Such Report");
        // An unknown report ends with 2, which tells it apart from the 1 of a report that cannot
        // run.
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.errors.contains("There is no report named \"No Such Report\""), qPrintable(run.errors));
        // The first start copied the shipped report database.
        QVERIFY(sestral::test::fileExists(home.file("ZVRPT20S.MDB")));
    }

    void aReportThatCannotRunEndsWithItsMessage() {
        sestral::test::TempDir home;  // no log file set
        const Run run = vorrel(home.path(), "Summary");
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errors.contains("No log file has been selected."), qPrintable(run.errors));
    }

    void everyShippedReportRunsEndToEnd() {
        test::EngineSite site(SystemClock().now());
        const std::string log = site.generateLog("access.log", 3000, 14);
        QVERIFY2(!log.empty(), "the sample-log generator did not run");
        std::string hosts;
        const std::vector<std::string> addresses = test::EngineSite::clientAddresses(log);
        // Each client address in the log gets a name in log order, e.g. the third address becomes
        // visitor-2.example.org, so every reverse look-up the engine makes has an answer.
        for (std::size_t i = 0; i < addresses.size(); ++i)
            hosts += addresses[i] + " visitor-" + std::to_string(i) + ".example.org\n";
        test::LoopbackDns dns(site.folder(), hosts);
        // Without dnsmasq the test is skipped, not failed.
        if (!dns.running()) QSKIP("dnsmasq is not available");
        // Written to the settings the child process reads, so its reverse look-ups go to the
        // loopback server.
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
        // Opened here only to list the report names and read each report's output file; the runs
        // themselves happen in child processes.
        QVERIFY(OpenReportDatabase(installReportDatabase(site.folder(), paths::shareFolder()),
                                   {site.secrets, site.clock}, reports, message));
        const std::vector<std::string> names = FillReportNameList(*reports);
        QCOMPARE(names.size(), std::size_t{5});
        for (const std::string& name : names) {
            const Run run = vorrel(site.folder(), QString::fromStdString(name));
            QVERIFY2(run.exitCode == 0, qPrintable(QString::fromStdString(name) + ": " + run.errors));
            ReportSettings report;
            QVERIFY(LoadReportSettings(*reports, name, report));
            const std::string page = paths::anchorPath(site.folder(), report.OutputHTMLFile);
            QVERIFY2(sestral::test::fileExists(page), page.c_str());
            // A page counts as complete only if it holds the closing </HTML> tag.
            QVERIFY(sestral::test::readFile(page).find("</HTML>") != std::string::npos);
        }
        // The server log must show at least one reverse (in-addr.arpa) query, showing that the
        // engine's look-ups reached the loopback server.
        QVERIFY(dns.log().find("in-addr.arpa") != std::string::npos);
    }
};

SESTRAL_GUI_TEST(CommandLineRunTest);

}  // namespace sestral::designer

#include "command_line_test.moc"
