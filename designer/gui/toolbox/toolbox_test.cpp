// The toolbox, the element Properties dialog and the import dialog.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>

#include "db/database_lock.h"
#include "design/design_window.h"
#include "toolbox/element_tree.h"
#include "gui_test.h"
#include "dialogs/import_dialog.h"
#include "design/outline_page.h"
#include "toolbox/properties_dialog.h"
#include "reportdb/report_catalogue.h"
#include "reportdb/report_records.h"
#include "reportdb/report_schema.h"
#include "toolbox/toolbox_window.h"

namespace sestral::designer {

using test::DesignFixture;
using test::whenModal;

namespace {

// Looks a push button up by its object name anywhere among the window's descendants, since the
// toolbox and dialogs give their buttons names such as "cmdCopy" and "cmdOK".
QPushButton* button(QWidget& window, const char* name) { return window.findChild<QPushButton*>(name); }

}  // namespace

// Each test slot gets a fresh design fixture from init and loses it in cleanup, so the rows one
// test adds, renames or deletes in the report database never reach the next.
class ToolboxTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DesignFixture> f;
    // Borrowed from the fixture's design window; it points at nothing once cleanup has reset the
    // fixture and is set again by the next init.
    ToolboxWindow* toolbox = nullptr;
    ReportDatabase& reports() { return *f->session.reports; }

private slots:
    void init() {
        f = std::make_unique<DesignFixture>();
        // The fixture must exist first, because the toolbox is reached through its visit's window.
        toolbox = f->visit->window().toolbox();
    }
    void cleanup() { f.reset(); }

    // With every row of _sysBaseElements deleted, the tree still shows its five category rows.
    // Selecting a category disables Add, Copy and Global Properties, hides every menu action but
    // the separators, forbids dragging, and Properties only explains that a category is a divider.
    void categoriesAreDividersAlsoInAnEmptyToolbox() {
        reports().db().exec("DELETE FROM \"_sysBaseElements\"");
        toolbox->LoadToolboxTree();
        QCOMPARE(toolbox->tree()->topLevelItemCount(), 5);
        // Five categories, so index 4 is the last, the combined one.
        QCOMPARE(toolbox->tree()->topLevelItem(4)->text(0), QString("Combined Tables & Graphs"));
        toolbox->ElementShow("Graphs");
        for (const char* name : {"cmdAdd", "cmdCopy", "cmdGlobalProperties"}) QVERIFY(!button(*toolbox, name)->isEnabled());
        for (QAction* a : toolbox->elementMenu()->actions()) QVERIFY(a->isSeparator() || !a->isVisible());
        QVERIFY(!toolbox->tree()->canDrag(toolbox->tree()->currentItem()));
        toolbox->ElementProperties();
        QCOMPARE(f->prompts.texts().back(),
                 std::string("You can't edit the properties of Graphs because it's just a divider, not a real report "
                             "element.  Try editing the properties of an element beneath Graphs."));
    }

