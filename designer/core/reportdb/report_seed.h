// The report database a new user starts with. The program ships a prepared ZVRPT20S.MDB in
// the shared-data folder (built from data/report_*.sql); the designer works on its own copy
// in the data folder, made on the first start and never overwritten afterwards.
#pragma once

#include <string>

namespace sestral::designer {

// The working report database in dataFolder: copied from shareFolder when it is not there
// yet. Returns its path. Throws std::runtime_error when there is neither a working copy nor
// a shipped one to copy, or the copy cannot be written (nothing is left half written).
std::string installReportDatabase(const std::string& dataFolder, const std::string& shareFolder);

}  // namespace sestral::designer
