/*
 * Opens the working report database in three steps, and each step stops at its first failure: the
 * data folder is checked for writing, the shipped copy is installed, and that copy is opened.
 * LoadStartSettings then fills the session from the given start time.
 */
#include "shell/start_up.h"

#include <utility>

#include "reportdb/report_seed.h"
#include "vbformat.h"

namespace sestral::designer {

ReportOpenProblem OpenWorkingReportDatabase(DesignerSession& session, std::string& message) {
    // Checked before the install, so a folder that cannot be written gets its own NotWritable
    // message.
    if (const auto reason = folderNotWritable(session.dataFolder)) {
        message = dataFolderNotWritableMessage(session.dataFolder, *reason);
        return ReportOpenProblem::NotWritable;
    }
    std::string path;
    try {
        path = installReportDatabase(session.dataFolder, session.shareFolder);
    } catch (const std::exception& e) {
        // Any exception from the install is reported as Missing, with its text added as a further
        // sentence.
        message = reportDatabaseMissingMessage(session.dataFolder) + "  " + e.what() + ".";
        return ReportOpenProblem::Missing;
    }
    ReportOpenProblem problem = ReportOpenProblem::None;
    // The path is kept only after a successful open; otherwise problem and message carry what
    // OpenReportDatabase set.
    if (OpenReportDatabase(path, session.reportServices(), session.reports, message, &problem))
        session.reportDatabasePath = path;
    return problem;
}

void LoadStartSettings(DesignerSession& session, orvasta::DateTime startTime, SchedulerClock::Log log) {
    session.loadPreferences();
    session.schedule = LoadEventSchedule(*session.settings, *session.secrets, startTime);
    session.schedulerDay = vbFormatDate(startTime, "yyyy-mm-dd");
    session.schedulerClock.shareRunsIn(session.dataFolder, std::move(log));
}

}  // namespace sestral::designer
