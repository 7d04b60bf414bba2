#include "mask_secrets.h"

#include <algorithm>

#include "text_helpers.h"

namespace sestral {

namespace {

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

// Masks the value of "<keyword>=", also where the keyword ends a longer name
// ("EmailPassword=").
std::string maskKeywordValues(std::string_view text, std::string_view keyword) {
    std::string out;
    std::size_t copied = 0;  // text before this is in out
    std::size_t from = 0;
    while ((from = findNoCase(text, keyword, from)) != std::string_view::npos) {
        std::size_t p = from + keyword.size();
        from = p;
        while (p < text.size() && text[p] == ' ') ++p;
        if (p >= text.size() || text[p] != '=') continue;
        ++p;
        while (p < text.size() && text[p] == ' ') ++p;
        std::size_t end = p;
        if (end < text.size() && text[end] == '{') {
            // A braced value may hold ";"; "}}" inside stands for one "}".
            ++end;
            while (end < text.size()) {
                if (text[end] == '}') {
                    if (end + 1 < text.size() && text[end + 1] == '}') {
                        end += 2;
                        continue;
                    }
                    ++end;
                    break;
                }
                ++end;
            }
        } else {
            while (end < text.size() && text[end] != ';' && !isLineEnd(text[end])) ++end;
        }
        if (end == p) continue;
        out.append(text.substr(copied, p - copied));
        out += kMaskedSecret;
        copied = end;
        from = end;
    }
    out.append(text.substr(copied));
    return out;
}

// Masks the password of "scheme://user:password@host". The authority runs to the first "/"
// after "://" (or the line end); its last "@" ends the user part, so a password holding "@"
// or a blank is still masked whole. Without an "@" there, a password holding "/" is taken
// to run to the last "@" before the next blank ("ftp://joe:pa/ss@host"): a URL with a port
// and an "@" in its path loses that path too, which is the safe side.
std::string maskUrlPasswords(std::string_view text) {
    std::string out;
    std::size_t copied = 0;  // text before this is in out
    // The blank-free word the last long scan covered and its last "@", so that the many
    // "://" of one long word cost one scan together.
    std::size_t wordEnd = 0;
    std::size_t wordLastAt = std::string_view::npos;
    std::size_t from = 0;
    while ((from = text.find("://", from)) != std::string_view::npos) {
        const std::size_t start = from + 3;
        std::size_t end = start;
        while (end < text.size() && text[end] != '/' && !isLineEnd(text[end])) ++end;
        from = start;
        std::string_view authority = text.substr(start, end - start);
        std::size_t at = authority.rfind('@');
        if (at == std::string_view::npos && end < text.size() && text[end] == '/') {
            if (wordEnd < end) {
                wordEnd = end;
                while (wordEnd < text.size() && text[wordEnd] != ' ' && text[wordEnd] != '\t' && !isLineEnd(text[wordEnd]))
                    ++wordEnd;
                // The authority before end holds no "@", so the word's last one lies after it.
                wordLastAt = text.substr(end, wordEnd - end).rfind('@');
                if (wordLastAt != std::string_view::npos) wordLastAt += end;
            }
            if (wordLastAt != std::string_view::npos && wordLastAt >= start) {
                authority = text.substr(start, wordEnd - start);
                at = wordLastAt - start;
            }
        }
        if (at == std::string_view::npos) continue;
        const std::size_t colon = authority.find(':');
        if (colon == std::string_view::npos || colon >= at || colon + 1 == at) continue;
        out.append(text.substr(copied, start + colon + 1 - copied));
        out += kMaskedSecret;
        copied = start + at;
        from = copied;
    }
    out.append(text.substr(copied));
    return out;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Where a login word ends: a blank, a line end, an entry separator, a quote or punctuation
// that a message puts after a name.
bool endsWord(std::string_view text, std::size_t at) {
    if (at >= text.size()) return true;
    const char c = text[at];
    return isBlank(c) || isLineEnd(c) || c == '|' || c == '"' || c == '\'' || c == ':' || c == ';' || c == ',' ||
           c == ')';
}

// Masks a known secret where it stands as the password of the login after an ftp://
// address's path: "ftp://host/dir/name user <secret>".
std::string maskLoginsAfterPath(std::string_view text, const std::vector<std::string>& known) {
    std::string out;
    std::size_t copied = 0;
    std::size_t from = 0;
    while ((from = text.find("://", from)) != std::string_view::npos) {
        std::size_t p = from + 3;
        from = p;
        while (p < text.size() && !isBlank(text[p]) && !isLineEnd(text[p]) && text[p] != '|') ++p;  // the address
        while (p < text.size() && isBlank(text[p])) ++p;
        const std::size_t user = p;
        while (p < text.size() && !isBlank(text[p]) && !isLineEnd(text[p]) && text[p] != '|') ++p;
        if (p == user) continue;
        while (p < text.size() && isBlank(text[p])) ++p;
        for (const std::string& s : known) {
            if (text.compare(p, s.size(), s) != 0 || !endsWord(text, p + s.size())) continue;
            out.append(text.substr(copied, p - copied));
            out += kMaskedSecret;
            copied = p + s.size();
            from = copied;
            break;
        }
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace

std::string MaskSecrets(std::string_view text, const std::vector<std::string>& secrets) {
    std::vector<std::string> known;  // with their %-encoded forms
    for (const std::string& s : secrets) {
        if (s.empty()) continue;
        known.push_back(s);
        if (std::string encoded = PercentEncode(s, false); encoded != s) known.push_back(std::move(encoded));
    }
    // Longest first, so a secret that contains another is masked whole.
    std::sort(known.begin(), known.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    std::string out = maskLoginsAfterPath(text, known);
    // Each pass builds a new text, so many occurrences cost no more than one copy.
    for (const std::string& s : known) {
        if (s.size() < kMinSecretLengthAnywhere) continue;
        std::string masked;
        std::size_t copied = 0;
        for (std::size_t at = out.find(s); at != std::string::npos; at = out.find(s, copied)) {
            masked.append(out, copied, at - copied);
            masked += kMaskedSecret;
            copied = at + s.size();
        }
        masked.append(out, copied);
        out = std::move(masked);
    }
    out = maskKeywordValues(out, "PWD");
    out = maskKeywordValues(out, "PASSWORD");
    return maskUrlPasswords(out);
}

}  // namespace sestral
