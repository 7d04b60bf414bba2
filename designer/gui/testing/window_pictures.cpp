// Pictures of every window of the designer on fixture data (the shipped reports), written
// as PNG files into the folder named on the command line, to be looked at.
//
//   designer_gui_pictures FOLDER
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "dialogs/about_dialog.h"
#include "dialogs/custom_period_dialog.h"
#include "manager/database_manager_window.h"
#include "datetime.h"
#include "main/design_report.h"
#include "design/design_window.h"
#include "scheduler/event_editor.h"
#include "scheduler/event_scheduler_dialog.h"
#include "dialogs/folder_picker.h"
#include "dialogs/found_logs_dialog.h"
#include "design/format_page.h"
#include "gui_test.h"
#include "shell/help_topics.h"
#include "dialogs/help_window.h"
#include "dialogs/import_dialog.h"
#include "dialogs/key_features.h"
#include "main/main_window.h"
#include "orvasta/texts.h"
#include "run/run_driver.h"
#include "run/scheduled_run.h"
#include "manager_database.h"
#include "manager/manager_import_dialog.h"
#include "dialogs/name_dialog.h"
#include "toolbox/new_element_dialog.h"
#include "scheduler/options_dialog.h"
#include "schedule/service_start.h"
#include "toolbox/properties_dialog.h"
#include "reportdb/report_catalogue.h"
#include "main/report_list.h"
#include "dialogs/report_picker.h"
#include "settings_keys.h"
#include "dialogs/status_window.h"
#include "text_helpers.h"
#include "dialogs/tip_dialog.h"
#include "testing/log_database.h"
#include "testing/server_config_root.h"
#include "widgets/dialog_prompts.h"
#include "toolbox/toolbox_window.h"

