/*
 * Builds Internet mail messages as text whose lines end in CR LF. composeMessage writes the
 * headers, then either one text/plain body or a multipart/mixed body made of the text and one
 * base64 attachment. Every header value passes through headerSafe; a non-ASCII subject becomes
 * UTF-8 encoded words and a non-ASCII file name an RFC 2231 parameter. Body text is first
 * normalised to CR LF lines by crLfLines, then sent as 7bit when plainLines accepts it, else as
 * quoted-printable, which is always used beside an attachment. uuEncode and mailDate stand apart:
 * the first writes a file as a UU block for a message text, the second formats a Date header value
 * with the machine's zone offset.
 */
#include "net/mail_message.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "datetime.h"
#include "text_helpers.h"
#include "vbformat.h"

namespace orvasta::net {

namespace {

constexpr std::string_view kCrLf = "\r\n";
// Longest line SMTP carries, without its CR LF.
constexpr std::size_t kLongestLine = 998;
// Encoded lines (quoted-printable, base64) are kept to this length.
constexpr std::size_t kEncodedLine = 76;
// Quoted-printable and base64 never hold "=_", so no encoded part can contain the boundary.
constexpr std::string_view kBoundary = "=_sestral_report_part";

bool isAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// Every three input bytes give four digits; a final group of one or two bytes is padded with zero
// bits and "=" digits, so two bytes give three digits then "=". The output has no line breaks.
std::string base64(std::string_view bytes) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size()) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
        out += digits[(group >> 18) & 63];
        out += digits[(group >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[group & 63] : '=';
    }
    return out;
}

// Cuts the base64 text into lines of 76 characters, each ending in CR LF, the last possibly
// shorter; empty input gives empty text.
std::string base64Lines(std::string_view bytes) {
    const std::string encoded = base64(bytes);
    std::string out;
    for (std::size_t at = 0; at < encoded.size(); at += kEncodedLine)
        out.append(encoded, at, kEncodedLine).append(kCrLf);
    return out;
}

// Every line break (CR LF, CR or LF) as CR LF.
std::string crLfLines(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            // CR LF counts as one break, so "a\r\r\nb" gives two breaks: the lone CR and the pair.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += kCrLf;
        } else {
            out += text[i];
        }
    }
    return out;
}

// True when the text, already in CR LF lines, is ASCII with no NUL and no line over 998
// characters, which is what sending it as 7bit needs.
bool plainLines(std::string_view text) {
    if (!isAscii(text)) return false;
    std::size_t start = 0;
    // The loop also runs with start equal to the size, checking an empty last line; after the
    // final line start passes the size and the loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find(kCrLf, start);
        if (end == std::string_view::npos) end = text.size();
        if (end - start > kLongestLine) return false;
        for (std::size_t i = start; i < end; ++i)
            if (text[i] == '\0') return false;
        start = end + kCrLf.size();
    }
    return true;
}

// Expects CR LF lines: a CR LF pair is copied as a hard break, while any other CR or LF is not
// literal and is written as =0D or =0A.
std::string quotedPrintable(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    std::size_t lineLength = 0;
    auto put = [&](std::string_view piece) {
        // A piece that would take the line past 75 characters starts a new line after a soft break
        // "=", so no line exceeds 76 with its "=" and an "=XX" triplet is never split.
        if (lineLength + piece.size() > kEncodedLine - 1) {
            out += "=\r\n";
            lineLength = 0;
        }
        out += piece;
        lineLength += piece.size();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += kCrLf;
            lineLength = 0;
            ++i;
            continue;
        }
        // A blank or tab just before a line end or the end of the text is encoded, since trailing
        // white space may be stripped in transit.
        const bool lineEnds = i + 1 == text.size() || text[i + 1] == '\r';
        const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !lineEnds);
        if (literal) {
            const char ch = static_cast<char>(c);
            put(std::string_view(&ch, 1));
        } else {
            const char encoded[3] = {'=', hex[c >> 4], hex[c & 15]};
            put(std::string_view(encoded, 3));
        }
    }
    return out;
}

