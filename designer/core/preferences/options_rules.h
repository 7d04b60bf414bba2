// The rules of the Options dialog, without its window: the two refusals of its OK button
// and the reading of the visit length.
#pragma once

#include <cstdint>
#include <string>

namespace sestral::designer {

// The message that refuses OK, "" when there is none: a log file named like the uninstall
// program's own file ("st4unst" before the extension of its name, without case), or the
// same name for the log file and the log database while both are files.
std::string optionsRefusal(const std::string& logFile, const std::string& databaseFile, bool logInFile,
                           bool databaseInFile);

// The longest gap of a visit as typed: the whole number the box holds, 60 for anything else
// (an empty box included).
std::int32_t visitLengthFromText(const std::string& text);

}  // namespace sestral::designer
