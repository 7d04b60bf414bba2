#include "preferences/ftp_passwords.h"

#include <vector>

#include "ftp_address.h"
#include "mask_secrets.h"
#include "text_helpers.h"

namespace sestral::designer {

namespace {

// The pieces between separators, blanks kept.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> list;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        list.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return list;
        start = at + 1;
    }
}

std::vector<std::string_view> entries(std::string_view text, FtpSetting form) {
    if (form == FtpSetting::Single) return {text};
    return split(text, '|');
}

std::string joined(const std::vector<std::string>& pieces) {
    std::string text;
    for (std::size_t i = 0; i < pieces.size(); ++i) text += (i ? "|" : "") + pieces[i];
    return text;
}

// The secret of one entry is a line: the address password and the text after the user name,
// escaped, with a tab between (escaping leaves no tab of its own). A line without a tab is
// one password, as stored before an entry could keep both pieces as written.
constexpr char kPieceSeparator = '\t';

std::string unescaped(std::string_view text) {
    std::string out;
    if (!unescapeBytes(text, out)) out.clear();
    return out;
}

std::string restoredEntry(std::string_view entry, std::string_view line) {
    const std::size_t tab = line.find(kPieceSeparator);
    if (tab == std::string_view::npos) return putFtpPassword(entry, unescaped(line));
    FtpEntryPasswords taken;
    taken.addressPassword = unescaped(line.substr(0, tab));
    taken.loginTail = unescaped(line.substr(tab + 1));
    return putFtpPasswords(entry, taken);
}

// The tail after a user name with its password replaced, the blanks around it kept.
std::string withLoginPassword(std::string_view tail, std::string_view password) {
    const std::size_t first = tail.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::string(tail);
    const std::size_t end = tail.find_last_not_of(' ') + 1;
    return std::string(tail.substr(0, first)) + std::string(password) + std::string(tail.substr(end));
}

bool holdsPassword(const FtpEntryPasswords& e) { return !e.addressPassword.empty() || !e.loginPassword().empty(); }

}  // namespace

SeparatedPasswords separateFtpPasswords(std::string_view setting, FtpSetting form) {
    SeparatedPasswords result;
    std::string lines;
    bool any = false;
    bool first = true;
    for (std::string_view piece : entries(setting, form)) {
        const FtpEntryPasswords e = takeFtpPasswords(piece);
        if (!first) {
            result.text += '|';
            lines += '\n';
        }
        first = false;
        result.text += e.text;
        if (holdsPassword(e)) {
            lines += escapeBytes(e.addressPassword) + kPieceSeparator + escapeBytes(e.loginTail);
            any = true;
        }
    }
    if (any) result.secrets = std::move(lines);
    return result;
}

std::string restoreFtpPasswords(std::string_view text, std::string_view secrets, FtpSetting form) {
    if (secrets.empty()) return std::string(text);
    const std::vector<std::string_view> lines = split(secrets, '\n');
    std::vector<std::string> pieces;
    for (std::string_view piece : entries(text, form)) {
        const std::size_t index = pieces.size();
        pieces.push_back(index < lines.size() ? restoredEntry(piece, lines[index]) : std::string(piece));
    }
    return joined(pieces);
}

std::string maskFtpPasswords(std::string_view setting, FtpSetting form) {
    std::vector<std::string> pieces;
    for (std::string_view piece : entries(setting, form)) {
        FtpEntryPasswords e = takeFtpPasswords(piece);
        if (!e.addressPassword.empty()) e.addressPassword = kMaskedSecret;
        e.loginTail = withLoginPassword(e.loginTail, kMaskedSecret);
        pieces.push_back(putFtpPasswords(e.text, e));
    }
    return joined(pieces);
}

std::string unmaskFtpPasswords(std::string_view shown, std::string_view original, FtpSetting form) {
    std::vector<FtpEntryPasswords> before;
    for (std::string_view piece : entries(original, form)) before.push_back(takeFtpPasswords(piece));
    std::vector<std::string> pieces;
    for (std::string_view piece : entries(shown, form)) {
        FtpEntryPasswords e = takeFtpPasswords(piece);
        const bool maskedAddress = e.addressPassword == kMaskedSecret;
        const bool maskedLogin = e.loginPassword() == kMaskedSecret;
        if (!maskedAddress && !maskedLogin) {
            pieces.emplace_back(piece);
            continue;
        }
        const std::size_t index = pieces.size();
        const FtpEntryPasswords* source = nullptr;
        for (const FtpEntryPasswords& b : before)
            if (holdsPassword(b) && b.text == e.text) source = &b;
        if (!source && index < before.size()) source = &before[index];
        if (maskedAddress) e.addressPassword = source ? source->addressPassword : "";
        if (maskedLogin) e.loginTail = source && !source->loginPassword().empty()
                                           ? withLoginPassword(e.loginTail, source->loginPassword())
                                           : "";
        pieces.push_back(putFtpPasswords(e.text, e));
    }
    return joined(pieces);
}

}  // namespace sestral::designer
