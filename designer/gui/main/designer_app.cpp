#include "main/designer_app.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "dialogs/about_dialog.h"
#include "main/design_report.h"
#include "dialogs/browser_opener.h"
#include "clock.h"
#include "manager/database_manager_window.h"
#include "widgets/dialog_prompts.h"
#include "dialogs/help_router.h"
#include "shell/help_topics.h"
#include "dialogs/import_dialog.h"
#include "dialogs/key_features.h"
#include "main/main_window.h"
#include "paths.h"
#include "reportdb/report_seed.h"
#include "run/scheduled_run.h"
#include "main/scheduler_tools.h"
#include "shell/start_up.h"
#include "secret_store.h"
#include "settings_store.h"
#include "text_helpers.h"
#include "vbformat.h"

namespace sestral::designer {

namespace {

// One message a time, its lines ending in LF (the engine's texts end theirs in CR LF).
void toStandardError(const std::string& line) {
    std::fprintf(stderr, "vorrel: %s\n", ReplaceAll(line, "\r\n", "\n").c_str());
}

// The scheduler service runs this program, for this user, on this data folder.
ServiceSetup serviceSetup(const DesignerSession& session) {
    ServiceSetup setup;
    setup.program = QCoreApplication::applicationFilePath().toStdString();
    setup.dataFolder = session.dataFolder;
    setup.shareFolder = session.shareFolder;
    setup.unitFolder = userUnitFolder();
    if (const passwd* user = ::getpwuid(::getuid())) setup.userName = user->pw_name;
    return setup;
}

const char* const kImportNotice =
    "Sestral 2.0 comes with a new report database because several new reports and report elements have been added "
    "that take advantage of the version 2.0 features.  You can import your existing reports and report elements by "
    "selecting Import from the Report menu.";
const char* const kImportScheduleNotice =
    "You should also review your Scheduled Reports because a scheduled report will not run if it isn't found in the "
    "current reports database or its name was changed when it was imported from your old database.";
const char* const kImportTip = "Tip: You can also use the Import feature to exchange reports and report elements with other people.";

}  // namespace

DesignerApp::DesignerApp(DesignerOptions options) : m_options(std::move(options)) {}

DesignerApp::~DesignerApp() = default;

int DesignerApp::run() {
    QGuiApplication::setQuitOnLastWindowClosed(false);
    const int code = startUp();
    if (code >= 0) return code;
    return QApplication::exec();
}

// Returns the exit code when the program ends during the start-up, -1 when it goes on.
int DesignerApp::startUp() {
    DesignerSession& session = m_session;
    session.dataFolder = paths::dataFolder();
    session.shareFolder = paths::shareFolder();
    session.settings = std::make_shared<FileSettingsStore>(FileSettingsStore::defaultPath());
    session.secrets = std::make_shared<FileSecretStore>(session.dataFolder);
    session.clock = std::make_shared<SystemClock>();
    const StartMode mode = m_options.command.mode;
    session.serviceMode = mode == StartMode::Service;

    if (session.serviceMode || m_options.headless)
        m_prompts = std::make_unique<UnattendedPrompts>(toStandardError);
    else
        m_prompts = std::make_unique<DialogPrompts>(session.dataFolder);
    auto viewer = std::make_unique<HelpProcess>(QString::fromStdString(m_options.helpViewer));
    m_help = std::make_unique<HelpRouter>(JoinPath(session.shareFolder, kHelpFolder), *viewer);
    m_viewer = std::move(viewer);
    m_starter = std::make_unique<DetachedStarter>();
    const auto makeEngine = [&session] {
        orvasta::HostContext host;
        host.dataFolder = session.dataFolder;
        host.shareFolder = session.shareFolder;
        host.settings = session.settings;
        host.secrets = session.secrets;
        host.clock = session.clock;
        host.yield = [] { QCoreApplication::processEvents(); };
        return orvasta::createKestrom32(host);
    };
    m_services.reset(new DesignerServices{session, *m_prompts, *m_help, *m_starter, makeEngine,
                                          withPlaceholders({}, *m_prompts)});
    if (m_options.headless && mode == StartMode::RunReport)
        m_services->progressEcho = [](const std::string& text) {
            std::printf("  %s\n", text.c_str());
            std::fflush(stdout);
        };
    m_services->later.openDatabaseManager = [this] { DatabaseManagerWindow::run(*m_services, m_main.get()); };
    m_main = std::make_unique<MainWindow>(*m_services);
    MainWindow& main = *m_main;
    m_services->later.designReport = [this](const std::string& report) { DesignReport(*m_main, *m_services, report); };
    m_services->later.importReports = [this](const std::string& path) {
        ImportDialog::run(*m_services, path, m_main.get());
    };
    QObject::connect(&main, &MainWindow::closed, qApp, &QCoreApplication::quit);
    m_tools = std::make_unique<SchedulerTools>(*m_services, main, serviceSetup(session),
                                               systemServiceHost(toStandardError));

    m_splash = std::make_unique<AboutDialog>(loadMakerInfo(*session.settings, JoinPath(session.shareFolder, kHelpFolder)),
                                             [](QWidget&, const std::string&) {});
    m_splash->setSplash(true);
    m_splash->show();

    main.SetMainBusy(true, false);
    QCoreApplication::processEvents();
    CenterForm(main);
    QCoreApplication::processEvents();

    m_startTime = session.clock->now();
    return openAndGoOn();
}

// Opens the report database and goes on with the start-up; the exit code when the program
// ends there, -1 when it goes on. The scheduler instance waits for a report database that a
// design visit holds, trying again every kBusyRetryMs, since it is started when nobody
// watches (at login, at boot, after a crash) and must not end for a while's wait.
int DesignerApp::openAndGoOn() {
    DesignerSession& session = m_session;
    MainWindow& main = *m_main;
    std::string message;
    const ReportOpenProblem problem = OpenWorkingReportDatabase(session, message);
    if (problem == ReportOpenProblem::Busy && session.serviceMode) {
        if (!m_toldBusy) m_prompts->message(message + "  The scheduler waits for it.", Icon::Information);
        m_toldBusy = true;
        QTimer::singleShot(kBusyRetryMs, &main, [this] {
            const int code = openAndGoOn();
            if (code >= 0) QCoreApplication::exit(code);
        });
        return -1;
    }
    if (problem != ReportOpenProblem::None) {
        main.SetMainBusy(false, false);
        m_splash.reset();
        m_prompts->message(message, Icon::Critical);
        return kExitNotRun;
    }

    LoadStartSettings(session, m_startTime, toStandardError);
    main.applyPreferences();
    // The settings poll starts with the settings: while the instance waits for its report
    // database nothing may reload them (nor start the clock on a table it cannot run).
    if (session.serviceMode) main.startAsScheduler(schedulerLogPlace(STDERR_FILENO, std::getenv("JOURNAL_STREAM")));
    main.loadReports();

    main.SetMainBusy(false, false);
    m_splash.reset();
    main.show();

    const StartMode mode = m_options.command.mode;
    if (mode == StartMode::Service) {
        // The scheduler instance looks at its table at once, not only after its first 10
        // seconds, so a service (re)started when something is due runs it straight away.
        QTimer::singleShot(0, &main, [this] {
            if (m_main->schedulerTimer().isActive()) m_tools->tick();
        });
        return -1;
    }
    if (mode == StartMode::RunReport) {
        QCoreApplication::processEvents();
        ScheduledEvent event;
        event.FileName = m_options.command.commandLine;
        bool ran = false;
        const RunOutcome outcome = main.RunScheduledEvent(event, ran);
        int code = kExitNotRun;
        if (ran && outcome.result == RunOutcome::Result::Ran) {
            code = outcome.warnings.empty() ? kExitRan : kExitRanWithWarnings;
            // Without a display the run's prompts have written them to standard error already.
            if (!m_options.headless)
                for (const std::string& warning : outcome.warnings)
                    toStandardError(UnattendedPrompts::line(warning, Icon::Exclamation, Buttons::Ok, Answer::Ok));
        } else if (ran && outcome.result == RunOutcome::Result::NotFound) {
            code = kExitUnknownReport;
            const std::string unknown = noSuchReportMessage(event.FileName, session.reportDatabasePath);
            std::fprintf(stderr, "vorrel: %s\n", unknown.c_str());
            if (!m_options.headless) m_prompts->message(unknown, Icon::Critical);
        }
        main.close();
        return code;
    }
    if (!m_options.headless) showStartNotices();
    return -1;
}

// The interactive designer's one-time windows and notices.
void DesignerApp::showStartNotices() {
    PreferenceSettings& preferences = m_session.preferences;
    if (preferences.ShowTipOfTheDay) m_main->showTipOfTheDay();

    if (!preferences.ToldAboutImport) {
        std::error_code ec;
        if (std::filesystem::exists(JoinPath(m_session.dataFolder, "QXUSER.MDB"), ec)) {
            std::string notice = kImportNotice;
            if (!m_session.schedule.empty()) notice += std::string("\n\n") + kImportScheduleNotice;
            notice += std::string("\n\n") + kImportTip;
            m_prompts->message(notice, Icon::Information);
            preferences.ToldAboutImport = true;
        }
    }
    if (!preferences.ToldAboutNewFeatures) {
        KeyFeaturesWindow::showFrom(JoinPath(m_session.shareFolder, kKeyFeaturesFile), *m_prompts, *m_help,
                                    m_main.get());
        preferences.ToldAboutNewFeatures = true;
    }
}

}  // namespace sestral::designer
