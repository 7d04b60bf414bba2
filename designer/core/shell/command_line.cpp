/*
 * Turns the process arguments into one trimmed line and then picks the start mode from it.
 * joinCommandLine feeds parseCommandLine, which keeps that line as the report name when it is
 * neither empty nor "/Service".
 */
#include "shell/command_line.h"

#include "text_helpers.h"

namespace sestral::designer {

std::string joinCommandLine(int argc, const char* const* argv) {
    std::string joined;
    for (int i = 1; i < argc; ++i) {
        // No blank goes before the first argument, so the arguments "Daily" and "Sales" give
        // "Daily Sales".
        if (i > 1) joined += ' ';
        joined += argv[i];
    }
    return std::string(trimBlanks(joined));
}

StartCommand parseCommandLine(const std::string& commandLine) {
    StartCommand command;
    // Trimmed again so that a line of only blanks passed in directly, not through joinCommandLine,
    // still counts as empty.
    command.commandLine = std::string(trimBlanks(commandLine));
    if (command.commandLine.empty())
        command.mode = StartMode::Interactive;
    else if (equalsNoCase(command.commandLine, "/Service"))
        command.mode = StartMode::Service;
    else
        command.mode = StartMode::RunReport;
    return command;
}

}  // namespace sestral::designer
