// vorrel as the scheduler instance ("/Service"), as its systemd unit starts it: without a
// display, on its own data folder, it runs the report that is due, writes what the run went
// without (a listed log file that could not be read) to its log, and stays until it is
// stopped. Beside an interactive designer on the same data folder, a due report is run by one
// of the two only.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <sys/stat.h>

#include <csignal>
#include <tuple>

#include "clock.h"
#include "engine_site.h"
#include "gui_test.h"
#include "orvasta/texts.h"
#include "paths.h"
#include "preferences/preferences.h"
#include "reportdb/report_records.h"
#include "reportdb/report_seed.h"
#include "schedule/event_editing.h"
#include "schedule/shared_runs.h"
#include "testing/file_modes.h"
#include "vbformat.h"

namespace sestral::designer {

namespace {

// A file's inode and modification time: a page written again, in place or replaced, differs.
std::tuple<ino_t, time_t, long> written(const std::string& path) {
    struct stat s {};
    if (::stat(path.c_str(), &s) != 0) return {};
    return {s.st_ino, s.st_mtim.tv_sec, s.st_mtim.tv_nsec};
}

bool pageComplete(const std::string& page) {
    return sestral::test::fileExists(page) && sestral::test::readFile(page).find("</HTML>") != std::string::npos;
}

// Starts the built vorrel on the site's data folder, without a display.
void startVorrel(QProcess& process, const test::EngineSite& site, const QStringList& arguments,
                 const QString& platform = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("SESTRAL_HOME", QString::fromStdString(site.folder()));
    environment.insert("SESTRAL_SHARE", QString::fromStdString(paths::shareFolder()));
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(name);
    if (!platform.isEmpty()) environment.insert("QT_QPA_PLATFORM", platform);
    process.setProcessEnvironment(environment);
    // File modes bind the program even when the tests run as root.
    process.setChildProcessModifier([] { sestral::test::modesBindProgramsStartedHere(); });
    process.start(QCoreApplication::applicationDirPath() + "/../vorrel", arguments);
}

// A daily event of the Summary report that began at midnight today: due as soon as a clock
// looks.
ScheduledEvent summaryDueNow(orvasta::DateTime now) {
    ScheduledEvent summary;
    summary.FileName = "Summary";
    summary.CustomType = "Day";
    summary.CustomUnits = 1;
    summary.CustomBegin = orvasta::DateTime{now.seconds - now.seconds % 86400};
    return summary;
}

// Installs the shipped report database in the site's data folder and returns where its
// Summary report writes its page, "" when that cannot be read.
std::string summaryPage(const test::EngineSite& site) {
    std::unique_ptr<ReportDatabase> reports;
    std::string message;
    ReportSettings report;
    if (!OpenReportDatabase(installReportDatabase(site.folder(), paths::shareFolder()), {site.secrets, site.clock},
                            reports, message) ||
        !LoadReportSettings(*reports, "Summary", report))
        return "";
    return paths::anchorPath(site.folder(), report.OutputHTMLFile);
}

}  // namespace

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
        SaveEventSchedule(*site.settings, *site.secrets, {summaryDueNow(now)});

        const std::string page = summaryPage(site);
        QVERIFY(!page.empty());

        QProcess service;
        startVorrel(service, site, {"/Service"});
        QVERIFY(service.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(pageComplete(page), 180000);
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

    // The interactive designer and the scheduler instance each run a scheduler clock over
    // their own copy of the event table; the events due when both start are run by the first
    // clock that looks (the scheduler instance looks at once, the designer after its first
    // tick), and the other finds the runs recorded in the data folder and leaves them. An
    // event whose report is gone is named, with why, in the scheduler instance's log.
    void aDueReportIsWrittenOnceBesideAnInteractiveDesigner() {
        const orvasta::DateTime now = SystemClock().now();
        test::EngineSite site(now);
        const std::string log = site.generateLog("access.log", 2000, 3);
        QVERIFY2(!log.empty(), "the sample-log generator did not run");
        PreferenceSettings preferences = LoadPreferences(*site.settings, *site.secrets);
        preferences.ClientLogFile = log;
        preferences.DefaultDomain = "www.example.com";
        preferences.DisableScheduledReports = false;
        preferences.LaunchBrowserDuringScheduled = false;
        // The designer runs a scheduled event only while its main window is the only one
        // shown: no start-up notice may stand in front of it (without a display it shows
        // none, and with these preferences it would show none either).
        preferences.ShowTipOfTheDay = false;
        preferences.ToldAboutNewFeatures = true;
        SavePreferences(*site.settings, *site.secrets, preferences);
        const ScheduledEvent summary = summaryDueNow(now);
        ScheduledEvent gone = summary;
        gone.FileName = "Gone";
        SaveEventSchedule(*site.settings, *site.secrets, {gone, summary});

        const std::string page = summaryPage(site);
        QVERIFY(!page.empty());

        QElapsedTimer started;
        started.start();
        QProcess designer;
        startVorrel(designer, site, {}, "offscreen");
        QVERIFY(designer.waitForStarted());
        QProcess service;
        startVorrel(service, site, {"/Service"});
        QVERIFY(service.waitForStarted());

        QTRY_VERIFY_WITH_TIMEOUT(pageComplete(page), 60000);
        const auto first = written(page);
        // Both clocks tick 10 s after their start (the scheduler instance's second tick, the
        // designer's first); a second run that starts then has written the page well before
        // 18 s.
        while (started.elapsed() < 18000 && written(page) == first) QTest::qWait(200);
        QVERIFY2(written(page) == first, "the report's page was written again");

        // The runs are recorded for the other clocks, as made: a record of each event.
        QVERIFY(sestral::test::fileExists(site.file("scheduler-runs")));
        const QString records = QString::fromStdString(sestral::test::readFile(site.file("scheduler-runs")));
        QCOMPARE(records.count('\n'), 2);
        for (const EventKey& key : sharedRunKeys({gone, summary}))
            QVERIFY2(records.contains(QString::fromStdString(key.own) + " ") && !records.contains("claimed"),
                     qPrintable(records));

        QCOMPARE(designer.state(), QProcess::Running);
        QCOMPARE(service.state(), QProcess::Running);
        const QString goneLine =
            QString::fromStdString("vorrel: Error: Scheduled event " + scheduleListLine(gone) +
                                   " did not run: there is no report named \"Gone\". The event stays in the schedule");
        for (QProcess* process : {&designer, &service}) {
            QCOMPARE(::kill(static_cast<pid_t>(process->processId()), SIGTERM), 0);
            QVERIFY(process->waitForFinished(30000));
            const QString errors = QString::fromUtf8(process->readAllStandardError());
            QVERIFY2(errors.count("Error") == (process == &service ? 1 : 0), qPrintable(errors));
            if (process == &service) QVERIFY2(errors.contains(goneLine), qPrintable(errors));
        }
    }
};

SESTRAL_GUI_TEST(ServiceInstanceTest);

}  // namespace sestral::designer

#include "service_instance_test.moc"
