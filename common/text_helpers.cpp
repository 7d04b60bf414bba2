/*
 * Implements the text, path, number and waiting helpers declared alongside. A private UTF-8
 * decoder and encoder, with one Windows-1252 table used in both directions, underlie the
 * hexadecimal text form, the UTF-8 repair and the display escaping. ASCII folding through
 * asciiLower underlies every compare, search, replace and split. PauseSeconds works only through
 * the clock it is given.
 */
#include "text_helpers.h"

#include <algorithm>
#include <cstdio>

#include "paths.h"

namespace sestral {

namespace {

constexpr std::string_view kHexDigits = "0123456789ABCDEF";
constexpr char32_t kReplacementChar = 0xFFFD;

// Unicode characters of the Windows-1252 bytes 0x80..0x9F. The five bytes without a
// character keep the control character of the same code, so every byte decodes.
constexpr char32_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Only 0x80..0x9F differ from Latin-1; every other byte is its own code point, so 0xE9 gives
// U+00E9 and 0x80 gives U+20AC.
char32_t windows1252Char(unsigned char byte) {
    return byte >= 0x80 && byte <= 0x9F ? kWindows1252High[byte - 0x80] : byte;
}

// The Windows-1252 code of a character, or -1 when it has none.
int windows1252Code(char32_t c) {
    // ASCII and 0xA0..0xFF have the same value in both sets; only 0x80..0x9F need the linear table
    // search, so U+20AC gives 0x80 and U+0081 gives 0x81.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
    for (int i = 0; i < 32; ++i)
        if (kWindows1252High[i] == c) return 0x80 + i;
    return -1;
}

// Expects c at most 0x10FFFF, as every caller gives; U+20AC is below 0x10000 and becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Decodes one well-formed UTF-8 sequence at i (no overlong forms, no surrogates, nothing
// above U+10FFFF) and sets len to its length; gives -1 with len 1 for anything else.
long decodeUtf8(std::string_view s, std::size_t i, std::size_t& len) {
    // Set first so each early return leaves len 1 and the caller steps over just the bad byte.
    // Precondition: i < s.size().
    len = 1;
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return b0;
    std::size_t n;
    char32_t c;
    char32_t min;
    // Lead bytes C0, C1 and F5..FF are refused: C0 and C1 could only start overlong two-byte
    // forms, F5 and above start values past U+10FFFF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2, c = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3, c = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4, c = b0 & 0x07, min = 0x10000;
    } else {
        return -1;
    }
    // A sequence cut off by the end of the text is invalid, yet only its first byte is consumed.
    if (i + n > s.size()) return -1;
    for (std::size_t k = 1; k < n; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return -1;
        c = (c << 6) | (b & 0x3F);
    }
    // min catches the overlong three- and four-byte forms the lead-byte check lets through: E0 80
    // 80 decodes to 0, below 0x800.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
    len = n;
    return static_cast<long>(c);
}

// Writes the low 16 bits, most significant digit first: 0x20AC gives 20AC, 0x3F gives 003F.
void appendHexGroup(std::string& out, unsigned value) {
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHexDigits[(value >> shift) & 0xF]);
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = asciiLower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The value of four hexadecimal digits, or -1 when one is not a digit.
long hexGroupValue(std::string_view hex, std::size_t at) {
    long value = 0;
    // Reads exactly four characters; callers keep at + 4 within hex because HexDecodeText only
    // asks for whole groups.
    for (std::size_t k = 0; k < 4; ++k) {
        int d = hexDigitValue(hex[at + k]);
        if (d < 0) return -1;
        value = value * 16 + d;
    }
    return value;
}

}  // namespace

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string asciiLowerText(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = asciiLower(c);
    return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

bool beginsNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

std::size_t findNoCase(std::string_view text, std::string_view search, std::size_t from) {
    // Checked first so that text.size() - from never wraps below zero, and a search longer than
    // the rest fails at once.
    if (from > text.size() || search.size() > text.size() - from) return std::string_view::npos;
    if (search.empty()) return from;
    const char first = asciiLower(search[0]);
    const std::size_t last = text.size() - search.size();
    for (std::size_t i = from; i <= last; ++i) {
        if (asciiLower(text[i]) == first && equalsNoCase(text.substr(i, search.size()), search)) return i;
    }
    return std::string_view::npos;
}

long FindLastText(long start, std::string_view text, std::string_view search) {
    // pos is 1-based and each candidate i = pos - 1 must leave room for the whole search: in
    // "abcabc" with "bc" and start 6, position 6 is too near the end and 5 matches. A start below
    // 1 finds nothing.
    long pos = std::min(start, static_cast<long>(text.size()));
    for (; pos >= 1; --pos) {
        auto i = static_cast<std::size_t>(pos - 1);
        if (i + search.size() <= text.size() && equalsNoCase(text.substr(i, search.size()), search)) return pos;
    }
    return 0;
}

std::string_view trimBlanks(std::string_view s) {
    std::size_t b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    std::size_t e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

std::string ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement) {
    if (search.empty()) return std::string(text);
    const std::size_t ls = search.size();
    const std::size_t lr = replacement.size();
    // The text being worked on is head + text[rest..]: head holds everything up to the end
    // of the last replacement, rest is still untouched. The resume rule never looks back
    // further than ls - 1 characters into head, and a match starting there must run on into
    // the untouched part, so each step costs O(ls) in head plus a forward search.
    std::string head;
    std::size_t rest = 0;
    std::size_t from = 0;  // 0-based index in head + text[rest..]
    auto at = [&](std::size_t k) { return k < head.size() ? head[k] : text[rest + k - head.size()]; };
    while (true) {
        const std::size_t total = head.size() + (text.size() - rest);
        std::size_t match = std::string_view::npos;
        // Only starts inside head are tried here, and only while the match still fits in the total
        // text; later starts are left to findNoCase on the untouched text.
        for (std::size_t i = from; i < head.size() && i + ls <= total; ++i) {
            std::size_t k = 0;
            while (k < ls && asciiLower(at(i + k)) == asciiLower(search[k])) ++k;
            if (k == ls) {
                match = i;
                break;
            }
        }
        if (match == std::string_view::npos) {
            std::size_t found = findNoCase(text, search, rest + (std::max(from, head.size()) - head.size()));
            if (found == std::string_view::npos) break;
            match = head.size() + (found - rest);
        }
        // A match in the untouched part moves the text before it into head; one starting inside
        // head cuts head back to it and skips the rest of the search in text. Trace "abb" with
        // "ab" to "a": the first match gives head "a", rest 2, resume 0; "a" plus text[2] matches
        // again at 0, head becomes "a", rest 3, result "a".
        if (match >= head.size()) {
            const std::size_t untouched = match - head.size();
            head.append(text.substr(rest, untouched));
            rest += untouched + ls;
        } else {
            rest += match + ls - head.size();
            head.resize(match);
        }
        head.append(replacement);
        // 1-based p + 1 + (lr - ls), never before 1; here 0-based.
        long next = static_cast<long>(match) + 1 + static_cast<long>(lr) - static_cast<long>(ls);
        from = static_cast<std::size_t>(std::max(0L, next));
    }
    head.append(text.substr(rest));
    return head;
}

std::string RemoveAll(std::string_view text, std::string_view search) {
    if (search.empty()) return std::string(text);
    // Cutting out the leftmost occurrence again and again is the same as cutting each
    // occurrence out of the kept text as soon as its last character arrives: no occurrence
    // can end inside the kept text except at its end.
    std::string kept;
    kept.reserve(text.size());
    for (char c : text) {
        kept.push_back(c);
        // Each character costs one compare of the tail of kept. Trace "xaabb" less "ab": kept
        // reaches "xaab", the cut leaves "xa", the next "b" makes "xab" and that cut leaves "x".
        if (kept.size() >= search.size() &&
            equalsNoCase(std::string_view(kept).substr(kept.size() - search.size()), search))
            kept.resize(kept.size() - search.size());
    }
    return kept;
}

std::string StripBlanks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ' ') out.push_back(c);
    return out;
}

