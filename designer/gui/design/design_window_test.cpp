// The design visit and the design window: commit and rollback of everything a visit writes,
// the close box, OK's refusal, the end of a visit whose transaction the database undid, the
// outline's commands and drops, the settings tabs and the Format tab.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <sqlite3.h>

#include "dialogs/custom_period_dialog.h"
#include "design/design_window.h"
#include "toolbox/element_tree.h"
#include "field_values.h"
#include "design/report_form.h"
#include "design/format_item.h"
#include "design/format_page.h"
#include "gui_test.h"
#include "design/outline_page.h"
#include "reportdb/report_catalogue.h"
#include "main/report_list.h"
#include "reportdb/report_schema.h"
#include "reportdb/report_secrets.h"
#include "design/settings_pages.h"
#include "settings_keys.h"
#include "testing/server_config_root.h"
#include "toolbox/toolbox_window.h"

namespace sestral::designer {

using test::DesignFixture;
using test::whenModal;

namespace {

ReportSettings settingsOf(test::GuiFixture& f, const std::string& report) {
    ReportSettings settings;
    LoadReportSettings(*f.session.reports, report, settings);
    return settings;
}

// Types a new name into the outline's label editor and presses Enter.
void typeLabel(QTreeWidget& tree, const QString& text) {
    auto* editor = tree.viewport()->findChild<QLineEdit*>();
    QVERIFY(editor);
    editor->setText(text);
    QTest::keyClick(editor, Qt::Key_Return);
}

}  // namespace

class DesignVisitTest : public QObject {
    Q_OBJECT
private slots:
    void okCommitsAndCancelRollsBackTheWholeVisit_data() {
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }
    void okCommitsAndCancelRollsBackTheWholeVisit() {
        QFETCH(bool, ok);
        DesignFixture f;
        DesignWindow& window = f.visit->window();
        QVERIFY(window.isVisible());
        QCOMPARE(window.windowTitle(), QString("Daily - Design"));
        QVERIFY(!f.main.isEnabled());
        QVERIFY(f.main.mainLocked());

        OutlinePage& outline = window.outlinePage();
        outline.ElementShow("Top pages");
        outline.ElementRename();
        typeLabel(*outline.tree(), "Busiest pages");
        QTRY_VERIFY(outline.outline().hasName("Busiest pages"));

        window.SetTab(2);
        window.formatPage().chooseItem(2);  // Title
        window.formatPage().setCustomColour(true);
        window.formatPage().typeHexColour(true, "FF0000");

        ToolboxWindow& toolbox = *window.toolbox();
        toolbox.ElementShow("Top URLs");
        toolbox.findChild<QPushButton*>("cmdCopy")->click();
        window.findChild<QLineEdit*>("txtHTMLFileName")->setText("ftp://h/daily.htm ann pw1");
        window.findChild<QPlainTextEdit*>("txtDescription")->setPlainText("Designed");
        const QString format = R"(%v:%p %h %l %u %t "%r" %>s %O "%{Referer}i" "%{User-Agent}i")";
        window.findChild<QLineEdit*>("txtLogLineFormat")->setText(format);

        QCOMPARE(f.finish(ok), ok);
        ReportDatabase& reports = *f.session.reports;
        QCOMPARE(ElementExists(reports, "Daily", "Busiest pages"), ok);
        QCOMPARE(ElementExists(reports, "Daily", "Top pages"), !ok);
        QCOMPARE(ElementExists(reports, kBaseElementsTable, "Copy of Top URLs"), ok);
        const ReportSettings daily = settingsOf(f, "Daily");
        QCOMPARE(daily.format(FormatItem::Title).TextColor == 0xFF0000, ok);
        QCOMPARE(daily.OutputHTMLFile == "ftp://h/daily.htm ann pw1", ok);
        QCOMPARE(daily.LogLineFormat == format.toStdString(), ok);
        QCOMPARE(f.session.secrets->get(reportSecretName("Daily", "OutputHTMLFile")).has_value(), ok);
        QCOMPARE(reports.db().queryValue("SELECT \"OutputHTMLFile\" FROM \"_sysReports\" WHERE \"Name\" = 'Daily'")
                         .text() == "ftp://h/daily.htm ann",
                 ok);

        QVERIFY(f.main.isEnabled());
        QVERIFY(!f.main.mainLocked());
        QCOMPARE(f.main.selectedReportName(), std::string("Daily"));
        QCOMPARE(f.main.reportList().descriptionAt(f.main.reportList().selectedRow()) == "Designed", ok);
        QVERIFY(!window.isVisible());
    }

