// What the designer says after an update and after a report run when the engine went on
// without something: the real engine over a log folder in which one listed file cannot be
// read (by its mode, even for root).
#include <QAction>
#include <QTest>
#include <sys/stat.h>

#include "datetime.h"
#include "db/database_lock.h"
#include "engine_site.h"
#include "gui_test.h"
#include "orvasta/kestrom32.h"
#include "paths.h"
#include "testing/file_modes.h"

namespace sestral::designer {

class RunResultTest : public QObject {
    Q_OBJECT

private slots:
    void theMessagesAfterAnUpdateAndARunNameTheFileThatCouldNotBeRead() {
        sestral::test::ModesBindRoot modes;
        test::EngineSite site(sestral::makeDateTime(2026, 11, 20, 10, 30, 0));
        const std::string log = site.generateLog("access.log", 1500, 7);
        QVERIFY2(!log.empty(), "the sample-log generator did not run");
        const std::string locked = site.file("access.log.locked");
        sestral::test::writeFile(locked, sestral::test::readFile(log));
        QCOMPARE(::chmod(locked.c_str(), 0), 0);

        test::SiteDesigner designer(site);
        DesignerSession& session = designer.session;
        test::ScriptedPrompts& prompts = designer.prompts;
        session.preferences.ClientLogFile = site.file("access.log*");
        session.preferences.DefaultDomain = "www.example.com";
        MainWindow main(designer.services);
        main.loadReports();
        main.show();

        // The update, from its menu command.
        prompts.answers = {Answer::Yes};
        main.findChild<QAction*>("mToolsUpdateDatabase")->trigger();
        QCOMPARE(prompts.shown.size(), std::size_t{2});
        const test::ScriptedPrompts::Shown& shown = prompts.shown[1];
        QCOMPARE(shown.icon, Icon::Exclamation);
        for (const std::string& part : std::vector<std::string>{
                 std::string(orvasta::texts::kUpdateNotEveryFileRead), locked + ": Permission denied", "\nLines read: ",
                 "\nLines stored: ", "\nLines excluded: 0", "\nUnreadable lines: 0",
                 "\nLog files that could not be read: 1"})
            QVERIFY2(shown.text.find(part) != std::string::npos, (part + " in: " + shown.text).c_str());
        QVERIFY2(shown.text.find("\r") == std::string::npos, shown.text.c_str());
        QVERIFY2(shown.text.find("\nLines read: 0") == std::string::npos, shown.text.c_str());

        // A report whose update (here the load of a new database) left the file unread still
        // runs, and then says so.
        prompts.shown.clear();
        QVERIFY(sestral::db::deleteDatabaseFiles(site.file("SESTRAL.QXD")));
        ReportSettings report;
        QVERIFY(LoadReportSettings(*session.reports, "Summary", report));
        const RunOutcome outcome = main.runReport("Summary", false);
        QCOMPARE(outcome.result, RunOutcome::Result::Ran);
        QCOMPARE(outcome.warnings.size(), std::size_t{1});
        QCOMPARE(prompts.shown.size(), std::size_t{1});
        QCOMPARE(prompts.shown[0].icon, Icon::Exclamation);
        QVERIFY2(prompts.shown[0].text.find(locked + ": Permission denied") != std::string::npos,
                 prompts.shown[0].text.c_str());
        QVERIFY(sestral::test::fileExists(paths::anchorPath(site.folder(), report.OutputHTMLFile)));
    }
};

SESTRAL_GUI_TEST(RunResultTest);

}  // namespace sestral::designer

#include "run_result_test.moc"
