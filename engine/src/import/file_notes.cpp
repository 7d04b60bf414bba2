/*
 * Writes the notes an update makes about the files it reads: every note goes to the diagnostics
 * under "dbUpdate", and the ones the user must see also go to the host as run warnings through
 * warn. Three notes also record the file in run.Counts (unread, waitingForLineEnd, notInLayout),
 * each name once, while the diagnostics get every call. outcomeOf and outcomeText turn what became
 * of a line into the words the line notes use.
 */
#include "import/file_notes.h"

#include <algorithm>

#include "import/import_run.h"
#include "run/diagnostics.h"
#include "run/progress.h"
#include "text_helpers.h"

namespace orvasta {

namespace {

// To the diagnostics and, as a run warning, to the host.
void warn(ImportRun& run, const std::string& text) {
    diagnose(run, "dbUpdate", text);
    warnHost(run, text);
}

}  // namespace

// Stored wins whatever the parse gave. Any other case ends as NotNewer: a line parsed but not
// stored, or one not parsed with a status none of the three checks name. For example, parsed =
// true and stored = false gives NotNewer.
LineOutcome outcomeOf(bool parsed, bool stored, LineStatus status) {
    if (stored) return LineOutcome::Stored;
    if (!parsed && status == LineStatus::Excluded) return LineOutcome::Excluded;
    if (!parsed && status == LineStatus::NotWebRequest) return LineOutcome::NotWebRequest;
    if (!parsed && status == LineStatus::Rejected) return LineOutcome::Rejected;
    return LineOutcome::NotNewer;
}

std::string_view outcomeText(LineOutcome outcome) {
    switch (outcome) {
    case LineOutcome::Stored: return "stored as a request";
    case LineOutcome::Excluded: return "left out by the exclusion settings";
    case LineOutcome::NotWebRequest: return "left out as no web request";
    case LineOutcome::Rejected: return "counted as an unreadable line";
    case LineOutcome::NotNewer: return "left out as older than the requests stored before";
    }
    // Reached only for a value outside the enum; the caller gets an empty view.
    return {};
}

// The diagnostics get the reason on every call, but the counts keep only the first reason given
// for a source.
void noteUnread(ImportRun& run, const std::string& source, const std::string& reason) {
    diagnose(run, "dbUpdate", source + " could not be read: " + reason);
    std::vector<UnreadLogSource>& unread = run.Counts.unread;
    for (const UnreadLogSource& u : unread)
        if (u.source == source) return;
    unread.push_back({source, reason});
}

// An empty damage means the file waits for a line end; any other value means its compressed data
// end early, and the message says why. Either way the name is listed once.
void noteWaitingForLineEnd(ImportRun& run, const std::string& shown, const std::string& damage) {
    diagnose(run, "dbUpdate",
             shown + (damage.empty() ? ": its last line has no line end yet; it is stored once it has one, or once "
                                       "the file has stayed as it is for an hour"
                                     : ": " + damage + "; it is read on once it changes, or taken as it stands once "
                                                       "it has stayed as it is for an hour"));
    std::vector<std::string>& waiting = run.Counts.waitingForLineEnd;
    if (std::find(waiting.begin(), waiting.end(), shown) == waiting.end()) waiting.push_back(shown);
}

// A linesBefore of zero or less gives the message that none of the file can be read.
void noteDataEndsEarly(ImportRun& run, const std::string& shown, const std::string& damage, std::int64_t linesBefore) {
    warn(run, shown + " ends early: " + damage +
                  (linesBefore > 0 ? ". Its data end after line " + std::to_string(linesBefore) +
                                         "; the lines up to there were read, and what follows cannot be."
                                   : ". Its data end before its first line does: none of it can be read."));
}

void noteNotALog(ImportRun& run, const std::string& shown, const std::string& seemsToBe) {
    warn(run, shown + " is not a log file: it seems to be " + seemsToBe +
                  ". It was not read, and is named again only when it changes.");
}

// The check comes before the warning, so a name is warned about once per run; the name is escaped
// only in the warning text and is stored as given.
void noteNotInLayout(ImportRun& run, const std::string& shown, const std::string& firstLine) {
    std::vector<std::string>& named = run.Counts.notInLayout;
    if (std::find(named.begin(), named.end(), shown) != named.end()) return;
    named.push_back(shown);
    warn(run, sestral::escapeForDisplay(shown) + " is not in a layout this system reads; its first line is: " + firstLine);
}

void noteTakenAsLast(ImportRun& run, const std::string& shown, LineOutcome outcome) {
    warn(run, "The last line of " + shown +
                  " had no line end. The file was read as finished, so that line was taken as its last line and " +
                  std::string(outcomeText(outcome)) + ".");
}

// The message closes differently by outcome: a stored first part may be incomplete, and any other
// first part means neither part was stored.
void noteContinuedLine(ImportRun& run, const std::string& shown, LineOutcome firstPart, std::int64_t skippedBytes) {
    const std::string skipped = std::to_string(skippedBytes);
    std::string text = "The last line of " + shown +
                       " was taken before it had its line end, since the file had stopped growing; the file has "
                       "gone on with that line since. Its first part was " +
                       std::string(outcomeText(firstPart));
    text += firstPart == LineOutcome::Stored
                ? ", which may be incomplete; the rest of it (" + skipped + " bytes) was not stored."
                : "; the rest of it (" + skipped + " bytes) was not stored either.";
    warn(run, text);
}

}  // namespace orvasta
