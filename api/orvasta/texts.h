// Texts that the engine and its hosts must agree on, character for character.
#pragma once

#include <string_view>

namespace orvasta::texts {

// The result of an update that the user cancelled (a host shows nothing for it).
inline constexpr std::string_view kUserCancel = "USER_CANCEL";

// The update's message when no log file is set or the pattern finds nothing; a host may
// offer to open its log-file settings instead of showing it.
inline constexpr std::string_view kNoLogFile =
    "The database could not be updated because either no log file was specified or the "
    "specified file pattern is invalid.  Check the settings in the Log File tab of the "
    "Options dialog box.";

// The other results of UpdateDatabase. kUpdateFailed is given only when another update of the
// database is running; other failures have messages of their own.
inline constexpr std::string_view kUpdateFailed =
    "The database could not be updated, probably because someone else is updating it now.  "
    "Try updating it later.";
inline constexpr std::string_view kUpdateSucceeded = "The database has been successfully updated.";
// The beginning of the result of an update that read lines but stored none of them; the
// counts follow in parentheses. It is a success: the database is up to date with the logs.
// When none of the lines could be read it is also a warning of the run (runWarnings).
inline constexpr std::string_view kUpdateStoredNothing = "The database has been updated, but no line of the logs was stored";
// The beginning of the result of an update that stored what the other logs hold but could not
// read every listed log file: a line follows for each file (or remote folder) with why, then
// a line saying what becomes of them. A success too: hosts show it as a warning.
inline constexpr std::string_view kUpdateNotEveryFileRead =
    "The database has been updated, but not every log file could be read:";

// The result of an update that stopped because a report kept reading the database past the
// update's wait between commits (kProgressWaitingForReaders): not a success, but what was
// stored stays, as after a Cancel. Hosts show it as a warning.
inline constexpr std::string_view kUpdateStoppedForReader =
    "The database update stopped because a report kept reading the database for more than five "
    "minutes: writing on would have made its write-ahead file grow without bound.  What the update "
    "stored before it stopped is kept; the next update goes on from there.";

// Whether a result of UpdateDatabase says that the update succeeded: the success text, the
// stored-nothing text or the text of files that could not be read.
inline bool updateSucceeded(std::string_view result) {
    return result == kUpdateSucceeded || result.starts_with(kUpdateStoredNothing) ||
           result.starts_with(kUpdateNotEveryFileRead);
}

// Progress texts published in ReportName. A host that shows the engine's own step instead
// of the element's name recognises a step when ReportName contains one of kProgressSteps
// or equals one of kProgressWholeTexts (both without regard to case).
inline constexpr std::string_view kProgressUpdating = "Updating database with ";  // + file and byte counts
inline constexpr std::string_view kProgressVisits = "Calculating Visits";
inline constexpr std::string_view kProgressPageTiming = "Calculating how long each page was viewed";
inline constexpr std::string_view kProgressLookingUp = "Looking up site names from IP addresses";
inline constexpr std::string_view kProgressUrlGroups =
    "Updating the way URL groups are defined.  This could take several minutes.";
inline constexpr std::string_view kProgressBrowsers =
    "Updating the way web browsers are identified.  This could take several minutes.";
inline constexpr std::string_view kProgressOperatingSystems =
    "Updating the way operating systems are identified.  This could take several minutes.";
inline constexpr std::string_view kProgressObjectTypes =
    "Updating the way object types are identified.  This could take several minutes.";

inline constexpr std::string_view kProgressNoDns =
    "Your computer does not seem to be connected to a DNS so Sestral could not lookup site names.";
inline constexpr std::string_view kProgressSiteNameGroups =
    "Updating site name group information.  This could take a long time...";
inline constexpr std::string_view kProgressAppArgGroups =
    "Updating application argument group information.  This could take a long time...";
inline constexpr std::string_view kProgressUpgrade =
    "Updating your existing database to the current format.  This may take a long time...Do "
    "not close Sestral.";

inline constexpr std::string_view kProgressSteps[] = {
    kProgressUpdating,  kProgressVisits,   kProgressPageTiming,       kProgressLookingUp,
    kProgressUrlGroups, kProgressBrowsers, kProgressOperatingSystems, kProgressObjectTypes,
};
// A report that starts while another process updates its database waits for the update to end.
inline constexpr std::string_view kProgressWaitingForUpdate =
    "Waiting for the update of the database to finish before reading it...";
// An update waits between two commits for a report still reading from the write-ahead file,
// which could not start again and would grow by every later commit.
inline constexpr std::string_view kProgressWaitingForReaders =
    "Waiting for a report to finish reading the database before writing more...";

inline constexpr std::string_view kProgressWholeTexts[] = {
    kProgressNoDns,
    kProgressWaitingForUpdate,
    kProgressWaitingForReaders,
    kProgressSiteNameGroups,
    kProgressAppArgGroups,
    kProgressUpgrade,
};

// The engine's own step while it converts the graph pictures of a report.
inline constexpr std::string_view kProgressPreparingGraphs = "Preparing graphs";

}  // namespace orvasta::texts
