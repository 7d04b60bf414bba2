// Internet mail messages as the report's e-mail sends them, through an SMTP server or the
// system's mail program.
//
// Whatever a setting or a file puts into a message stays data: header values lose their line
// breaks and control characters (nobody adds a header or a recipient through a subject or an
// address), non-ASCII header text is sent as encoded words, and a text that is not plain
// 7-bit lines of at most 998 characters is sent quoted-printable. Lines end in CR LF.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvasta/value.h"

namespace orvasta::net {

// A file sent as a MIME part of its own (base64).
struct MailAttachment {
    std::string name;         // the name the receiver sees
    std::string contentType;  // "application/rtf", ...
    std::string bytes;
};

struct MailMessage {
    std::string from;             // the From address; no From header when empty
    std::vector<std::string> to;  // the To addresses
    std::string subject;
    std::string date;             // the Date header's value (mailDate); none when empty
    std::string text;             // the text of the message (UTF-8)
    // With an attachment the message is multipart/mixed: the text (when not empty), then the
    // file.
    std::optional<MailAttachment> attachment;
};

// The whole message: headers, a blank line and the body, lines ending in CR LF.
std::string composeMessage(const MailMessage& message);

// The file as the lines of a UU-encoded block ("begin 644 name" .. "end"), lines ending in
// CR LF, for a message text that carries its attachment inside it.
std::string uuEncode(std::string_view name, std::string_view bytes);

// A date for the Date header ("Mon, 5 Jan 1998 09:30:00 +0100") of a local civil time, with
// the offset of the machine's time zone at that time.
std::string mailDate(DateTime local);

// A header value made safe: line breaks and other control characters become blanks.
std::string headerSafe(std::string_view text);

}  // namespace orvasta::net
