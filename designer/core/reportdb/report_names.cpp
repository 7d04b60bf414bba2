/*
 * Validates report names and builds free names for imports, measuring length in UTF-8 characters
 * rather than bytes. A byte whose top two bits are 10 is a continuation byte, so characterCount
 * counts all the other bytes. firstCharacters cuts only before a lead byte, never inside a
 * character, and uniqueName uses that cut to keep a suffixed name within the limit.
 */
#include "reportdb/report_names.h"

namespace sestral::designer {

namespace {

// The first `characters` characters of a UTF-8 text.
std::string_view firstCharacters(std::string_view text, std::size_t characters) {
    // Counts lead bytes and cuts before the lead byte of character number characters+1, so the
    // last kept character keeps its continuation bytes. A text with no more than characters
    // characters is returned whole.
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (seen == characters) return text.substr(0, i);
        ++seen;
    }
    return text;
}

}  // namespace

std::size_t characterCount(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

// The checks run in a fixed order: empty, refused characters, length, then first byte. Among
// refused characters the message names the one latest in kRefusedInReportNames, not latest in the
// name, so for a"b.c it names the dot. name[0] is read only after the empty check, and it is
// compared as unsigned, so a UTF-8 lead byte passes.
std::string reportNameProblem(std::string_view name) {
    if (name.empty()) return "The report must have a name.";
    char refused = 0;
    for (char c : kRefusedInReportNames)
        if (name.find(c) != std::string_view::npos) refused = c;
    if (refused) return std::string("You cannot use a ") + refused + " in a report name.";
    if (characterCount(name) > kMaxNameLength) return "A report name cannot be longer than 64 characters.";
    if (static_cast<unsigned char>(name[0]) <= 32) return "A report name must begin with a letter or a number";
    return "";
}

// The suffix room is counted in characters and matches the suffix's bytes because the suffix is
// ASCII. For a 64-character name, " (1)" leaves room for 60 characters. If the suffix is longer
// than maxLength, room is 0 and the candidate is the suffix alone. The loop ends only when taken
// returns false.
std::string uniqueName(const std::string& wanted, const std::function<bool(const std::string&)>& taken,
                       std::size_t maxLength) {
    const std::string whole(firstCharacters(wanted, maxLength));
    if (!taken(whole)) return whole;
    for (long n = 1;; ++n) {
        const std::string suffix = " (" + std::to_string(n) + ")";
        const std::size_t room = maxLength > suffix.size() ? maxLength - suffix.size() : 0;
        const std::string candidate = std::string(firstCharacters(wanted, room)) + suffix;
        if (!taken(candidate)) return candidate;
    }
}

}  // namespace sestral::designer