    // A copy of a built-in element is named "Copy of " plus the original's name, sits under the
    // same category, is not built in, and can be renamed and deleted, while the original can be
    // neither.
    void copiesOfBuiltInElementsAreTheUsersOwn() {
        toolbox->ElementShow("Top URLs");
        QVERIFY(button(*toolbox, "cmdCopy")->isEnabled());
        button(*toolbox, "cmdCopy")->click();
        QCOMPARE(toolbox->selectedText(), std::string("Copy of Top URLs"));
        QCOMPARE(toolbox->tree()->currentItem()->parent()->text(0), QString("Tables"));
        toolbox->ElementShow("Top URLs");
        button(*toolbox, "cmdCopy")->click();
        // rfind with position 0 is a starts-with test; the second copy of the same element
        // collides with the first and is refused.
        QVERIFY(f->prompts.texts().back().rfind("There is already an element named Copy of Top URLs.", 0) == 0);
        QVERIFY(!IsBuiltInElement(reports(), "Copy of Top URLs"));

        // A built-in element is neither renamed nor deleted; its copy can be both.
        toolbox->ElementShow("Top URLs");
        // The rename refusal offers to copy; answering No leaves no new copy behind.
        f->prompts.answers = {Answer::No};
        toolbox->ElementRename();
        QCOMPARE(f->prompts.texts().back(), std::string("You can't rename a built-in report element.  However, you can "
                                                       "copy it then rename the copy.\n\nWould you like to copy Top "
                                                       "URLs?"));
        toolbox->ElementDelete();
        QCOMPARE(f->prompts.texts().back(), std::string("You can't delete a built-in report element."));
        QVERIFY(ElementExists(reports(), kBaseElementsTable, "Top URLs"));

        toolbox->ElementShow("Copy of Top URLs");
        toolbox->ElementRename();
        // Renaming opens an inline QLineEdit in the tree's viewport, and Return commits it.
        auto* editor = toolbox->tree()->viewport()->findChild<QLineEdit*>();
        QVERIFY(editor);
        editor->setText("My URLs");
        QTest::keyClick(editor, Qt::Key_Return);
        // QTRY_COMPARE polls, because the committed edit reaches the selection through the event
        // loop.
        QTRY_COMPARE(toolbox->selectedText(), std::string("My URLs"));
        QVERIFY(ElementExists(reports(), kBaseElementsTable, "My URLs"));
        // Yes answers the delete confirmation checked just below.
        f->prompts.answers = {Answer::Yes};
        toolbox->ElementDelete();
        QCOMPARE(f->prompts.texts().back(), std::string("Are you sure you want to delete My URLs?"));
        QVERIFY(!ElementExists(reports(), kBaseElementsTable, "My URLs"));
    }

    // option is the index in the optType_N radio names of the new-element dialog; table and graph
    // are the display flags the saved element must carry. The saved ElementType is option plus
    // one, so option 3 gives 4 and option 4 gives 5.
    void newElementsTakeTheirTypeAndCancelLeavesNothing_data() {
        QTest::addColumn<int>("option");
        QTest::addColumn<bool>("table");
        QTest::addColumn<bool>("graph");
        QTest::newRow("Graph") << 3 << false << true;
        QTest::newRow("Combined Table and Graph") << 4 << true << true;
    }
    void newElementsTakeTheirTypeAndCancelLeavesNothing() {
        QFETCH(int, option);
        QFETCH(bool, table);
        QFETCH(bool, graph);
        // The outer handler fills the new-element dialog, and its OK opens the Properties dialog,
        // which the inner handler meets. There it ticks one calculation and presses a graph style,
        // because a graph's OK needs both.
        whenModal([option](QWidget& dialog) {
            dialog.findChild<QLineEdit*>("txtName")->setText("Hourly");
            dialog.findChild<QRadioButton*>(QString("optType_%1").arg(option))->setChecked(true);
            dialog.findChild<QPushButton*>("cmdOK")->click();
            whenModal([](QWidget& shown) {
                auto& properties = static_cast<PropertiesDialog&>(shown);
                properties.findChild<QCheckBox*>("chkCalculate_0")->setChecked(true);
                properties.pressGraphStyle(2);
                properties.findChild<QPushButton*>("cmdOK")->click();
            });
        });
        toolbox->ElementNew();
        ElementSettings made;
        QVERIFY(LoadElement(reports(), kBaseElementsTable, "Hourly", made));
        QCOMPARE(made.DisplayTable, table);
        QCOMPARE(made.DisplayGraph, graph);
        QCOMPARE(made.ElementType, std::int16_t(option + 1));
        QCOMPARE(toolbox->selectedText(), std::string("Hourly"));

        // Closing the dialog that ElementNew(1) opens must add no element: the tree keeps the
        // count expected, and the toolbox is topmost again afterwards.
        whenModal([](QWidget& dialog) { dialog.close(); });
        toolbox->ElementNew(1);
        QCOMPARE(LoadElementTree(reports()).size(), std::size_t{38});
        QVERIFY(toolbox->isTopmost());
    }

