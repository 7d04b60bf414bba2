// The help router and the help viewer's window.
#include <QPushButton>
#include <QFile>
#include <QTest>
#include <QTextBrowser>
#include <unistd.h>

#include "manager/database_manager_window.h"
#include "gui_test.h"
#include "dialogs/help_router.h"
#include "shell/help_topics.h"
#include "dialogs/help_window.h"
#include "design/design_window.h"
#include "dialogs/import_dialog.h"
#include "toolbox/properties_dialog.h"
#include "dialogs/key_features.h"
#include "main/main_window.h"
#include "shell/maker_info.h"
#include "manager_database.h"
#include "paths.h"
#include "text_helpers.h"

namespace sestral::designer {

namespace {

// Records instead of starting a program: each page the router shows is appended to shown, and each
// quit adds one to quits, so tests can check the router's calls directly.
class RecordingViewer : public HelpViewer {
public:
    void show(const std::string& page) override { shown.push_back(page); }
    void quit() override { ++quits; }
    std::vector<std::string> shown;
    int quits = 0;
};

}  // namespace

class HelpTest : public QObject {
    Q_OBJECT

    const std::string m_folder = JoinPath(paths::shareFolder(), kHelpFolder);

private slots:
    // Every help topic that a window of the designer passes shows a page written for it:
    // the topics are taken from the windows themselves.
    void everyTopicOfTheWindowsHasItsPage() {
        // The fixture's help service records each topic the windows pass, in order; every check
        // below reads f.help.topics.
        test::GuiFixture f;
        MainWindow main(f.services);
        main.show();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        // F1 on the main window passes "Main", then the Help menu's Contents and Overview actions
        // pass one topic each.
        QTest::keyClick(&main, Qt::Key_F1);
        for (const char* name : {"mHelpContents", "mHelpOverview"}) main.findChild<QAction*>(name)->trigger();
        // Queues Yes as the answer to the next prompt, so OK on Key Features takes up the Overview
        // offer and passes a second "Overview".
        f.prompts.answers = {Answer::Yes};
        KeyFeaturesWindow features(f.prompts, f.help);
        features.findChild<QPushButton*>("cmdOK")->click();
        f.session.preferences.DatabaseFile = f.dir.file("SESTRAL.QXD");
        test::makeManagerDatabase(f.session.preferences.DatabaseFile);
        f.prompts.answers = {Answer::Yes};
        DatabaseManagerWindow manager(f.services);
        QVERIFY(manager.load());
        manager.show();
        QVERIFY(QTest::qWaitForWindowActive(&manager));
        // F1 on tabs 1 and 2 passes "Database Manager 3" and "Database Manager 8": the number in
        // the topic is not the tab's.
        for (int tab : {1, 2}) {
            manager.ShowManagerTab(tab);
            QTest::keyClick(&manager, Qt::Key_F1);
        }
        QCOMPARE(f.help.topics, (std::vector<std::string>{"Main", "Contents", "Overview", "Overview",
                                                          "Database Manager 3", "Database Manager 8"}));

        // The design window on each tab, the Properties dialog on each of its tabs, the import
        // dialog.
        {
            main.loadReports();
            DesignVisit visit(main, f.services, "Daily");
            DesignWindow& window = visit.window();
            // Each of the design window's seven tabs passes its own topic through its Help button.
            for (int tab = 1; tab <= 7; ++tab) {
                window.SetTab(tab);
                window.findChild<QPushButton*>("cmdHelp")->click();
            }
            // The Properties dialog's form is filled from an element loaded into the visit's
            // context first, here "Top pages" of the "Daily" report.
            LoadElement(*f.session.reports, "Daily", "Top pages", visit.context().element);
            PropertiesDialog properties(visit.context(), "Daily");
            properties.FillPropertiesForm(visit.context().element);
            for (int tab = 1; tab <= 3; ++tab) {
                properties.SetTab(tab);
                properties.findChild<QPushButton*>("cmdHelp")->click();
            }
            // The design window is cancelled and the visit finished before the import dialog
            // opens, with the session's own report database as its source.
            window.cancel();
            visit.finish();
            std::unique_ptr<ReportDatabase> source;
            QVERIFY(OpenImportDatabase(f.session.reportDatabasePath, f.session.reportServices(), source));
            ImportDialog import(f.services, std::move(source));
            import.findChild<QPushButton*>("cmdHelp")->click();
            // Six topics from before, seven design tabs, three Properties tabs and the import
            // dialog's one: 17 in all.
            QCOMPARE(f.help.topics.size(), std::size_t{6 + 7 + 3 + 1});
            QCOMPARE(f.help.topics.back(), std::string("Import"));
        }

        RecordingViewer viewer;
        HelpRouter router(m_folder, viewer);
        // Each recorded topic must resolve to a file that exists, and only "Contents" may resolve
        // to the index page, so no other topic falls back to the contents.
        for (const std::string& topic : f.help.topics) {
            const std::string page = router.pageFor(topic);
            QVERIFY2(sestral::test::fileExists(page), page.c_str());
            QCOMPARE(page == JoinPath(m_folder, kHelpIndexPage), topic == "Contents");
        }
        // The Help menu's two web pages are pages of the help until settings name others.
        const MakerInfo maker = loadMakerInfo(*f.session.settings, m_folder);
        // With no settings naming other pages, the Help menu's two web pages resolve to files in
        // the help folder, and both must exist.
        QVERIFY(sestral::test::fileExists(maker.tipsAndTricks));
        QVERIFY(sestral::test::fileExists(maker.upgrade));
    }

