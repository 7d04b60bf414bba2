/*
 * Tests the dialog and window helpers. Most checks go through a scripted Prompts, which records
 * each file request and answers with the queued fileNames in turn; two checks drive the real Qt
 * dialogs of DialogPrompts. For those, a callback or a zero-delay timer presses keys once the
 * modal dialog's event loop runs. init runs before each slot, so requests and queued answers never
 * carry over from one test to the next.
 */
#include "widgets/dialog_helpers.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QTest>

#include "widgets/dialog_prompts.h"
#include "shell/file_dialogs.h"
#include "gui_test.h"
#include "main/main_window.h"

namespace sestral::designer {

class DialogHelpersTest : public QObject {
    Q_OBJECT

    test::ScriptedPrompts prompts;

private slots:
    // Empties fileRequests and the queued fileNames, so every slot starts with a chooser that
    // answers nothing.
    void init() { prompts = {}; }

    void browseIntoTextBoxPutsThePathOrItsFolderAndKeepsTheBoxOnCancel() {
        QLineEdit box("unchanged");
        // Nothing is queued yet, so the chooser answers empty and the box keeps its text; the
        // empty extension makes it a Folder request.
        BrowseIntoTextBox(prompts, box, "Graphs|*.gif", "", "Graphs folder");
        QCOMPARE(box.text(), QString("unchanged"));
        QCOMPARE(prompts.fileRequests.back().kind, FileRequest::Kind::Folder);
        QCOMPARE(prompts.fileRequests.back().title, std::string("Graphs folder"));

        prompts.fileNames = {"/srv/graphs/a.gif", "/srv/out/r.htm"};
        // The scripted chooser hands back the file path "/srv/graphs/a.gif", but a folder request
        // must leave only its folder in the box.
        BrowseIntoTextBox(prompts, box, "Graphs|*.gif", "", "Graphs folder");
        QCOMPARE(box.text(), QString("/srv/graphs"));
        BrowseIntoTextBox(prompts, box, "Pages|*.htm", "htm", "Page", true);
        QCOMPARE(box.text(), QString("/srv/out/r.htm"));
        const FileRequest& save = prompts.fileRequests.back();
        QCOMPARE(save.kind, FileRequest::Kind::Save);
        // With no fileName given, a save request offers "*." plus the extension, and "All Files
        // (*.*)|*.*" is appended to the caller's filter.
        QCOMPARE(save.fileName, std::string("*.htm"));
        QCOMPARE(save.filter, std::string("Pages|*.htm|All Files (*.*)|*.*"));

        // With the queue used up, the colour dialog gives nothing and an open dialog an empty
        // path; mayNotExist defaults to false.
        QCOMPARE(ShowColorDialog(prompts), std::nullopt);
        QCOMPARE(ShowOpenDialog(prompts, "A|*.a", "a"), std::string());
        QVERIFY(!prompts.fileRequests.back().mayNotExist);
    }

    // The real file dialog hands back the name chosen as it is: programs have no extension
    // here and logs often another one, so none is added.
    void aBrowsedFileKeepsItsName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("save");
        QTest::newRow("program") << "env" << "Web Browsers|*" << "exe" << false;
        QTest::newRow("log without an extension") << "access_log" << kLogFileFilter << "log" << false;
        QTest::newRow("rotated log") << "access.log.1" << kLogFileFilter << "log" << false;
        QTest::newRow("page saved") << "report" << "HTML Files|*.htm;*.html" << "htm" << true;
    }
    // Runs once per data row. It types the full path into the real file dialog and presses Return,
    // then expects the box to hold exactly that path.
    void aBrowsedFileKeepsItsName() {
        QFETCH(QString, name);
        QFETCH(QString, filter);
        QFETCH(QString, extension);
        QFETCH(bool, save);
        sestral::test::TempDir dir;
        const QString path = QString::fromStdString(dir.file(name.toStdString()));
        // Opening uses ExistingFile mode, so the file must exist first; a save accepts a name that
        // does not exist yet.
        if (!save) sestral::test::writeFile(path.toStdString(), "x");
        DialogPrompts dialogs(dir.path());
        test::whenModal([path](QWidget& dialog) {
            auto* chooser = qobject_cast<QFileDialog*>(&dialog);
            QVERIFY(chooser);
            auto* typed = chooser->findChild<QLineEdit*>("fileNameEdit");
            typed->setText(path);
            // A name the dialog changed into one that does not exist brings a message of its
            // own: it is closed with the dialog, so the wrong answer shows instead of a wait.
            QTimer::singleShot(0, chooser, [chooser] {
                QWidget* refusal = QApplication::activeModalWidget();
                if (!refusal || refusal == chooser) return;
                refusal->close();
                chooser->reject();
            });
            QTest::keyClick(typed, Qt::Key_Return);
        });
        QLineEdit box;
        BrowseIntoTextBox(dialogs, box, filter.toStdString(), extension.toStdString(), "Choose", save);
        QCOMPARE(box.text(), path);
    }

