// vorrel as the scheduler instance ("/Service"), as its systemd unit starts it: without a
// display, on its own data folder, it runs the report that is due, writes what the run went
// without (a listed log file that could not be read) to its log, and stays until it is
// stopped.
#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <sys/stat.h>

#include <csignal>

#include "clock.h"
#include "engine_site.h"
#include "gui_test.h"
#include "orvasta/texts.h"
#include "paths.h"
#include "preferences/preferences.h"
#include "reportdb/report_records.h"
#include "reportdb/report_seed.h"
#include "testing/file_modes.h"
#include "vbformat.h"

namespace sestral::designer {

class ServiceInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void theSchedulerInstanceRunsADueReportAndStaysUntilStopped() {
        const orvasta::DateTime now = SystemClock().now();
        test::EngineSite site(now);
        const std::string log = site.generateLog("access.log", 2000, 3);
        QVERIFY2(!log.empty(), "the sample-log generator did not run");
        const std::string locked = site.file("locked.log");
        sestral::test::writeFile(locked, sestral::test::readFile(log));
        QCOMPARE(::chmod(locked.c_str(), 0), 0);
        PreferenceSettings preferences = LoadPreferences(*site.settings, *site.secrets);
        preferences.ClientLogFile = log + "|" + locked;
        preferences.DefaultDomain = "www.example.com";
        preferences.DisableScheduledReports = false;
        preferences.LaunchBrowserDuringScheduled = false;
        SavePreferences(*site.settings, *site.secrets, preferences);
        // A daily event that began at midnight today: due as soon as the clock looks.
        ScheduledEvent summary;
        summary.FileName = "Summary";
        summary.CustomType = "Day";
        summary.CustomUnits = 1;
        summary.CustomBegin = orvasta::DateTime{now.seconds - now.seconds % 86400};
        SaveEventSchedule(*site.settings, *site.secrets, {summary});

        std::unique_ptr<ReportDatabase> reports;
        std::string message;
        QVERIFY(OpenReportDatabase(installReportDatabase(site.folder(), paths::shareFolder()),
                                   {site.secrets, site.clock}, reports, message));
        ReportSettings report;
        QVERIFY(LoadReportSettings(*reports, "Summary", report));
        reports.reset();
        const std::string page = paths::anchorPath(site.folder(), report.OutputHTMLFile);

        QProcess service;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("SESTRAL_HOME", QString::fromStdString(site.folder()));
        environment.insert("SESTRAL_SHARE", QString::fromStdString(paths::shareFolder()));
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(name);
        service.setProcessEnvironment(environment);
        // File modes bind the program even when the tests run as root.
        service.setChildProcessModifier([] { sestral::test::modesBindProgramsStartedHere(); });
        service.start(QCoreApplication::applicationDirPath() + "/../vorrel", {"/Service"});
        QVERIFY(service.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(sestral::test::fileExists(page) &&
                                     sestral::test::readFile(page).find("</HTML>") != std::string::npos,
                                 180000);
        // The warning comes after the page is finished.
        QString errors;
        const QString warning = QString("vorrel: Warning: ") + orvasta::texts::kUpdateNotEveryFileRead.data() + "\n" +
                                QString::fromStdString(locked) + ": Permission denied\n";
        QTRY_VERIFY_WITH_TIMEOUT((errors += QString::fromUtf8(service.readAllStandardError())).contains(warning), 30000);
        QCOMPARE(service.state(), QProcess::Running);

        QCOMPARE(::kill(static_cast<pid_t>(service.processId()), SIGTERM), 0);
        QVERIFY(service.waitForFinished(30000));
        errors += QString::fromUtf8(service.readAllStandardError());
        QVERIFY2(!errors.contains("Error"), qPrintable(errors));
    }
};

SESTRAL_GUI_TEST(ServiceInstanceTest);

}  // namespace sestral::designer

#include "service_instance_test.moc"
