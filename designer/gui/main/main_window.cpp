/*
 * Lists the reports of the open report database and drives the commands on them: run, design, new,
 * copy, rename, delete, opening another database, import and switching the list view, plus the
 * scheduler, manager and option windows. User commands go through command, which turns engine and
 * standard exceptions into messages and then closes the window when a close was asked for during a
 * run. SetMainBusy locks the controls and records each one's enabled state; EnableReportCommands
 * writes into that record while the window is locked, so unlocking restores the latest state. A
 * 10-second clock drives the scheduler tick, and a 30-second poll reloads changed options or
 * reports.
 */
#include "main/main_window.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QTreeView>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

#include "dialogs/about_dialog.h"
#include "dialogs/browser_opener.h"
#include "shell/help_topics.h"
#include "widgets/icons.h"
#include "dialogs/name_dialog.h"
#include "dialogs/progress_host.h"
#include "shell/name_rules.h"
#include "orvasta/engine_error.h"
#include "reportdb/report_catalogue.h"
#include "schedule/service_start.h"
#include "main/report_list.h"
#include "dialogs/report_picker.h"
#include "settings_keys.h"
#include "dialogs/status_window.h"
#include "text_helpers.h"
#include "dialogs/tip_dialog.h"

namespace sestral::designer {

namespace {

// Index i of both tables is the view number passed to SetReportListView and cast to
// ReportList::View there; menu items and toolbar buttons share these indexes.
const char* const kViewNames[] = {"L&arge Icons", "&Small Icons", "&List", "&Details"};
const char* const kViewKeys[] = {"Large Icons", "Small Icons", "List", "Details"};

// Windows of this program on the screen now: menus and tips do not count.
int visibleWindows() {
    int count = 0;
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        // Popups, tooltips and the desktop are left out of the count. RunScheduledEvent runs an
        // event only when the count is 1, meaning the main window stands alone.
        if (w->isVisible() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::Desktop) ++count;
    }
    return count;
}

// Toolbar object names: "Large Icons" gives "tlbLargeIcons". SetReportListView uses the same
// function to find the button in m_actions.
QString objectNameOf(const char* key) { return QString("tlb") + QString(key).remove(' '); }

}  // namespace

// The run driver's view of the windows: the main window's busy state, the progress window
// and the progress poll.
class MainWindow::Windows : public RunWindows {
public:
    explicit Windows(MainWindow& main) : m_main(main) {}

    // Every busy state the driver sets also locks the controls.
    void setMainBusy(bool busy) override { m_main.SetMainBusy(busy, true); }
    void processEvents() override { QCoreApplication::processEvents(); }
    void repaintMain() override { m_main.repaint(); }
    void bringMainToFront() override {
        m_main.raise();
        m_main.activateWindow();
    }
    // m_progress is created only in MainWindow's constructor body, after m_driver; the progress
    // forwards dereference it, so the driver must not reach them before that.
    void loadProgress() override { m_main.m_progress->loadProgress(); }
    void showProgress() override { m_main.m_progress->showProgress(); }
    void unloadProgress() override { m_main.m_progress->unloadProgress(); }
    bool progressLoaded() const override { return m_main.m_progress->progressLoaded(); }
    void showProgressView(const ProgressView& view) override { m_main.m_progress->showProgressView(view); }
    void startProgressTimer() override { m_main.m_progress->startProgressTimer(); }
    void stopProgressTimer() override { m_main.m_progress->stopProgressTimer(); }
    void openOptionsOnLogFileTab() override { m_main.m_services.later.openOptions(2); }
    void openInBrowser(const std::string& target) override {
        OpenInBrowser(m_main.m_services, m_main, target, false);
    }

private:
    MainWindow& m_main;
};