// A header value: as it is in ASCII, else encoded words of whole UTF-8 characters.
std::string headerText(std::string_view text) {
    const std::string safe = headerSafe(text);
    if (isAscii(safe)) return safe;
    const std::string utf8 = sestral::toValidUtf8(safe);
    std::string out;
    std::size_t start = 0;
    while (start < utf8.size()) {
        // Chunks of at most 45 bytes: base64 turns 45 into 60 characters, 72 with "=?UTF-8?B?" and
        // "?=" around them. The end moves back over continuation bytes (10xxxxxx) so each chunk
        // holds whole characters.
        std::size_t end = std::min(utf8.size(), start + 45);
        while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
        // Each further encoded word goes on a folded line: CR LF, then a blank.
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?" + base64(std::string_view(utf8).substr(start, end - start)) + "?=";
        start = end;
    }
    return out;
}

// A file name as a quoted parameter: ASCII with the quote and backslash replaced; other names
// as an RFC 2231 extended parameter.
std::string nameParameter(std::string_view parameter, std::string_view name) {
    const std::string safe = headerSafe(name);
    if (isAscii(safe)) {
        std::string quoted;
        // Quotes and backslashes become "_" so the name cannot end the quoted string early.
        for (char c : safe) quoted += (c == '"' || c == '\\') ? '_' : c;
        return std::string(parameter) + "=\"" + quoted + "\"";
    }
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : sestral::toValidUtf8(safe)) {
        // Only letters, digits, ".", "-" and "_" stay literal; every other UTF-8 byte becomes %XX,
        // a blank for example %20.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
            c == '_') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    return std::string(parameter) + "*=UTF-8''" + encoded;
}

// Each address is made header-safe and, after the first, put on a folded line after a comma; an
// empty list gives empty text and a bare To header.
std::string addressList(const std::vector<std::string>& addresses) {
    std::string out;
    for (const std::string& a : addresses) {
        if (!out.empty()) out += ",\r\n ";
        out += headerSafe(a);
    }
    return out;
}

// The text as a body part's headers and content.
std::string textPart(std::string_view textIn, std::string& transferEncoding) {
    const std::string text = crLfLines(textIn);
    if (plainLines(text)) {
        transferEncoding = "7bit";
        return text;
    }
    transferEncoding = "quoted-printable";
    return quotedPrintable(text);
}

}  // namespace

std::string headerSafe(std::string_view text) {
    std::string out;
    // Only bytes below 32 and DEL change; bytes of 128 and above, as in UTF-8, are kept for
    // headerText to encode.
    for (char c : text) out += (static_cast<unsigned char>(c) < 32 || c == 127) ? ' ' : c;
    return out;
}

