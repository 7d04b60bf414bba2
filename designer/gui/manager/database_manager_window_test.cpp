// The Database Manager window and its import dialog: what they show, and that their buttons,
// lists, options and keys reach the manager's logic.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "manager/database_manager_window.h"
#include "gui_test.h"
#include "manager_database.h"
#include "manager/manager_import_dialog.h"
#include "dialogs/status_window.h"
#include "testing/log_database.h"

namespace sestral::designer {

namespace {

// Acts on the next modal dialog once it is shown.
void whenModal(std::function<void(QWidget&)> act) {
    // A zero-delay timer runs from the event loop, including the nested loop that a modal exec()
    // starts. The caller must therefore arm it before the click that opens the dialog, since that
    // click does not return until the dialog closes. If no modal widget is active when the timer
    // fires, nothing is done.
    QTimer::singleShot(0, [act] {
        if (QWidget* dialog = QApplication::activeModalWidget()) act(*dialog);
    });
}

// Types the text into the name-entry dialog that opens next and presses OK.
void typeName(const QString& text) {
    // This relies on the name dialog having children named txtName and cmdOK.
    whenModal([text](QWidget& dialog) {
        dialog.findChild<QLineEdit*>("txtName")->setText(text);
        dialog.findChild<QPushButton*>("cmdOK")->click();
    });
}

// Texts are collected top to bottom, so comparisons check order as well as content.
QStringList items(const QListWidget* list) {
    QStringList out;
    for (int row = 0; row < list->count(); ++row) out << list->item(row)->text();
    return out;
}

}  // namespace

// QtTest calls init() and cleanup() around every slot, so each test starts from a freshly made
// database and a newly loaded window.
class DatabaseManagerWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::GuiFixture> f;
    std::unique_ptr<DatabaseManagerWindow> window;
    std::string path;

    // A missing child logs its name before the null pointer is used, so the failing test's output
    // says which name did not resolve.
    template <class T>
    T* child(const char* name) const {
        T* found = window->findChild<T*>(name);
        if (!found) qWarning("no %s", name);
        return found;
    }
    QPushButton* button(const char* name) const { return child<QPushButton>(name); }
    QListWidget* list(const char* name) const { return child<QListWidget>(name); }

private slots:
    void init() {
        f = std::make_unique<test::GuiFixture>();
        path = f->dir.file("SESTRAL.QXD");
        test::makeManagerDatabase(path);
        f->session.preferences.DatabaseFile = path;
        // One Yes is queued for whatever load() asks. The prompts recorded during loading are then
        // cleared, so each test's text checks see only their own prompts.
        f->prompts.answers = {Answer::Yes};
        window = std::make_unique<DatabaseManagerWindow>(f->services);
        QVERIFY(window->load());
        f->prompts.shown.clear();
        window->show();
        // Waiting until the window is exposed gives real geometry, which the viewport clicks below
        // need.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void cleanup() {
        // The window goes before the fixture because it holds a reference to the fixture's
        // services, which must outlive it.
        window.reset();
        f.reset();
    }

