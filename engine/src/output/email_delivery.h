// The report's e-mail: the plain output (ASCII text or RTF) sent when the report ends, through
// an SMTP server (EmailType 1) or the system's mail program (any other EmailType; the engine
// setting General\Sendmail names it, common/settings_keys.h).
//
// SMTP sends one message to each address of the comma list, an RTF file UU-encoded inside
// the message's text. EmailServerName is the server's name or address, with ":port" when it
// is not 25; EmailDomainName, when set, is the name the engine greets it with and the domain
// of a sender without one; EmailUserName is the sender (with "@" and EmailDomainName added
// when it has no "@"). With an EmailPassword the engine logs in as EmailUserName, and only
// over TLS (STARTTLS): no login goes out in the clear. A server that offers no STARTTLS gets
// the messages without a login, and refusing them is then its failure.
//
// The system's mail program gets one message for all addresses of the semicolon list, an RTF
// file as a MIME attachment named after the file with ".doc" added.
//
// No wait is longer than kMailLimitMs on the engine's clock. Every failure goes to the
// diagnostics ("PrepareEmail: ", "SendEmail: ", with the server's or the program's answer)
// and, but for a cancel, to the host as a warning of the run ("The report was not sent by
// e-mail to ...: why."): the report itself ran.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "output/output_run.h"

namespace orvasta {

// Longest wait for one message to be taken, on the engine's clock: long enough for a large
// report over a slow line, short enough that a server that never answers ends the wait.
inline constexpr std::int64_t kMailLimitMs = 600000;

inline constexpr std::int16_t kMailThroughSmtp = 1;

// What is sent, filled from the run by PrepareEmail.
struct MailRequest {
    std::int16_t Transport = 0;  // EmailType: 1 SMTP, else the system's mail program
    std::string UserName;
    std::string Recipients;
    std::string Subject;  // at most 64 characters
    std::string Server;
    std::string Domain;
    std::string Password;
    std::string Body;
    std::string Attachment;  // the file sent with the message; "" for none
    // The attachment's bytes when the run holds them already (the plain output it wrote, read
    // from its own copy); else they are read from the file Attachment names.
    std::optional<std::string> AttachmentContent;
};

// The e-mail of the plain output the run wrote: "Sestral Report for " and today's long date
// as the subject when EmailSubject is empty (at-sign fields filled in EmailSubject and
// EmailList); an ASCII text as the message (after a line asking for a fixed-width font), an
// RTF file as an attachment. True when every message was sent. A run that wrote no plain file
// sends nothing (a file of another run is never sent).
bool PrepareEmail(OutputRun& run);

// Sends the request: true when every message was taken.
bool SendEmail(OutputRun& run, const MailRequest& request);

// The end of the plain output: PrepareEmail when OutputEmail is on, EmailUserName is set and
// the run is not cancelled.
void mailPlainOutput(OutputRun& run);

}  // namespace orvasta
