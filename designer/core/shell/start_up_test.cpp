#include "shell/start_up.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "datetime.h"
#include "design/design_transaction.h"
#include "paths.h"
#include "report_fixture.h"
#include "reportdb/report_seed.h"
#include "scheduled_events.h"
#include "schedule/scheduler_clock.h"
#include "settings_store.h"
#include "testing/child_process.h"
#include "testing/manual_clock.h"
#include "testing/temp_dir.h"

namespace sestral::designer {
namespace {

class StartUpTest : public ::testing::Test {
protected:
    StartUpTest() {
        session.dataFolder = dir.path();
        session.shareFolder = paths::shareFolder();
        session.settings = std::make_shared<FileSettingsStore>(dir.file("settings.conf"));
        session.secrets = std::make_shared<test::MemorySecretStore>();
        session.clock = clock;
        session.reportBusyTimeoutSeconds = 0;
    }

    sestral::test::TempDir dir;
    std::shared_ptr<sestral::test::ManualClock> clock =
        std::make_shared<sestral::test::ManualClock>(makeDateTime(2026, 11, 20, 6, 55, 0));
    DesignerSession session;
};

// The scheduler instance started while another designer's design visit holds the report
// database: it is told that the database is in use, and once the visit ends it opens it and
// runs the event whose time came while it waited, as of the moment it began to start. A
// start after the event's time does not run it that day.
TEST_F(StartUpTest, AnInstanceThatWaitedForTheReportDatabaseRunsWhatFellDueMeanwhile) {
    SaveEventSchedule(*session.settings, *session.secrets, {test::standardEvent("Daily", "Every day", "07:00:00")});

    const std::string path = installReportDatabase(dir.path(), session.shareFolder);
    std::unique_ptr<ReportDatabase> designer;
    std::string message;
    ASSERT_TRUE(OpenReportDatabase(path, session.reportServices(), designer, message));
    auto visit = std::make_unique<DesignTransaction>(*designer);

    const orvasta::DateTime start = clock->now();
    EXPECT_EQ(OpenWorkingReportDatabase(session, message), ReportOpenProblem::Busy);
    EXPECT_EQ(message, "The report database " + path + " is in use: another Brellick Sestral designer has a report "
                       "open in its Design window.  Close that window, then try again.");
    EXPECT_EQ(session.reports, nullptr);

    clock->set(makeDateTime(2026, 11, 20, 7, 30, 0));
    visit.reset();
    ASSERT_EQ(OpenWorkingReportDatabase(session, message), ReportOpenProblem::None) << message;
    EXPECT_EQ(session.reportDatabasePath, path);

    int runs = 0;
    const auto ticks = [&](orvasta::DateTime startTime) {
        LoadStartSettings(session, startTime);
        SchedulerClock schedulerClock;
        runs = 0;
        for (int i = 0; i < 2; ++i)
            schedulerClock.tick(session.schedule, session.schedulerDay, *clock, [&](ScheduledEvent&) {
                ++runs;
                return true;
            });
        return runs;
    };
    EXPECT_EQ(ticks(start), 1);
    EXPECT_EQ(ticks(clock->now()), 0);
}

// What keeps the working report database from opening is named: a data folder that cannot
// be written (tried as another user where the test runs with privileges), a file that is
// no report database.
TEST_F(StartUpTest, TheMessageNamesTheCause) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    const pid_t child = sestral::test::spawn([this] {
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 3;
        std::string message;
        if (OpenWorkingReportDatabase(session, message) != ReportOpenProblem::NotWritable) return 1;
        const std::string expected = "The data folder " + dir.path() +
                                     " cannot be written (Permission denied), so Brellick Sestral cannot run.  Make "
                                     "the folder writable for you, or set SESTRAL_HOME to a folder that is.";
        return message == expected ? 0 : 2;
    });
    EXPECT_EQ(sestral::test::exitCode(child), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);

    for (const char* content : {"not a database", ""}) {
        SCOPED_TRACE(content);
        const std::string notes = dir.file("notes.MDB");
        sestral::test::writeFile(notes, content);
        std::unique_ptr<ReportDatabase> opened;
        std::string message;
        ReportOpenProblem problem = ReportOpenProblem::None;
        EXPECT_FALSE(OpenReportDatabase(notes, session.reportServices(), opened, message, &problem));
        EXPECT_EQ(problem, ReportOpenProblem::NotReportDatabase);
        EXPECT_EQ(message, "The file " + notes + " is not a report database, so it was not opened.");
        ::unlink(notes.c_str());
    }
}

}  // namespace
}  // namespace sestral::designer