    void aReportWithoutRowsKeepsItsFirstSectionAfterCancel() {
        test::GuiFixture setup;  // only to make the report in a database of its own
        ReportDatabase& reports = *setup.session.reports;
        QCOMPARE(CreateReport(reports, "Empty").status, CreatedReport::Status::Created);
        reports.db().exec("DELETE FROM \"Empty\"");
        MainWindow main(setup.services);
        main.loadReports();
        {
            DesignVisit visit(main, setup.services, "Empty");
            QCOMPARE(test::outlineText(visit.window().outlinePage()), QStringList({"Empty:"}));
            visit.window().cancel();
            QVERIFY(!visit.finish());
        }
        QCOMPARE(GetElementNames(reports, "Empty"), std::vector<std::string>{"Empty"});
    }

    void theCloseBoxAsksFirst() {
        DesignFixture f;
        DesignWindow& window = f.visit->window();
        f.prompts.answers = {Answer::Cancel};
        window.close();
        QCOMPARE(f.prompts.texts().back(), std::string("Save changes?"));
        QVERIFY(window.designOpen());
        QVERIFY(window.isVisible());
        f.prompts.answers = {Answer::No};
        window.close();
        QVERIFY(!window.designOpen());
        QCOMPARE(window.tag(), std::string());
        QVERIFY(!f.visit->finish());
    }

    void okRefusesATextFileWithoutAName() {
        DesignFixture f;
        DesignWindow& window = f.visit->window();
        window.SetTab(4);
        window.findChild<QCheckBox*>("chkPlainText")->click();
        window.findChild<QLineEdit*>("txtPlainTextFile")->clear();
        window.findChild<QPushButton*>("cmdOK")->click();
        QCOMPARE(f.prompts.texts().back(), std::string("You must enter a file name to create an ASCII or a Word document."));
        QVERIFY(window.designOpen());
        window.findChild<QLineEdit*>("txtPlainTextFile")->setText("daily.txt");
        window.findChild<QPushButton*>("cmdOK")->click();
        QVERIFY(!window.designOpen());
        QVERIFY(f.visit->finish());
        QCOMPARE(settingsOf(f, "Daily").OutputPlainFile, std::string("daily.txt"));
    }

    // SQLite undoes the whole transaction itself after a disk-full or I/O error; a ROLLBACK
    // behind the layer's back leaves the connection the same way.
    void aVisitTheDatabaseUndidEndsWithAMessage() {
        DesignFixture f;
        DesignWindow& window = f.visit->window();
        window.outlinePage().ElementShow("Top pages");
        window.outlinePage().findChild<QPushButton*>("cmdCopy")->click();
        QVERIFY(ElementExists(*f.session.reports, "Daily", "Copy of Top pages"));
        QCOMPARE(sqlite3_exec(f.session.reports->db().handle(), "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);

        window.toolbox()->ElementShow("Top URLs");
        window.toolbox()->findChild<QPushButton*>("cmdCopy")->click();
        QCOMPARE(f.prompts.texts().back(), std::string(kHeldTransactionUndone));
        QCOMPARE(f.prompts.shown.size(), std::size_t{1});
        QVERIFY(!window.designOpen());
        QVERIFY(!f.visit->finish());
        QVERIFY(!ElementExists(*f.session.reports, kBaseElementsTable, "Copy of Top URLs"));
        QVERIFY(!ElementExists(*f.session.reports, "Daily", "Copy of Top pages"));
        QVERIFY(f.main.isEnabled());
        QVERIFY(!f.main.mainLocked());
    }

    void theMainWindowWaitsInItsEventLoopUntilOk() {
        test::GuiFixture f;
        MainWindow main(f.services);
        main.loadReports();
        main.show();
        f.services.later.designReport = [&](const std::string& report) { DesignReport(main, f.services, report); };
        // Acts once the design window waits for its OK.
        QTimer poke;
        poke.setInterval(0);
        QObject::connect(&poke, &QTimer::timeout, [&poke] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* window = qobject_cast<DesignWindow*>(w);
                if (!window || !window->designOpen()) continue;
                poke.stop();
                window->findChild<QPlainTextEdit*>("txtDescription")->setPlainText("Every day of this month");
                window->findChild<QPushButton*>("cmdOK")->click();
            }
        });
        poke.start();
        main.SelectReportItem("Daily");
        main.findChild<QPushButton*>("cmdEdit")->click();
        QCOMPARE(settingsOf(f, "Daily").Description, std::string("Every day of this month"));
        QCOMPARE(main.findChild<QPlainTextEdit*>("lblDescription")->toPlainText(), QString("Every day of this month"));
        QVERIFY(!main.mainLocked());
        QVERIFY(main.isEnabled());
    }