// m_driver receives *m_windows, so m_windows must be initialised before it; initialisation follows
// the members' declaration order in the class.
MainWindow::MainWindow(DesignerServices& services, QWidget* parent)
    : QMainWindow(parent),
      m_services(services),
      m_maker(loadMakerInfo(*services.session.settings, JoinPath(services.session.shareFolder, kHelpFolder))),
      m_windows(std::make_unique<Windows>(*this)),
      m_driver(services.session, services.prompts, *m_windows, services.makeEngine) {
    setObjectName("frmMain");
    setWindowTitle(QString::fromStdString(keys::kProgramTitle + " Standard Edition v2.5"));
    setWindowIcon(QIcon(productArtwork(64)));
    // Order matters here: buildMenus connects the Run item to m_cmdReport's click, and
    // buildToolBar looks up the mFileCopy and mFileDelete actions that buildMenus registers.
    buildControls();
    buildMenus();
    buildToolBar();
    statusBar()->setObjectName("sbrStatus");

    // The first callback polls the driver's progress and the second passes a user's cancel to the
    // driver.
    m_progress = std::make_unique<ProgressHost>(
        *this, [this] { m_driver.pollProgress(); }, [this] { m_driver.userCancelled(); });
    // The echo does nothing unless the services carry a progressEcho; the headless command-line
    // run sets one.
    m_progress->echo = [this](const std::string& text) {
        if (m_services.progressEcho) m_services.progressEcho(text);
    };
    // Both timers are only configured here. The scheduler clock starts in applyPreferences unless
    // scheduling is disabled, and the service poll starts in startAsScheduler. Both timeouts run
    // through command, so failures become messages.
    m_schedulerTimer.setInterval(10000);
    m_serviceTimer.setInterval(30000);
    connect(&m_schedulerTimer, &QTimer::timeout, this, [this] { command([this] { m_services.later.schedulerTick(); }); });
    connect(&m_serviceTimer, &QTimer::timeout, this, [this] {
        command([this] {
            CheckOptionsChanged();
            CheckReportsChanged();
        });
    });

    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, [this] { m_services.help.ShowHelpTopic("Main"); });

    setMinimumSize(381, 318);
    resize(433, 360);
}

MainWindow::~MainWindow() {
    // The base class's destructor still hides the list and moves the focus out of it: what the
    // list tells then must not reach this window's members, which are gone by that time.
    m_list->disconnect(this);
}

StatusWindow* MainWindow::statusWindow() const { return m_progress->window(); }

QTimer& MainWindow::progressTimer() { return m_progress->timer(); }

// ---- Building the window ---------------------------------------------------------------

void MainWindow::buildControls() {
    auto* central = new QWidget(this);
    central->setObjectName("centralWidget");
    m_list = new ReportList(central);
    setSunkenBorder(*m_list->iconView());
    setSunkenBorder(*m_list->detailView());
    m_lblReports = new QLabel("Rep&orts", central);
    m_lblReports->setObjectName("lblReports");
    m_lblReports->setBuddy(m_list);

    const auto button = [central](const char* name, const char* text) {
        auto* b = new QPushButton(text, central);
        b->setObjectName(name);
        return b;
    };
    m_cmdReport = button("cmdReport", "R&un");
    m_cmdEdit = button("cmdEdit", "D&esign...");
    m_cmdNew = button("cmdNew", "&New...");
    m_cmdHelp = button("cmdHelp", "Help");
    // Run and Design stay disabled until EnableReportCommands sees a selected report.
    m_cmdReport->setDefault(true);
    m_cmdReport->setEnabled(false);
    m_cmdEdit->setEnabled(false);

    m_lblDescription = new QPlainTextEdit("Please wait...", central);
    m_lblDescription->setObjectName("lblDescription");
    m_lblDescription->setReadOnly(true);
    m_lblDescription->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_lblDescription->setFixedHeight(64);
    // Giving Base the button colour makes the read-only description box look like a label rather
    // than an edit field.
    m_lblDescription->setBackgroundRole(QPalette::Button);
    QPalette face = m_lblDescription->palette();
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    m_lblDescription->setPalette(face);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_cmdReport);
    buttons->addWidget(m_cmdEdit);
    buttons->addWidget(m_cmdNew);
    // A gap one button high separates Help from the report commands.
    buttons->addSpacing(m_cmdNew->sizeHint().height());
    buttons->addWidget(m_cmdHelp);
    buttons->addStretch();
    auto* middle = new QHBoxLayout;
    middle->addWidget(m_list, 1);
    middle->addLayout(buttons);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(6, 0, 6, 6);
    layout->addWidget(makeEtchedLine(central));
    layout->addWidget(m_lblReports);
    layout->addLayout(middle, 1);
    layout->addWidget(m_lblDescription);
    setCentralWidget(central);

    connect(m_cmdReport, &QPushButton::clicked, this, [this] {
        command([this] {
            // Nothing runs when no report is selected and the name is empty.
            if (const std::string name = selectedReportName(); !name.empty()) runReport(name);
        });
    });
    connect(m_cmdEdit, &QPushButton::clicked, this, [this] {
        // An empty name reaches DesignReport, which does nothing for it.
        command([this] { m_services.later.designReport(selectedReportName()); });
    });
    connect(m_cmdNew, &QPushButton::clicked, this, [this] { command([this] { ReportNew(); }); });
    connect(m_cmdHelp, &QPushButton::clicked, this, [this] { m_services.help.ShowHelpTopic("Main"); });

    connect(m_list, &ReportList::runRequested, this, [this] {
        command([this] {
            // Requests that arrive while a name is being edited in place are ignored.
            if (m_list->editing()) return;
            if (const std::string name = selectedReportName(); !name.empty()) runReport(name);
        });
    });
    connect(m_list, &ReportList::deleteReleased, this, [this] {
        command([this] {
            if (m_list->selectedRow() >= 0) {
                ReportDelete();
                m_list->setFocus();
            }
            // Restores Run as the default button, which editingStarted may have cleared.
            if (m_cmdReport->isEnabled()) m_cmdReport->setDefault(true);
        });
    });
    connect(m_list, &ReportList::contextMenuWanted, this, [this](const QPoint& at) {
        // The context menu shows only over a selected report.
        if (m_list->selectedRow() >= 0) m_context->popup(at);
    });
    connect(m_list, &ReportList::selectionChanged, this, &MainWindow::showDescriptionOfSelection);
    connect(m_list, &ReportList::editingStarted, this, [this] {
        if (m_list->selectedRow() < 0) return;
        // Run stops being the default while the rename runs; renameTyped and the delete handler
        // make it default again.
        m_cmdReport->setDefault(false);
    });
    // renameTyped's result tells the list whether the typed name is kept, and it may rewrite text
    // to the checked name.
    m_list->renameHandler = [this](int row, QString& text) { return renameTyped(row, text); };
}