    // The first Properties on the built-in Browsers asks whether to view it anyway; Yes opens the
    // dialog, which is rejected. The second opens with no question, and its OK changes nothing
    // even with a new name typed.
    void theBuiltInWarningIsAskedOncePerVisit() {
        toolbox->ElementShow("Browsers");
        f->prompts.answers = {Answer::Yes};
        whenModal([](QWidget& dialog) { static_cast<QDialog&>(dialog).reject(); });
        toolbox->ElementProperties();
        QVERIFY(f->prompts.texts().back().find("Would you like to view the properties of Browsers anyway?") !=
                std::string::npos);
        // Read-only: OK changes nothing.
        whenModal([](QWidget& dialog) {
            dialog.findChild<QLineEdit*>("txtName")->setText("Changed");
            dialog.findChild<QPushButton*>("cmdOK")->click();
        });
        toolbox->ElementProperties();
        // Two Properties calls on Browsers gave one prompt in all.
        QCOMPARE(f->prompts.shown.size(), std::size_t{1});
        QVERIFY(ElementExists(reports(), kBaseElementsTable, "Browsers"));
        QVERIFY(!ElementExists(reports(), kBaseElementsTable, "Changed"));

        // Free text gets a plain refusal, not the offer to view anyway.
        toolbox->ElementShow("Free text");
        toolbox->ElementProperties();
        QVERIFY(f->prompts.texts().back().rfind("You can't change the properties of a built-in report element.", 0) == 0);
    }

    // Dropping an outline node stores the outline's selected element as a toolbox element and
    // selects it. The tree takes drops from the outline's tree but not from itself.
    void outlineElementsDroppedHereAreStored() {
        OutlinePage& outline = f->visit->window().outlinePage();
        outline.ElementShow("Daily totals");
        emit toolbox->outlineNodeDropped();
        QVERIFY(ElementExists(reports(), kBaseElementsTable, "Daily totals"));
        QCOMPARE(toolbox->selectedText(), std::string("Daily totals"));
        QVERIFY(toolbox->tree()->acceptsFrom(outline.tree()));
        QVERIFY(!toolbox->tree()->acceptsFrom(toolbox->tree()));
    }

    // Add sends the toolbox's selected element to the outline; with Daily totals selected there,
    // the test expects it at index 2 of the outline's order.
    void addToReportDropsOnTheOutlinesSelection() {
        OutlinePage& outline = f->visit->window().outlinePage();
        outline.ElementShow("Daily totals");
        toolbox->ElementShow("Top referrers");
        button(*toolbox, "cmdAdd")->click();
        QCOMPARE(outline.outline().order()[2], std::string("Top referrers"));
    }

    // The toolbox's own buttons answer their Alt keys after a click in its tree, not the
    // design window's controls of the same letters ("Upd&ate the database", "&Copy").
    void itsButtonsAnswerTheirAltKeysAfterAClickInItsTree() {
        // Alt+A and Alt+C also belong to the design window's controls; the test proves that after
        // a click in the toolbox tree they reach the toolbox's Add and Copy instead.
        DesignWindow& window = f->visit->window();
        OutlinePage& outline = window.outlinePage();
        auto* update = window.findChild<QCheckBox*>("chkUpdate");
        // Kept so the test can show that Alt+A did not toggle the design window's Update check
        // box.
        const bool updating = update->isChecked();
        outline.ElementShow("Daily totals");
        toolbox->activateWindow();
        // Activation is asynchronous, so this waits until the toolbox really is the active window
        // before sending keys to it.
        QTRY_VERIFY(toolbox->isActiveWindow());
        QTreeWidgetItem* referrers = toolbox->tree()->findItems("Top referrers", Qt::MatchRecursive).value(0);
        QVERIFY(referrers);
        // Scrolling first keeps the item's rectangle inside the viewport, so the click lands on
        // it.
        toolbox->tree()->scrollToItem(referrers);
        QTest::mouseClick(toolbox->tree()->viewport(), Qt::LeftButton, {},
                          toolbox->tree()->visualItemRect(referrers).center());
        QCOMPARE(toolbox->selectedText(), std::string("Top referrers"));

        QTest::keyClick(toolbox->tree(), Qt::Key_A, Qt::AltModifier);
        QCOMPARE(outline.outline().order()[2], std::string("Top referrers"));
        QCOMPARE(update->isChecked(), updating);
        // Alt+C copies the selected element into the toolbox only; the outline gains no row.
        QTest::keyClick(toolbox->tree(), Qt::Key_C, Qt::AltModifier);
        QVERIFY(ElementExists(reports(), kBaseElementsTable, "Copy of Top referrers"));
        QVERIFY(!outline.outline().hasName("Copy of Top referrers"));
    }

