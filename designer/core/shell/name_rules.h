// The checks of a name typed by the user: in the name-entry dialog (a new report, a site
// name group or a member of one) and when a report is renamed in the main window's list.
// Each gives the outcome and the message to show; showing it is the window's task.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "shell/prompts.h"

namespace sestral::designer {

inline constexpr std::size_t kMaxEnteredNameLength = 255;  // what the name box takes

struct NameCheck {
    enum class Result { Accepted, Cancelled, Refused };
    Result result = Result::Cancelled;
    std::string name;     // the text trimmed of blanks, as the box shows it afterwards
    std::string message;  // for Refused
    Icon icon = Icon::None;
};

// The name-entry dialog's OK. `kind` is what the caller asks for ("Report", "Group", any
// other text such as "URL"), compared without case and named in the messages as given. An
// empty text counts as Cancel. The length rule (and for reports the first-character rule)
// is reported before a refused character; of several refused characters the message names
// the last in the kind's order of looking.
NameCheck checkEnteredName(std::string_view kind, std::string_view text);

struct RenameCheck {
    enum class Result { Rename, Unchanged, Refused };
    Result result = Result::Refused;
    std::string name;  // trimmed
    std::string message;
};

// A report's new name typed into the list: trimmed; empty, taken by another report
// (`exists`, without case) or against the report-name rules is refused; the old name in
// other letter case changes nothing.
RenameCheck checkReportRename(std::string_view oldName, std::string_view newText,
                              const std::function<bool(const std::string&)>& exists);

}  // namespace sestral::designer