// Registers the action under its object name in m_actions. With a slot, triggering runs it through
// command; with nullptr, the caller connects the action itself.
QAction* MainWindow::action(QMenu* menu, const char* name, const QString& text, void (MainWindow::*slot)()) {
    QAction* a = menu->addAction(text);
    a->setObjectName(name);
    if (slot) connect(a, &QAction::triggered, this, [this, slot] { command([this, slot] { (this->*slot)(); }); });
    m_actions[name] = a;
    return a;
}

void MainWindow::buildMenus() {
    QMenu* report = menuBar()->addMenu("&Report");
    report->setObjectName("mFile");
    QAction* run = action(report, "mFileRun", "R&un", nullptr);
    // The Run item clicks the button and so shares its handler; clicking a disabled button does
    // nothing.
    connect(run, &QAction::triggered, m_cmdReport, &QPushButton::click);
    QAction* design = action(report, "mFileDesign", "D&esign...", nullptr);
    connect(design, &QAction::triggered, this, [this] {
        command([this] { m_services.later.designReport(selectedReportName()); });
    });
    action(report, "mFileNew", "&New...", &MainWindow::ReportNew);
    report->addSeparator();
    action(report, "mFileCopy", "&Copy", &MainWindow::ReportCopy);
    action(report, "mFileRename", "Rena&me", &MainWindow::ReportRename);
    action(report, "mFileDelete", "&Delete", &MainWindow::ReportDelete);
    report->addSeparator();
    action(report, "mFileOpen", "&Open Report Database...", &MainWindow::OpenReportDatabase);
    action(report, "mFileImport", "&Import...", &MainWindow::ImportReports);
    report->addSeparator();
    QAction* exit = action(report, "mFileExit", "E&xit", nullptr);
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu* view = menuBar()->addMenu("&View");
    view->setObjectName("mView");
    m_viewItems = new QActionGroup(this);
    // Four exclusive items named mViewType_0 to mViewType_3, with the first one checked at start.
    for (int i = 0; i < 4; ++i) {
        const std::string name = "mViewType_" + std::to_string(i);
        QAction* item = action(view, name.c_str(), kViewNames[i], nullptr);
        item->setCheckable(true);
        item->setChecked(i == 0);
        m_viewItems->addAction(item);
        connect(item, &QAction::triggered, this, [this, i] {
            command([this, i] { SetReportListView(i, m_list->selectedRow()); });
        });
    }

    QMenu* tools = menuBar()->addMenu("&Tools");
    tools->setObjectName("mTools");
    QAction* scheduler = action(tools, "mToolsEventScheduler", "&Event Scheduler...", nullptr);
    connect(scheduler, &QAction::triggered, this, [this] { command([this] { m_services.later.openEventScheduler(); }); });
    QAction* manager = action(tools, "mToolsDatabaseManager", "&Database Manager...", nullptr);
    connect(manager, &QAction::triggered, this, [this] { command([this] { m_services.later.openDatabaseManager(); }); });
    tools->addSeparator();
    action(tools, "mToolsUpdateDatabase", "&Update Database", &MainWindow::UpdateDatabase);
    QAction* disable = action(tools, "mToolsDisableReportScheduler", "Disable Event &Scheduler", nullptr);
    disable->setCheckable(true);
    // The preference, the clock and the stored switch are all changed together, so the choice
    // holds for this session and the next.
    connect(disable, &QAction::triggered, this, [this](bool checked) {
        command([this, checked] {
            DesignerSession& session = m_services.session;
            session.preferences.DisableScheduledReports = checked;
            if (checked)
                m_schedulerTimer.stop();
            else
                m_schedulerTimer.start();
            SaveSchedulerSwitch(*session.settings, checked);
        });
    });
    QAction* options = action(tools, "mToolsOptions", "&Options...", nullptr);
    connect(options, &QAction::triggered, this, [this] { command([this] { m_services.later.openOptions(1); }); });

    QMenu* help = menuBar()->addMenu("&Help");
    help->setObjectName("mHelp");
    const QString title = QString::fromStdString(keys::kProgramTitle);
    QAction* contents = action(help, "mHelpContents", title + " &Help Topics", nullptr);
    connect(contents, &QAction::triggered, this, [this] { m_services.help.ShowHelpTopic("Contents"); });
    QAction* overview = action(help, "mHelpOverview", "&Overview", nullptr);
    connect(overview, &QAction::triggered, this, [this] { m_services.help.ShowHelpTopic("Overview"); });
    QAction* tricks = action(help, "mHelpTipsAndTricks", "&Tips and Tricks", nullptr);
    connect(tricks, &QAction::triggered, this, [this] { command([this] { openWebPage(m_maker.tipsAndTricks); }); });
    action(help, "mHelpTipOfTheDay", "Tip of the &Day...", &MainWindow::showTipOfTheDay);
    help->addSeparator();
    QAction* upgrade = action(help, "mHelpUpgrade", kUpgradeCaption, nullptr);
    connect(upgrade, &QAction::triggered, this, [this] { command([this] { openWebPage(m_maker.upgrade); }); });
    action(help, "mHelpAbout", "&About " + title, &MainWindow::showAbout);

    // SetMainBusy disables and enables these four menus as a group.
    m_menus[0] = report;
    m_menus[1] = view;
    m_menus[2] = tools;
    m_menus[3] = help;

    // The context menu holds the same QAction objects as the Report menu, so enabling one enables
    // both.
    m_context = new QMenu(this);
    m_context->setObjectName("mContext");
    m_context->addAction(m_actions["mFileRun"]);
    m_context->addAction(m_actions["mFileDesign"]);
    m_context->addSeparator();
    m_context->addAction(m_actions["mFileCopy"]);
    m_context->addAction(m_actions["mFileRename"]);
    m_context->addAction(m_actions["mFileDelete"]);

    // These start disabled until a report is selected.
    for (const char* name : {"mFileRun", "mFileDesign", "mFileCopy", "mFileRename", "mFileDelete"})
        m_actions[name]->setEnabled(false);
}