std::string TrimAtNull(std::string_view text) {
    return std::string(text.substr(0, text.find('\0')));
}

std::string PercentEncode(std::string_view text, bool keepSlash) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // Bytes are tested unsigned, so each byte of a multi-byte UTF-8 character is escaped on
        // its own: é (C3 A9) gives %C3%A9, a space %20.
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || (keepSlash && c == '/');
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string CrLfToBr(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only the pair is replaced; a lone CR or LF is copied as it is, and ++i skips the LF of
        // the pair.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += "<BR>";
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::vector<std::string> SplitText(std::string_view text, char separator) {
    std::vector<std::string> parts;
    if (text.empty()) return parts;
    // A non-empty text of blanks only still gives one empty part: trimming leaves s empty and the
    // first pass adds "".
    std::string_view s = trimBlanks(text);
    const char sep = asciiLower(separator);
    // Both sides are folded, so a letter separator 'x' also splits at 'X'.
    auto isSep = [&](std::size_t i) { return asciiLower(s[i]) == sep; };
    std::size_t start = 0;
    while (true) {
        std::size_t pos = start;
        while (pos < s.size() && !isSep(pos)) ++pos;
        if (pos >= s.size()) {
            // After a trailing run of separators start equals s.size(); min keeps substr in range
            // and yields the empty last part.
            parts.emplace_back(trimBlanks(s.substr(std::min(start, s.size()))));
            return parts;
        }
        parts.emplace_back(trimBlanks(s.substr(start, pos - start)));
        while (pos < s.size() && isSep(pos)) ++pos;
        start = pos;
    }
}

std::string WrapFieldExpression(std::string_view expression, std::string_view opening, std::string_view closing,
                                std::string_view marker) {
    if (findNoCase(expression, "Groups_GroupName") != std::string_view::npos) return std::string(expression);
    std::size_t cut = 0;
    if (!marker.empty()) {
        std::size_t found = findNoCase(expression, marker);
        // cut lands just after the marker's first character, so a longer marker is split by
        // opening; with no marker cut stays 0 and opening goes in front.
        if (found != std::string_view::npos) cut = found + 1;
    }
    std::string out;
    out.reserve(expression.size() + opening.size() + closing.size());
    out.append(expression.substr(0, cut)).append(opening).append(expression.substr(cut)).append(closing);
    return out;
}

int WeekdayNumber(std::string_view name, std::optional<int> firstDay) {
    static constexpr std::string_view kNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                   "Thursday", "Friday", "Saturday"};
    int n = 0;
    for (int i = 0; i < 7; ++i)
        if (equalsNoCase(name, kNames[i])) n = i + 1;
    if (n == 0 || !firstDay) return n;
    // The + 7 turns a negative remainder positive: Monday (2) with first day 3 gives (2 - 3) % 7 =
    // -1, then 6, then 7; Monday with first day 2 gives 1.
    return ((n - *firstDay) % 7 + 7) % 7 + 1;
}

