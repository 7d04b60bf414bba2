/*
 * Checks names the user types. checkEnteredName picks a rule by kind, scans the trimmed name for
 * that rule's refused characters, and then reports length, first character and refused character
 * in that order. checkReportRename relies on the report catalogue's own problem check and on the
 * caller's existence callback instead.
 */
#include "shell/name_rules.h"

#include "reportdb/report_catalogue.h"
#include "reportdb/report_names.h"
#include "text_helpers.h"

namespace sestral::designer {

namespace {

struct EntryRule {
    std::string_view refused;  // in the order they are looked for
    std::size_t maxLength;
    bool report;               // the report's length message and first-character rule
};

EntryRule entryRule(std::string_view kind) {
    if (equalsNoCase(kind, "Report")) return {kRefusedInReportNames, kMaxNameLength, true};
    // Any kind other than Report and Group shares the last rule, which refuses the blank.
    if (equalsNoCase(kind, "Group")) return {"\",*?'[]%", kMaxEnteredNameLength, false};
    return {"\", '[]", kMaxEnteredNameLength, false};
}

}  // namespace

NameCheck checkEnteredName(std::string_view kind, std::string_view text) {
    NameCheck check;
    check.name = std::string(trimBlanks(text));
    if (check.name.empty()) return check;

    const EntryRule rule = entryRule(kind);
    // Each later hit overwrites the earlier one, so the character named is the last in the rule's
    // string, not the text's. Worked: a Group name "a%," names "%".
    char refused = 0;
    for (char c : rule.refused)
        if (check.name.find(c) != std::string::npos) refused = c;

    check.result = NameCheck::Result::Refused;
    check.icon = Icon::Critical;
    // Length counts characters rather than bytes, and exceeding it refuses the name before any
    // other rule applies.
    if (characterCount(check.name) > rule.maxLength) {
        if (rule.report) {
            check.message = std::string(kind) + " names cannot be longer than 64 characters.";
        } else {
            check.message = std::string(kind) + "s cannot be longer than 255 characters.";
            // Only the length message for kinds other than Report shows without an icon.
            check.icon = Icon::None;
        }
        return check;
    }
    // Bytes below 33, the blank and the control characters, cannot start a report name.
    if (rule.report && static_cast<unsigned char>(check.name[0]) < 33) {
        check.message = std::string(kind) + " names must begin with a letter or a number";
        return check;
    }
    if (refused) {
        // A blank would be invisible in the message, so it is named "[Space]".
        const std::string shown = refused == ' ' ? "[Space]" : std::string(1, refused);
        check.message = "You cannot use a " + shown + " in " + std::string(kind) + " names.";
        return check;
    }
    check.result = NameCheck::Result::Accepted;
    check.icon = Icon::None;
    return check;
}

RenameCheck checkReportRename(std::string_view oldName, std::string_view newText,
                              const std::function<bool(const std::string&)>& exists) {
    RenameCheck check;
    check.name = std::string(trimBlanks(newText));
    // An empty name is refused with the catalogue's message, unlike the entry dialog, where empty
    // means Cancel.
    if (check.name.empty()) {
        check.message = reportNameProblem(check.name);
        return check;
    }
    // Compared without case before the existence check, so the report's own name is never treated
    // as taken.
    if (equalsNoCase(check.name, oldName)) {
        check.result = RenameCheck::Result::Unchanged;
        return check;
    }
    if (exists(check.name)) {
        check.message = kReportExistsMessage;
        return check;
    }
    // An empty problem text means the name passes every report-name rule.
    check.message = reportNameProblem(check.name);
    if (check.message.empty()) check.result = RenameCheck::Result::Rename;
    return check;
}

}  // namespace sestral::designer