void MainWindow::buildToolBar() {
    m_toolBar = addToolBar("Tool bar");
    m_toolBar->setObjectName("tlb");
    m_toolBar->setMovable(false);
    m_toolBar->setIconSize(QSize(24, 24));
    const auto button = [this](const char* key, const char* tip) {
        QAction* a = m_toolBar->addAction(toolIcon(key), key);
        a->setObjectName(objectNameOf(key));
        // The tooltip defaults to the key, which is also the button's text.
        a->setToolTip(tip ? tip : key);
        m_actions[a->objectName().toStdString()] = a;
        return a;
    };
    connect(button("Copy", nullptr), &QAction::triggered, this,
            [this] { toolBarCopyOrDelete(m_actions["mFileCopy"], &MainWindow::ReportCopy); });
    connect(button("Delete", nullptr), &QAction::triggered, this,
            [this] { toolBarCopyOrDelete(m_actions["mFileDelete"], &MainWindow::ReportDelete); });
    m_toolBar->addSeparator();
    m_viewButtons = new QActionGroup(this);
    // The view buttons mirror the View menu items; SetReportListView checks the matching entry in
    // both groups.
    for (int i = 0; i < 4; ++i) {
        QAction* a = button(kViewKeys[i], nullptr);
        a->setCheckable(true);
        a->setChecked(i == 0);
        m_viewButtons->addAction(a);
        connect(a, &QAction::triggered, this, [this, i] {
            command([this, i] { SetReportListView(i, m_list->selectedRow()); });
        });
    }
    m_toolBar->addSeparator();
    connect(button("Report Scheduler", "Event Scheduler"), &QAction::triggered, this,
            [this] { command([this] { m_services.later.openEventScheduler(); }); });
    connect(button("Database Manager", nullptr), &QAction::triggered, this,
            [this] { command([this] { m_services.later.openDatabaseManager(); }); });
    connect(button("Update Database", nullptr), &QAction::triggered, this,
            [this] { command([this] { UpdateDatabase(); }); });
}