std::string composeMessage(const MailMessage& m) {
    std::string out;
    // Date and From are left out when empty; To and Subject are always written.
    if (!m.date.empty()) out += "Date: " + headerSafe(m.date) + "\r\n";
    if (!m.from.empty()) out += "From: " + headerSafe(m.from) + "\r\n";
    out += "To: " + addressList(m.to) + "\r\n";
    out += "Subject: " + headerText(m.subject) + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    std::string encoding;
    if (!m.attachment) {
        const std::string body = textPart(m.text, encoding);
        out += "Content-Type: text/plain; charset=utf-8\r\n";
        out += "Content-Transfer-Encoding: " + encoding + "\r\n\r\n";
        out += body;
        // An empty or unterminated body still gets a final CR LF, so the message ends on a full
        // line.
        if (!body.ends_with(kCrLf)) out += kCrLf;
        return out;
    }
    out += "Content-Type: multipart/mixed; boundary=\"" + std::string(kBoundary) + "\"\r\n\r\n";
    // An empty text adds no part, leaving the attachment as the only part.
    if (!m.text.empty()) {
        // Encoded, so that no line of the text can read as the boundary.
        const std::string body = quotedPrintable(crLfLines(m.text));
        out += "--" + std::string(kBoundary) + "\r\n";
        out += "Content-Type: text/plain; charset=utf-8\r\n";
        out += "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
        out += body;
        if (!body.ends_with(kCrLf)) out += kCrLf;
    }
    // An attachment is present here, since the branch without one has returned.
    const MailAttachment& a = *m.attachment;
    out += "--" + std::string(kBoundary) + "\r\n";
    // name on Content-Type and filename on Content-Disposition carry the same encoded name.
    out += "Content-Type: " + headerSafe(a.contentType) + "; " + nameParameter("name", a.name) + "\r\n";
    out += "Content-Transfer-Encoding: base64\r\n";
    out += "Content-Disposition: attachment; " + nameParameter("filename", a.name) + "\r\n\r\n";
    out += base64Lines(a.bytes);
    // The closing delimiter, with "--" after the boundary, ends the multipart body.
    out += "--" + std::string(kBoundary) + "--\r\n";
    return out;
}

std::string uuEncode(std::string_view name, std::string_view bytes) {
    // Values run from 0 to 63; zero is written as "`" rather than a blank, the rest with 32 added.
    auto digit = [](unsigned value) { return static_cast<char>(value == 0 ? '`' : value + 32); };
    std::string out = "begin 644 " + headerSafe(name) + "\r\n";
    // Lines of up to 45 bytes: the first character gives the count (45 gives "M"), then each group
    // of three bytes gives four characters, a short last group being filled with zero bytes.
    for (std::size_t at = 0; at < bytes.size(); at += 45) {
        const std::string_view line = bytes.substr(at, 45);
        out += digit(static_cast<unsigned>(line.size()));
        for (std::size_t i = 0; i < line.size(); i += 3) {
            unsigned char b[3] = {0, 0, 0};
            for (std::size_t k = 0; k < 3 && i + k < line.size(); ++k) b[k] = static_cast<unsigned char>(line[i + k]);
            out += digit(b[0] >> 2);
            out += digit(((b[0] & 3) << 4) | (b[1] >> 4));
            out += digit(((b[1] & 15) << 2) | (b[2] >> 6));
            out += digit(b[2] & 63);
        }
        out += kCrLf;
    }
    // A line holding only "`", a count of zero, ends the data before "end".
    out += "`\r\nend\r\n";
    return out;
}

std::string mailDate(DateTime local) {
    const sestral::CivilTime c = sestral::toCivil(local);
    std::tm tm{};
    tm.tm_year = c.year - 1900;
    tm.tm_mon = c.month - 1;
    tm.tm_mday = c.day;
    tm.tm_hour = c.hour;
    tm.tm_min = c.minute;
    tm.tm_sec = c.second;
    // tm_isdst -1 lets mktime decide daylight saving for that civil time in the machine's zone.
    tm.tm_isdst = -1;
    const std::time_t utc = std::mktime(&tm);
    long offsetMinutes = 0;
    // The offset is local.seconds minus the time_t mktime gives for the same civil time: a
    // difference of 3600 seconds is 60 minutes, written "+0100". When mktime fails the offset
    // stays 0, "+0000".
    if (utc != static_cast<std::time_t>(-1)) offsetMinutes = static_cast<long>((local.seconds - utc) / 60);
    const char sign = offsetMinutes < 0 ? '-' : '+';
    const long magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char zone[8];
    // The hours are cut to two digits so sign, hours, minutes and the terminator fit zone's 8
    // bytes.
    std::snprintf(zone, sizeof zone, "%c%02ld%02ld", sign, magnitude / 60 % 100, magnitude % 60);
    return sestral::vbFormatDate(local, "ddd, d mmm yyyy hh:nn:ss") + " " + zone;
}

}  // namespace orvasta::net