    void theToolboxStandsBesideTheDesignWindow_data() {
        QTest::addColumn<QRect>("design");
        QTest::addColumn<QPoint>("designAt");
        QTest::addColumn<QPoint>("toolboxAt");
        QTest::newRow("room on the left") << QRect(300, 100, 600, 400) << QPoint(300, 100) << QPoint(90, 100);
        QTest::newRow("too close to the left edge") << QRect(100, 100, 600, 400) << QPoint(210, 100) << QPoint(0, 100);
        QTest::newRow("then off the right edge") << QRect(100, 100, 900, 400) << QPoint(0, 100) << QPoint(824, 468);
        QTest::newRow("below the bottom") << QRect(300, 500, 600, 400) << QPoint(300, 368) << QPoint(90, 368);
        QTest::newRow("above the top") << QRect(300, -30, 600, 400) << QPoint(300, 0) << QPoint(90, 0);
        QTest::newRow("toolbox taller than the room below") << QRect(300, 600, 600, 100) << QPoint(300, 600)
                                                           << QPoint(90, 468);
    }
    void theToolboxStandsBesideTheDesignWindow() {
        QFETCH(QRect, design);
        QFETCH(QPoint, designAt);
        QFETCH(QPoint, toolboxAt);
        const DesignPlacement place = placeDesignWindows(QRect(0, 0, 1024, 768), design, QSize(200, 300));
        QCOMPARE(place.design, designAt);
        QCOMPARE(place.toolbox, toolboxAt);
    }

    void valuesWithoutAControlSurviveAVisit() {
        test::GuiFixture setup;
        ReportDatabase& reports = *setup.session.reports;
        ReportSettings hidden = settingsOf(setup, "Daily");
        hidden.Realm = "Members";
        hidden.IncludeGroups = "Products";
        hidden.IncludeAdGroups = "Banners";
        hidden.OutputText = true;
        hidden.OutputTextFile = "daily";
        hidden.Template = "frame.htm";
        hidden.AssumeOneGroup = false;
        hidden.DBSource = 1;
        hidden.ODBCDBUserName = "stats";
        hidden.ODBCDBPassword = "db secret";
        hidden.LogFile = "ftp://logs/access.log ann logpw";
        hidden.OutputHTMLFile = "ftp://ann:pagepw@web/daily.htm";
        {
            ReportTransaction write(reports);
            SaveReportSettings(reports, "Daily", hidden);
            write.commit();
        }
        MainWindow main(setup.services);
        main.loadReports();
        DesignVisit visit(main, setup.services, "Daily");
        QCOMPARE(visit.window().findChild<QLineEdit*>("txtClientLogFile")->text(),
                 QString("ftp://logs/access.log ann ****"));
        QCOMPARE(visit.window().findChild<QLineEdit*>("txtHTMLFileName")->text(), QString("ftp://ann:****@web/daily.htm"));
        visit.window().ok();
        QVERIFY(visit.finish());
        QCOMPARE(settingsOf(setup, "Daily"), hidden);
    }
};

class OutlinePageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DesignFixture> f;
    OutlinePage* page = nullptr;

    QStringList shown() const { return test::outlineText(*page); }
    // Daily: Daily totals, Requests per day; Visitors: Visitors per day, Top pages.
    void splitIntoTwoSections() {
        ToolboxWindow& toolbox = *f->visit->window().toolbox();
        page->ElementShow("Visitors per day");
        toolbox.ElementShow("Section heading");
        page->DropOnOutline(toolbox.tree(), {}, page->outline().selected());  // after the element's section
        page->ElementShow("Section heading");
        page->ElementRename();
        typeLabel(*page->tree(), "Visitors");
        QTRY_VERIFY(page->outline().hasName("Visitors"));
        page->ElementShow("Top pages");
        page->MoveOutlineElementDown();
        page->ElementShow("Visitors per day");
        page->MoveOutlineElementDown();
    }

private slots:
    void init() {
        f = std::make_unique<DesignFixture>();
        page = &f->visit->window().outlinePage();
    }
    void cleanup() { f.reset(); }

    void movesGoAcrossSectionsAndTheirEndsStay() {
        QCOMPARE(shown(), QStringList({"Daily: Daily totals Requests per day Visitors per day Top pages"}));
        splitIntoTwoSections();
        QCOMPARE(shown(), QStringList({"Daily: Daily totals Requests per day", "Visitors: Visitors per day Top pages"}));
        page->ElementShow("Visitors per day");
        page->findChild<QToolButton*>("tlbDirection_0")->click();  // first of its section: to the end of the one before
        QCOMPARE(shown(), QStringList({"Daily: Daily totals Requests per day Visitors per day", "Visitors: Top pages"}));
        page->findChild<QToolButton*>("tlbDirection_1")->click();  // last of its section: first in the next
        QCOMPARE(shown(), QStringList({"Daily: Daily totals Requests per day", "Visitors: Visitors per day Top pages"}));
        page->ElementShow("Daily");
        page->MoveOutlineElementUp();
        page->ElementShow("Visitors");
        page->MoveOutlineElementDown();
        QCOMPARE(shown(), QStringList({"Daily: Daily totals Requests per day", "Visitors: Visitors per day Top pages"}));

        // The order reaches the rows at OK; rows the outline does not show keep theirs.
        f->session.reports->db().exec("INSERT INTO \"Daily\" (\"Name\", \"ElementType\", \"Sequence\") VALUES ('x', 100, 4)");
        QVERIFY(f->finish(true));
        QCOMPARE(GetElementNames(*f->session.reports, "Daily"),
                 (std::vector<std::string>{"Daily", "Daily totals", "Requests per day", "x", "Visitors",
                                           "Visitors per day", "Top pages"}));
        QCOMPARE(f->session.reports->db().queryValue("SELECT \"Sequence\" FROM \"Daily\" WHERE \"Name\" = 'x'").integer(), 4);
    }