// ---- Start-up and shut-down ------------------------------------------------------------

void MainWindow::loadReports() { reloadAndSelect(""); }

void MainWindow::applyPreferences() {
    const bool off = m_services.session.preferences.DisableScheduledReports;
    // Keeps the menu check, the clock and the preference in agreement after start-up or a reload.
    m_actions["mToolsDisableReportScheduler"]->setChecked(off);
    if (off)
        m_schedulerTimer.stop();
    else
        m_schedulerTimer.start();
}

void MainWindow::startAsScheduler(const std::string& logPlace) {
    const QString title = QString::fromStdString(schedulerWindowTitle(logPlace));
    setWindowTitle(title);
    // Wide enough for the title bar to show where the log is (the bar's buttons aside).
    resize(std::max(width(), fontMetrics().horizontalAdvance(title) + 160), height());
    m_serviceTimer.start();
}

void MainWindow::shutDown() {
    // Guards against a second call; only the first stops the timers, saves preferences and
    // releases the report database.
    if (m_shutDown) return;
    m_shutDown = true;
    m_schedulerTimer.stop();
    m_serviceTimer.stop();
    DesignerSession& session = m_services.session;
    try {
        // The scheduler instance never writes preferences back.
        if (!session.serviceMode) session.savePreferences();
    } catch (...) {
        // Settings that cannot be written are passed over, as every settings write is.
    }
    m_services.help.ShowHelpTopic("End");
    // Releasing the report database pointer ends the session's hold on the database.
    session.reports.reset();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // While a run is going on, the close is refused and remembered; closeIfAsked performs it once
    // command or runReport returns and the driver is idle.
    if (m_driver.running()) {
        // Stop the engine at its next checkpoint; the window closes when the call returns.
        m_driver.cancelNow();
        m_closeAfterRun = true;
        event->ignore();
        return;
    }
    shutDown();
    event->accept();
    emit closed();
}

void MainWindow::closeIfAsked() {
    // Clears the flag before closing, so the next closeEvent goes through shutDown instead of
    // being asked again.
    if (!m_closeAfterRun || m_driver.running()) return;
    m_closeAfterRun = false;
    close();
}

// ---- Commands ---------------------------------------------------------------------------

void MainWindow::command(const std::function<void()>& body) {
    try {
        body();
    } catch (const orvasta::EngineError& e) {
        m_services.prompts.message(e.text(), Icon::Critical);
    } catch (const std::exception& e) {
        m_services.prompts.message(e.what(), Icon::Critical);
    }
    closeIfAsked();
}

RunOutcome MainWindow::runReport(const std::string& name, bool showOutput) {
    RunOutcome outcome;
    // Stopped remains the result when ExecuteReport throws.
    outcome.result = RunOutcome::Result::Stopped;
    statusBar()->clearMessage();
    try {
        outcome = m_driver.ExecuteReport(name, showOutput);
        // Cancel shows no message box; the user still learns what became of the report.
        if (outcome.result == RunOutcome::Result::Cancelled)
            statusBar()->showMessage(QString::fromStdString(kRunCancelledStatus));
    } catch (const orvasta::EngineError& e) {
        outcome.message = e.text();
        m_services.prompts.message(outcome.message, Icon::Critical);
    } catch (const std::exception& e) {
        outcome.message = e.what();
        m_services.prompts.message(outcome.message, Icon::Critical);
    }
    closeIfAsked();
    return outcome;
}

