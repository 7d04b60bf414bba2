/*
 * Splits FTP passwords out of a destination setting, puts them back, and masks them for display. A
 * setting is either one entry or a '|'-separated list (entries), and parseEntry reads each entry
 * into the text up to the user name and the password. The secrets are kept as one escaped line per
 * entry, so a password is found again by its entry's position or, when unmasking, by the text
 * before it.
 */
#include "ftp_passwords.h"

#include <vector>

#include "mask_secrets.h"
#include "text_helpers.h"

namespace sestral::designer {

namespace {

// The pieces of one entry: everything up to the end of the user name, and the password.
struct Entry {
    // The entry unchanged when no password is found; otherwise the text up to the path, one blank
    // and the user name, so any extra blanks between them are dropped.
    std::string head;
    std::string password;
    // Set when a user name follows the path, with or without a password.
    bool hasUser = false;
};

Entry parseEntry(std::string_view entry) {
    Entry e{std::string(entry), {}, false};
    const std::size_t start = entry.find_first_not_of(' ');
    if (start == std::string_view::npos || entry.size() - start < 6 ||
        !equalsNoCase(entry.substr(start, 6), "ftp://"))
        return e;
    const std::size_t pathStart = entry.find('/', start + 6);
    if (pathStart == std::string_view::npos) return e;
    const std::size_t blank = entry.find(' ', pathStart);
    if (blank == std::string_view::npos) return e;
    const std::string_view rest = trimBlanks(entry.substr(blank));
    if (rest.empty()) return e;
    const std::size_t last = rest.rfind(' ');
    e.hasUser = true;
    if (last == std::string_view::npos) return e;
    const std::string_view user = trimBlanks(rest.substr(0, last));
    e.password = std::string(trimBlanks(rest.substr(last)));
    e.head = std::string(entry.substr(0, blank)) + " " + std::string(user);
    return e;
}

std::vector<std::string_view> entries(std::string_view text, FtpSetting form) {
    std::vector<std::string_view> list;
    // A single setting is one entry even when it holds '|', which then stays inside the password.
    if (form == FtpSetting::Single) {
        list.push_back(text);
        return list;
    }
    std::size_t start = 0;
    // Empty pieces are kept so every entry keeps its index: "a||b" gives three pieces and "" gives
    // one.
    while (true) {
        const std::size_t bar = text.find('|', start);
        list.push_back(text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
        if (bar == std::string_view::npos) return list;
        start = bar + 1;
    }
}

std::string joined(const std::vector<std::string>& pieces) {
    std::string text;
    for (std::size_t i = 0; i < pieces.size(); ++i) text += (i ? "|" : "") + pieces[i];
    return text;
}

}  // namespace

SeparatedPasswords separateFtpPasswords(std::string_view setting, FtpSetting form) {
    SeparatedPasswords result;
    std::string lines;
    bool any = false;
    bool first = true;
    for (std::string_view piece : entries(setting, form)) {
        const Entry e = parseEntry(piece);
        if (!first) {
            result.text += '|';
            lines += '\n';
        }
        first = false;
        result.text += e.head;
        if (!e.password.empty()) {
            lines += escapeBytes(e.password);
            any = true;
        }
    }
    // The secrets stay empty unless at least one entry had a password.
    if (any) result.secrets = std::move(lines);
    return result;
}

std::string restoreFtpPasswords(std::string_view text, std::string_view secrets, FtpSetting form) {
    // Empty secrets mean nothing to restore, and the text comes back as it is.
    if (secrets.empty()) return std::string(text);
    std::vector<std::string> passwords;
    std::size_t start = 0;
    // A trailing newline yields one more, empty password; a line that fails to unescape also
    // counts as empty.
    while (start <= secrets.size()) {
        const std::size_t newline = secrets.find('\n', start);
        std::string password;
        if (!unescapeBytes(secrets.substr(start, newline == std::string_view::npos ? std::string_view::npos
                                                                                   : newline - start),
                           password))
            password.clear();
        passwords.push_back(std::move(password));
        if (newline == std::string_view::npos) break;
        start = newline + 1;
    }
    std::string result;
    std::size_t index = 0;
    for (std::string_view piece : entries(text, form)) {
        if (index > 0) result += '|';
        const Entry e = parseEntry(piece);
        result += piece;
        // A password is appended only to an entry that has a user but no password of its own,
        // taken from the line at the same index; an entry that already holds one keeps it.
        if (e.hasUser && e.password.empty() && index < passwords.size() && !passwords[index].empty())
            result += " " + passwords[index];
        ++index;
    }
    return result;
}

std::string maskFtpPasswords(std::string_view setting, FtpSetting form) {
    std::vector<std::string> pieces;
    for (std::string_view piece : entries(setting, form)) {
        const Entry e = parseEntry(piece);
        // Only the password is masked; the path and user stay visible in the head.
        pieces.push_back(e.password.empty() ? std::string(piece) : e.head + " " + std::string(kMaskedSecret));
    }
    return joined(pieces);
}

std::string unmaskFtpPasswords(std::string_view shown, std::string_view original, FtpSetting form) {
    std::vector<Entry> before;
    for (std::string_view piece : entries(original, form)) before.push_back(parseEntry(piece));
    std::vector<std::string> pieces;
    std::size_t index = 0;
    for (std::string_view piece : entries(shown, form)) {
        const Entry e = parseEntry(piece);
        // Anything but the mask is taken as typed, a newly typed password included.
        if (e.password != kMaskedSecret) {
            pieces.emplace_back(piece);
        } else {
            const Entry* source = nullptr;
            for (const Entry& b : before)
                if (!b.password.empty() && b.head == e.head) source = &b;
            if (!source && index < before.size() && !before[index].password.empty()) source = &before[index];
            // A mask with no password behind it is dropped, leaving the head alone.
            pieces.push_back(source ? e.head + " " + source->password : e.head);
        }
        ++index;
    }
    return joined(pieces);
}

}  // namespace sestral::designer