    void dropsFromTheOutlineAndTheToolbox() {
        splitIntoTwoSections();
        // An outline element dragged onto a section goes first into it.
        page->ElementShow("Requests per day");
        page->DropOnOutline(page->tree(), page->dropPointOf("Visitors"));
        QCOMPARE(shown(), QStringList({"Daily: Daily totals", "Visitors: Requests per day Visitors per day Top pages"}));
        // A toolbox element dropped onto a section goes last into it, below every node into
        // the last section.
        ToolboxWindow& toolbox = *f->visit->window().toolbox();
        toolbox.ElementShow("Top URLs");
        page->DropOnOutline(toolbox.tree(), page->dropPointOf("Daily"));
        toolbox.ElementShow("Browsers");
        page->DropOnOutline(toolbox.tree(), QPoint(38, 5000));
        QCOMPARE(shown(), QStringList({"Daily: Daily totals Top URLs",
                                       "Visitors: Requests per day Visitors per day Top pages Browsers"}));
        ElementSettings dropped;
        QVERIFY(LoadElement(*f->session.reports, "Daily", "Browsers", dropped));
        QCOMPARE(dropped.Report, std::string("Browsers"));
        QCOMPARE(dropped.Sequence, std::int16_t{9});

        // A divider adds nothing; a name the report has is asked about.
        toolbox.ElementShow("Graphs");
        page->DropOnOutline(toolbox.tree(), page->dropPointOf("Daily"));
        QCOMPARE(f->prompts.texts().back(),
                 std::string("You can't add Graphs because it's just a divider, not a real report element."));
        toolbox.ElementShow("Browsers");
        f->prompts.answers = {Answer::Yes, Answer::Yes};
        f->prompts.inputs = {"Daily totals", "Browsers again"};
        page->DropOnOutline(toolbox.tree(), page->dropPointOf("Daily"));
        QCOMPARE(f->prompts.texts()[f->prompts.texts().size() - 2],
                 std::string("There is already an element named Browsers in this report.  Would you like to rename "
                             "this element before adding it?"));
        QCOMPARE(f->prompts.inputPrompts.back(), std::string("What would you like to name this report element?"));
        QVERIFY(page->outline().hasName("Browsers again"));
        f->prompts.answers = {Answer::No};
        page->DropOnOutline(toolbox.tree(), page->dropPointOf("Daily"));
        QCOMPARE(page->outline().order().size(), std::size_t{9});
    }

    void copyRenameAndDelete() {
        page->ElementShow("Top pages");
        page->ElementCopy();
        QCOMPARE(shown(), QStringList({"Daily: Daily totals Requests per day Visitors per day Top pages Copy of Top pages"}));
        page->ElementShow("Top pages");
        page->ElementCopy();
        QCOMPARE(f->prompts.texts().back(),
                 std::string("There is already an element named Copy of Top pages.  Try changing the name of the "
                             "existing Copy of Top pages element then copy again."));

        // Renamed to another element's name in other letter case: refused, the old name stays.
        page->ElementShow("Copy of Top pages");
        page->ElementRename();
        typeLabel(*page->tree(), "DAILY TOTALS");
        QTRY_COMPARE(f->prompts.texts().back(), std::string("An element named DAILY TOTALS already exists."));
        QVERIFY(page->outline().hasName("Copy of Top pages"));

        // Renaming keeps a move made before it.
        page->ElementShow("Daily totals");
        page->MoveOutlineElementDown();
        page->ElementShow("Copy of Top pages");
        page->ElementRename();
        typeLabel(*page->tree(), "Pages again");
        QTRY_VERIFY(page->outline().hasName("Pages again"));
        QCOMPARE(shown(), QStringList({"Daily: Requests per day Daily totals Visitors per day Top pages Pages again"}));

        // The first section cannot be deleted; the rest can, after a question.
        page->ElementShow("Daily");
        QVERIFY(!page->findChild<QPushButton*>("cmdRemove")->isEnabled());
        QTest::keyClick(page->tree(), Qt::Key_Delete);
        QCOMPARE(page->outline().order().size(), std::size_t{6});
        page->ElementShow("Pages again");
        QVERIFY(page->findChild<QPushButton*>("cmdRemove")->isEnabled());
        f->prompts.answers = {Answer::Yes};
        page->findChild<QPushButton*>("cmdRemove")->click();
        QCOMPARE(f->prompts.texts().back(), std::string("Are you sure you want to delete Pages again?"));
        QVERIFY(!page->outline().hasName("Pages again"));
        QVERIFY(!ElementExists(*f->session.reports, "Daily", "Pages again"));
    }