std::string HexEncodeText(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 4);
    for (std::size_t i = 0; i < text.size();) {
        std::size_t len;
        long c = decodeUtf8(text, i, len);
        // A byte outside valid UTF-8 is written as its own value, which decoding reads back as its
        // Windows-1252 character: a lone 0x80 byte gives "0080", the euro sign.
        if (c < 0) {
            appendHexGroup(out, static_cast<unsigned char>(text[i]));
        } else if (int code = windows1252Code(static_cast<char32_t>(c)); code >= 0) {
            appendHexGroup(out, static_cast<unsigned>(code));
        } else if (c > 0xFFFF) {
            // U+1F600 gives v = 0xF600, high 0xD800 + 0x3D = D83D, low 0xDC00 + 0x200 = DE00.
            long v = c - 0x10000;
            appendHexGroup(out, static_cast<unsigned>(0xD800 + (v >> 10)));
            appendHexGroup(out, static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
        } else if (c > 0xFF) {
            appendHexGroup(out, static_cast<unsigned>(c));
        } else {
            // Reached only by U+0080..U+009F characters missing from the table, such as U+0080
            // itself.
            appendHexGroup(out, '?');
        }
        i += len;
    }
    return out;
}

std::string HexDecodeText(std::string_view hex) {
    std::string out;
    const std::size_t groups = hex.size() / 4;
    for (std::size_t g = 0; g < groups; ++g) {
        long v = hexGroupValue(hex, g * 4);
        if (v < 0) {
            appendUtf8(out, kReplacementChar);
        } else if (v <= 0xFF) {
            // Every value up to 0xFF goes through the Windows-1252 table, so 0080 gives € and 00E9
            // gives é, mirroring HexEncodeText.
            appendUtf8(out, windows1252Char(static_cast<unsigned char>(v)));
        } else if (v >= 0xD800 && v <= 0xDBFF && g + 1 < groups) {
            // A high surrogate pairs only with the next group: D83D DE00 gives 0x10000 + (0x3D <<
            // 10) + 0x200 = U+1F600, and ++g consumes the low half.
            long low = hexGroupValue(hex, (g + 1) * 4);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(out, static_cast<char32_t>(0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00)));
                ++g;
            } else {
                // The following group is not consumed here, so it is still decoded on its own next
                // time round.
                appendUtf8(out, kReplacementChar);
            }
        } else if (v >= 0xD800 && v <= 0xDFFF) {
            appendUtf8(out, kReplacementChar);
        } else {
            appendUtf8(out, static_cast<char32_t>(v));
        }
    }
    return out;
}