void MainWindow::UpdateDatabase() {
    m_driver.RunDatabaseUpdate();
}

RunOutcome MainWindow::RunScheduledEvent(ScheduledEvent& event, bool& ran) {
    ran = false;
    RunOutcome outcome;
    // The scheduler clock is paused during the event and restarted only if it was running before.
    const bool clockWasOn = m_schedulerTimer.isActive();
    m_schedulerTimer.stop();
    // The event is taken only when the list is enabled (the window is unlocked), no run is active
    // and no other window is open. ran is set for every event kind once these hold, but only
    // Report events are run here.
    if (m_list->isEnabled() && !m_driver.running() && visibleWindows() == 1) {
        if (event.EventType == static_cast<std::int16_t>(EventKind::Report))
            outcome = runReport(event.FileName, m_services.session.preferences.LaunchBrowserDuringScheduled);
        ran = true;
    }
    if (clockWasOn) m_schedulerTimer.start();
    return outcome;
}

void MainWindow::CheckOptionsChanged() {
    if (m_services.later.optionsDialogActive()) return;
    DesignerSession& session = m_services.session;
    if (!optionsChangedRaised(*session.settings)) return;
    // A run of the scheduler clock walks the event table: the reload waits until it returns.
    session.schedulerClock.whenIdle([this, &session] {
        session.loadPreferences();
        applyPreferences();
        EventSchedule loaded = LoadEventSchedule(*session.settings, *session.secrets, *session.clock);
        // carryRunState moves run state from the current table into the reloaded one before it
        // replaces the table.
        carryRunState(session.schedule, loaded);
        session.schedule = std::move(loaded);
        // The flag is cleared only after the reload, so a failed reload is tried again on the next
        // poll.
        clearOptionsChanged(*session.settings);
    });
}

void MainWindow::CheckReportsChanged() {
    DesignerSession& session = m_services.session;
    // A change seen while busy stays unseen until a poll finds the window free.
    if (!session.reports || m_driver.running() || !m_list->isEnabled() || m_list->editing() ||
        !session.reports->changedByOthers())
        return;
    const std::string selected = selectedReportName();
    reloadAndSelect(selected);
    // Reselects by name; when the old selection is gone, the first report is selected instead.
    if (m_list->count() > 0 && m_list->selectedRow() < 0) reloadAndSelect("");
}

void MainWindow::ReportNew() {
    DesignerSession& session = m_services.session;
    if (!session.reports) return;
    std::string base;
    // The question about a base report is asked only when a report exists to base it on;
    // cancelling the picker ends the command.
    if (m_list->count() > 0 &&
        m_services.prompts.message("Would you like to base the new report on an existing report?", Icon::Question,
                                   Buttons::YesNo, Answer::Yes) == Answer::Yes) {
        const std::vector<std::string> chosen = ReportPicker::pick(FillReportNameList(*session.reports), false, this);
        if (chosen.empty()) return;
        base = chosen.front();
    }
    const std::string name = NameDialog::ask(m_services.prompts, this, "Report", "New Report");
    if (name.empty()) return;
    const CreatedReport created = CreateReport(*session.reports, name, "", base);
    // Only Refused shows a message; any other status that is not Created ends the command
    // silently.
    if (created.status == CreatedReport::Status::Refused) m_services.prompts.message(created.message, Icon::Critical);
    if (created.status != CreatedReport::Status::Created) return;

    SetMainBusy(true, true);
    reloadAndSelect(created.name);
    SetMainBusy(false, true);
    m_services.later.designReport(created.name);
}

void MainWindow::ReportCopy() {
    DesignerSession& session = m_services.session;
    if (!session.reports) return;
    SetMainBusy(true, true);
    try {
        // With an empty new name and the selected report as source, this makes a copy;
        // CreateReport chooses the name, and created.name gives it.
        const CreatedReport created = CreateReport(*session.reports, "", selectedReportName());
        if (created.status == CreatedReport::Status::Created)
            reloadAndSelect(created.name);
        else if (created.status == CreatedReport::Status::Refused)
            m_services.prompts.message(created.message, Icon::Critical);
    } catch (...) {
        // The list shows what the database holds whatever failed.
        reloadAndSelect(selectedReportName());
    }
    SetMainBusy(false, true);
}

