#include "preferences/options_rules.h"

#include <cctype>
#include <limits>

#include "preferences/setting_text.h"
#include "text_helpers.h"

namespace sestral::designer {

namespace {

const char* const kUninstallFileNotice =
    " is not a web server log file; it's a file used by the Sestral Uninstall program to remove Sestral.  Please "
    "select another file.";
const char* const kSameFileNotice =
    "You've used the same file name for both the log file and the database file.  Sestral creates a database file "
    "from your logs so it is not possible for both of them to use the same file name.  Please choose another name "
    "for the database file or clear the database file field and let Sestral choose the name of the file.";

constexpr std::int32_t kDefaultVisitLength = 60;

}  // namespace

std::string optionsRefusal(const std::string& logFile, const std::string& databaseFile, bool logInFile,
                           bool databaseInFile) {
    const std::string log(trimBlanks(logFile));
    const std::string name = PathFileName(log);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && equalsNoCase(name.substr(0, dot), "st4unst")) return log + kUninstallFileNotice;
    const std::string database(trimBlanks(databaseFile));
    if (logInFile && databaseInFile && !log.empty() && log == database) return kSameFileNotice;
    return "";
}

std::int32_t visitLengthFromText(const std::string& text) {
    const std::string_view t = trimBlanks(text);
    const std::size_t first = !t.empty() && (t[0] == '-' || t[0] == '+') ? 1 : 0;
    if (first == t.size()) return kDefaultVisitLength;
    for (std::size_t i = first; i < t.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(t[i]))) return kDefaultVisitLength;
    const auto n = wholeNumberFromText(t);
    if (!n || *n < std::numeric_limits<std::int32_t>::min() || *n > std::numeric_limits<std::int32_t>::max())
        return kDefaultVisitLength;
    return static_cast<std::int32_t>(*n);
}

}  // namespace sestral::designer