std::string PathFolder(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string PathFileName(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    // Any slash in name, even in a relative "sub/x", returns name unchanged; past this line folder
    // is non-empty, so out.back() is valid.
    if (folder.empty() || name.find('/') != std::string_view::npos) return std::string(name);
    std::string out(folder);
    if (out.back() != '/') out.push_back('/');
    out.append(name);
    return out;
}

bool MakeDirectoryPath(const std::string& path) {
    return paths::makeFolders(path);
}

std::int64_t MinLong(std::int64_t a, std::int64_t b) {
    return std::min(a, b);
}

std::int64_t MaxLong(std::int64_t a, std::int64_t b) {
    return std::max(a, b);
}

std::string Hex6(std::int32_t value) {
    char buf[16];
    // The uint32 cast prints negatives as two's complement in eight digits; %06X pads shorter
    // values to six.
    std::snprintf(buf, sizeof buf, "%06X", static_cast<unsigned>(static_cast<std::uint32_t>(value)));
    return buf;
}

std::int32_t SwapRedBlue(std::int32_t colour) {
    if (colour < 0 || colour > 0xFFFFFF) return colour;
    return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

void PauseSeconds(int seconds, orvasta::Clock& clock, const std::function<void()>& yield) {
    // Short steps keep the host responsive; the monotonic reading is immune to changes of
    // the wall clock, which could otherwise stretch or cut the pause.
    constexpr std::int64_t kStepMs = 50;
    if (seconds <= 0) return;
    // Computed once in 64 bits, so a large seconds value cannot overflow int and every step
    // measures against the same end.
    const std::int64_t until = clock.monotonicMs() + static_cast<std::int64_t>(seconds) * 1000;
    for (std::int64_t left = until - clock.monotonicMs(); left > 0; left = until - clock.monotonicMs()) {
        clock.sleepMs(std::min(left, kStepMs));
        if (yield) yield();
    }
}

std::string escapeBytes(std::string_view text, std::string_view alsoEscape) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        // Bytes are tested unsigned, so 0x80 and above pass through; '%' is always escaped so
        // unescaping is unambiguous: a newline gives "%0A", a '%' gives "%25".
        if (b < 0x20 || b == 0x7F || c == '%' || alsoEscape.find(c) != std::string_view::npos) {
            out.push_back('%');
            out.push_back(kHexDigits[b >> 4]);
            out.push_back(kHexDigits[b & 0xF]);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

bool unescapeBytes(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Needs two characters after the '%': for "%4" i + 2 equals the size. On failure out keeps
        // what was decoded so far.
        if (i + 2 >= text.size()) return false;
        int hi = hexDigitValue(text[i + 1]);
        int lo = hexDigitValue(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return true;
}

std::string windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Every byte maps to some character, so the result is valid UTF-8 and never shorter than the
    // input.
    for (char b : bytes) appendUtf8(out, windows1252Char(static_cast<unsigned char>(b)));
    return out;
}

std::string toValidUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t len;
        // Each invalid byte is converted on its own: "caf" followed by a lone E9 byte (a
        // three-byte lead with nothing after it) becomes "café" with C3 A9.
        if (decodeUtf8(bytes, i, len) >= 0)
            out.append(bytes.substr(i, len));
        else
            appendUtf8(out, windows1252Char(static_cast<unsigned char>(bytes[i])));
        i += len;
    }
    return out;
}

std::string escapeForDisplay(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    static constexpr std::string_view kDigits = "0123456789abcdef";
    auto escapeByte = [&out](unsigned char b) {
        out += "\\x";
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0xF]);
    };
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t len;
        const long c = decodeUtf8(bytes, i, len);
        // An invalid byte decodes to -1, which also falls under c < 0x20, so it is escaped with
        // len 1; a C1 character escapes both its bytes, U+0085 giving "\xc2\x85".
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) {
            for (std::size_t k = 0; k < len; ++k) escapeByte(static_cast<unsigned char>(bytes[i + k]));
        } else {
            out.append(bytes.substr(i, len));
        }
        i += len;
    }
    return out;
}

}  // namespace sestral