void MainWindow::ReportDelete() {
    DesignerSession& session = m_services.session;
    const std::string name = selectedReportName();
    if (name.empty() || !session.reports) return;
    if (m_services.prompts.message("Are you sure you want to delete " + name + "?", Icon::Question, Buttons::YesNo,
                                   Answer::Yes) != Answer::Yes)
        return;
    SetMainBusy(true, true);
    const int row = m_list->selectedRow();
    try {
        if (DropReport(*session.reports, name)) {
            m_list->setReports(LoadReportList(*session.reports));
            if (m_list->count() == 0) {
                EnableReportCommands(false);
                m_lblDescription->clear();
            } else {
                // Selects the report that took the deleted one's row, or the previous row when the
                // last report was deleted. With 5 reports and row 4 deleted, the count is 4, 4 is
                // not less than 4, so row 3 is selected.
                SelectReportItem(m_list->nameAt(row < m_list->count() ? row : row - 1));
                EnableReportCommands(true);
            }
        }
    } catch (...) {
        // Errors of the delete are passed over; the list shows what the database holds.
    }
    SetMainBusy(false, true);
}

void MainWindow::ReportRename() {
    const int row = m_list->selectedRow();
    if (row < 0) return;
    SelectReportItem(m_list->nameAt(row));
    m_list->startRename(row);
}

bool MainWindow::renameTyped(int row, QString& text) {
    if (m_cmdReport->isEnabled()) m_cmdReport->setDefault(true);
    DesignerSession& session = m_services.session;
    const std::string oldName = m_list->nameAt(row);
    const RenameCheck check = checkReportRename(oldName, text.toStdString(), [&](const std::string& name) {
        return session.reports && ReportExists(*session.reports, name);
    });
    // The list shows the name as checkReportRename returns it, even when the rename is refused.
    text = QString::fromStdString(check.name);
    bool keep = true;
    switch (check.result) {
        case RenameCheck::Result::Refused:
            m_services.prompts.message(check.message, Icon::Critical);
            keep = false;
            break;
        case RenameCheck::Result::Unchanged: break;
        case RenameCheck::Result::Rename:
            SetMainBusy(true, true);
            try {
                RenameReport(*session.reports, oldName, check.name);
            } catch (const std::exception& e) {
                m_services.prompts.message(e.what(), Icon::Critical);
                keep = false;
            }
            EnableReportCommands(m_list->count() > 0);
            if (m_list->count() == 0) m_lblDescription->clear();
            SetMainBusy(false, true);
            break;
    }
    return keep;
}

void MainWindow::OpenReportDatabase() {
    DesignerSession& session = m_services.session;
    const std::string path =
        ShowOpenDialog(m_services.prompts, "Report Databases|*.MDB", "MDB", "Open Report Database");
    if (path.empty()) return;
    SetMainBusy(true, true);
    // The old database is released first. When the new one fails to open, the old path is
    // reopened; when that also fails, the window closes with m_mustEnd set.
    session.reports.reset();
    std::string message;
    if (designer::OpenReportDatabase(path, session.reportServices(), session.reports, message)) {
        session.reportDatabasePath = path;
    } else {
        m_services.prompts.message(message, Icon::Critical);
        if (!designer::OpenReportDatabase(session.reportDatabasePath, session.reportServices(), session.reports,
                                          message)) {
            m_services.prompts.message(message, Icon::Critical);
            m_mustEnd = true;
            SetMainBusy(false, true);
            close();
            return;
        }
    }
    reloadAndSelect("");
    SetMainBusy(false, true);
}

void MainWindow::ImportReports() {
    const std::string path = ShowOpenDialog(
        m_services.prompts,
        "Sestral 2.x Report Database|ZVRPT2*.MDB|Sestral 1.0 Report Database|QXUSER.MDB|All Report Databases|*.MDB",
        "MDB", "Select the report database to import from");
    if (path.empty()) return;
    try {
        m_services.later.importReports(path);
    } catch (...) {
        // The import dialog tells of its own failures; the list is reloaded either way.
    }
    reloadAndSelect("");
    // Unlocks the window whatever state the import left it in; this does nothing when the window
    // is not locked.
    SetMainBusy(false, true);
}

void MainWindow::toolBarCopyOrDelete(QAction* menuItem, void (MainWindow::*slot)()) {
    if (!menuItem->isEnabled()) {
        QApplication::beep();
        return;
    }
    command([this, slot] { (this->*slot)(); });
}

void MainWindow::openWebPage(const std::string& target) { OpenInBrowser(m_services, *this, target, false); }

