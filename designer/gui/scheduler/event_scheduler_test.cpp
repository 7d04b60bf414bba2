// The Event Scheduler, its event editor and the scheduler clock on the main window.
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include "datetime.h"
#include "scheduler/event_editor.h"
#include "scheduler/event_scheduler_dialog.h"
#include "gui_test.h"
#include "main/main_window.h"
#include "preferences/preferences.h"
#include "scheduled_events.h"
#include "main/scheduler_tools.h"
#include "testing/manual_clock.h"

namespace sestral::designer {

using test::child;
using test::standardEvent;
using test::whenModal;

namespace {

QStringList lines(QWidget& dialog) {
    QStringList out;
    auto* list = child<QListWidget>(dialog, "lstReports");
    for (int row = 0; row < list->count(); ++row) out << list->item(row)->text();
    return out;
}

// A custom event of every day that began the day before the fixture's clock: due now.
ScheduledEvent dueDaily(const char* report) {
    ScheduledEvent e;
    e.FileName = report;
    e.CustomType = "Day";
    e.CustomUnits = 1;
    e.CustomBegin = makeDateTime(2026, 11, 19);
    return e;
}

}  // namespace

class EventSchedulerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::GuiFixture> f;
    std::unique_ptr<MainWindow> main;
    std::unique_ptr<SchedulerTools> tools;

private slots:
    void init() {
        f = std::make_unique<test::GuiFixture>();
        main = std::make_unique<MainWindow>(f->services);
        main->loadReports();
        tools = std::make_unique<SchedulerTools>(f->services, *main, ServiceSetup{}, ServiceHost{});
    }
    void cleanup() {
        tools.reset();
        main.reset();
        f.reset();
    }

    void newAddsOneEventPerPickedReportAndOkSavesThem() {
        main->schedulerTimer().start();
        bool clockWasOff = false;
        whenModal([&](QWidget& scheduler) {
            clockWasOff = !main->schedulerTimer().isActive();
            whenModal([](QWidget& picker) {
                QCOMPARE(picker.windowTitle(), QString("Select Report"));
                auto* list = child<QListWidget>(picker, "lstReports_1");
                list->clearSelection();
                for (int row : {4, 0, 3}) list->item(row)->setSelected(true);  // Yesterday, Daily, Summary
                whenModal([](QWidget& editor) {
                    QCOMPARE(child<QTabWidget>(editor, "TabStrip1")->count(), 1);
                    child<QLineEdit>(editor, "txtTime")->setText("11:00:00");
                    child<QComboBox>(editor, "cmbDay")->setCurrentText("Friday");
                    child<QPushButton>(editor, "cmdOK")->click();
                });
                child<QPushButton>(picker, "cmdOK")->click();
            });
            child<QPushButton>(scheduler, "cmdNew")->click();
            QCOMPARE(lines(scheduler), (QStringList{"Daily [Every Friday at 11:00:00]",
                                                    "Summary [Every Friday at 11:00:00]",
                                                    "Yesterday [Every Friday at 11:00:00]"}));
            QCOMPARE(child<QListWidget>(scheduler, "lstReports")->currentRow(), 2);
            child<QPushButton>(scheduler, "cmdOK")->click();
        });
        f->services.later.openEventScheduler();
        QVERIFY(clockWasOff);
        QVERIFY(main->schedulerTimer().isActive());
        const EventSchedule saved = LoadEventSchedule(*f->session.settings, *f->session.secrets, *f->session.clock);
        QCOMPARE(saved.size(), std::size_t{3});
        QCOMPARE(saved[2].FileName, std::string("Yesterday"));
        QCOMPARE(saved[2].DayOfWeek, std::string("Friday"));
        QVERIFY(!f->session.schedule[2].RanThisPeriod);  // 11:00 is still to come at 10:30
        QVERIFY(optionsChangedRaised(*f->session.settings));
    }

    void nothingPickedAddsNothing() {
        whenModal([&](QWidget& scheduler) {
            QVERIFY(!child<QPushButton>(scheduler, "cmdChange")->isEnabled());
            for (bool cancel : {true, false}) {
                whenModal([cancel](QWidget& picker) {
                    child<QListWidget>(picker, "lstReports_1")->clearSelection();
                    child<QPushButton>(picker, cancel ? "cmdCancel" : "cmdOK")->click();
                    // An editor opened now would be left open: the test would hang.
                });
                child<QPushButton>(scheduler, "cmdNew")->click();
            }
            QVERIFY(lines(scheduler).isEmpty());
            child<QPushButton>(scheduler, "cmdOK")->click();
        });
        f->services.later.openEventScheduler();
        QVERIFY(f->session.schedule.empty());
    }

