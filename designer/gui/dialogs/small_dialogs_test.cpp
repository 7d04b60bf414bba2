// The progress window and the small dialogs: what they show, what their buttons and keys
// do, and what they give back.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "dialogs/about_dialog.h"
#include "dialogs/folder_picker.h"
#include "gui_test.h"
#include "dialogs/key_features.h"
#include "dialogs/name_dialog.h"
#include "preferences/preferences.h"
#include "dialogs/report_picker.h"
#include "dialogs/status_window.h"
#include "dialogs/tip_dialog.h"
#include "shell/tips.h"

namespace sestral::designer {

// StatusWindow on its own: its default title and text, how showView moves the bar, and which ways
// of closing emit cancelled.
class StatusWindowTest : public QObject {
    Q_OBJECT
private slots:
    void showsTheTextAndMovesTheBar() {
        StatusWindow status;
        status.show();
        QCOMPARE(status.windowTitle(), QString("Status"));
        QCOMPARE(status.statusText(), QString("Working..."));
        // The view is label, position, total: 3 of 11 shows as value 3 with maximum 11, and the
        // next view, 400 of 1000, as 400 and 1000.
        status.showView({"Browsers", 3, 11});
        QCOMPARE(status.statusText(), QString("Browsers"));
        auto* bar = status.findChild<QProgressBar*>("ProgressBar1");
        QCOMPARE(bar->value(), 3);
        QCOMPARE(bar->maximum(), 11);
        status.showView({"Updating database with access.log", 400, 1000});
        QCOMPARE(bar->value(), 400);
        QCOMPARE(bar->maximum(), 1000);
    }

    void cancelEscAndTheCloseBoxCancelButTheDriverClosingDoesNot() {
        // Each way builds a fresh window, so the signal spy counts only that way's close.
        for (const char* how : {"button", "escape", "close box", "driver"}) {
            StatusWindow status;
            status.show();
            QSignalSpy cancelled(&status, &StatusWindow::cancelled);
            const std::string way = how;
            if (way == "button")
                status.findChild<QPushButton*>("cmdCancel")->click();
            else if (way == "escape")
                QTest::keyClick(&status, Qt::Key_Escape);
            else if (way == "close box")
                status.close();
            else
                status.unload();
            // Only unload, the driver's way, closes without a cancel; every way hides the window.
            QCOMPARE(cancelled.count(), way == "driver" ? 0 : 1);
            QVERIFY(!status.isVisible());
        }
    }
};

// The dialogs that take Prompts share one ScriptedPrompts, which init resets before each test so
// that answers and recorded texts do not carry over.
class SmallDialogsTest : public QObject {
    Q_OBJECT

    test::ScriptedPrompts prompts;

private slots:
    void init() { prompts = {}; }