    // The real message box: Enter presses the default answer the caller gave.
    void aMessageBoxAnswersWithItsDefaultButton() {
        DialogPrompts dialogs("/tmp");
        // Both defaults are tried, so a pass shows that Return follows the default answer and not
        // one fixed button.
        for (Answer wanted : {Answer::No, Answer::Yes}) {
            QTimer::singleShot(0, [] {
                if (QWidget* box = QApplication::activeModalWidget()) QTest::keyClick(box, Qt::Key_Return);
            });
            QCOMPARE(dialogs.message("Update now?", Icon::Question, Buttons::YesNo, wanted), wanted);
        }
    }

    void setFormBusyDisablesADialogOrLocksTheMainWindow() {
        QDialog dialog;
        // An ordinary dialog is disabled and the program-wide override cursor is set; turning busy
        // off must clear both.
        SetFormBusy(dialog, true);
        QVERIFY(!dialog.isEnabled());
        QVERIFY(QGuiApplication::overrideCursor());
        SetFormBusy(dialog, false);
        QVERIFY(dialog.isEnabled());
        QVERIFY(!QGuiApplication::overrideCursor());

        test::GuiFixture f;
        MainWindow main(f.services);
        main.show();
        // The shown main window takes the other path: it is locked through its own busy state and
        // stays enabled.
        SetFormBusy(main, true);
        QVERIFY(main.mainLocked());
        QVERIFY(main.isEnabled());
        SetFormBusy(main, false);
        QVERIFY(!main.mainLocked());
    }

    void centerFormMovesToTheMiddleWithoutResizing() {
        QDialog dialog;
        dialog.resize(200, 100);
        dialog.show();
        CenterForm(dialog);
        const QRect screen = dialog.screen()->geometry();
        const QSize frame = dialog.frameGeometry().size();
        // Expects the frame, title bar included, to sit centred. For example, a 216x140 frame on a
        // 1920x1080 screen lands at (852, 470).
        QCOMPARE(dialog.frameGeometry().topLeft(),
                 QPoint((screen.width() - frame.width()) / 2, (screen.height() - frame.height()) / 2));
        QCOMPARE(dialog.size(), QSize(200, 100));
    }

    void checkedOptionIndexFindsTheCheckedButtonOfAGroup() {
        QWidget form;
        auto* email = new QWidget(&form);
        auto* source = new QWidget(&form);
        // The buttons sit in child widgets of the form, so the lookup must search below direct
        // children.
        auto* mapi = new QRadioButton(email);
        mapi->setObjectName("optEmail_0");
        auto* smtp = new QRadioButton(email);
        smtp->setObjectName("optEmail_1");
        auto* other = new QRadioButton(source);
        other->setObjectName("optLogSource_0");
        other->setChecked(true);
        // Only the optLogSource button is checked, and its prefix differs, so the optEmail group
        // has no checked button.
        QCOMPARE(CheckedOptionIndex(form, "optEmail"), -1);
        smtp->setChecked(true);
        // Upper case still finds optEmail_1, and the index comes from the name's suffix.
        QCOMPARE(CheckedOptionIndex(form, "OPTEMAIL"), 1);
        QCOMPARE(CheckedOptionIndex(form, "optLogSource"), 0);
    }
};

SESTRAL_GUI_TEST(DialogHelpersTest);

}  // namespace sestral::designer

#include "dialog_helpers_test.moc"
