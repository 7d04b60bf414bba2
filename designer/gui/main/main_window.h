// The main window: the list of the reports of the open report database and every command
// on them (run, design, new, copy, rename in place, delete, open another report database,
// import), the tools (event scheduler, database manager, database update, options) and
// help. It owns the busy state of the program, the timers (scheduler clock, progress poll,
// the scheduler instance's settings poll) and the run driver; closing it ends the program.
//
// Every command catches what fails inside it and tells the user; no exception leaves an
// event handler.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <map>
#include <memory>
#include <string>

#include "widgets/dialog_helpers.h"
#include "schedule/event_schedule.h"
#include "shell/maker_info.h"
#include "run/run_driver.h"
#include "widgets/services.h"
#include "dialogs/status_window.h"

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QToolBar;

namespace sestral::designer {

class ProgressHost;
class ReportList;


class MainWindow : public QMainWindow, public BusyWindow {
    Q_OBJECT
public:
    explicit MainWindow(DesignerServices& services, QWidget* parent = nullptr);
    ~MainWindow() override;

    // ---- Start-up ---------------------------------------------------------------------
    // The list from the open report database; the first report selected and the report
    // commands enabled, or disabled when there is none.
    void loadReports();
    // The scheduler clock runs exactly while the event scheduler is not switched off.
    void applyPreferences();
    // The scheduler instance: its title says so and where its messages go (logPlace), and
    // its poll of what the interactive designer saves (settings, report database) starts.
    void startAsScheduler(const std::string& logPlace);
    // Unless in the scheduler instance: the preferences are saved; the help viewer closes;
    // the report database is closed. Runs once.
    void shutDown();

    // ---- Report commands --------------------------------------------------------------
    RunOutcome runReport(const std::string& name, bool showOutput = true);
    void ReportNew();
    void ReportCopy();
    void ReportDelete();
    void ReportRename();
    void OpenReportDatabase();
    void ImportReports();
    void UpdateDatabase();
    // Runs a due event when the main window is free and alone; `ran` tells whether it
    // counts as run. The run's outcome comes back for a report event.
    RunOutcome RunScheduledEvent(ScheduledEvent& event, bool& ran);
    void CheckOptionsChanged();
    // The list from the database again when another designer changed the database, with the
    // same report selected when it is still there; not while the window is busy.
    void CheckReportsChanged();
    void showTipOfTheDay();
    void showAbout();

    // ---- State ------------------------------------------------------------------------
    void SetMainBusy(bool busy, bool lock) override;
    bool mainLocked() const { return m_locked; }
    void EnableReportCommands(bool enabled);
    void SelectReportItem(const std::string& name);
    // Shows a new description of the selected report, in the description box and the list.
    void showSelectedDescription(const std::string& description);
    // The first selected report, "" when none is.
    std::string selectedReportName() const;
    void SetReportListView(int view, int itemIndex);

    ReportList& reportList() const { return *m_list; }
    RunDriver& driver() { return m_driver; }
    StatusWindow* statusWindow() const;
    QTimer& schedulerTimer() { return m_schedulerTimer; }
    QTimer& progressTimer();
    QTimer& serviceTimer() { return m_serviceTimer; }
    // True when the program must end (the report database could not be opened again).
    bool mustEnd() const { return m_mustEnd; }

signals:
    // The window closed and the program shut down: the program ends.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    class Windows;

    void buildMenus();
    void buildToolBar();
    void buildControls();
    QAction* action(QMenu* menu, const char* name, const QString& text, void (MainWindow::*slot)());
    // Runs a command; what it throws is told to the user.
    void command(const std::function<void()>& body);
    // The list from the database with the report of that name selected (the first report
    // when the name is empty); the commands on when a report is selected.
    void reloadAndSelect(const std::string& name);
    void showDescriptionOfSelection();
    bool renameTyped(int row, QString& text);
    void toolBarCopyOrDelete(QAction* menuItem, void (MainWindow::*slot)());
    void closeIfAsked();
    void openWebPage(const std::string& target);

    DesignerServices& m_services;
    MakerInfo m_maker;
    std::unique_ptr<Windows> m_windows;
    RunDriver m_driver;

    ReportList* m_list = nullptr;
    QToolBar* m_toolBar = nullptr;
    QLabel* m_lblReports = nullptr;
    QPushButton* m_cmdReport = nullptr;
    QPushButton* m_cmdEdit = nullptr;
    QPushButton* m_cmdNew = nullptr;
    QPushButton* m_cmdHelp = nullptr;
    QPlainTextEdit* m_lblDescription = nullptr;
    std::map<std::string, QAction*> m_actions;  // by object name
    QMenu* m_menus[4] = {};
    QMenu* m_context = nullptr;
    QActionGroup* m_viewItems = nullptr;
    QActionGroup* m_viewButtons = nullptr;
    std::unique_ptr<ProgressHost> m_progress;  // the progress window and its 100 ms poll

    QTimer m_schedulerTimer;  // the scheduler clock, every 10 seconds
    QTimer m_serviceTimer;    // the scheduler instance's settings poll, every 30 seconds

    bool m_locked = false;
    std::map<QWidget*, bool> m_savedStates;
    bool m_closeAfterRun = false;
    bool m_shutDown = false;
    bool m_mustEnd = false;
};

}  // namespace sestral::designer