void MainWindow::showTipOfTheDay() {
    TipDialog dialog(m_services.session.preferences, [this] { m_services.session.savePreferences(); }, this);
    dialog.exec();
}

void MainWindow::showAbout() {
    AboutDialog about(
        m_maker, [this](QWidget& caller, const std::string& site) { OpenInBrowser(m_services, caller, site, true); },
        this);
    about.exec();
}

// ---- State ------------------------------------------------------------------------------

void MainWindow::SetMainBusy(bool busy, bool lock) {
    setHourglass(busy);
    if (!lock) return;
    const QList<QWidget*> controls = {m_toolBar, m_lblReports, m_list, m_cmdReport, m_cmdEdit, m_cmdNew, m_cmdHelp,
                                      m_lblDescription};
    if (busy) {
        // Nothing is recorded while hidden or already locked, so a nested lock keeps the states
        // saved by the first one.
        if (!isVisible() || m_locked) return;
        m_savedStates.clear();
        for (QWidget* control : controls) {
            m_savedStates[control] = control->isEnabled();
            control->setEnabled(false);
        }
        for (QMenu* menu : m_menus) menu->menuAction()->setEnabled(false);
        m_locked = true;
        return;
    }
    if (!m_locked) return;
    for (QWidget* control : controls) {
        const auto saved = m_savedStates.find(control);
        // A control with no saved state is enabled.
        control->setEnabled(saved == m_savedStates.end() || saved->second);
    }
    for (QMenu* menu : m_menus) menu->menuAction()->setEnabled(true);
    // The window itself is enabled too, along with its controls.
    setEnabled(true);
    m_locked = false;
}

void MainWindow::EnableReportCommands(bool enabled) {
    for (QWidget* button : {static_cast<QWidget*>(m_cmdEdit), static_cast<QWidget*>(m_cmdReport)}) {
        // While the window is locked the state takes effect when it is unlocked.
        if (m_locked)
            m_savedStates[button] = enabled;
        else
            button->setEnabled(enabled);
    }
    for (const char* name : {"mFileDesign", "mFileRun", "mFileCopy", "mFileRename", "mFileDelete"})
        m_actions[name]->setEnabled(enabled);
}

void MainWindow::SelectReportItem(const std::string& name) {
    if (m_list->count() == 0) return;
    m_list->selectName(name);
    const int row = m_list->selectedRow();
    // The description changes only when the name was found and selected.
    if (row >= 0) m_lblDescription->setPlainText(QString::fromStdString(m_list->descriptionAt(row)));
}

void MainWindow::showSelectedDescription(const std::string& description) {
    m_lblDescription->setPlainText(QString::fromStdString(description));
    // Also updates the list's stored description, so selecting the report again later shows the
    // committed text.
    m_list->setDescriptionAt(m_list->selectedRow(), description);
}

std::string MainWindow::selectedReportName() const { return m_list->nameAt(m_list->selectedRow()); }

void MainWindow::SetReportListView(int view, int itemIndex) {
    // The name is read before the view changes and is reselected afterwards; the commands stay
    // enabled only when the given row had a name.
    const std::string remembered = m_list->nameAt(itemIndex);
    m_list->setView(static_cast<ReportList::View>(view));
    if (!remembered.empty()) SelectReportItem(remembered);
    m_actions["mViewType_" + std::to_string(view)]->setChecked(true);
    m_actions[objectNameOf(kViewKeys[view]).toStdString()]->setChecked(true);
    EnableReportCommands(m_list->count() > 0 && !remembered.empty());
}

void MainWindow::showDescriptionOfSelection() {
    const int row = m_list->selectedRow();
    if (row >= 0) m_lblDescription->setPlainText(QString::fromStdString(m_list->descriptionAt(row)));
    EnableReportCommands(row >= 0);
}

void MainWindow::reloadAndSelect(const std::string& name) {
    DesignerSession& session = m_services.session;
    // The list is emptied when no report database is open.
    m_list->setReports(session.reports ? LoadReportList(*session.reports) : std::vector<ReportListItem>{});
    if (m_list->count() == 0) {
        EnableReportCommands(false);
        m_lblDescription->clear();
        return;
    }
    // An empty name selects the first report.
    SelectReportItem(name.empty() ? m_list->nameAt(0) : name);
    EnableReportCommands(m_list->selectedRow() >= 0);
}

}  // namespace sestral::designer
