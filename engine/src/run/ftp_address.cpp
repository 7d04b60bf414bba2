#include "run/ftp_address.h"

#include "run/helpers.h"
#include "text_helpers.h"

namespace orvasta {

namespace {

bool isHostChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_' || c == '[' || c == ']' || c == ':';
}

std::string_view trimmed(std::string_view text) { return sestral::trimBlanks(text); }

}  // namespace

std::optional<FtpAddress> parseFtpAddress(std::string_view entry) {
    entry = trimmed(entry);
    if (!IsFTPPath(std::string(entry.substr(0, 6)))) return std::nullopt;
    const std::size_t hostStart = 6;
    const std::size_t slash = entry.find('/', hostStart);
    if (slash == std::string_view::npos) return std::nullopt;
    FtpAddress a;
    std::string_view host = entry.substr(hostStart, slash - hostStart);

    // A login inside the address: user[:password]@host.
    std::string urlUser, urlPassword;
    if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) {
        const std::string_view login = host.substr(0, at);
        const std::size_t colon = login.find(':');
        urlUser = std::string(login.substr(0, colon));
        if (colon != std::string_view::npos) urlPassword = std::string(login.substr(colon + 1));
        host = host.substr(at + 1);
    }
    if (const std::size_t colon = host.find(':'); colon != std::string_view::npos && host.find(']') == std::string_view::npos) {
        std::string digits;
        for (char c : host.substr(colon + 1)) {
            if (c == ' ') continue;
            if (c < '0' || c > '9' || digits.size() >= 5) break;
            digits += c;
        }
        if (!digits.empty()) a.port = static_cast<std::int32_t>(std::stol(digits));
        host = host.substr(0, colon);
    }
    host = trimmed(host);
    if (host.empty()) return std::nullopt;
    for (char c : host)
        if (!isHostChar(c)) return std::nullopt;
    a.host = std::string(host);

    std::string_view path = entry.substr(slash + 1);
    if (const std::size_t blank = path.find(' '); blank != std::string_view::npos) {
        const std::string_view rest = trimmed(path.substr(blank));
        path = path.substr(0, blank);
        if (const std::size_t last = rest.rfind(' '); last != std::string_view::npos) {
            a.user = std::string(trimmed(rest.substr(0, last)));
            a.password = std::string(trimmed(rest.substr(last)));
        } else {
            a.user = std::string(rest);
        }
    }
    if (a.user.empty()) {
        a.user = urlUser;
        a.password = urlPassword;
    }
    a.path = std::string(path);
    return a;
}

std::vector<std::string> ftpPasswordsIn(std::string_view list) {
    std::vector<std::string> passwords;
    for (const std::string& entry : sestral::SplitText(std::string(list), '|'))
        if (const auto a = parseFtpAddress(entry); a && !a->password.empty()) passwords.push_back(a->password);
    return passwords;
}

std::string describeFtpAddress(const FtpAddress& a) {
    std::string text = "ftp://";
    if (!a.user.empty()) text += a.user + "@";
    text += a.host;
    if (a.port) text += ":" + std::to_string(*a.port);
    return text + "/" + a.path;
}

}  // namespace orvasta