    // The toolbox stays above other windows on tab 1 only. Closing it clears the context's
    // toolboxShown flag, and the design window's Show button makes it visible and sets the flag
    // again.
    void theToolboxIsOnTopOnlyOnTheOutlineTab() {
        DesignWindow& window = f->visit->window();
        QVERIFY(toolbox->isTopmost());
        window.SetTab(3);
        QVERIFY(!toolbox->isTopmost());
        window.SetTab(1);
        QVERIFY(toolbox->isTopmost());
        toolbox->close();
        QVERIFY(!f->visit->context().toolboxShown);
        button(window, "cmdShow")->click();
        QVERIFY(toolbox->isVisible());
        QVERIFY(f->visit->context().toolboxShown);
    }
};

// The dialog is held in a unique_ptr so open can replace it for a second element within one test.
class PropertiesDialogTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DesignFixture> f;
    // The dialog keeps a reference to the fixture's DesignContext, so cleanup destroys the dialog
    // before the fixture.
    std::unique_ptr<PropertiesDialog> dialog;

    // Loads the row named element from table Daily into the context's element record, then builds
    // a dialog on Daily and fills it from that record. A second call destroys the dialog it
    // replaces.
    void open(const std::string& element) {
        LoadElement(*f->session.reports, "Daily", element, f->visit->context().element);
        dialog = std::make_unique<PropertiesDialog>(f->visit->context(), "Daily");
        dialog->FillPropertiesForm(f->visit->context().element);
    }
    template <class W>
    W* child(const char* name) const { return dialog->findChild<W*>(name); }
    bool okEnabled() const { return child<QPushButton>("cmdOK")->isEnabled(); }
    void ok() { child<QPushButton>("cmdOK")->click(); }