    void changeDeleteAndCancel() {
        const EventSchedule before = {standardEvent("Daily", "Every day", "03:00:00"), standardEvent("Summary", "Someday", "04:00:00"),
                                      standardEvent("Yesterday", "Monday", "05:00:00")};
        f->session.schedule = before;
        whenModal([&](QWidget& scheduler) {
            auto* list = child<QListWidget>(scheduler, "lstReports");
            QCOMPARE(list->currentRow(), 0);
            list->setCurrentRow(1);
            whenModal([](QWidget& editor) {
                QCOMPARE(child<QComboBox>(editor, "cmbDay")->currentText(), QString("Every day"));
                QCOMPARE(child<QLineEdit>(editor, "txtTime")->text(), QString("04:00:00"));
                child<QPushButton>(editor, "cmdOK")->click();
            });
            child<QPushButton>(scheduler, "cmdChange")->click();
            QCOMPARE(f->session.schedule[1].DayOfWeek, std::string("Every day"));
            QCOMPARE(list->currentRow(), 1);

            list->setCurrentRow(2);
            child<QPushButton>(scheduler, "cmdDelete")->click();
            QCOMPARE(list->currentRow(), 1);  // the new last line
            child<QPushButton>(scheduler, "cmdDelete")->click();
            child<QPushButton>(scheduler, "cmdDelete")->click();
            QCOMPARE(list->count(), 0);
            QVERIFY(!child<QPushButton>(scheduler, "cmdDelete")->isEnabled());
            QVERIFY(!child<QPushButton>(scheduler, "cmdChange")->isEnabled());
            child<QPushButton>(scheduler, "cmdCancel")->click();
        });
        f->services.later.openEventScheduler();
        QCOMPARE(f->session.schedule, before);
        QVERIFY(!optionsChangedRaised(*f->session.settings));
    }

    void theEditorChecksItsFields() {
        EventEditor editor(f->prompts, f->help, "Run a report", f->session.clock->now());
        editor.show();
        auto* time = child<QLineEdit>(editor, "txtTime");
        auto* ok = child<QPushButton>(editor, "cmdOK");
        time->setText(" 7:05:00 ");
        ok->click();
        QCOMPARE(f->prompts.shown.size(), std::size_t{1});
        QCOMPARE(f->prompts.shown[0].icon, Icon::Critical);
        QVERIFY(QString::fromStdString(f->prompts.shown[0].text).startsWith("Invalid time."));
        QCOMPARE(time->text(), QString("7:05:00"));
        QVERIFY(editor.isVisible());
        time->clear();
        QVERIFY(!ok->isEnabled());
        child<QRadioButton>(editor, "optScheduleType_1")->setChecked(true);
        QVERIFY(ok->isEnabled() && !time->isEnabled() && child<QLineEdit>(editor, "txtBegin")->isEnabled());
        QCOMPARE(child<QLineEdit>(editor, "txtBegin")->text(), QString("2026-11-20 10:30:00"));
        child<QLineEdit>(editor, "txtCustom")->setText("32500");
        ok->click();
        QCOMPARE(editor.result(), int(QDialog::Accepted));
        QCOMPARE(f->prompts.shown.size(), std::size_t{1});
    }

