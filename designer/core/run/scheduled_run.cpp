/*
 * Turns the outcome of a scheduled event's run into the text that the scheduler instance logs and
 * the interactive designer shows. scheduledRunProblem names the event by its scheduleListLine and
 * adds the reason for each outcome that wrote no report. runSaidNothing picks out the outcomes
 * that the caller has to show itself.
 */
#include "run/scheduled_run.h"

#include "schedule/event_editing.h"
#include "text_helpers.h"

namespace sestral::designer {

std::string noSuchReportMessage(const std::string& name, const std::string& reportDatabasePath) {
    return "There is no report named \"" + name + "\" in " + reportDatabasePath + ".";
}

std::optional<std::string> scheduledRunProblem(const ScheduledEvent& event, const RunOutcome& outcome) {
    // The other kinds do nothing when they run.
    if (event.EventType != static_cast<std::int16_t>(EventKind::Report)) return std::nullopt;
    std::string why;
    switch (outcome.result) {
        case RunOutcome::Result::Ran: return std::nullopt;
        case RunOutcome::Result::NotFound:
            why = "did not run: there is no report named \"" + event.FileName +
                  "\". The event stays in the schedule and is tried again at its next time.";
            break;
        case RunOutcome::Result::BadFileName:
            why = "did not run: an output file name of the report has a / within a substitution field.";
            break;
        case RunOutcome::Result::NoTimePeriod: why = "did not run: the report has no time period."; break;
        case RunOutcome::Result::Stopped:
            // Carriage-return line-feed pairs in the driver's message become single line feeds, so
            // the message uses plain newlines.
            why = "stopped without its report: " + ReplaceAll(outcome.message, "\r\n", "\n");
            break;
        case RunOutcome::Result::Cancelled: why = "was cancelled; the previous report was kept."; break;
    }
    return "Scheduled event " + scheduleListLine(event) + " " + why;
}

bool runSaidNothing(const RunOutcome& outcome) {
    return outcome.result == RunOutcome::Result::NotFound || outcome.result == RunOutcome::Result::NoTimePeriod;
}

}  // namespace sestral::designer
