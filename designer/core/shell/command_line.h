// The designer's command line: nothing starts the interactive designer, "/Service" (in any
// letter case) the scheduler instance, and any other text is the name of a report to run
// once.
#pragma once

#include <string>

namespace sestral::designer {

enum class StartMode { Interactive, Service, RunReport };

struct StartCommand {
    StartMode mode = StartMode::Interactive;
    std::string commandLine;  // trimmed; for RunReport the report's name
};

// The arguments after the program's name, joined by one blank each and trimmed of blanks:
// a report name given as one quoted argument or as several words reads the same.
std::string joinCommandLine(int argc, const char* const* argv);

StartCommand parseCommandLine(const std::string& commandLine);

}  // namespace sestral::designer