private slots:
    void init() { f = std::make_unique<DesignFixture>(); }
    // Order matters: the dialog goes first, while the context it refers to is still alive.
    void cleanup() {
        dialog.reset();
        f.reset();
    }

    // The element named Daily has only the General tab, and OK is disabled while the name is
    // empty. The record read back keeps ElementType 1 and the Report field it was loaded with.
    void aSectionHasOnlyItsGeneralTabAndKeepsItsType() {
        open("Daily");
        QCOMPARE(child<QTabWidget>("TabStrip1")->count(), 1);
        QVERIFY(okEnabled());
        child<QLineEdit>("txtName")->clear();
        QVERIFY(!okEnabled());
        child<QLineEdit>("txtName")->setText("This month");
        ok();
        QCOMPARE(dialog->tag(), std::string("OK"));
        const ElementSettings read = dialog->ReadPropertiesForm();
        QCOMPARE(read.ElementType, std::int16_t{1});
        QCOMPARE(read.Name, std::string("This month"));
        QCOMPARE(read.Report, f->visit->context().element.Report);
    }

    // A table of three calculations passes OK, but a graph allows only one calculation. Ticking a
    // second one is refused with a prompt and leaves the tag empty. Clicking the pressed style
    // button releases it, leaving style 0, and OK stays disabled until another style is pressed.
    void graphsNeedAStyleAndOneCalculation() {
        open("Top pages");  // a table of three calculations
        ok();
        QCOMPARE(dialog->tag(), std::string("OK"));

        open("Requests per day");  // a graph of one
        const int style = dialog->selectedGraphStyle();
        QVERIFY(style > 0);
        QVERIFY(okEnabled());
        child<QCheckBox>("chkCalculate_3")->setChecked(true);
        ok();
        QVERIFY(f->prompts.texts().back().rfind("You've asked for 2 calculations.", 0) == 0);
        QCOMPARE(dialog->tag(), std::string());
        child<QCheckBox>("chkCalculate_3")->setChecked(false);
        // The button's object name carries the style number, so this finds the button that is
        // already pressed.
        dialog->findChild<QToolButton*>(QString("tlbGraphStyle_%1").arg(style))->click();  // released
        QCOMPARE(dialog->selectedGraphStyle(), 0);
        QVERIFY(!okEnabled());
        dialog->findChild<QToolButton*>("tlbGraphStyle_7")->click();
        QCOMPARE(dialog->selectedGraphStyle(), 7);
        QVERIFY(okEnabled());
        ok();
        // The style last pressed, 7, is what the record reads back.
        QCOMPARE(dialog->ReadPropertiesForm().GraphStyle, std::int16_t{7});
    }

    // "Path to pages" disables the graph option and grouping and leaves only calculations 0 and 2
    // enabled. Listing kinds need a count: an empty one is refused with its message, and 40000
    // falls outside the limit's range.
    void kindsCrosstabsAndLimits() {
        open("Top pages");
        auto* kind = child<QComboBox>("cmbShow");
        kind->setCurrentText("Path to pages");
        QVERIFY(!child<QCheckBox>("chkGraph")->isEnabled());
        QVERIFY(!child<QComboBox>("cmbGrouping")->isEnabled());
        QVERIFY(child<QCheckBox>("chkCalculate_0")->isEnabled() && child<QCheckBox>("chkCalculate_2")->isEnabled());
        for (const char* name : {"chkCalculate_1", "chkCalculate_3", "chkCalculate_4", "chkCalculate_5", "chkCalculate_6",
                                 "chkCalculate_7"})
            QVERIFY(!child<QCheckBox>(name)->isEnabled());

        kind->setCurrentText("List of users");
        child<QLineEdit>("txtNumItems")->clear();
        ok();
        QCOMPARE(f->prompts.texts().back(),
                 std::string("You must use the Options tab to specify the number of items (or percent) to list."));
        kind->setCurrentText("List of visiting IPs");
        child<QLineEdit>("txtNumItems")->setText("40000");
        ok();
        QCOMPARE(f->prompts.texts().back(), std::string(kLimitRangeMessage));
        // The count is left empty, which reads back below as MaxResults 0.
        child<QLineEdit>("txtNumItems")->clear();

        // Choosing crosstab disables the kind and the sorting, and OK stays disabled until both
        // crosstab fields are chosen. Ignore-this-domain stays enabled, and the record reads back
        // CalcType 1 and ElementType 3.
        child<QRadioButton>("optType_1")->setChecked(true);
        QVERIFY(!okEnabled());
        QVERIFY(!kind->isEnabled() && !child<QComboBox>("cmbSorting")->isEnabled());
        child<QComboBox>("cmbCrosstabDown")->setCurrentText("Browser");
        child<QComboBox>("cmbCrosstabAcross")->setCurrentText("Source_URL");
        QVERIFY(okEnabled());
        QVERIFY(child<QLineEdit>("txtIgnoreThisDomain")->isEnabled());
        ok();
        const ElementSettings read = dialog->ReadPropertiesForm();
        QCOMPARE(read.CalcType, std::int16_t{1});
        QCOMPARE(read.CrosstabAcross, std::string("Source_URL"));
        QCOMPARE(read.MaxResults, 0);
        QCOMPARE(read.ElementType, std::int16_t{3});
    }

    // A name is checked only when it differs from the original. "TOP PAGES" passes as the
    // element's own name in another case, and 64 characters is the longest accepted. A category
    // name or another element's name is refused in any case; the message repeats the name as
    // typed.
    void namesAreCheckedOnlyWhenTheyChange_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");  // "" when accepted
        QTest::newRow("own name in other case") << "TOP PAGES" << "";
        QTest::newRow("64 characters") << QString(64, 'n') << "";
        QTest::newRow("65 characters") << QString(65, 'n') << "Element names cannot be longer than 64 characters.";
        QTest::newRow("a category") << "text"
                                    << "You cannot use any of the following as element names: Sections, Text, Tables, "
                                       "Graphs or Combined Tables & Graphs.";
        QTest::newRow("another element") << "daily totals" << "An element named daily totals already exists.";
    }
    void namesAreCheckedOnlyWhenTheyChange() {
        QFETCH(QString, name);
        QFETCH(QString, message);
        open("Top pages");
        child<QLineEdit>("txtName")->setText(name);
        ok();
        // OK sets the tag exactly when no message is expected; otherwise the last prompt must be
        // that message.
        QCOMPARE(dialog->tag() == "OK", message.isEmpty());
        if (!message.isEmpty()) QCOMPARE(QString::fromStdString(f->prompts.texts().back()), message);
    }

    // Through EditElementProperties, a Report value the dialog does not know shows as Totals and
    // is saved so. The name's surrounding spaces are trimmed, and the row is written under the new
    // name, with the old row gone.
    void savedThroughEditElementProperties() {
        // An unknown kind opens on "Totals" and is saved so; a new name renames the row.
        f->session.reports->db().exec("UPDATE \"Daily\" SET \"Report\" = 'Advertising impressions' WHERE \"Name\" = 'Top pages'");
        std::string name = "Top pages";
        whenModal([](QWidget& shown) {
            auto& properties = static_cast<PropertiesDialog&>(shown);
            QCOMPARE(properties.findChild<QComboBox*>("cmbShow")->currentText(), QString("Totals"));
            properties.findChild<QLineEdit*>("txtName")->setText(" Most read ");
            properties.findChild<QPushButton*>("cmdOK")->click();
        });
        QVERIFY(EditElementProperties(f->visit->context(), "Daily", name, true, &f->visit->window()));
        QCOMPARE(name, std::string("Most read"));
        ElementSettings saved;
        QVERIFY(LoadElement(*f->session.reports, "Daily", "Most read", saved));
        QCOMPARE(saved.Report, std::string("Totals"));
        QVERIFY(!ElementExists(*f->session.reports, "Daily", "Top pages"));

        // Nothing but AlwaysShowAsTable survives the reset of a new element.
        f->visit->context().element.ItemsOrPercent = 1;
        whenModal([](QWidget& shown) {
            shown.findChild<QLineEdit*>("txtName")->setText("Fresh");
            shown.findChild<QPushButton*>("cmdOK")->click();
            whenModal([](QWidget& properties) {
                QCOMPARE(properties.findChild<QComboBox*>("cmbItemsOrPercent")->currentText(), QString("Items"));
                QVERIFY(properties.findChild<QCheckBox*>("chkAlwaysShowAsTable")->isChecked());
                static_cast<QDialog&>(properties).reject();
            });
        });
        f->visit->window().toolbox()->ElementNew(2);
        QVERIFY(!ElementExists(*f->session.reports, kBaseElementsTable, "Fresh"));
    }

    // F1 asks for the help topic "Properties " plus the current tab's number, so tabs 1 to 3 give
    // three topics in order.
    void helpFollowsTheTab() {
        open("Top pages");
        for (int tab : {1, 2, 3}) {
            dialog->SetTab(tab);
            QTest::keyClick(dialog.get(), Qt::Key_F1);
        }
        QCOMPARE(f->help.topics, (std::vector<std::string>{"Properties 1", "Properties 2", "Properties 3"}));
    }
};