namespace {

using namespace sestral::designer;

// Set once in main before any picture is saved; every picture is written there as NAME.png.
QString g_folder;
// Counts files written; main exits 1 if it stays zero.
int g_written = 0;

// Showing, activating and processing pending events before the grab lets the layout and painting
// done on show reach the picture; a failed save is reported on stderr and not counted.
void save(QWidget& widget, const QString& name) {
    widget.show();
    widget.activateWindow();
    QCoreApplication::processEvents();
    const QString path = g_folder + "/" + name + ".png";
    if (widget.grab().save(path)) ++g_written;
    else std::fprintf(stderr, "could not write %s\n", qPrintable(path));
}

// The window under a plain title bar holding its title, which the offscreen platform draws
// nowhere: for windows told apart by their titles.
void saveTitled(QWidget& widget, const QString& name) {
    widget.show();
    widget.activateWindow();
    QCoreApplication::processEvents();
    const QPixmap content = widget.grab();
    // The bar is one text line high plus 10 pixels, e.g. a font 17 pixels high gives a 27-pixel
    // bar above the content.
    const int bar = widget.fontMetrics().height() + 10;
    QPixmap picture(content.width(), content.height() + bar);
    // The bar takes the palette's highlight colour and the title its highlighted-text colour,
    // left-aligned 8 pixels in from each side.
    picture.fill(widget.palette().color(QPalette::Highlight));
    QPainter painter(&picture);
    painter.setPen(widget.palette().color(QPalette::HighlightedText));
    painter.drawText(QRect(8, 0, content.width() - 16, bar), Qt::AlignVCenter | Qt::AlignLeft, widget.windowTitle());
    // The content is drawn below the bar, and the painter is ended so painting on the pixmap is
    // finished before it is saved.
    painter.drawPixmap(0, bar, content);
    painter.end();
    const QString path = g_folder + "/" + name + ".png";
    if (picture.save(path)) ++g_written;
    else std::fprintf(stderr, "could not write %s\n", qPrintable(path));
}

// The design window on each tab with its toolbox, the Properties dialog on each kind of
// element, the custom period, new element and import dialogs.
void designPictures(test::GuiFixture& f, MainWindow& main) {
    // The visit opens on Daily from the fixture's database, and every picture in this function but
    // the import ones is taken while it is open.
    DesignVisit visit(main, f.services, "Daily");
    DesignWindow& window = visit.window();
    const char* const tabs[] = {"outline", "format", "filter", "output", "options", "log-file", "database"};
    // Tabs are numbered from 1, so tab 3 is saved as design-filter from tabs[2].
    for (int tab = 1; tab <= 7; ++tab) {
        window.SetTab(tab);
        save(window, QString("design-%1").arg(tabs[tab - 1]));
    }
    // On the format tab, choosing item 2 shows that item's settings in a picture of their own.
    window.SetTab(2);
    window.formatPage().chooseItem(2);  // Title
    save(window, "design-format-title");
    // The toolbox is pictured with the outline tab current.
    window.SetTab(1);
    save(*window.toolbox(), "toolbox");

    DesignContext& context = visit.context();
    // Each pair loads one element of Daily into the context and pictures a fresh Properties dialog
    // on every tab TabStrip1 holds; with three tabs, "Top pages" gives properties-table-1 to
    // properties-table-3.
    for (const auto& [element, picture] : {std::pair{"Requests per day", "properties-graph"}, std::pair{"Top pages", "properties-table"},
                                     std::pair{"Daily", "properties-section"}}) {
        LoadElement(context.reports, "Daily", element, context.element);
        PropertiesDialog properties(context, "Daily");
        properties.FillPropertiesForm(context.element);
        for (int tab = 1; tab <= properties.findChild<QTabWidget*>("TabStrip1")->count(); ++tab) {
            properties.SetTab(tab);
            save(properties, QString("%1-%2").arg(picture).arg(tab));
        }
    }
    PropertiesDialog crosstab(context, "Daily");
    // The crosstab settings start from the last element loaded, the Daily section, with its type
    // and crosstab fields changed, so no crosstab element has to exist in the database; only tab 2
    // is pictured.
    ElementSettings cross = context.element;
    cross.ElementType = 5;
    cross.CalcType = 1;
    cross.CrosstabDown = "Browser";
    cross.CrosstabAcross = "Source_URL";
    cross.DisplayGraph = true;
    cross.GraphStyle = 7;
    cross.ShowHits = true;
    crosstab.FillPropertiesForm(cross);
    crosstab.SetTab(2);
    save(crosstab, "properties-crosstab");

    NewElementDialog newElement(context, ToolboxWindow::table());
    newElement.setType(3);
    save(newElement, "new-element");
    // The period dialog is opened at the fixture's manual clock and given fixed bounds, so its
    // picture does not change from run to run.
    CustomPeriodDialog period(f.prompts, f.session.clock->now());
    period.setBounds(orvasta::Value("1996-10-30"), orvasta::Value("0"));
    save(period, "custom-time-period");
    // The window is cancelled before the visit finishes, as DesignFixture::finish does for Cancel.
    window.cancel();
    visit.finish();

    // The import dialog needs a second database, so the open one is copied beside it; copy_file
    // throws if other.MDB already exists, and this function is called only once.
    const std::string source = f.dir.file("other.MDB");
    std::filesystem::copy_file(f.session.reportDatabasePath, source);
    std::unique_ptr<ReportDatabase> opened;
    // When the copy cannot be opened, both import pictures are skipped without a message.
    if (OpenImportDatabase(source, f.session.reportServices(), opened)) {
        ImportDialog import(f.services, std::move(opened));
        import.reportList()->topLevelItem(1)->setSelected(true);
        save(import, "import-reports");
        import.SetView(2, false);
        import.elementTree()->setCurrentItem(import.elementTree()->topLevelItem(2)->child(0));
        // The element view is pictured with the first child of the third top-level entry current,
        // so the copy must hold at least three entries there, each indexed from 0.
        save(import, "import-elements");
    }
}

}  // namespace

