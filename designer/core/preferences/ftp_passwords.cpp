#include "preferences/ftp_passwords.h"

#include <vector>

#include "ftp_address.h"
#include "mask_secrets.h"
#include "text_helpers.h"

namespace sestral::designer {

namespace {

std::vector<std::string_view> entries(std::string_view text, FtpSetting form) {
    std::vector<std::string_view> list;
    if (form == FtpSetting::Single) {
        list.push_back(text);
        return list;
    }
    std::size_t start = 0;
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
        const FtpEntryPassword e = takeFtpPassword(piece);
        if (!first) {
            result.text += '|';
            lines += '\n';
        }
        first = false;
        result.text += e.text;
        if (!e.password.empty()) {
            lines += escapeBytes(e.password);
            any = true;
        }
    }
    if (any) result.secrets = std::move(lines);
    return result;
}

std::string restoreFtpPasswords(std::string_view text, std::string_view secrets, FtpSetting form) {
    if (secrets.empty()) return std::string(text);
    std::vector<std::string> passwords;
    std::size_t start = 0;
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
        result += index < passwords.size() ? putFtpPassword(piece, passwords[index]) : std::string(piece);
        ++index;
    }
    return result;
}

std::string maskFtpPasswords(std::string_view setting, FtpSetting form) {
    std::vector<std::string> pieces;
    for (std::string_view piece : entries(setting, form)) {
        const FtpEntryPassword e = takeFtpPassword(piece);
        pieces.push_back(e.password.empty() ? e.text : putFtpPassword(e.text, kMaskedSecret));
    }
    return joined(pieces);
}

std::string unmaskFtpPasswords(std::string_view shown, std::string_view original, FtpSetting form) {
    std::vector<FtpEntryPassword> before;
    for (std::string_view piece : entries(original, form)) before.push_back(takeFtpPassword(piece));
    std::vector<std::string> pieces;
    std::size_t index = 0;
    for (std::string_view piece : entries(shown, form)) {
        const FtpEntryPassword e = takeFtpPassword(piece);
        if (e.password != kMaskedSecret) {
            pieces.emplace_back(piece);
        } else {
            const FtpEntryPassword* source = nullptr;
            for (const FtpEntryPassword& b : before)
                if (!b.password.empty() && b.text == e.text) source = &b;
            if (!source && index < before.size() && !before[index].password.empty()) source = &before[index];
            pieces.push_back(source ? putFtpPassword(e.text, source->password) : e.text);
        }
        ++index;
    }
    return joined(pieces);
}

}  // namespace sestral::designer