// These tests use a plain GUI fixture, not a design visit; each builds its own source database
// from the fixture's working one.
class ImportDialogTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::GuiFixture> f;
    // Kept so the lock test can try the same file after its dialog is gone.
    std::string sourcePath;

    // A source database with the given reports and toolbox elements, changed as the caller
    // says.
    std::unique_ptr<ReportDatabase> source(const std::vector<std::string>& reports,
                                           const std::vector<std::string>& elements,
                                           const std::function<void(ReportDatabase&)>& change = {}) {
        // The target is removed first, because copy_file with default options fails when the
        // target already exists.
        sourcePath = f->dir.file("source.MDB");
        std::filesystem::remove(sourcePath);
        std::filesystem::copy_file(f->session.reportDatabasePath, sourcePath);
        {
            // The inner block closes this working handle before OpenImportDatabase opens the file
            // again. Reports not named are dropped, every toolbox element is replaced by the
            // listed names as type-3 rows, and then the caller's change runs.
            auto edit = ReportDatabase::open(sourcePath, ReportDatabase::Role::Working, f->session.reportServices());
            for (const std::string& name : FillReportNameList(*edit))
                if (std::find(reports.begin(), reports.end(), name) == reports.end()) DropReport(*edit, name);
            edit->db().exec("DELETE FROM \"_sysBaseElements\"");
            for (const std::string& element : elements)
                edit->db().exec("INSERT INTO \"_sysBaseElements\" (\"Name\", \"ElementType\") VALUES (?1, 3)", {element});
            if (change) change(*edit);
        }
        std::unique_ptr<ReportDatabase> opened;
        // The result comes back through opened; the function's own return value is not used here.
        OpenImportDatabase(sourcePath, f->session.reportServices(), opened);
        return opened;
    }

