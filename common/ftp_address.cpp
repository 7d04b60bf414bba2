#include "ftp_address.h"

#include "text_helpers.h"

namespace sestral {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool isHostChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_' || c == '[' || c == ']' || c == ':';
}

// Where the pieces of an entry stand in its text. Blanks are the only separators, as
// everywhere in the settings.
struct Layout {
    std::size_t hostStart = 0;  // just after "ftp://"
    std::size_t slash = 0;      // the "/" that ends the host part
    std::size_t at = npos;      // the "@" that ends a login inside the address
    std::size_t colon = npos;   // the ":" before that login's password
    std::size_t blank = npos;   // the first blank after the path
    // The login after the path; user empty (start == end) when there is none.
    std::size_t userStart = npos, userEnd = npos;
    std::size_t passwordStart = npos, passwordEnd = npos;

    bool hasUserAfterPath() const { return userStart != npos; }
    bool hasPasswordAfterPath() const { return passwordStart != npos; }
    bool hasAddressPassword() const { return colon != npos && colon + 1 < at; }
};

std::optional<Layout> layoutOf(std::string_view e) {
    const std::size_t start = e.find_first_not_of(' ');
    if (start == npos || e.size() - start < 6 || !equalsNoCase(e.substr(start, 6), "ftp://")) return std::nullopt;
    Layout l;
    l.hostStart = start + 6;
    l.slash = e.find('/', l.hostStart);
    if (l.slash == npos) return std::nullopt;
    // The last "@" of the host part ends the login, so a password may hold "@".
    const std::string_view authority = e.substr(l.hostStart, l.slash - l.hostStart);
    if (const std::size_t at = authority.rfind('@'); at != npos) {
        l.at = l.hostStart + at;
        if (const std::size_t colon = authority.substr(0, at).find(':'); colon != npos) l.colon = l.hostStart + colon;
    }
    l.blank = e.find(' ', l.slash);
    if (l.blank == npos) return l;
    const std::size_t first = e.find_first_not_of(' ', l.blank);
    if (first == npos) return l;
    const std::size_t end = e.find_last_not_of(' ') + 1;
    l.userStart = first;
    l.userEnd = end;
    if (const std::size_t lastBlank = e.rfind(' ', end - 1); lastBlank != npos && lastBlank > first) {
        l.passwordStart = lastBlank + 1;
        l.passwordEnd = end;
        l.userEnd = e.find_last_not_of(' ', lastBlank) + 1;
    }
    return l;
}

std::string_view piece(std::string_view e, std::size_t from, std::size_t to) { return e.substr(from, to - from); }

}  // namespace

std::optional<FtpAddress> parseFtpAddress(std::string_view entry) {
    const std::optional<Layout> l = layoutOf(entry);
    if (!l) return std::nullopt;
    FtpAddress a;
    std::string_view host = piece(entry, l->at == npos ? l->hostStart : l->at + 1, l->slash);
    if (const std::size_t colon = host.find(':'); colon != npos && host.find(']') == npos) {
        std::string digits;
        for (char c : host.substr(colon + 1)) {
            if (c == ' ') continue;
            if (c < '0' || c > '9' || digits.size() >= 5) break;
            digits += c;
        }
        if (!digits.empty()) a.port = static_cast<std::int32_t>(std::stol(digits));
        host = host.substr(0, colon);
    }
    host = trimBlanks(host);
    if (host.empty()) return std::nullopt;
    for (char c : host)
        if (!isHostChar(c)) return std::nullopt;
    a.host = std::string(host);
    a.path = std::string(piece(entry, l->slash + 1, l->blank == npos ? entry.size() : l->blank));
    if (l->hasUserAfterPath()) {
        a.user = std::string(piece(entry, l->userStart, l->userEnd));
        if (l->hasPasswordAfterPath()) a.password = std::string(piece(entry, l->passwordStart, l->passwordEnd));
    } else if (l->at != npos) {
        a.user = std::string(piece(entry, l->hostStart, l->colon == npos ? l->at : l->colon));
        if (l->colon != npos) a.password = std::string(piece(entry, l->colon + 1, l->at));
    }
    return a;
}

std::vector<std::string> ftpPasswordsIn(std::string_view list) {
    std::vector<std::string> passwords;
    for (const std::string& entry : SplitText(list, '|')) {
        const FtpEntryPasswords taken = takeFtpPasswords(entry);
        for (std::string_view p : {std::string_view(taken.addressPassword), taken.loginPassword()})
            if (!p.empty()) passwords.emplace_back(p);
    }
    return passwords;
}

std::string describeFtpAddress(const FtpAddress& a) {
    std::string text = "ftp://";
    if (!a.user.empty()) text += a.user + "@";
    text += a.host;
    if (a.port) text += ":" + std::to_string(*a.port);
    return text + "/" + a.path;
}

std::string_view FtpEntryPasswords::loginPassword() const { return trimBlanks(loginTail); }

FtpEntryPasswords takeFtpPasswords(std::string_view entry) {
    const std::optional<Layout> l = layoutOf(entry);
    if (!l) return {std::string(entry), {}, {}};
    FtpEntryPasswords taken;
    std::size_t end = entry.size();
    if (l->hasPasswordAfterPath()) {
        end = l->userEnd;
        taken.loginTail = std::string(entry.substr(end));
    }
    taken.text = std::string(entry.substr(0, end));
    if (l->hasAddressPassword()) {
        taken.addressPassword = std::string(piece(entry, l->colon + 1, l->at));
        taken.text.erase(l->colon, l->at - l->colon);
    }
    return taken;
}

std::string putFtpPasswords(std::string_view text, const FtpEntryPasswords& taken) {
    const std::optional<Layout> l = layoutOf(text);
    std::string entry(text);
    if (!l) return entry;
    // The tail first: it lies after every place the address password may go. It follows all
    // that the text has after the path, since a user name may hold blanks.
    if (!taken.loginPassword().empty() && l->hasUserAfterPath())
        entry.insert(text.find_last_not_of(' ') + 1, taken.loginTail);
    if (!taken.addressPassword.empty() && l->at != npos) {
        if (l->colon == npos)
            entry.insert(l->at, ":" + taken.addressPassword);
        else if (l->colon + 1 == l->at)
            entry.insert(l->at, taken.addressPassword);
    }
    return entry;
}

std::string putFtpPassword(std::string_view entry, std::string_view password) {
    const std::optional<Layout> l = layoutOf(entry);
    std::string text(entry);
    if (password.empty() || !l) return text;
    if (l->hasUserAfterPath()) {
        if (!l->hasPasswordAfterPath()) text.insert(l->userEnd, " " + std::string(password));
    } else if (l->at != npos) {
        if (l->colon == npos)
            text.insert(l->at, ":" + std::string(password));
        else if (l->colon + 1 == l->at)
            text.insert(l->at, password);
    }
    return text;
}

}  // namespace sestral