    // Each row gives the name kind, what is typed, the message expected from the prompts ("" for
    // none), and the tag expected after OK ("" when refused).
    void theNameDialogChecksByKindAndStaysOpenAfterAMessage_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("tag");
        QTest::newRow("report trimmed") << "Report" << "  Weekly  " << "" << "Weekly";
        QTest::newRow("report apostrophe") << "Report" << "Bob's" << "" << "Bob's";
        // 65 characters, so the length rule gives its message before anything about the brackets.
        QTest::newRow("report too long first") << "Report" << QString(60, 'a') + "[]]]]"
                                               << "Report names cannot be longer than 64 characters." << "";
        QTest::newRow("member with a blank") << "URL" << "a b" << "You cannot use a [Space] in URL names." << "";
        // 255 characters are accepted for a group, the same length the name box allows.
        QTest::newRow("group of 255") << "Group" << QString(255, 'g') << "" << QString(255, 'g');
    }
    void theNameDialogChecksByKindAndStaysOpenAfterAMessage() {
        QFETCH(QString, kind);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QString, tag);
        NameDialog dialog(prompts, kind.toStdString());
        dialog.show();
        auto* ok = dialog.findChild<QPushButton*>("cmdOK");
        auto* name = dialog.findChild<QLineEdit*>("txtName");
        // OK starts disabled while the box is empty and is enabled once text is typed.
        QVERIFY(!ok->isEnabled());
        name->setText(typed);
        QVERIFY(ok->isEnabled());
        ok->click();
        QCOMPARE(QString::fromStdString(prompts.texts().empty() ? "" : prompts.texts().back()), message);
        QCOMPARE(QString::fromStdString(dialog.tag()), tag);
        // A message keeps the dialog open; an accepted name closes it.
        QCOMPARE(dialog.isVisible(), !message.isEmpty());
        // Afterwards the box shows the trimmed name, whether or not it was accepted.
        QCOMPARE(name->text(), typed.trimmed());
    }

    void theNameBoxTakes255CharactersAndCancelGivesNothing() {
        NameDialog dialog(prompts, "Group");
        // 300 characters are cut to the box's 255.
        dialog.setText(std::string(300, 'g'));
        QCOMPARE(dialog.findChild<QLineEdit*>("txtName")->text().size(), 255);
        dialog.show();
        dialog.findChild<QPushButton*>("cmdCancel")->click();
        QCOMPARE(dialog.tag(), std::string());
        QVERIFY(!dialog.isVisible());
    }

    void theReportPickerGivesOneOrSeveralWholeNames() {
        // A name holding a bar must come back whole.
        const std::vector<std::string> reports = {"A|B", "Daily", "Summary", "Yesterday"};
        ReportPicker single(reports, false);
        single.show();
        QCOMPARE(single.windowTitle(), QString("Existing Reports"));
        // With no click, OK takes the first name, which is current from the start.
        single.findChild<QPushButton*>("cmdOK")->click();
        QCOMPARE(single.chosen(), (std::vector<std::string>{"A|B"}));

        ReportPicker multiple(reports, true);
        multiple.show();
        QCOMPARE(multiple.windowTitle(), QString("Select Report"));
        QVERIFY(!multiple.findChild<QListWidget*>("lstReports_0")->isVisible());
        auto* list = multiple.findChild<QListWidget*>("lstReports_1");
        QVERIFY(list->isVisible());
        // The rows are selected out of order but returned in list order.
        list->item(0)->setSelected(true);
        list->item(3)->setSelected(true);
        list->item(2)->setSelected(true);
        multiple.findChild<QPushButton*>("cmdOK")->click();
        QCOMPARE(multiple.chosen(), (std::vector<std::string>{"A|B", "Summary", "Yesterday"}));

        ReportPicker none(reports, true);
        // With nothing selected, OK gives an empty choice.
        none.findChild<QListWidget*>("lstReports_1")->clearSelection();
        none.findChild<QPushButton*>("cmdOK")->click();
        QVERIFY(none.chosen().empty());
        ReportPicker cancelled(reports, false);
        cancelled.findChild<QPushButton*>("cmdCancel")->click();
        QVERIFY(cancelled.chosen().empty());
    }

    // setFolder takes an existing folder and keeps the last one when given a missing path; OK
    // gives the shown folder as the tag.
    void theFolderPickerGivesTheChosenFolder() {
        sestral::test::TempDir dir;
        FolderPicker picker;
        QCOMPARE(picker.windowTitle(), QString("Select Folder"));
        picker.setFolder(dir.path());
        QCOMPARE(picker.folder(), dir.path());
        picker.setFolder(dir.file("missing"));
        QCOMPARE(picker.folder(), dir.path());
        picker.findChild<QPushButton*>("cmdOK")->click();
        QCOMPARE(picker.tag(), dir.path());
    }

    void tipsGoRoundAndClosingSavesTheChoice() {
        PreferenceSettings preferences;
        // The constructor shows tip 30 at once and stores 31; Next then shows tip 0 and stores 1,
        // so a stored 31 wraps to the first tip.
        preferences.TipOfTheDay = 30;
        int saves = 0;
        TipDialog tip(preferences, [&] { ++saves; });
        QCOMPARE(tip.tipText().toStdString(), tipsOfTheDay()[30]);
        QCOMPARE(preferences.TipOfTheDay, std::int16_t{31});
        tip.findChild<QPushButton*>("cmdNextTip")->click();
        QCOMPARE(tip.tipText().toStdString(), tipsOfTheDay()[0]);
        QCOMPARE(preferences.TipOfTheDay, std::int16_t{1});
        tip.show();
        tip.findChild<QCheckBox*>("chkShowTipOfTheDay")->setChecked(false);
        // Esc closes through done, which saves once and stores the unchecked box.
        QTest::keyClick(&tip, Qt::Key_Escape);
        QCOMPARE(saves, 1);
        QVERIFY(!preferences.ShowTipOfTheDay);
    }

    void keyFeaturesNeedsItsFileAndOffersTheOverview() {
        test::RecordingHelp help;
        sestral::test::TempDir dir;
        // Without the file, showFrom returns false.
        QVERIFY(!KeyFeaturesWindow::showFrom(dir.file("New1-2-5.txt"), prompts, help, nullptr));
        sestral::test::writeFile(dir.file("New1-2-5.txt"), "What is new.");
        // The scripted Yes answers the offer of the Overview topic, which the help records.
        prompts.answers = {Answer::Yes};
        // Runs once the event loop turns and presses OK in the active modal window, so that
        // showFrom's window ends and the test goes on.
        QTimer::singleShot(0, [] {
            if (QWidget* window = QApplication::activeModalWidget())
                window->findChild<QPushButton*>("cmdOK")->click();
        });
        QVERIFY(KeyFeaturesWindow::showFrom(dir.file("New1-2-5.txt"), prompts, help, nullptr));
        QCOMPARE(help.topics, (std::vector<std::string>{"Overview"}));
        QVERIFY(prompts.texts().at(0).find("Overview topic") != std::string::npos);
    }

    void theAboutBoxIsAlsoTheSplash() {
        MakerInfo maker;
        maker.webSite = "http://www.example.com/";
        std::vector<std::string> opened;
        // The opener only records each site it is asked to open.
        AboutDialog about(maker, [&](QWidget&, const std::string& site) { opened.push_back(site); });
        about.show();
        QCOMPARE(about.findChild<QLabel*>("lblInfo")->text(), QString("Standard Edition v2.5"));
        QCOMPARE(about.findChild<QLabel*>("lblVersion")->text(), QString("2.5.1111"));
        about.findChild<QPushButton*>("cmdGoBrellick")->click();
        QCOMPARE(opened, (std::vector<std::string>{"http://www.example.com/"}));
        // In splash form both buttons are hidden.
        about.setSplash(true);
        QVERIFY(!about.findChild<QPushButton*>("cmdOK")->isVisible());
        QVERIFY(!about.findChild<QPushButton*>("cmdGoBrellick")->isVisible());
    }
};

SESTRAL_GUI_TEST(StatusWindowTest);
SESTRAL_GUI_TEST(SmallDialogsTest);

}  // namespace sestral::designer

#include "small_dialogs_test.moc"
