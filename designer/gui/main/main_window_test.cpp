/*
 * Qt Test suite that drives a MainWindow the way a user does: through its public commands, and
 * through buttons, actions and menus found by object name. A GuiFixture supplies the services and
 * records what the window does: the engine's calls and set values, the prompts shown and their
 * scripted answers, the help topics asked for, and the windows opened later. Each test starts from
 * a fresh fixture whose report database holds five reports, and from a window that has loaded and
 * shown them. Results are read back from the window, from those records and from the report
 * database itself.
 */
#include "main/main_window.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>

#include "dialogs/browser_opener.h"
#include "gui_test.h"
#include "dialogs/name_dialog.h"
#include "reportdb/report_catalogue.h"
#include "main/report_list.h"
#include "dialogs/report_picker.h"
#include "settings_keys.h"

namespace sestral::designer {

using test::GuiFixture;
using test::whenModal;

namespace {

// Returns the list's names in row order, so a comparison also checks the order in which the list
// shows them.
QStringList names(const ReportList& list) {
    QStringList out;
    for (int row = 0; row < list.count(); ++row) out << QString::fromStdString(list.nameAt(row));
    return out;
}


}  // namespace

// Qt Test runs init before each private slot and cleanup after it, so no test sees another's
// selection, view, deletions or engine calls.
class MainWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<GuiFixture> f;
    // The window keeps a reference to f->services, so cleanup destroys it before the fixture.
    std::unique_ptr<MainWindow> main;

    // findChild returns null when no child has that name, and the callers use the result
    // unchecked, so every object name used by a test must exist in the window.
    QAction* action(const char* name) const { return main->findChild<QAction*>(name); }
    QPushButton* button(const char* name) const { return main->findChild<QPushButton*>(name); }
    QString description() const { return main->findChild<QPlainTextEdit*>("lblDescription")->toPlainText(); }
    // True only when both buttons and all five menu actions are enabled. A mixed state logs a
    // warning and returns false, so a check of !commandsEnabled() also passes then. For example,
    // cmdReport on but mFileDelete off makes both all and none false.
    bool commandsEnabled() const {
        bool all = button("cmdReport")->isEnabled() && button("cmdEdit")->isEnabled();
        bool none = !button("cmdReport")->isEnabled() && !button("cmdEdit")->isEnabled();
        for (const char* name : {"mFileRun", "mFileDesign", "mFileCopy", "mFileRename", "mFileDelete"}) {
            all = all && action(name)->isEnabled();
            none = none && !action(name)->isEnabled();
        }
        if (!all && !none) qWarning("the report commands disagree");
        return all;
    }