    void addingAnOutlineElementToTheToolbox() {
        page->ElementShow("Top pages");
        f->prompts.answers = {Answer::Yes};
        f->prompts.inputs = {"Tables"};
        page->AddElementToToolbox();  // the name is taken; the typed one is a category's
        QCOMPARE(f->prompts.texts()[0], std::string("The Toolbox already contains an element by that name.  Would you "
                                                    "like to rename the element?"));
        QVERIFY(f->prompts.texts()[1].rfind("You cannot use any of the following as element names", 0) == 0);
        f->prompts.answers = {Answer::Yes};
        f->prompts.inputs = {"My top pages"};
        page->AddElementToToolbox();
        ElementSettings stored;
        QVERIFY(LoadElement(*f->session.reports, kBaseElementsTable, "My top pages", stored));
        QCOMPARE(stored.Report, std::string("Pages"));
        QVERIFY(!IsBuiltInElement(*f->session.reports, "My top pages"));
        QCOMPARE(f->visit->window().toolbox()->selectedText(), std::string("My top pages"));
    }
};

class SettingsTabsTest : public QObject {
    Q_OBJECT
private slots:
    void timePeriodsAndTheCustomPeriod_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<QStringList>("typed");  // the custom period's boxes, when chosen
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QStringList>("bounds");  // saved; "" for Null
        QTest::newRow("unknown period") << "Fortnight" << -1 << QStringList() << "This Week" << QStringList({"", ""});
        QTest::newRow("custom offsets") << "Today" << 8 << QStringList({"-3", "0"}) << "Custom..."
                                        << QStringList({"-3", "0"});
        QTest::newRow("custom dates") << "Today" << 8 << QStringList({"1996-10-30", "1996-10-30 15:00:00"})
                                      << "Custom..." << QStringList({"1996-10-30", "1996-10-30 15:00:00"});
        QTest::newRow("another period drops the bounds") << "Custom..." << 5 << QStringList() << "Last Month"
                                                         << QStringList({"", ""});
    }
    void timePeriodsAndTheCustomPeriod() {
        QFETCH(QString, stored);
        QFETCH(int, chosen);
        QFETCH(QStringList, typed);
        QFETCH(QString, saved);
        QFETCH(QStringList, bounds);
        test::GuiFixture setup;
        ReportSettings daily = settingsOf(setup, "Daily");
        daily.TimePeriod = stored.toStdString();
        daily.TimePeriodFrom = orvasta::Value("1996-10-30");
        daily.TimePeriodTo = orvasta::Value("1996-10-30 15:00:00");
        {
            ReportTransaction write(*setup.session.reports);
            SaveReportSettings(*setup.session.reports, "Daily", daily);
            write.commit();
        }
        MainWindow main(setup.services);
        DesignVisit visit(main, setup.services, "Daily");
        auto* period = visit.window().findChild<QComboBox*>("cmbTimePeriod");
        if (chosen >= 0) {
            if (!typed.isEmpty())
                whenModal([typed](QWidget& dialog) {
                    QCOMPARE(dialog.findChild<QLineEdit*>("txtInfo_0")->text(), QString("1996-10-30"));
                    QCOMPARE(dialog.findChild<QLineEdit*>("txtInfo_1")->text(), QString("1996-10-30 15:00:00"));
                    dialog.findChild<QLineEdit*>("txtInfo_0")->setText(typed[0]);
                    dialog.findChild<QLineEdit*>("txtInfo_1")->setText(typed[1]);
                    dialog.findChild<QPushButton*>("cmdOK")->click();
                });
            period->setCurrentIndex(chosen);
            emit period->activated(chosen);
        }
        visit.window().ok();
        QVERIFY(visit.finish());
        const ReportSettings after = settingsOf(setup, "Daily");
        QCOMPARE(QString::fromStdString(after.TimePeriod), saved);
        QCOMPARE(QString::fromStdString(NullToEmpty(after.TimePeriodFrom)), bounds[0]);
        QCOMPARE(QString::fromStdString(NullToEmpty(after.TimePeriodTo)), bounds[1]);
        QVERIFY(bounds[0].isEmpty() == after.TimePeriodFrom.isNull());
    }

    void theCustomPeriodDialogReadsBoundsAsTheEngineDoes() {
        test::ScriptedPrompts prompts;
        CustomPeriodDialog dialog(prompts, orvasta::DateTime{0});
        auto* ok = dialog.findChild<QPushButton*>("cmdOK");
        QVERIFY(!ok->isEnabled());
        dialog.findChild<QLineEdit*>("txtInfo_0")->setText("last spring");
        QVERIFY(!ok->isEnabled());
        dialog.findChild<QLineEdit*>("txtInfo_1")->setText("0");
        QVERIFY(ok->isEnabled());
        ok->click();
        QCOMPARE(prompts.texts().back(), std::string(kInvalidCustomPeriodMessage));
        QCOMPARE(dialog.tag(), std::string());
        dialog.findChild<QLineEdit*>("txtInfo_0")->setText("-3");
        ok->click();
        QCOMPARE(dialog.tag(), std::string("OK"));
    }

    void enablingRulesFollowTheirBoxes() {
        DesignFixture f;
        DesignWindow& w = f.visit->window();
        const auto enabled = [&w](const char* name) { return w.findChild<QWidget*>(name)->isEnabled(); };
        QVERIFY(!enabled("optLogSource_0") && !enabled("txtClientLogFile") && !enabled("txtODBCLogUserName"));
        w.findChild<QCheckBox*>("chkOverrideLogFile")->click();
        QVERIFY(enabled("optLogSource_1") && enabled("txtClientLogFile") && enabled("txtLogLineFormat") &&
                !enabled("txtODBCLogPassword"));
        w.findChild<QRadioButton*>("optLogSource_1")->click();
        QVERIFY(!enabled("txtClientLogFile") && !enabled("txtLogLineFormat") && enabled("txtODBCLogPassword") &&
                enabled("txtODBCLogTable"));
        QCOMPARE(w.findChild<QLineEdit*>("txtODBCLogPassword")->echoMode(), QLineEdit::Password);

        QVERIFY(!enabled("txtDBFileName") && !enabled("txtServerNameOrIP"));
        w.findChild<QCheckBox*>("chkOverrideDatabase")->click();
        QVERIFY(enabled("txtDBFileName") && enabled("txtURLPattern"));

        w.findChild<QCheckBox*>("chkPlainText")->setChecked(false);
        w.SetTab(4);  // the Output tab's states are refreshed when it shows
        QVERIFY(!enabled("txtPlainTextFile") && !enabled("chkSendEmail") && !enabled("optTextType_1"));
        w.findChild<QCheckBox*>("chkPlainText")->click();
        QVERIFY(enabled("txtPlainTextFile") && enabled("chkSendEmail") && !enabled("txtEmailSubject"));
        w.findChild<QCheckBox*>("chkSendEmail")->click();
        QVERIFY(enabled("txtEmailList") && enabled("txtEmailSubject"));
        w.findChild<QCheckBox*>("chkOutputHTML")->click();
        QVERIFY(!enabled("txtHTMLFileName") && !enabled("cmdBrowseHTML"));
    }

    // A report's own log settings take a log that the installed servers' configuration names,
    // once they override the global ones.
    void theLogFileTabTakesALogOfTheInstalledServers() {
        sestral::test::ServerConfigRoot root;
        root.copyDebianDefaults();
        DesignFixture f;
        f.session.settings->write(keys::kEngineGeneralKey, keys::kServerConfigRootValue, root.path());
        DesignWindow& w = f.visit->window();
        auto* found = w.findChild<QPushButton*>("cmdFoundLogs");
        QVERIFY(!found->isEnabled());
        w.findChild<QCheckBox*>("chkOverrideLogFile")->click();
        QVERIFY(found->isEnabled());
        w.findChild<QLineEdit*>("txtLogLineFormat")->setText("$remote_addr [$time_local] \"$request\" $status");
        int rows = 0;
        whenModal([&rows](QWidget& dialog) {
            auto* list = dialog.findChild<QListWidget*>("lstFoundLogs");
            rows = list->count();
            list->setCurrentRow(2);
            dialog.findChild<QPushButton*>("cmdUseFoundLog")->click();
        });
        found->click();
        QCOMPARE(rows, 3);
        QVERIFY(f.finish(true));
        const ReportSettings daily = settingsOf(f, "Daily");
        QCOMPARE(daily.LogFile, root.file("/var/log/nginx/access.log*"));
        QCOMPARE(daily.LogLineFormat, std::string());
    }

    void browseButtonsAskWithTheirTitlesAndFilters() {
        DesignFixture f;
        DesignWindow& w = f.visit->window();
        w.findChild<QCheckBox*>("chkOverrideLogFile")->click();
        w.findChild<QCheckBox*>("chkOverrideDatabase")->click();
        w.findChild<QCheckBox*>("chkPlainText")->setChecked(true);
        w.settingsPages().applyEnablingRules();
        f.prompts.fileNames = {"/out/daily.htm", "", "/out/daily.doc", "/logs/a.log", "/db/stats.qxd"};
        for (const char* button : {"cmdBrowseHTML", "cmdBrowseText"}) w.findChild<QPushButton*>(button)->click();
        w.findChild<QRadioButton*>("optTextType_1")->setChecked(true);
        for (const char* button : {"cmdBrowseText", "cmdBrowseLogFile", "cmdBrowseDatabase"})
            w.findChild<QPushButton*>(button)->click();
        const auto& asked = f.prompts.fileRequests;
        QCOMPARE(asked.size(), std::size_t{5});
        const std::pair<const char*, const char*> expected[] = {
            {"Save HTML Report As", "HTML Files|*.htm;*.html"}, {"Save Text File As", "Text Files|*.txt"},
            {"Save Word Document As", "Word Documents|*.doc"},  {"Select Log File", "Log Files|*.log"},
            {"Select Statistics Database", "Brellick Databases|*.qxd"}};
        for (std::size_t i = 0; i < 5; ++i) {
            QCOMPARE(asked[i].title, std::string(expected[i].first));
            QVERIFY(asked[i].filter.rfind(expected[i].second, 0) == 0);
        }
        QCOMPARE(asked[0].kind, FileRequest::Kind::Save);
        QCOMPARE(asked[3].kind, FileRequest::Kind::Open);
        QVERIFY(!asked[3].mayNotExist);
        QVERIFY(asked[4].mayNotExist);
        QCOMPARE(w.findChild<QLineEdit*>("txtHTMLFileName")->text(), QString("/out/daily.htm"));
        QCOMPARE(w.findChild<QLineEdit*>("txtPlainTextFile")->text(), QString("/out/daily.doc"));
        QCOMPARE(w.findChild<QLineEdit*>("txtDBFileName")->text(), QString("/db/stats.qxd"));
    }
};

class FormatTabTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DesignFixture> f;
    FormatPage* format = nullptr;

    FormatSettings stored(FormatItem item) { return settingsOf(*f, "Daily").format(item); }

private slots:
    void init() {
        f = std::make_unique<DesignFixture>();
        f->visit->window().SetTab(2);
        format = &f->visit->window().formatPage();
    }
    void cleanup() { f.reset(); }

    void coloursTypedPickedAndCleared() {
        QCOMPARE(format->currentItem(), std::string("Normal Text"));
        format->chooseItem(6);  // Label
        format->setCustomColour(true);
        format->typeHexColour(true, "FF0000");
        QCOMPARE(format->swatchColour(true), 0x0000FF);  // red in Windows order
        format->typeHexColour(false, "not a colour");
        f->prompts.colors = {0x00FF00};  // green, chosen for the back
        format->clickSwatch(false);
        QCOMPARE(f->visit->window().findChild<QLineEdit*>("txtFormatBackColor")->text(), QString("#00FF00"));
        format->chooseItem(7);  // Label is saved on the way
        QCOMPARE(stored(FormatItem::Label).TextColor, 0xFF0000);
        QCOMPARE(stored(FormatItem::Label).BackColor, 0x00FF00);
        QCOMPARE(format->previewLabel(FormatItem::Label)->palette().color(QPalette::WindowText), QColor(Qt::red));

        // Without a colour of its own an item's boxes show the colours the system ones stand
        // for, as every colour is shown; the stored values stay the system colours.
        format->chooseItem(6);
        format->setCustomColour(false);
        const QPalette system = format->palette();
        QCOMPARE(f->visit->window().findChild<QLineEdit*>("txtFormatTextColor")->text(),
                 system.color(QPalette::ButtonText).name().toUpper());
        QCOMPARE(f->visit->window().findChild<QLineEdit*>("txtFormatBackColor")->text(),
                 system.color(QPalette::Button).name().toUpper());
        format->save();
        QCOMPARE(stored(FormatItem::Label).TextColor, kButtonText);
        QCOMPARE(stored(FormatItem::Label).BackColor, kButtonFace);
        format->setCustomColour(true);
        format->typeHexColour(false, "#0000ff");
        format->save();
        QCOMPARE(stored(FormatItem::Label).BackColor, 0x0000FF);
    }

    // An item chosen with the list's arrow keys or a click on its preview shows its own look,
    // and the item shown before is saved as itself, not over the one chosen.
    void itemsChosenWithTheListOrThePreviewShowTheirOwnLook() {
        DesignWindow& w = f->visit->window();
        auto* list = w.findChild<QComboBox*>("cmbFormat");
        auto* bold = w.findChild<QCheckBox*>("chkFormatBold");
        auto* italic = w.findChild<QCheckBox*>("chkFormatItalic");
        const ReportSettings before = settingsOf(*f, "Daily");
        QCOMPARE(format->currentItem(), std::string("Normal Text"));
        QVERIFY(!bold->isChecked());

        QTest::keyClick(list, Qt::Key_Down);  // Section
        QTest::keyClick(list, Qt::Key_Down);  // Title
        QCOMPARE(format->currentItem(), std::string("Title"));
        QVERIFY(bold->isChecked());
        QCOMPARE(format->previewLabel(FormatItem::Title)->font().bold(), true);
        QTest::mouseClick(format->previewLabel(FormatItem::Description), Qt::LeftButton);
        QCOMPARE(format->currentItem(), std::string("Description"));
        QVERIFY(!bold->isChecked());
        QVERIFY(italic->isChecked());
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(format->currentItem(), std::string("Title"));
        QVERIFY(bold->isChecked());
        QVERIFY(!italic->isChecked());
        format->save();
        const ReportSettings after = settingsOf(*f, "Daily");
        for (int entry = 0; entry < kFormatListCount; ++entry)
            QVERIFY2(after.format(formatItemOfEntry(entry)) == before.format(formatItemOfEntry(entry)),
                     std::string(kFormatListEntries[entry]).c_str());
    }

    void theNormalTextColourGoesToItemsWithoutTheirOwn() {
        format->chooseItem(3);  // Description: no text colour of its own
        format->setCustomColour(false);
        format->chooseItem(0);
        format->setCustomColour(true);
        format->typeHexColour(true, "0000FF");
        QCOMPARE(format->previewLabel(FormatItem::Description)->palette().color(QPalette::WindowText), QColor(Qt::blue));
    }

    void autoAlignmentAndTheTableBorders() {
        for (int entry : {6, 7, 2}) {
            format->chooseItem(entry);
            f->visit->window().findChild<QComboBox*>("cmbFormatAlignment")->setCurrentIndex(0);  // Auto
        }
        QCOMPARE(format->previewLabel(FormatItem::Label)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
        QCOMPARE(format->previewLabel(FormatItem::Value)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
        QCOMPARE(format->previewLabel(FormatItem::Title)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);

        const QRect before = format->previewLabel(FormatItem::Value)->geometry();
        const bool on = f->visit->window().findChild<QCheckBox*>("chkFormatBorder")->isChecked();
        format->setTableBorders(!on);
        QVERIFY(format->previewLabel(FormatItem::Value)->geometry() != before);
        format->setTableBorders(on);
        QCOMPARE(format->previewLabel(FormatItem::Value)->geometry(), before);
        format->setTableBorders(false);
        format->save();
        QCOMPARE(settingsOf(*f, "Daily").FormatTableBorderBorder, std::int16_t{0});
    }

    // A font this machine lacks is offered and kept (the report may be read elsewhere).
    void aStoredFontThatIsNotInstalledIsKept() {
        f->finish(false);
        f.reset();
        test::GuiFixture setup;
        setup.session.reports->db().exec(
            "UPDATE \"_sysReports\" SET \"FormatLabelFont\" = 'No Such Font Sans', \"FormatValueFont\" = ''");
        MainWindow main(setup.services);
        DesignVisit visit(main, setup.services, "Daily");
        FormatPage& page = visit.window().formatPage();
        auto* font = visit.window().findChild<QComboBox*>("cmbFormatFont");
        QVERIFY(font->findText("Times New Roman") >= 0 && font->findText("Arial") >= 0 && font->findText("(Default)") == 0);
        page.chooseItem(6);
        QCOMPARE(font->currentText(), QString("No Such Font Sans"));
        page.chooseItem(7);
        QCOMPARE(font->currentText(), QString("Times New Roman"));
        page.chooseItem(6);
        visit.window().ok();
        QVERIFY(visit.finish());
        QCOMPARE(settingsOf(setup, "Daily").format(FormatItem::Label).Font, std::string("No Such Font Sans"));
        QCOMPARE(settingsOf(setup, "Daily").format(FormatItem::Value).Font, std::string("Times New Roman"));
    }

    void helpFollowsTheTab() {
        DesignWindow& w = f->visit->window();
        for (int tab : {1, 5, 7}) {
            w.SetTab(tab);
            QTest::keyClick(&w, Qt::Key_F1);
        }
        w.findChild<QPushButton*>("cmdHelp")->click();
        QCOMPARE(f->help.topics, (std::vector<std::string>{"Design 1", "Design 5", "Design 7", "Design 7"}));
    }
};

SESTRAL_GUI_TEST(DesignVisitTest);
SESTRAL_GUI_TEST(OutlinePageTest);
SESTRAL_GUI_TEST(SettingsTabsTest);
SESTRAL_GUI_TEST(FormatTabTest);

}  // namespace sestral::designer

#include "design_window_test.moc"
