/*
 * Makes a server-chosen name fit to quote: valid UTF-8, cut to kQuotedNameChars characters,
 * controls replaced by '?'.
 */
#include "run/remote_name.h"

#include "text_helpers.h"

namespace orvasta {

std::string quoteRemoteName(std::string_view name) {
    std::string text = sestral::toValidUtf8(name);
    // Counted in characters, not bytes: 201 characters become 197 plus "...", 200.
    if (sestral::charCount(text) > kQuotedNameChars) {
        sestral::cutChars(text, kQuotedNameChars - 3);
        text += "...";
    }
    std::string quoted;
    quoted.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            quoted += '?';
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            quoted += '?';  // U+0080..U+009F
            ++i;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted;
}

}  // namespace orvasta