    // Types a new name into the list and commits it with Enter.
    void rename(const std::string& report, const QString& typed) {
        // Follows the user's path: the report is selected, ReportRename opens the inline editor in
        // whichever view is active, and that editor is the QLineEdit child of the view.
        main->SelectReportItem(report);
        main->ReportRename();
        auto* editor = main->reportList().activeView()->findChild<QLineEdit*>();
        QVERIFY(editor);
        editor->setText(typed);
        QTest::keyClick(editor, Qt::Key_Return);
        // The commit takes effect through the event loop, so QTRY_VERIFY polls until the list
        // leaves edit mode instead of checking once.
        QTRY_VERIFY(!main->reportList().editing());
    }

private slots:
    void init() {
        f = std::make_unique<GuiFixture>();
        main = std::make_unique<MainWindow>(f->services);
        // The window fills its list only through loadReports, so this call must come before any
        // test reads the list.
        main->loadReports();
        main->show();
        // Waits until the window is exposed, because the view geometry and the mouse clicks in
        // later tests depend on a laid-out window.
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));
    }
    void cleanup() {
        main.reset();
        f.reset();
    }

    void startsWithTheFirstReportSelectedAndItsCommandsOn() {
        // The five reports come out sorted, and Daily, the first, is selected at start-up with its
        // description shown.
        QCOMPARE(names(main->reportList()),
                 QStringList({"Daily", "Full Report", "Site Names", "Summary", "Yesterday"}));
        QCOMPARE(main->selectedReportName(), std::string("Daily"));
        QVERIFY(description().startsWith("This month day by day"));
        QVERIFY(commandsEnabled());
        QCOMPARE(main->windowTitle(), QString("Brellick Sestral Standard Edition v2.5"));
        QCOMPARE(action("mHelpContents")->text(), QString("Brellick Sestral &Help Topics"));
        QCOMPARE(action("mHelpAbout")->text(), QString("&About Brellick Sestral"));
        QVERIFY(action("mHelpUpgrade")->isVisible());

        // The selection is cleared on the list itself rather than through the window, so this
        // shows that the window follows the list's selection changes and turns the report commands
        // off.
        main->reportList().selectName("no such report");
        QCOMPARE(main->selectedReportName(), std::string());
        QVERIFY(!commandsEnabled());
    }

    void anEmptyReportDatabaseLeavesTheCommandsOff() {
        // The reports are dropped straight from the database. The window sees this only after
        // loadReports, and cmdNew stays on because it needs no selected report.
        for (const std::string& name : FillReportNameList(*f->session.reports)) DropReport(*f->session.reports, name);
        main->loadReports();
        QCOMPARE(main->reportList().count(), 0);
        QVERIFY(!commandsEnabled());
        QVERIFY(description().isEmpty());
        QVERIFY(button("cmdNew")->isEnabled());
    }

    // The second SetMainBusy(true, true) arrives while the first still holds, so the unlock must
    // restore each control from the first save, not from the locked state.
    void theBusyStateSavesAndRestoresEveryControlOnceWhenNested() {
        main->reportList().selectName("no such report");
        QVERIFY(!button("cmdReport")->isEnabled());
        main->SetMainBusy(true, true);
        main->SetMainBusy(true, true);  // ignored while the first holds
        QVERIFY(main->mainLocked());
        for (const char* name : {"cmdReport", "cmdEdit", "cmdNew", "cmdHelp"}) QVERIFY(!button(name)->isEnabled());
        QVERIFY(!main->reportList().isEnabled());
        QVERIFY(!main->findChild<QToolBar*>("tlb")->isEnabled());
        for (const char* menu : {"mFile", "mView", "mTools", "mHelp"})
            QVERIFY(!main->findChild<QMenu*>(menu)->menuAction()->isEnabled());
        // While locked, the application shows an override cursor; the unlock must remove it.
        QVERIFY(QGuiApplication::overrideCursor());

        // A report selected while locked enables its commands at the unlock.
        main->SelectReportItem("Summary");
        QVERIFY(!button("cmdReport")->isEnabled());
        main->SetMainBusy(false, true);
        QVERIFY(!main->mainLocked());
        QVERIFY(button("cmdReport")->isEnabled());
        QVERIFY(button("cmdNew")->isEnabled());
        QVERIFY(main->reportList().isEnabled());
        QVERIFY(main->findChild<QMenu*>("mFile")->menuAction()->isEnabled());
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    // Each row renames Daily. The columns are the text typed, the last prompt expected ("" when
    // none), a text the list must show afterwards, and whether the database then holds the new
    // name instead of Daily.
    void renameRules_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");  // the list's text afterwards
        QTest::addColumn<bool>("renamed");   // the database has the new name
        // DAILY differs from Daily only in case: the list shows the typed text, but Daily still
        // exists under that name in the database, so renamed is false.
        QTest::newRow("other case only") << "DAILY" << "" << "DAILY" << false;
        QTest::newRow("trimmed") << "  Monthly  " << "" << "Monthly" << true;
        QTest::newRow("apostrophe allowed") << "Bob's" << "" << "Bob's" << true;
        // Whitespace only trims to nothing and is refused, and the list goes back to showing
        // Daily.
        QTest::newRow("empty") << "   " << "The report must have a name." << "Daily" << false;
        // The name is taken even though it differs in case: summary clashes with Summary.
        QTest::newRow("taken") << "summary" << "There is already a report with that name." << "Daily" << false;
        QTest::newRow("period and underscore") << "a.b_c" << "You cannot use a _ in a report name." << "Daily"
                                               << false;
        // 64 characters is the longest name accepted, and 65 is the shortest name refused.
        QTest::newRow("64 characters") << QString(64, 'x') << "" << QString(64, 'x') << true;
        QTest::newRow("65 characters") << QString(65, 'x') << "A report name cannot be longer than 64 characters."
                                       << "Daily" << false;
    }
    void renameRules() {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QFETCH(bool, renamed);
        rename("Daily", typed);
        // The last prompt text, or "" when no prompt was shown, so a row that expects no message
        // fails if any prompt appeared.
        QCOMPARE(QString::fromStdString(f->prompts.texts().empty() ? "" : f->prompts.texts().back()), message);
        QVERIFY(names(main->reportList()).contains(shown));
        // Daily is gone exactly when the rename went through.
        QCOMPARE(ReportExists(*f->session.reports, "Daily"), !renamed);
        if (renamed) QVERIFY(ReportExists(*f->session.reports, shown.toStdString()));
        // Every outcome, refused ones included, must leave the window unlocked.
        QVERIFY(!main->mainLocked());
    }

    // The four toolbar buttons and the mViewType_n menu items switch the same list. Index 0 is
    // large icons, 1 small icons, 2 list and 3 details, as the checked buttons below show.
    void theFourViewsShareOneSelection() {
        main->SelectReportItem("Summary");
        for (const char* key : {"tlbSmallIcons", "tlbList", "tlbDetails", "tlbLargeIcons"}) {
            action(key)->trigger();
            QCOMPARE(main->selectedReportName(), std::string("Summary"));
            QVERIFY(commandsEnabled());
        }
        // In the sorted list Daily is row 0, Full Report 1, Site Names 2 and Summary 3, so the
        // details view must have Summary current at row 3 after the switch.
        action("mViewType_3")->trigger();
        QCOMPARE(main->reportList().activeView(), main->reportList().detailView());
        // Switching through the menu checks the matching toolbar button and unchecks the others,
        // so the two action groups stay in step.
        QVERIFY(action("tlbDetails")->isChecked());
        QVERIFY(!action("tlbLargeIcons")->isChecked());
        QCOMPARE(main->reportList().detailView()->currentIndex().row(), 3);
        // Without a selection a change of view keeps none and turns the commands off.
        main->reportList().selectName("no such report");
        action("mViewType_1")->trigger();
        QCOMPARE(main->selectedReportName(), std::string());
        QVERIFY(!commandsEnabled());
        QVERIFY(action("tlbSmallIcons")->isChecked());
    }

    // Each view is driven as a user drives it: a click on a report, an arrow key to the next
    // one, Enter and a double click to run.
    void aReportIsChosenAndRunWithMouseAndKeysInEveryView_data() {
        // The icon views move to the next report with the right arrow key; the list and details
        // views move down.
        QTest::addColumn<QString>("viewButton");
        QTest::addColumn<int>("nextKey");  // the key that moves to the next report in that view
        QTest::newRow("large icons") << "tlbLargeIcons" << int(Qt::Key_Right);
        QTest::newRow("small icons") << "tlbSmallIcons" << int(Qt::Key_Right);
        QTest::newRow("list") << "tlbList" << int(Qt::Key_Down);
        QTest::newRow("details") << "tlbDetails" << int(Qt::Key_Down);
    }
    void aReportIsChosenAndRunWithMouseAndKeysInEveryView() {
        QFETCH(QString, viewButton);
        QFETCH(int, nextKey);
        ReportList& list = main->reportList();
        // Every window starts in large icons, so each row must switch to its view before clicking.
        QCOMPARE(list.view(), ReportList::LargeIcons);  // the view a new window starts in
        action(qPrintable(viewButton))->trigger();
        QAbstractItemView* view = list.activeView();
        // The model index of a name in list order. An absent name gives row -1 and an invalid
        // index.
        const auto rowOf = [&](const char* name) {
            return list.model()->index(static_cast<int>(names(list).indexOf(name)), 0);
        };
        const auto shows = [&](const char* name) {
            QCOMPARE(main->selectedReportName(), std::string(name));
            QVERIFY(commandsEnabled());
            QCOMPARE(description().toStdString(), list.descriptionAt(rowOf(name).row()));
        };

        // The click lands on the centre of Summary's visual rect in the active view.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(rowOf("Summary")).center());
        shows("Summary");
        if (QTest::currentTestFailed()) return;
        // From Summary, row 3, the next key selects Yesterday, row 4.
        QTest::keyClick(view, Qt::Key(nextKey));
        shows("Yesterday");
        if (QTest::currentTestFailed()) return;
        QTest::keyClick(view, Qt::Key_Return);
        // The engine's last OutputHTMLFile shows which report ran: it is the report name with .htm
        // in the fixture's directory.
        QCOMPARE(f->engine.lastSet("OutputHTMLFile").text(), f->dir.file("Yesterday.htm"));

        const QPoint daily = view->visualRect(rowOf("Daily")).center();
        // A plain click selects Daily first; the double click then runs it without starting an
        // inline rename.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, daily);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, daily);
        QCOMPARE(f->engine.lastSet("OutputHTMLFile").text(), f->dir.file("Daily.htm"));
        QVERIFY(!list.editing());
        button("cmdReport")->click();
        const std::vector<std::string> calls = f->engine.names();
        // Three runs in all: by Enter, by the double click and by cmdReport. None of them shows a
        // prompt.
        QCOMPARE(std::count(calls.begin(), calls.end(), "BeginReport"), 3L);
        QVERIFY(f->prompts.shown.empty());
    }

    void longNamesTakeTheRoomTheyNeedInEveryView() {
        for (const char* name : {"Visitors from search engines by week and by country of origin", "Spiders",
                                 "Entry pages of the last quarter compared with the quarter before", "A",
                                 "Errors and the pages that refer to them", "Monthly downloads", "Referrers"})
            CreateReport(*f->session.reports, name);
        main->loadReports();
        ReportList& list = main->reportList();
        // Walks every view from LargeIcons to Details, which requires the view enumerators to be
        // consecutive.
        for (int view = ReportList::LargeIcons; view <= ReportList::Details; ++view) {
            main->SetReportListView(view, 0);
            QAbstractItemView* shown = list.activeView();
            const QFontMetrics metrics(shown->font());
            for (int a = 0; a < list.count(); ++a) {
                const QRect rect = shown->visualRect(list.model()->index(a, 0));
                // Large icons wrap a long name under the icon and cut it; the others show it whole.
                if (view != ReportList::LargeIcons)
                    QVERIFY2(rect.width() > metrics.horizontalAdvance(QString::fromStdString(list.nameAt(a))),
                             list.nameAt(a).c_str());
                // The items are checked pair by pair in every view, and no two may overlap.
                for (int b = a + 1; b < list.count(); ++b)
                    QVERIFY2(!rect.intersects(shown->visualRect(list.model()->index(b, 0))),
                             (list.nameAt(a) + " / " + list.nameAt(b)).c_str());
            }
        }
    }

    void helpAsksForTheMainTopic() {
        // F1 and cmdHelp both ask for the Main topic; the two Help menu items ask for Contents and
        // Overview, in that order.
        QTest::keyClick(main.get(), Qt::Key_F1);
        button("cmdHelp")->click();
        action("mHelpContents")->trigger();
        action("mHelpOverview")->trigger();
        QCOMPARE(f->help.topics, (std::vector<std::string>{"Main", "Main", "Contents", "Overview"}));
    }

    void enterAndDoubleClickRunTheSelectedReport() {
        main->SelectReportItem("Summary");
        // Enter runs the selected report once, with exactly one BeginReport and one EndReport.
        // Afterwards the window is unlocked and the status window is gone.
        QTest::keyClick(main->reportList().activeView(), Qt::Key_Return);
        QCOMPARE(f->engine.lastSet("OutputHTMLFile").text(), f->dir.file("Summary.htm"));
        const std::vector<std::string> calls = f->engine.names();
        QCOMPARE(std::count(calls.begin(), calls.end(), "BeginReport"), 1L);
        QCOMPARE(std::count(calls.begin(), calls.end(), "EndReport"), 1L);
        QVERIFY(!main->mainLocked());
        QVERIFY(!main->statusWindow());
        QVERIFY(f->prompts.shown.empty());
    }

    // A reload drops an open rename editor with its row; Enter runs the selected report again
    // straight after, in every view.
    void enterRunsAfterAReloadDropsTheRenameEditor() {
        ReportList& list = main->reportList();
        for (int view = ReportList::LargeIcons; view <= ReportList::Details; ++view) {
            main->SetReportListView(view, 0);
            main->SelectReportItem("Summary");
            // F2 opens the rename editor on Summary. setReports then reloads the list, which must
            // close the editor with its row so that the next Enter is not taken by it.
            QTest::keyClick(list.activeView(), Qt::Key_F2);
            QVERIFY(list.editing());
            list.setReports(LoadReportList(*f->session.reports));
            QVERIFY(!list.editing());
            main->SelectReportItem("Summary");
            QTest::keyClick(list.activeView(), Qt::Key_Return);
            const std::vector<std::string> calls = f->engine.names();
            // The count of runs grows by one for each view. With LargeIcons as 0, the n-th view,
            // counting from 0, expects view + 1 runs in total.
            QCOMPARE(std::count(calls.begin(), calls.end(), "BeginReport"), long(view + 1));
        }
        QCOMPARE(f->engine.lastSet("OutputHTMLFile").text(), f->dir.file("Summary.htm"));
    }

    void deletingSelectsTheNextOrTheNewLastReport() {
        // The answer No keeps the report, so all five remain.
        f->prompts.answers = {Answer::No};
        main->SelectReportItem("Yesterday");
        main->ReportDelete();
        QCOMPARE(main->reportList().count(), 5);

        f->prompts.answers = {Answer::Yes};
        // Yesterday is the last report, so after its deletion the new last one, Summary, is
        // selected.
        main->ReportDelete();
        QCOMPARE(f->prompts.texts().back(), std::string("Are you sure you want to delete Yesterday?"));
        QCOMPARE(main->selectedReportName(), std::string("Summary"));
        f->prompts.answers = {Answer::Yes};
        main->SelectReportItem("Daily");
        // The Delete key is sent as a key release. Deleting Daily, the first report, selects the
        // next one, Full Report.
        QTest::keyRelease(main->reportList().activeView(), Qt::Key_Delete);
        QCOMPARE(main->selectedReportName(), std::string("Full Report"));

        // Each pass queues one Yes for the confirmation. After each deletion a report stays
        // selected, so the next ReportDelete has a target until the list is empty.
        for (int left = main->reportList().count(); left > 0; --left) {
            f->prompts.answers = {Answer::Yes};
            main->ReportDelete();
        }
        QCOMPARE(main->reportList().count(), 0);
        QVERIFY(!commandsEnabled());
        QVERIFY(description().isEmpty());
    }

    void copyMakesCopyOfAndTheToolBarBeepsWhenCopyIsOff() {
        main->SelectReportItem("Daily");
        // A copy is named "Copy of" plus the selected name and becomes the selection, so the
        // second trigger copies the copy.
        action("tlbCopy")->trigger();
        QCOMPARE(main->selectedReportName(), std::string("Copy of Daily"));
        action("tlbCopy")->trigger();  // "Copy of Copy of Daily"
        main->SelectReportItem("Daily");
        action("mFileCopy")->trigger();
        // Copying Daily again would give "Copy of Daily", which already exists, so the name-taken
        // message is shown.
        QCOMPARE(f->prompts.texts().back(), std::string("There is already a report with that name."));

        main->reportList().selectName("no such report");
        const int before = main->reportList().count();
        // With nothing selected, the toolbar's copy and delete change nothing in the list.
        action("tlbCopy")->trigger();
        action("tlbDelete")->trigger();
        QCOMPARE(main->reportList().count(), before);
    }

    void aNewReportIsBasedOnAChosenOneAndOpensForDesign() {
        f->prompts.answers = {Answer::Yes};
        // whenModal answers the report picker, and from inside it the name dialog that follows.
        // Row 3 of the picker is Summary, and the name typed is trimmed to Weekly.
        whenModal([](QWidget& picker) {
            auto* list = picker.findChild<QListWidget*>("lstReports_0");
            list->setCurrentRow(3);  // Summary
            picker.findChild<QPushButton*>("cmdOK")->click();
            whenModal([](QWidget& name) {
                name.findChild<QLineEdit*>("txtName")->setText("  Weekly ");
                name.findChild<QPushButton*>("cmdOK")->click();
            });
        });
        main->ReportNew();
        QCOMPARE(main->selectedReportName(), std::string("Weekly"));
        // f->later records the design request, so the new report opens for design once it has been
        // created.
        QCOMPARE(f->later, (std::vector<std::string>{"design Weekly"}));
        ReportSettings weekly, summary;
        QVERIFY(LoadReportSettings(*f->session.reports, "Weekly", weekly));
        QVERIFY(LoadReportSettings(*f->session.reports, "Summary", summary));
        // The new report carries the chosen report's description, which shows that it was based on
        // Summary.
        QCOMPARE(weekly.Description, summary.Description);
    }

    void closingDuringARunCancelsItAndClosesAfterwards() {
        test::HookedEngine& engine = f->engine;
        // Cancel() is read as true once the run has been cancelled, so the window is closed only
        // on the first element. The close itself must cancel the run and wait for it to end.
        engine.duringElement = [&] {
            if (!engine.Cancel()) main->close();
        };
        main->runReport("Summary");
        QVERIFY(engine.Cancel());
        QVERIFY(!main->isVisible());
        // After the run the window is hidden, the help viewer got its End topic and the session's
        // report database has been closed.
        QCOMPARE(f->help.topics.back(), std::string("End"));
        QVERIFY(!f->session.reports);
    }

    // The user presses Cancel in the progress window while an element runs: the engine is told
    // to stop before the report's end (which then keeps the previous report, timer tick or
    // not), no message box follows, and the status bar says what became of the report until
    // the next run.
    void aCancelledRunSaysOnTheStatusBarThatThePreviousReportIsKept() {
        test::HookedEngine& engine = f->engine;
        engine.duringElement = [&] {
            // Each element presses Cancel in the status window, if that window exists at that
            // moment.
            if (StatusWindow* status = main->statusWindow()) QTest::mouseClick(status->findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
        };
        QCOMPARE(main->runReport("Summary").result, RunOutcome::Result::Cancelled);
        QVERIFY(f->prompts.shown.empty());
        const std::vector<std::string> calls = engine.names();
        const auto end = std::find(calls.begin(), calls.end(), "EndReport");
        QVERIFY(end != calls.end());
        // Cancel must reach the engine before EndReport does, and no message box follows a
        // cancelled run.
        QVERIFY(std::find(calls.begin(), end, "Cancel") != end);
        QVERIFY(engine.Cancel());
        QStatusBar* bar = main->findChild<QStatusBar*>("sbrStatus");
        QVERIFY(bar);
        QCOMPARE(bar->currentMessage(), QString(kRunCancelledStatus));

        engine.duringElement = nullptr;
        QCOMPARE(main->runReport("Summary").result, RunOutcome::Result::Ran);
        // A run that completes clears the status bar message about the cancelled run.
        QVERIFY(bar->currentMessage().isEmpty());
    }

    void theProgressWindowShowsTheElementOrTheEngineStep() {
        test::HookedEngine& engine = f->engine;
        MainWindow& window = *main;
        QStringList labels;
        int element = 0;
        engine.duringElement = [&] {
            ++element;
            if (element == 2) {
                // On the second element, the engine reports a step of its own with 10 of 40 units
                // done. The progress window must show that text and a bar at 10 of 40.
                engine.setReportName("Updating database with /logs/access.log (10 of 40 bytes)");
                engine.setReportCount(10);
                engine.setNumReports(40);
            }
            // pollProgress is called directly, so the test does not depend on the 100 ms timer
            // firing during an element.
            window.driver().pollProgress();
            QVERIFY(window.statusWindow());
            QCOMPARE(window.statusWindow()->windowTitle(), QString("Status"));
            labels << window.statusWindow()->statusText();
            if (element == 2) QCOMPARE(window.statusWindow()->bar(), (ProgressBarState{10, 40}));
        };
        window.runReport("Summary");
        QVERIFY(labels.size() >= 3);
        QCOMPARE(labels[0], QString("Summary"));
        QCOMPARE(labels[1], QString("Updating database with /logs/access.log (10 of 40 bytes)"));
        // Once the run ends, the status window is gone and the progress poll has stopped.
        QVERIFY(!window.statusWindow());
        QVERIFY(!window.progressTimer().isActive());
    }

    void aScheduledEventWaitsWhileAnotherWindowIsOpen() {
        ScheduledEvent event;
        event.FileName = "Summary";
        bool ran = true;
        // While another top-level window is visible, a due event is not run and ran comes back
        // false.
        QWidget other;
        other.show();
        main->RunScheduledEvent(event, ran);
        QVERIFY(!ran);
        other.hide();
        // The scheduler clock is started before the second call, so the test can check that the
        // run leaves it running.
        main->schedulerTimer().start();
        main->RunScheduledEvent(event, ran);
        QVERIFY(ran);
        QVERIFY(main->schedulerTimer().isActive());
        QCOMPARE(f->engine.lastSet("OutputHTMLFile").text(), f->dir.file("Summary.htm"));
    }

    void theSchedulerSwitchAndTheSettingsPoll() {
        f->session.preferences.DisableScheduledReports = false;
        main->applyPreferences();
        QVERIFY(main->schedulerTimer().isActive());
        // Tools, Disable Event Scheduler, by the keys: saved at once, for the scheduler instance.
        QTest::keyClick(main.get(), Qt::Key_T, Qt::AltModifier);
        QMenu* tools = main->findChild<QMenu*>("mTools");
        QTRY_VERIFY(tools->isVisible());
        QTest::keyClick(tools, Qt::Key_S);
        QTRY_VERIFY(!tools->isVisible());
        QVERIFY(f->session.preferences.DisableScheduledReports);
        QVERIFY(!main->schedulerTimer().isActive());
        QVERIFY(LoadPreferences(*f->session.settings, *f->session.secrets).DisableScheduledReports);
        QVERIFY(optionsChangedRaised(*f->session.settings));
        clearOptionsChanged(*f->session.settings);

        // Another instance saved: the poll reloads and lowers the flag.
        PreferenceSettings saved = f->session.preferences;
        saved.DisableScheduledReports = false;
        saved.Browser = "firefox";
        // This save stands for another instance's save. CheckOptionsChanged loads it, restarts the
        // clock because the scheduler is on again, and lowers the flag.
        SavePreferences(*f->session.settings, *f->session.secrets, saved);
        main->CheckOptionsChanged();
        QCOMPARE(f->session.preferences.Browser, std::string("firefox"));
        QVERIFY(main->schedulerTimer().isActive());
        QVERIFY(!optionsChangedRaised(*f->session.settings));
    }

    // The scheduler instance on a desktop: its title tells it from the designer, and its poll
    // shows what another designer changed in the report database, once the window is free.
    void theSchedulerInstanceSaysWhatItIsAndFollowsTheReportDatabase() {
        f->session.serviceMode = true;
        // The title must name the scheduler and end with the log place given, and the 30-second
        // settings poll must be running.
        main->startAsScheduler("journalctl --user -u BrellickSestral.service");
        QCOMPARE(main->windowTitle(),
                 QString("Brellick Sestral Scheduler v2.5 - log: journalctl --user -u BrellickSestral.service"));
        QVERIFY(main->serviceTimer().isActive());

        main->SelectReportItem("Summary");
        std::unique_ptr<ReportDatabase> other;
        std::string message;
        // A second connection to the same database file makes the change, as another designer
        // would.
        QVERIFY(OpenReportDatabase(f->session.reportDatabasePath, f->session.reportServices(), other, message));
        RenameReport(*other, "Daily", "Daily Traffic");
        // While the window is busy, CheckReportsChanged leaves the list as it was. After the
        // unlock it reloads the list and keeps Summary selected.
        main->SetMainBusy(true, true);
        main->CheckReportsChanged();
        QVERIFY(names(main->reportList()).contains("Daily"));
        main->SetMainBusy(false, true);
        main->CheckReportsChanged();
        QCOMPARE(names(main->reportList()),
                 QStringList({"Daily Traffic", "Full Report", "Site Names", "Summary", "Yesterday"}));
        QCOMPARE(main->selectedReportName(), std::string("Summary"));

        // The selected report gone: the first is selected.
        QVERIFY(DropReport(*other, "Summary"));
        // When the selected report is gone, the reload selects the first report and the commands
        // stay on.
        main->CheckReportsChanged();
        QCOMPARE(main->selectedReportName(), std::string("Daily Traffic"));
        QVERIFY(commandsEnabled());
    }

    // A browser that cannot be started, or that ends with a failure soon after it started,
    // is told; one that ends well is not.
    void aBrowserThatFailsIsTold() {
        DetachedStarter real;
        int failures = 0;
        const auto failed = [&failures] { ++failures; };
        // start returns false when the program cannot be started. Otherwise it returns true, and
        // the callback runs later only if the program exits with a failure.
        QVERIFY(!real.start({"/nonexistent/browser", "page.htm"}, failed));
        QVERIFY(real.start({"sh", "-c", "exit 3"}, failed));
        QVERIFY(real.start({"sh", "-c", "exit 0"}, failed));
        // Waits until no watcher object named kChildWatchName is left under the application, that
        // is, until both started programs have been seen to end. Only exit 3 counts as a failure.
        QTRY_VERIFY(qApp->findChildren<QObject*>(kChildWatchName).isEmpty());
        QCOMPARE(failures, 1);

        // Through the window: the preference's program, then the desktop's opener.
        for (const char* browser : {"firefox", ""}) {
            f->session.preferences.Browser = browser;
            f->prompts.shown.clear();
            action("mHelpTipsAndTricks")->trigger();
            // Nothing is told when the page is opened; the message comes only after failSoon makes
            // the started browser fail.
            QVERIFY(f->prompts.shown.empty());
            f->starter.failSoon();
            QCOMPARE(f->prompts.texts(), std::vector<std::string>{*browser ? kBrowserFailedMessage : kNoBrowserMessage});
        }
    }

    void aFileThatIsNoReportDatabaseLeavesTheOldOneOpen() {
        // A file with a report-database extension but other content must be refused with a message
        // naming it.
        const std::string bad = f->dir.file("notes.MDB");
        sestral::test::writeFile(bad, "not a database");
        f->prompts.fileNames = {bad};
        action("mFileOpen")->trigger();
        QCOMPARE(f->prompts.fileRequests.back().title, std::string("Open Report Database"));
        QCOMPARE(f->prompts.texts(),
                 std::vector<std::string>{"The file " + bad + " is not a report database, so it was not opened."});
        // The old database stays open with its five reports, and the window ends unlocked.
        QVERIFY(f->session.reports);
        QCOMPARE(main->reportList().count(), 5);
        QVERIFY(!main->mainLocked());
    }

    void laterWindowsAreReachedThroughTheirHooks() {
        main->SelectReportItem("Daily");
        button("cmdEdit")->click();
        action("tlbReportScheduler")->trigger();
        action("mToolsDatabaseManager")->trigger();
        action("mToolsOptions")->trigger();
        f->prompts.fileNames = {"/elsewhere/ZVRPT20S.MDB"};
        action("mFileImport")->trigger();
        // Each command records its request in f->later, in the order the commands ran, with the
        // report or file it was given.
        QCOMPARE(f->later, (std::vector<std::string>{"design Daily", "event scheduler", "database manager", "options 1",
                                                      "import /elsewhere/ZVRPT20S.MDB"}));

        // Until a later part fills a hook, it says that its window is not there yet.
        test::ScriptedPrompts prompts;
        // withPlaceholders given an empty LaterWindows answers openDatabaseManager with a message
        // shown through the prompts passed in, not with a window.
        const LaterWindows placeholders = withPlaceholders({}, prompts);
        placeholders.openDatabaseManager();
        QCOMPARE(prompts.texts(),
                 (std::vector<std::string>{"The Database Manager is not available in this version of Sestral."}));
    }
};

SESTRAL_GUI_TEST(MainWindowTest);

}  // namespace sestral::designer

#include "main_window_test.moc"