// SESTRAL_HOME points at a temporary folder before QApplication and the fixture are made;
// QT_QPA_PLATFORM is set only when the environment has none, since its overwrite flag is 0.
int main(int argc, char** argv) {
    sestral::test::TempDir home;
    ::setenv("SESTRAL_HOME", home.path().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    // With no argument, pictures go to window-pictures under the current folder; mkpath also makes
    // missing parent folders.
    g_folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath() + "/window-pictures";
    QDir().mkpath(g_folder);

    // The fixture first points the server configuration root at its own "machine" path; it is
    // repointed below.
    test::GuiFixture f;
    // The log settings show the logs of Debian's web servers with two sites added.
    sestral::test::ServerConfigRoot servers;
    servers.copyDebianDefaults();
    servers.addTwoSites();
    // Repointing at a root holding Debian's defaults plus two sites gives the log settings logs to
    // show; the later found-logs picture reads the same setting.
    f.session.settings->write(sestral::keys::kEngineGeneralKey, sestral::keys::kServerConfigRootValue, servers.path());
    MainWindow main(f.services);
    main.loadReports();
    main.show();
    // View indexes 0 to 3 match the names in views, and each switch keeps the list's current
    // selection.
    const char* const views[] = {"large-icons", "small-icons", "list", "details"};
    for (int view = 0; view < 4; ++view) {
        main.SetReportListView(view, main.reportList().selectedRow());
        save(main, QString("main-window-%1").arg(views[view]));
    }
    // Long names beside short ones, more than one column of them.
    for (const char* name : {"Visitors from search engines by week and by country of origin",
                             "Monthly downloads", "A", "Errors and the pages that refer to them",
                             "Weekly traffic of the online shop, every page and every graphic", "Spiders",
                             "Entry pages of the last quarter compared with the quarter before", "Referrers"})
        CreateReport(*f.session.reports, name);
    // Reloading shows the eight reports just created; these pictures leave out the details view,
    // since view stops below 3.
    main.loadReports();
    for (int view = 0; view < 3; ++view) {
        main.SetReportListView(view, main.reportList().selectedRow());
        save(main, QString("main-window-long-names-%1").arg(views[view]));
    }
    // The list goes back to large icons before the busy picture, and busy is turned off again
    // before the windows that follow.
    main.SetReportListView(0, main.reportList().selectedRow());
    main.SetMainBusy(true, true);
    save(main, "main-window-busy");
    main.SetMainBusy(false, true);
    // Pictured with its title, to be set beside scheduler-instance, a window told apart from the
    // designer only by its title.
    saveTitled(main, "main-window-titled");
    {
        // The scheduler instance started on a desktop, beside the designer.
        MainWindow scheduler(f.services);
        // A second main window started as the scheduler, given a journalctl command for the start
        // unit; it is hidden and destroyed at the end of the block.
        scheduler.loadReports();
        scheduler.startAsScheduler("journalctl --user -u " + std::string(kStartUnit));
        saveTitled(scheduler, "scheduler-instance");
        scheduler.hide();
    }
    // Only direct child menus of the menu bar that have an object name are pictured, each popped
    // up at the window's top-left corner, grabbed as menu-NAME.png and hidden again; unlike save,
    // a failed write is not reported.
    for (QMenu* menu : main.menuBar()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (menu->objectName().isEmpty()) continue;  // the menu bar's own overflow menu
        menu->popup(main.mapToGlobal(QPoint(0, 0)));
        QCoreApplication::processEvents();
        if (menu->grab().save(g_folder + "/menu-" + menu->objectName() + ".png")) ++g_written;
        menu->hide();
    }

    // Three states: a count of 3 of 11, an engine step counted in kilobytes, and a total of 0,
    // which the third picture names as of unknown length.
    StatusWindow status(&main);
    status.showView({"Daily requests", 3, 11});
    save(status, "status-element");
    status.showView({"Updating database with /var/log/apache2/access.log (1,024 of 8,192 KB)", 1024, 8192});
    save(status, "status-engine-step");
    status.showView({"Compacting the database.  This could take several minutes.", 0, 0});
    save(status, "status-unknown-length");
    status.unload();

    // One name dialog class under two titles, each with its text filled in.
    NameDialog report(f.prompts, "Report");
    report.setWindowTitle("New Report");
    report.setText("Weekly Summary");
    save(report, "name-dialog-report");
    NameDialog group(f.prompts, "Group");
    group.setWindowTitle("Rename AOL");
    group.setText("AOL");
    save(group, "name-dialog-group");

    // The names now include the eight reports added above; the picker made with false is saved as
    // single and the one made with true as multiple.
    const std::vector<std::string> names = FillReportNameList(*f.session.reports);
    ReportPicker single(names, false);
    save(single, "report-picker-single");
    ReportPicker multiple(names, true);
    save(multiple, "report-picker-multiple");

    FolderPicker folders;
    folders.setFolder(f.dir.path());
    save(folders, "folder-picker");

    // Maker information comes from the settings and the help folder; both About dialogs get a link
    // handler that does nothing, and the second is switched to its splash form.
    const MakerInfo maker = loadMakerInfo(*f.session.settings, sestral::JoinPath(f.session.shareFolder, kHelpFolder));
    AboutDialog about(maker, [](QWidget&, const std::string&) {});
    save(about, "about");
    AboutDialog splash(maker, [](QWidget&, const std::string&) {});
    splash.setSplash(true);
    save(splash, "splash");

    // The tip dialog reads TipOfTheDay from the preferences, so setting it to 17 and calling
    // ShowTip shows another tip, which is saved as the long one.
    TipDialog tip(f.session.preferences, [] {});
    save(tip, "tip-of-the-day");
    f.session.preferences.TipOfTheDay = 17;
    tip.ShowTip();
    save(tip, "tip-of-the-day-long");

    KeyFeaturesWindow features(f.prompts, f.help);
    features.load(sestral::JoinPath(f.session.shareFolder, kKeyFeaturesFile));
    save(features, "key-features");

    // A manager database is made in the private folder and set in the preferences, and a Yes is
    // queued for any prompt load shows; if load fails, the three manager pictures are skipped.
    f.session.preferences.DatabaseFile = f.dir.file("SESTRAL.QXD");
    test::makeManagerDatabase(f.session.preferences.DatabaseFile);
    f.prompts.answers = {Answer::Yes};
    DatabaseManagerWindow manager(f.services, &main);
    if (manager.load()) {
        save(manager, "database-manager-site-names");
        manager.ShowManagerTab(2);
        // The tools tab is shown with the first tool option and a one-day range, then with the
        // second option and the second log file selected, so the made database must list at least
        // two log files.
        manager.findChild<QRadioButton*>("optTools_0")->click();
        manager.findChild<QLineEdit*>("txtDateFrom")->setText("1997-05-01");
        manager.findChild<QLineEdit*>("txtDateTo")->setText("1997-05-01");
        save(manager, "database-manager-tools");
        manager.findChild<QRadioButton*>("optTools_1")->click();
        manager.findChild<QListWidget*>("lstLogFiles")->item(1)->setSelected(true);
        save(manager, "database-manager-tools-log-files");
        manager.hide();
    }
    // This import dialog is pictured on its own, with no database loaded into it.
    ManagerImportDialog import(&main);
    save(import, "database-manager-import");

    // What the Database Manager says: the question before an import replaces the groups, the
    // pending edits before a recalculation, and the end of a compaction.
    {
        // These messages are produced by running the manager's own operations against queued
        // answers and recording what the prompts are asked to show. A second manager database and
        // an import source holding two site name groups are made for this.
        const std::string database = f.dir.file("messages.qxd");
        const std::string source = f.dir.file("import.qxd");
        test::makeManagerDatabase(database);
        sestral::test::createLogDatabase(source).exec(
            "INSERT INTO SiteNameGroups (GroupName, Arg) VALUES ('Campus', '192.168.*'), ('Office', '10.1.*')");
        f.session.preferences.DatabaseFile = database;
        f.prompts.answers = {Answer::Yes};
        DatabaseManagerWindow messages(f.services, &main);
        if (messages.load()) {
            DatabaseManager& m = messages.manager();
            ImportTables tables;
            tables.SiteNameGroups = true;
            // Clearing shown leaves only the prompts from the operations below to search, and each
            // operation gets its answers queued just before it runs.
            f.prompts.shown.clear();
            f.prompts.answers = {Answer::No};
            m.Import(source, tables);
            f.prompts.answers = {Answer::Yes, Answer::Ok};
            m.DoIt({ToolOperation::DeleteRequests, "", "", "Bob's Server", {}});
            f.prompts.answers = {Answer::Yes, Answer::Cancel};
            m.DoIt({ToolOperation::RecalcVisits, "", "", "", {}});
            f.prompts.answers = {Answer::Yes, Answer::No};
            m.DoIt({ToolOperation::Compact, "", "", "", {}});
            const std::pair<const char*, const char*> pictures[] = {
                {"This replaces", "message-manager-import-question"},
                {"Save changes?", "message-manager-save-changes"},
                {"The database has been successfully compacted", "message-manager-compacted"},
                {"The Database Manager must close now", "message-manager-must-close"},
            };
            // For each wanted message, the first recorded prompt starting with the given words is
            // rebuilt as a message box with its icon and buttons and No as default; a message
            // never shown gives no picture.
            for (const auto& [start, picture] : pictures)
                for (const test::ScriptedPrompts::Shown& shown : f.prompts.shown)
                    if (shown.text.starts_with(start)) {
                        const auto box = messageBox(shown.text, shown.icon, shown.buttons, Answer::No, &main);
                        save(*box, picture);
                        break;
                    }
        }
    }

    // Built with QMessageBox directly rather than through messageBox, with No as the default
    // button.
    QMessageBox box(QMessageBox::Question, QString::fromStdString(sestral::keys::kProgramTitle),
                    "Are you sure you want to update the database now?", QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    save(box, "message-box");

    // What an update that could not read every listed file says, with its counts.
    orvasta::UpdateCounts counts;
    // The warning is assembled as an update would word it: the heading text, one "source: reason"
    // line per unread file, a closing sentence, a blank line, then the counts as text.
    counts.lines = {152340, 149876, 2210, 0, 254, 0};
    counts.unread = {{"/var/log/httpd/access.log", "Permission denied"},
                     {"ftp://anna@web2.example.com/logs/access*", "Failed to connect to web2.example.com port 21"}};
    std::string warning = std::string(orvasta::texts::kUpdateNotEveryFileRead) + "\n";
    for (const orvasta::UnreadLogSource& u : counts.unread) warning += u.source + ": " + u.reason + "\n";
    warning += "What the other log files hold is stored; the next update reads these files when it can.\n\n" +
               updateCountsText(counts);
    QMessageBox updated(QMessageBox::Warning, QString::fromStdString(sestral::keys::kProgramTitle),
                        QString::fromStdString(warning), QMessageBox::Ok);
    save(updated, "message-box-update-warnings");

    // What the designer says of a scheduled event whose report is gone.
    ScheduledEvent gone;
    // The event names a report absent from the database and is paired with a NotFound outcome; if
    // scheduledRunProblem gives no text, nothing is pictured.
    gone.FileName = "Old Summary";
    gone.ScheduleType = true;
    gone.DayOfWeek = "Every day";
    gone.DailyTime = "03:00:00";
    RunOutcome notFound;
    notFound.result = RunOutcome::Result::NotFound;
    if (const auto problem = scheduledRunProblem(gone, notFound)) {
        const auto shown = messageBox(*problem, Icon::Critical, Buttons::Ok, Answer::Ok, &main);
        save(*shown, "message-scheduled-report-gone");
    }

    // The Event Scheduler with an event of each schedule, and the editor of a report event
    // and of a maintenance event on both its tabs.
    ScheduledEvent daily;
    // Three events, one per schedule: traffic copies daily and sets ScheduleType false with a
    // custom start and units of 2 Week, and monthly copies daily with the last day of the month.
    // They become the session's schedule before the scheduler dialog is made, so it lists them.
    daily.FileName = "Daily";
    daily.ScheduleType = true;
    daily.DayOfWeek = "Every day";
    daily.DailyTime = "03:00:00";
    daily.CustomBegin = f.session.clock->now();
    daily.CustomUnits = 1;
    daily.CustomType = "Month";
    ScheduledEvent traffic = daily;
    traffic.FileName = "Full Report";
    traffic.ScheduleType = false;
    traffic.CustomBegin = sestral::makeDateTime(2026, 5, 1, 3, 0, 0);
    traffic.CustomUnits = 2;
    traffic.CustomType = "Week";
    ScheduledEvent monthly = daily;
    monthly.FileName = "Summary";
    monthly.DayOfWeek = "Last day of the month";
    monthly.DailyTime = "23:30:00";
    f.session.schedule = {daily, traffic, monthly};
    EventSchedulerDialog scheduler(f.services);
    save(scheduler, "event-scheduler");
    EventEditor reportEvent(f.prompts, f.help, EventKindName(0), f.session.clock->now());
    reportEvent.setFields(editorFieldsOf(daily));
    save(reportEvent, "edit-event-time");
    EventEditor customEvent(f.prompts, f.help, EventKindName(0), f.session.clock->now());
    customEvent.setFields(editorFieldsOf(traffic));
    save(customEvent, "edit-event-time-custom");
    // The maintenance event is traffic turned into a RemoveOld event with its own database file
    // and DateTo; the editor's kind name comes from that type, and it is pictured on tab 1 and
    // then tab 2.
    ScheduledEvent remove = traffic;
    remove.EventType = static_cast<std::int16_t>(EventKind::RemoveOld);
    remove.dbFileName = "/srv/sestral/SESTRAL.QXD";
    remove.DateTo = "-90";
    EventEditor removeEvent(f.prompts, f.help, EventKindName(remove.EventType), f.session.clock->now());
    removeEvent.setFields(editorFieldsOf(remove));
    save(removeEvent, "edit-event-maintenance-time");
    removeEvent.SetTab(2);
    save(removeEvent, "edit-event-maintenance-database");

    // The preferences are set after the dialog is made and take effect through FillOptionsForm;
    // its five tabs are numbered from 1, like tabs[tab - 1].
    OptionsDialog options(f.prompts, f.help, *f.session.settings);
    PreferenceSettings& preferences = f.session.preferences;
    preferences.Browser = "firefox";
    preferences.DefaultDomain = "www.example.com";
    preferences.ClientLogFile = "/var/log/apache2/access.log|ftp://ftp.example.com/logs/access*.log webmaster";
    preferences.ExcludeExtensions = "*.gif,*.jpg";
    preferences.LogLineFormat = R"(%h %l %u %t "%r" %>s %b "%{Referer}i" "%{User-Agent}i" %D)";
    options.FillOptionsForm(preferences);
    const char* const tabs[] = {"general", "log-file", "database", "updates", "advanced"};
    for (int tab = 1; tab <= 5; ++tab) {
        options.SetTab(tab);
        save(options, QString("options-") + tabs[tab - 1]);
    }
    // The dialog reads the settings, which point at the server configuration root set up above;
    // the offscreen platform draws no title, so saveTitled adds one.
    FoundLogsDialog found(*f.session.settings);
    saveTitled(found, "found-logs");

    const std::string helpFolder = sestral::JoinPath(f.session.shareFolder, kHelpFolder);
    // One help window is pointed at each page in turn, and each picture takes the page name
    // without .html, e.g. help-overview.
    HelpWindow help(QString::fromStdString(sestral::JoinPath(helpFolder, kHelpIndexPage)));
    for (const char* page : {kHelpIndexPage, "main-window.html", "overview.html", "design-outline.html",
                             "properties-definition.html", "event-scheduler.html", "options-advanced.html"}) {
        help.showPage(QString::fromStdString(sestral::JoinPath(helpFolder, page)));
        save(help, QString("help-") + QString(page).remove(".html"));
    }

    // The design pictures come last, on the same fixture and main window, and add other.MDB to the
    // private folder.
    designPictures(f, main);

    // The exit status is 0 when at least one picture was written, even if others failed.
    std::printf("%d pictures in %s\n", g_written, qPrintable(g_folder));
    return g_written > 0 ? 0 : 1;
}
