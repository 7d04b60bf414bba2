// What an update tells of the files it reads, beyond its counts: each note goes to the
// diagnostics under "dbUpdate" and, where the user must know of it, to the host as a run
// warning. Names are given as the update shows them (a remote file by its address).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/log_request.h"

namespace orvasta {

struct ImportRun;

// What became of a line given to the parser, as the counts tell it.
enum class LineOutcome { Stored, Excluded, NotWebRequest, Rejected, NotNewer };

LineOutcome outcomeOf(bool parsed, bool stored, LineStatus status);
// As a message says it: "stored as a request", "counted as an unreadable line", ...
std::string_view outcomeText(LineOutcome outcome);

// A listed file or remote folder that could not be read: named in the update's result, each
// once (an update inside another meets them twice).
void noteUnread(ImportRun& run, const std::string& source, const std::string& reason);

// The file ends in a line without its line end, or its compressed data end early (`damage`
// says how), and the rest is left for a later update.
void noteWaitingForLineEnd(ImportRun& run, const std::string& shown, const std::string& damage);

// The compressed data of the file end early for good (`damage` says how): its lines up to
// line `linesBefore` were read, and the host is told where the data end.
void noteDataEndsEarly(ImportRun& run, const std::string& shown, const std::string& damage, std::int64_t linesBefore);

// A listed file that holds no log, named with what it seems to be.
void noteNotALog(ImportRun& run, const std::string& shown, const std::string& seemsToBe);

// A listed file that recognition found in no layout, named with its first line as a message
// shows it; each once (the name goes to the update's counts).
void noteNotInLayout(ImportRun& run, const std::string& shown, const std::string& firstLine);

// A finished file's last line had no line end and was taken as it stood: what became of it.
void noteTakenAsLast(ImportRun& run, const std::string& shown, LineOutcome outcome);

// A last line taken without its end before, which the file has gone on with since: what became
// of its first part, and that the rest of it (`skippedBytes`) was not stored.
void noteContinuedLine(ImportRun& run, const std::string& shown, LineOutcome firstPart, std::int64_t skippedBytes);

}  // namespace orvasta