private slots:
    void init() { f = std::make_unique<test::GuiFixture>(); }
    void cleanup() { f.reset(); }

    // One report and one element import with no question; two of each ask once for the reports and
    // once for the elements, with the count in each message.
    void importAllAsksOnlyForSeveralItems_data() {
        QTest::addColumn<QStringList>("reports");
        QTest::addColumn<QStringList>("elements");
        QTest::addColumn<QStringList>("asked");
        QTest::newRow("one of each") << QStringList({"Daily"}) << QStringList({"Hits"}) << QStringList();
        QTest::newRow("two of each")
            << QStringList({"Daily", "Summary"}) << QStringList({"Hits", "Bytes"})
            << QStringList({"Are you sure you want to import these 2 reports?  This may take a few minutes.",
                            "Are you sure you want to import these 2 report elements?  This may take a few minutes."});
    }
    void importAllAsksOnlyForSeveralItems() {
        QFETCH(QStringList, reports);
        QFETCH(QStringList, elements);
        QFETCH(QStringList, asked);
        std::vector<std::string> r, e;
        for (const QString& s : reports) r.push_back(s.toStdString());
        for (const QString& s : elements) e.push_back(s.toStdString());
        ImportDialog dialog(f->services, source(r, e));
        // Two Yes answers cover both confirmations; the single-item row uses none of them.
        f->prompts.answers = {Answer::Yes, Answer::Yes};
        button(dialog, "cmdImportAll")->click();
        // View 2 lists the toolbox elements, so the second Import All works on elements.
        dialog.SetView(2, false);
        button(dialog, "cmdImportAll")->click();
        QStringList shown;
        for (const std::string& text : f->prompts.texts()) shown << QString::fromStdString(text);
        QCOMPARE(shown, asked);
        ReportDatabase& working = *f->session.reports;
        // The working database already has Daily, so the import is renamed with the suffix " (1)";
        // Summary (1) exists only in the two-report row.
        QVERIFY(ReportExists(working, "Daily (1)"));
        QCOMPARE(ReportExists(working, "Summary (1)"), reports.size() == 2);
        QVERIFY(ElementExists(working, kBaseElementsTable, "Hits"));
        // The imported report begins with the template's rows, then its own.
        QCOMPARE(GetElementNames(working, "Daily (1)").size(), GetElementNames(working, "Daily").size() + 1);
    }

    // Nothing is selected at first, so Import Selected is disabled. Once Summary is dropped from
    // the working database, the only-new filter leaves it alone in the list, and it imports under
    // its own name because nothing clashes.
    void theOnlyNewFilterAndTheSelection() {
        ImportDialog dialog(f->services, source({"Daily", "Summary"}, {"Hits"}));
        QTreeWidget& list = *dialog.reportList();
        QCOMPARE(list.topLevelItemCount(), 2);
        QVERIFY(!button(dialog, "cmdImportSelected")->isEnabled());
        ReportDatabase& working = *f->session.reports;
        DropReport(working, "Summary");
        auto* onlyNew = dialog.findChild<QCheckBox*>("chkImportAll");
        onlyNew->click();
        QCOMPARE(list.topLevelItemCount(), 1);
        list.topLevelItem(0)->setSelected(true);
        QVERIFY(button(dialog, "cmdImportSelected")->isEnabled());
        button(dialog, "cmdImportSelected")->click();
        QVERIFY(ReportExists(working, "Summary"));
        // Imports leave the list as it was, so Summary is still shown until the filter is toggled.
        QCOMPARE(list.topLevelItemCount(), 1);  // an import does not refill the list
        onlyNew->click();
        QCOMPARE(list.topLevelItemCount(), 2);
        onlyNew->click();
        // Turning the filter on again shows nothing, since both Daily and Summary now exist in the
        // working database.
        QCOMPARE(list.topLevelItemCount(), 0);

        dialog.SetView(2, true);
        QTreeWidget& tree = *dialog.elementTree();
        // Top-level item 2 of the element tree is a category, which cannot be imported; its first
        // child can.
        tree.setCurrentItem(tree.topLevelItem(2));  // a category
        QVERIFY(!button(dialog, "cmdImportSelected")->isEnabled());
        tree.setCurrentItem(tree.topLevelItem(2)->child(0));
        QVERIFY(button(dialog, "cmdImportSelected")->isEnabled());
        QTest::keyClick(&dialog, Qt::Key_F1);
        QCOMPARE(f->help.topics, std::vector<std::string>{"Import"});
    }

    // Reports whose files or addresses lead out of the data folder are changed; one message
    // at the end of the import tells which and how, and leaves the others out.
    void oneMessageTellsWhichImportedReportsWereChanged() {
        ImportDialog dialog(f->services, source({"Daily", "Summary", "Yesterday"}, {}, [](ReportDatabase& edit) {
            ReportSettings s;
            QVERIFY(LoadReportSettings(edit, "Daily", s));
            s.OutputHTMLFile = "/home/user/.bashrc";
            SaveReportSettings(edit, "Daily", s);
            QVERIFY(LoadReportSettings(edit, "Summary", s));
            s.OverrideDB = true;
            s.DatabaseFile = "../places.sqlite";
            SaveReportSettings(edit, "Summary", s);
        }));
        f->prompts.answers = {Answer::Yes};
        button(dialog, "cmdImportAll")->click();
        QCOMPARE(f->prompts.shown.size(), std::size_t{2});
        QCOMPARE(f->prompts.shown[1].icon, Icon::Information);
        QCOMPARE(f->prompts.shown[1].text,
                 importChangesMessage({{"Daily (1)", {"the HTML page file \"/home/user/.bashrc\" is now \".bashrc\" in "
                                                      "the data folder"}},
                                       {"Summary (1)", {"its own database settings were cleared: the global database "
                                                        "settings apply"}}}));
        ReportSettings imported;
        QVERIFY(LoadReportSettings(*f->session.reports, "Daily (1)", imported));
        // The stored path keeps only the file name, in the data folder.
        QCOMPARE(imported.OutputHTMLFile, std::string(".bashrc"));

        // One report imported on its own: its message, or none when nothing was changed.
        dialog.reportList()->topLevelItem(2)->setSelected(true);
        button(dialog, "cmdImportSelected")->click();
        QCOMPARE(f->prompts.shown.size(), std::size_t{2});
    }

    // While the dialog lives it holds the source open, so an exclusive lock throws DbError; once
    // the dialog is destroyed the lock succeeds. A file that is not a database is reported by path
    // as not openable.
    void theSourceIsClosedWithTheDialogAndABadOneIsTold() {
        {
            ImportDialog dialog(f->services, source({"Daily"}, {}));
            QVERIFY_THROWS_EXCEPTION(db::DbError, db::ExclusiveDatabaseLock{sourcePath});
        }
        db::ExclusiveDatabaseLock lock(sourcePath);  // nobody has it open now

        const std::string bad = f->dir.file("notes.MDB");
        sestral::test::writeFile(bad, "not a database");
        ImportDialog::run(f->services, bad, nullptr);
        QCOMPARE(f->prompts.texts().back(), bad + " could not be opened.");
    }
};

// Each test class is registered with the project's GUI test macro.
SESTRAL_GUI_TEST(ToolboxTest);
SESTRAL_GUI_TEST(PropertiesDialogTest);
SESTRAL_GUI_TEST(ImportDialogTest);

}  // namespace sestral::designer

#include "toolbox_test.moc"
