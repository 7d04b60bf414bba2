#include "output/output_escape.h"

#include <cstdint>

#include "text_helpers.h"

namespace orvasta {

namespace {

// Decodes one character of valid UTF-8 at i and moves i past it.
std::uint32_t nextCodePoint(std::string_view s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    int extra = 0;
    std::uint32_t cp = b;
    // The lead byte gives the number of continuation bytes and keeps its payload bits. For é (C3
    // A9), extra is 1 and cp is 0x03, then (0x03<<6)|0x29 = 0xE9.
    if (b >= 0xF0) {
        extra = 3;
        cp = b & 0x07;
    } else if (b >= 0xE0) {
        extra = 2;
        cp = b & 0x0F;
    } else if (b >= 0xC0) {
        extra = 1;
        cp = b & 0x1F;
    }
    ++i;
    // i < s.size() stops at the end of a cut-off character instead of reading past the text.
    for (int k = 0; k < extra && i < s.size(); ++k, ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    return cp;
}

// Whether the UTF-8 text has a control character at i other than TAB, CR and LF (the C0
// controls, DEL and the C1 controls U+0080..U+009F); `length` is its length in bytes.
bool controlCharacterAt(std::string_view s, std::size_t i, std::size_t& length) {
    const auto u = static_cast<unsigned char>(s[i]);
    length = 1;
    if (u < 0x20) return u != '\t' && u != '\r' && u != '\n';
    if (u == 0x7F) return true;
    // C1 controls are encoded as C2 80..C2 9F, so only a C2 lead byte needs the next byte checked.
    // length 2 lets callers skip both bytes.
    if (u == 0xC2 && i + 1 < s.size()) {
        const auto next = static_cast<unsigned char>(s[i + 1]);
        length = 2;
        return next >= 0x80 && next < 0xA0;
    }
    return false;
}

void appendRtfUnit(std::string& out, std::uint32_t unit) {
    out += "\\u";
    out += std::to_string(static_cast<std::int16_t>(static_cast<std::uint16_t>(unit)));
    out += '?';
}

}  // namespace

std::string HtmlEscape(std::string_view text) {
    const std::string valid = sestral::toValidUtf8(text);
    std::string out;
    out.reserve(valid.size() + 16);
    for (std::size_t i = 0; i < valid.size(); ++i) {
        std::size_t length = 1;
        if (controlCharacterAt(valid, i, length)) {
            // Together with the loop's ++i, this skips the whole control character.
            i += length - 1;
            continue;
        }
        const char c = valid[i];
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        // Escaping the apostrophe lets the text also sit in single-quoted attributes.
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string RtfText(std::string_view text) {
    const std::string valid = sestral::toValidUtf8(text);
    std::string out;
    out.reserve(valid.size() + 16);
    std::size_t i = 0;
    while (i < valid.size()) {
        const char c = valid[i];
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            ++i;
            switch (c) {
            case '\\': out += "\\\\"; break;
            case '{': out += "\\{"; break;
            case '}': out += "\\}"; break;
            case '\t': out += "\\tab "; break;
            case '\r':
                // CR LF counts as one paragraph break, so it is not written twice.
                if (i < valid.size() && valid[i] == '\n') ++i;
                out += "\\par ";
                break;
            case '\n': out += "\\par "; break;
            default:
                // Other C0 controls and DEL are dropped.
                if (u >= 0x20 && u != 0x7F) out += c;
            }
            continue;
        }
        const std::uint32_t cp = nextCodePoint(valid, i);
        // Characters beyond U+FFFF become a surrogate pair. For U+1F600, v is 0xF600, the high
        // unit is 0xD83D and the low unit is 0xDE00.
        if (cp >= 0x10000) {
            const std::uint32_t v = cp - 0x10000;
            appendRtfUnit(out, 0xD800 + (v >> 10));
            appendRtfUnit(out, 0xDC00 + (v & 0x3FF));
        } else if (cp >= 0x80 && cp < 0xA0) {
            // C1 control characters have no place in a document.
        } else {
            appendRtfUnit(out, cp);
        }
    }
    return out;
}

std::string PlainCellText(std::string_view text) {
    // Unlike the other two functions, the text is not repaired first, and its bytes are copied as
    // given.
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::size_t length = 1;
        if (controlCharacterAt(text, i, length)) {
            i += length - 1;
            continue;
        }
        const char c = text[i];
        // Tab, CR and LF become spaces so that the cell stays on one line.
        out += c == '\t' || c == '\r' || c == '\n' ? ' ' : c;
    }
    return out;
}

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

}  // namespace orvasta