    void theDatabaseTabOfTheMaintenanceKinds() {
        EventEditor remove(f->prompts, f->help, "Remove old information from a database", f->session.clock->now());
        QCOMPARE(child<QTabWidget>(remove, "TabStrip1")->count(), 2);
        QVERIFY(child<QGroupBox>(remove, "fraCriteria")->isEnabled());
        remove.SetTab(2);
        QTest::keyClick(&remove, Qt::Key_F1);
        f->prompts.fileNames = {"/srv/logs/new.qxd"};
        child<QPushButton>(remove, "cmdBrowse")->click();
        QCOMPARE(child<QLineEdit>(remove, "txtDBFileName")->text(), QString("/srv/logs/new.qxd"));
        QCOMPARE(f->prompts.fileRequests.back().title, std::string("Select Statistics Database"));
        QVERIFY(f->prompts.fileRequests.back().mayNotExist);
        child<QPushButton>(remove, "cmdOK")->click();
        QVERIFY(QString::fromStdString(f->prompts.texts().back()).startsWith("You must select at least one delete"));

        EventEditor compact(f->prompts, f->help, "Compact a database", f->session.clock->now());
        QVERIFY(!child<QGroupBox>(compact, "fraCriteria")->isEnabled());
        QVERIFY(child<QLineEdit>(compact, "txtDBSizeThreshhold")->isEnabled());
        child<QPushButton>(compact, "cmdHelp")->click();
        // The log database is a file: no ODBC database is offered, and an event that names one
        // is edited as a file's.
        for (const char* odbc : {"optDBSource_1", "txtODBCDBUserName", "txtODBCDBPassword", "txtODBCDBDataSource"})
            QVERIFY2(!child<QWidget>(compact, odbc)->isVisibleTo(&compact), odbc);
        EventEditorFields odbc;
        odbc.databaseInFile = false;
        odbc.dataSource = "weblogs";
        compact.setFields(odbc);
        QVERIFY(child<QRadioButton>(compact, "optDBSource_0")->isChecked());
        QVERIFY(child<QLineEdit>(compact, "txtDBFileName")->isEnabled());
        QVERIFY(compact.fields().databaseInFile);

        EventSchedulerDialog scheduler(f->services);
        child<QPushButton>(scheduler, "cmdHelp")->click();
        QCOMPARE(f->help.topics, (std::vector<std::string>{"Edit Schedule 2", "Edit Schedule 1", "Report Scheduler"}));
        for (const std::string& topic : f->help.topics) QVERIFY2(test::helpTopicHasOwnPage(topic), topic.c_str());
    }

    // The clock's tick runs a due report through the run driver once in its period; an
    // event of another kind counts as run without doing anything.
    void theClockRunsDueEvents() {
        ScheduledEvent summary = dueDaily("Summary");
        ScheduledEvent compact = dueDaily("Daily");
        compact.EventType = static_cast<std::int16_t>(EventKind::Compact);
        f->session.schedule = {compact, summary};
        f->session.schedulerDay = "2026-11-20";
        main->show();
        f->services.later.schedulerTick();
        f->services.later.schedulerTick();
        const std::vector<std::string> calls = f->engine.names();
        QCOMPARE(std::count(calls.begin(), calls.end(), std::string("BeginReport")), 1);
        QCOMPARE(f->engine.lastSet("OutputHTMLFile").text(), f->dir.file("Summary.htm"));
        QVERIFY(f->session.schedule[0].RanThisPeriod);
    }

    // A scheduled event that writes no report is never passed over in silence: the designer
    // shows what its run did not (a report that is gone) the way it shows a run's error, and
    // the scheduler instance's log names the event for each; a report written says nothing.
    void aScheduledEventThatWritesNoReportSaysSo() {
        f->session.schedulerDay = "2026-11-20";
        f->engine.elementResults = {"The log database is full."};
        // A report that is gone is named with its event, never the file the reports are kept in.
        const std::string gone = "Scheduled event Gone [Beginning on 11/19/26 00:00:00 repeat every 1 Day] did not "
                                 "run: there is no report named \"Gone\". The event stays in the schedule and is "
                                 "tried again at its next time.";
        const std::string stopped = "Scheduled event Summary [Beginning on 11/19/26 00:00:00 repeat every 1 Day] "
                                    "stopped without its report: The log database is full.";
        main->show();
        for (const bool service : {false, true}) {
            f->session.serviceMode = service;
            f->session.schedule = {dueDaily("Gone"), dueDaily("Summary"), dueDaily("Daily")};
            f->prompts.shown.clear();
            f->services.later.schedulerTick();
            const std::vector<std::string> said =
                service ? std::vector<std::string>{gone, "The log database is full.", stopped}
                        : std::vector<std::string>{gone, "The log database is full."};
            QCOMPARE(f->prompts.texts(), said);
            QVERIFY(f->prompts.shown.front().icon == Icon::Critical);
            for (const ScheduledEvent& e : f->session.schedule) QVERIFY(e.RanThisPeriod);
            f->engine.elementResults = {"The log database is full."};
        }
    }