    // The pages of the topics where users need them say what the program does behind their
    // back: whose pages give titles, how the tab-separated layout's times are made local, the
    // visit length they start with.
    void thePagesSayWhatUsersNeedToKnow_data() {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QStringList>("says");
        QTest::newRow("page titles") << "Design 5" << QStringList{"only from the report's own servers"};
        QTest::newRow("tab-separated times") << "Preferences 2"
                                             << QStringList{"in UTC", "offset from UTC at the time the log is loaded",
                                                            "one hour off"};
        QTest::newRow("visit length") << "Preferences 4" << QStringList{"15 unless you change it"};
    }
    void thePagesSayWhatUsersNeedToKnow() {
        QFETCH(QString, topic);
        QFETCH(QStringList, says);
        RecordingViewer viewer;
        // The page is read as UTF-8 and simplified, so a phrase still matches where the HTML
        // source breaks it across lines or indents it.
        QFile page(QString::fromStdString(HelpRouter(m_folder, viewer).pageFor(topic.toStdString())));
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(page.readAll()).simplified();
        for (const QString& words : says) QVERIFY2(text.contains(words), qPrintable(words));
    }

    void theRouterShowsPagesAndEndClosesTheViewer() {
        RecordingViewer viewer;
        HelpRouter router(m_folder, viewer);
        router.ShowHelpTopic("Main");
        // Of these four topics "Main" shows its page, "Event Types" shows the contents because its
        // page is not written, "Nothing" shows nothing and "End" only quits the viewer.
        router.ShowHelpTopic("Event Types");  // a context no window passes: its page is not written
        router.ShowHelpTopic("Nothing");
        router.ShowHelpTopic("End");
        QCOMPARE(viewer.shown, (std::vector<std::string>{JoinPath(m_folder, "main-window.html"),
                                                         JoinPath(m_folder, kHelpIndexPage)}));
        QCOMPARE(viewer.quits, 1);
    }

    void theViewerFollowsItsInputAndClosesWhenItEnds() {
        // The pipe gives the window an input like the viewer program's standard input: the window
        // follows pipe[0] and the test writes pipe[1].
        int pipe[2];
        QCOMPARE(::pipe(pipe), 0);
        HelpWindow window(QString::fromStdString(JoinPath(m_folder, kHelpIndexPage)));
        window.showPage(QString::fromStdString(JoinPath(m_folder, kHelpIndexPage)));
        window.followInput(pipe[0]);
        const std::string line = JoinPath(m_folder, "overview.html") + "\n";
        // One whole line, newline included, is one page request; QTRY_VERIFY then waits while the
        // event loop delivers it.
        QCOMPARE(::write(pipe[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
        QTRY_VERIFY(window.browser()->source().toLocalFile().endsWith("overview.html"));
        QVERIFY(window.windowTitle().endsWith("Brellick Sestral Help"));
        ::close(pipe[1]);
        QTRY_VERIFY(!window.isVisible());
        ::close(pipe[0]);
    }
};

SESTRAL_GUI_TEST(HelpTest);

}  // namespace sestral::designer

#include "help_test.moc"