    void opensOnTheGroupsWithTheFirstGroupAndItsMembers() {
        QCOMPARE(window->windowTitle(), QString("Database Manager"));
        auto* tabs = child<QTabWidget>("tabStrip");
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->tabText(0), QString("Site Name Groups"));
        QCOMPARE(tabs->tabText(1), QString("Tools"));
        QCOMPARE(tabs->currentIndex(), 0);
        // The groups and members come from makeManagerDatabase. The first group is selected on
        // open, so its members are listed.
        QCOMPARE(items(list("lstGroup_2")), (QStringList{"AOL", "Bob's Net"}));
        QCOMPARE(list("lstGroup_2")->currentRow(), 0);
        QCOMPARE(items(list("lstURL_2")), (QStringList{"*.aol.com", "*.proxy.aol.com"}));
        for (const char* name : {"cmdNewGroup_2", "cmdChangeGroup_2", "cmdDeleteGroup_2", "cmdNewURL_2",
                                 "cmdChangeURL_2", "cmdDeleteURL_2"})
            QVERIFY2(button(name)->isEnabled(), name);
        QVERIFY(child<QLabel>("lblInfo2_2")->text().startsWith("Note:  Use the standard wildcard characters * and ?"));
        QCOMPARE(items(list("lstLogFiles")).size(), 3);
        QVERIFY(button("cmdOK")->isDefault());
    }

    void theEditorsGoThroughTheNameDialogAndOkWritesTheEdits() {
        typeName("Campus");
        button("cmdNewGroup_2")->click();
        QCOMPARE(items(list("lstGroup_2")), (QStringList{"AOL", "Bob's Net", "Campus"}));
        // A new group is appended and selected, here as row 2 of 3. Having no members yet, it
        // leaves Change disabled for members.
        QCOMPARE(list("lstGroup_2")->currentRow(), 2);
        QVERIFY(!button("cmdChangeURL_2")->isEnabled());
        typeName("*.campus.edu");
        button("cmdNewURL_2")->click();
        QCOMPARE(items(list("lstURL_2")), QStringList{"*.campus.edu"});

        // Clicking at the centre of the item's rectangle goes through the list's own mouse
        // handling, like a user's click, rather than setCurrentRow.
        QTest::mouseClick(list("lstGroup_2")->viewport(), Qt::LeftButton, {},
                          list("lstGroup_2")->visualItemRect(list("lstGroup_2")->item(1)).center());
        QCOMPARE(items(list("lstURL_2")), QStringList{"10.1.*"});
        button("cmdDeleteGroup_2")->click();
        QCOMPARE(items(list("lstGroup_2")), (QStringList{"AOL", "Campus"}));
        QVERIFY(items(list("lstURL_2")).isEmpty());
        // After the delete no group is selected, so the group's Delete is disabled and the member
        // list is empty.
        QVERIFY(!button("cmdDeleteGroup_2")->isEnabled());

        button("cmdOK")->click();
        QVERIFY(!window->isVisible());
        QCOMPARE(window->result(), int(QDialog::Accepted));
        QCOMPARE(window->manager().tag(), std::string(kManagerOk));
        // The row count is read from the file itself, so it shows the edits reached the database
        // on OK and not just the lists.
        QCOMPARE(sestral::test::countRows(path, "SiteNameGroups"), std::int64_t{4});
    }

    void theToolOptionsEnableTheirFieldsAndDoItPassesThem() {
        child<QTabWidget>("tabStrip")->setCurrentIndex(1);
        // With no tool chosen yet, the run button and the criteria fields start disabled.
        QVERIFY(!button("cmdDelete")->isEnabled());
        QVERIFY(!child<QLineEdit>("txtDateFrom")->isEnabled());
        child<QRadioButton>("optTools_0")->click();
        QCOMPARE(window->toolOperation(), ToolOperation::DeleteRequests);
        for (const char* name : {"txtDateFrom", "txtDateTo", "txtServerIPOrName"})
            QVERIFY2(child<QLineEdit>(name)->isEnabled(), name);
        QVERIFY(!list("lstLogFiles")->isEnabled());
        QVERIFY(button("cmdDelete")->isEnabled());
        child<QLineEdit>("txtDateFrom")->setText("1997-05-01");
        child<QLineEdit>("txtDateTo")->setText("1997-05-01");
        f->prompts.answers = {Answer::Yes};
        button("cmdDelete")->click();
        // The question spells out both typed dates in long form and states that the range is
        // inclusive.
        QCOMPARE(f->prompts.texts().at(0),
                 std::string("Are you sure you want to delete all requests made between Thursday, May 1, 1997 and "
                             "Thursday, May 1, 1997 (inclusive)?"));

        child<QRadioButton>("optTools_1")->click();
        QCOMPARE(window->toolOperation(), ToolOperation::ClearLogFiles);
        QVERIFY(!child<QLineEdit>("txtDateFrom")->isEnabled());
        QVERIFY(list("lstLogFiles")->isEnabled());
        // Rows are selected out of order; the count in the question is 2 either way. Deleting rows
        // 0 and 2 of 3 leaves only the middle file.
        list("lstLogFiles")->item(2)->setSelected(true);
        list("lstLogFiles")->item(0)->setSelected(true);
        f->prompts.shown.clear();
        f->prompts.answers = {Answer::Yes};
        button("cmdDelete")->click();
        QCOMPARE(f->prompts.texts().at(0), std::string("Are you sure you want to delete these 2 log files?"));
        QCOMPARE(items(list("lstLogFiles")), QStringList{"/logs/b.log 2026-11-19 08:00:00 (10 bytes)"});

        // Clicking one of these options only sets the operation; none of them runs until the run
        // button is pressed.
        for (auto [name, operation] : {std::pair{"optTools_2", ToolOperation::DeleteDatabase},
                                       std::pair{"optTools_3", ToolOperation::Compact},
                                       std::pair{"optTools_4", ToolOperation::RecalcVisits},
                                       std::pair{"optTools_5", ToolOperation::Cycle}}) {
            child<QRadioButton>(name)->click();
            QCOMPARE(window->toolOperation(), operation);
        }
    }

    void theCloseBoxAsksAndEscapeCancels() {
        f->prompts.answers = {Answer::Cancel};
        // close() goes through closeEvent, which asks "Save changes?". Answering Cancel keeps the
        // window shown.
        window->close();
        QVERIFY(window->isVisible());
        QCOMPARE(f->prompts.texts(), std::vector<std::string>{"Save changes?"});

        typeName("Campus");
        button("cmdNewGroup_2")->click();
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QVERIFY(!window->isVisible());
        QCOMPARE(window->manager().tag(), std::string(kManagerCancel));
        // The count is still 4, so the group added before Esc was not written.
        QCOMPARE(sestral::test::countRows(path, "SiteNameGroups"), std::int64_t{4});
    }

    void helpShowsThePageOfTheTab() {
        // F1 on the first tab asks for page 3, then the Help button on the second tab asks for
        // page 8. Both reach the help service in that order.
        QTest::keyClick(window.get(), Qt::Key_F1);
        child<QTabWidget>("tabStrip")->setCurrentIndex(1);
        QCOMPARE(window->currentPage(), 8);
        button("cmdHelp")->click();
        QCOMPARE(f->help.topics, (std::vector<std::string>{"Database Manager 3", "Database Manager 8"}));
    }

    void theImportDialogOffersOnlyTheSiteNameGroupsAndSaysWhy() {
        // The dialog is built on its own without a parent, so its checks do not depend on the
        // manager window.
        ManagerImportDialog dialog;
        QCOMPARE(dialog.windowTitle(), QString("Import"));
        auto* ok = dialog.findChild<QPushButton*>("cmdOK");
        QVERIFY(!ok->isEnabled());
        const QString only = "Only Site Name Groups can be copied in this program";
        QVERIFY(dialog.findChild<QLabel*>("lblInfo")->text().contains(only + ", so the other boxes are unavailable."));
        QVERIFY(dialog.findChild<QLabel*>("lblInfo")->text().contains("replaces the current database's own"));
        for (int i = 0; i < 7; ++i) {
            auto* box = dialog.findChild<QCheckBox*>(QString("chkImport_%1").arg(i));
            QCOMPARE(box->isEnabled(), i == 2);
            // Every disabled box carries the explanatory tooltip; the one enabled box carries none
            // starting with it.
            QCOMPARE(box->toolTip().startsWith(only), i != 2);
        }
        dialog.findChild<QCheckBox*>("chkImport_2")->click();
        QVERIFY(ok->isEnabled());
        QVERIFY(dialog.checked().SiteNameGroups);
        dialog.findChild<QCheckBox*>("chkImport_2")->click();
        QVERIFY(!ok->isEnabled());
    }

    // The database's own groups go only after Yes to the question; No leaves them listed.
    void theImportButtonAsksBeforeReplacingTheGroups() {
        const std::string source = f->dir.file("import.qxd");
        {
            // Ending the inner scope ends d's lifetime before the import reads the file.
            db::Database d = sestral::test::createLogDatabase(source);
            d.exec("INSERT INTO SiteNameGroups (GroupName, Arg) VALUES ('Campus', '192.168.*')");
        }
        const QStringList own = items(list("lstGroup_2"));
        QCOMPARE(own.size(), 2);
        // The same window answers No, then Yes. After No the own groups are still listed; after
        // Yes they are replaced by the single imported group.
        for (Answer answer : {Answer::No, Answer::Yes}) {
            // fileNames supplies the file chooser's answer, and whenModal is armed before the
            // click that blocks in the import dialog.
            f->prompts.fileNames = {source};
            f->prompts.answers = {answer};
            whenModal([](QWidget& dialog) {
                QTest::mouseClick(dialog.findChild<QCheckBox*>("chkImport_2"), Qt::LeftButton);
                QTest::mouseClick(dialog.findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
            });
            QTest::mouseClick(button("cmdImport"), Qt::LeftButton);
            // The counts come from the two sides: 2 own groups and 1 group in the source.
            QCOMPARE(f->prompts.texts().back(), "This replaces the 2 site-name groups of this database with the 1 "
                                                "group of " + source + ".  Continue?");
            QCOMPARE(items(list("lstGroup_2")), answer == Answer::Yes ? QStringList{"Campus"} : own);
            // The window is enabled again after each run, so the busy state is lifted whether the
            // replacement was declined or done.
            QVERIFY(window->isEnabled());
        }
    }

    // The tools that work on the saved file say which edits are still to save, compacting
    // gives the sizes, and the manager says why it closes.
    void theToolsSayWhatIsPendingAndWhyTheManagerCloses() {
        typeName("Campus");
        QTest::mouseClick(button("cmdNewGroup_2"), Qt::LeftButton);
        child<QTabWidget>("tabStrip")->setCurrentIndex(1);
        child<QRadioButton>("optTools_4")->click();
        QVERIFY(child<QRadioButton>("optTools_4")->isChecked());
        QCOMPARE(items(list("lstGroup_2")).size(), 3);
        // The first answer confirms the tool and the second cancels the save question, which is
        // therefore the last text shown.
        f->prompts.answers = {Answer::Yes, Answer::Cancel};
        QTest::mouseClick(button("cmdDelete"), Qt::LeftButton);
        QVERIFY(!f->prompts.shown.empty());
        QCOMPARE(f->prompts.texts().back(),
                 std::string("Save changes?\n\nNot saved yet: edits of the site-name groups.\n\nRecalculating visits "
                             "works on the saved database: Yes saves these changes first, No forgets them."));

        child<QRadioButton>("optTools_3")->click();
        f->prompts.answers = {Answer::Yes, Answer::Yes};
        f->prompts.shown.clear();
        QTest::mouseClick(button("cmdDelete"), Qt::LeftButton);
        const std::vector<std::string> texts = f->prompts.texts();
        // Four texts are shown but only two answers are queued; the last two are messages. The
        // size message is matched by pattern because the sizes depend on the file.
        QCOMPARE(texts.size(), std::size_t{4});
        QVERIFY(texts[1].starts_with("Save changes?\n\nNot saved yet: edits of the site-name groups.\n\nCompacting"));
        QVERIFY2(texts[2].starts_with("The database has been successfully compacted (") &&
                     texts[2].find(" KB -> ") != std::string::npos && texts[2].ends_with(" KB)."),
                 texts[2].c_str());
        QCOMPARE(texts[3], std::string("The Database Manager must close now: the compacted file has replaced the one "
                                       "it had open.  Open the Database Manager again to go on working with the "
                                       "database."));
        // QTRY_VERIFY keeps the event loop running while it polls, because the close need not
        // finish before the click returns.
        QTRY_VERIFY(!window->isVisible());
    }

    // Recalculating visits runs under the progress window, a child of the manager so that
    // it can be reached while the manager is modal; the manager's controls wait meanwhile.
    // Cancel there stops the engine and the user is told that the work is incomplete.
    void recalculatingVisitsShowsProgressAndCancelStopsIt() {
        child<QRadioButton>("optTools_4")->click();
        bool seen = false;
        f->engine.duringRecalc = [&] {
            StatusWindow* status = window->statusWindow();
            QVERIFY(status && status->isVisible());
            QCOMPARE(status->parentWidget(), window.get());
            QVERIFY(!button("cmdOK")->isEnabled() && !child<QTabWidget>("tabStrip")->isEnabled());
            f->engine.setReportName("Calculating Visits");
            f->engine.setNumReports(40);
            f->engine.setReportCount(10);
            window->manager().pollProgress();  // the progress timer's tick
            QCOMPARE(status->statusText(), QString("Calculating Visits"));
            // With 10 of 40 reports done, the bar is expected to read 10 of 40.
            QCOMPARE(status->bar(), (ProgressBarState{10, 40}));
            QTest::mouseClick(status->findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
            // Cancel closes the progress window at once, and the next poll is what passes Cancel
            // to the engine.
            QVERIFY(!window->statusWindow());
            window->manager().pollProgress();
            QCOMPARE(f->engine.lastSet("Cancel"), orvasta::Value(true));
            seen = true;
        };
        f->prompts.answers = {Answer::Yes};
        button("cmdDelete")->click();
        QVERIFY(seen);
        QCOMPARE(f->prompts.texts().back(), std::string("Recalculating visits was cancelled before it was complete.  "
                                                        "Recalculate them again to have every visit worked out."));
        QVERIFY(!window->statusWindow());
        // After the cancelled run the message is shown, the progress window is gone and the
        // controls are enabled again.
        QVERIFY(button("cmdOK")->isEnabled() && button("cmdDelete")->isEnabled());
    }
};

SESTRAL_GUI_TEST(DatabaseManagerWindowTest);

}  // namespace sestral::designer

#include "database_manager_window_test.moc"