    // The scheduler instance's settings poll during a scheduled run leaves the table alone
    // until the run returns; then the new table takes over and the old one is not walked on.
    void aReloadDuringAScheduledRunWaitsForIt() {
        f->session.serviceMode = true;
        f->session.schedule = {dueDaily("Summary"), dueDaily("Daily")};
        f->session.schedulerDay = "2026-11-20";
        SaveEventSchedule(*f->session.settings, *f->session.secrets, {dueDaily("Yesterday")});
        QStringList during;
        f->engine.duringElement = [&] {
            main->CheckOptionsChanged();
            if (during.isEmpty()) during << QString::fromStdString(f->session.schedule.at(1).FileName);
        };
        main->show();
        f->services.later.schedulerTick();
        QCOMPARE(during, QStringList{"Daily"});
        QCOMPARE(f->session.schedule.size(), std::size_t{1});
        QCOMPARE(f->session.schedule[0].FileName, std::string("Yesterday"));
        QVERIFY(!optionsChangedRaised(*f->session.settings));
        const std::vector<std::string> calls = f->engine.names();
        QCOMPARE(std::count(calls.begin(), calls.end(), std::string("BeginReport")), 1);
    }

    // The scheduler instance runs beside a report run from the command line and an
    // interactive designer, which both save their preferences as they close: each event
    // runs once in its period. A close that changed a preference makes the instance reload;
    // the events it finds unchanged keep what they ran, a changed one starts afresh.
    void eachEventRunsOnceBesideTheDesignerAndCommandLineRuns() {
        auto& clock = dynamic_cast<sestral::test::ManualClock&>(*f->session.clock);
        DesignerSession& service = f->session;
        service.serviceMode = true;
        ScheduledEvent hourly = dueDaily("Summary");
        hourly.CustomType = "Hour";
        SaveEventSchedule(*service.settings, *service.secrets, {hourly, standardEvent("Daily", "Every day", "10:31:00")});
        service.savePreferences();
        clearOptionsChanged(*service.settings);
        service.schedule = LoadEventSchedule(*service.settings, *service.secrets, clock);
        service.schedulerDay = "2026-11-20";
        const auto runs = [this] {
            const std::vector<std::string> calls = f->engine.names();
            return std::count(calls.begin(), calls.end(), std::string("BeginReport"));
        };
        const auto serviceTick = [&] {
            main->CheckOptionsChanged();
            main->show();
            f->services.later.schedulerTick();
        };
        clock.set(makeDateTime(2026, 11, 20, 10, 31, 10));
        serviceTick();
        QCOMPARE(runs(), 2);

        // Another designer on the same settings, closed (after running a report, as the
        // command line does); `change` alters a preference before it closes.
        const auto otherDesigner = [&](bool runReport, const std::function<void(PreferenceSettings&)>& change) {
            test::GuiFixture other;
            other.session.settings = service.settings;
            other.session.secrets = service.secrets;
            other.session.loadPreferences();
            main->hide();
            MainWindow window(other.services);
            window.loadReports();
            window.show();
            if (runReport) {
                ScheduledEvent named;
                named.FileName = "Yesterday";
                bool ran = false;
                window.RunScheduledEvent(named, ran);
                QVERIFY(ran);
            }
            if (change) change(other.session.preferences);
            window.close();
        };
        for (bool commandLine : {true, false}) {
            otherDesigner(commandLine, nullptr);
            QVERIFY(!optionsChangedRaised(*service.settings));
            serviceTick();
            QCOMPARE(runs(), 2);
        }
        otherDesigner(false, [](PreferenceSettings& p) { p.TipOfTheDay += 1; });
        QVERIFY(optionsChangedRaised(*service.settings));
        serviceTick();
        QVERIFY(!optionsChangedRaised(*service.settings));
        QCOMPARE(runs(), 2);

        // The next hour runs the hourly event again; an edited event is a new one.
        clock.set(makeDateTime(2026, 11, 20, 11, 0, 5));
        serviceTick();
        QCOMPARE(runs(), 3);
        SaveEventSchedule(*service.settings, *service.secrets, {hourly, standardEvent("Daily", "Every day", "11:30:00")});
        serviceTick();
        QCOMPARE(runs(), 3);
        clock.set(makeDateTime(2026, 11, 20, 11, 30, 5));
        serviceTick();
        QCOMPARE(runs(), 4);
        QCOMPARE(f->engine.lastSet("OutputHTMLFile").text(), f->dir.file("Daily.htm"));
    }
};

SESTRAL_GUI_TEST(EventSchedulerTest);

}  // namespace sestral::designer

#include "event_scheduler_test.moc"
