/*
 * Sends a run's text output by e-mail. mailPlainOutput calls PrepareEmail when the run asks for
 * mail. PrepareEmail reads back the run's own output file and builds a MailRequest with
 * substituted recipients and subject, then passes it to SendEmail, which chooses SMTP or the
 * system mail program by the request's transport. Each step that fails is diagnosed, and most are
 * also told to the user as a warning through mailNotSent. A cancel only returns. Both public
 * entries catch std::exception and answer false, so a mail failure never fails the run.
 */
#include "output/email_delivery.h"

#include <exception>
#include <fstream>
#include <optional>
#include <sstream>

#include "names/reverse_dns.h"
#include "net/mail_message.h"
#include "net/system_mail.h"
#include "net/transfer.h"
#include "output/output_file.h"
#include "run/engine_services.h"
#include "run/engine_settings.h"
#include "run/helpers.h"
#include "run/progress.h"
#include "run/substitute.h"
#include "text_helpers.h"
#include "vbformat.h"

namespace orvasta {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kFixedWidthNote = "** Please view with a fixed-width font **";
constexpr std::string_view kEnclosedNote = "A report is enclosed as a UUENCODED attachment.";
constexpr std::size_t kSubjectCharacters = 64;
constexpr long kSmtpPort = 25;

// Reads in binary so the bytes come back unchanged. An empty file gives an empty string; nullopt
// means the file would not open or a read error set badbit.
std::optional<std::string> readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return content.str();
}

// Each transfer is bounded by kMailLimitMs on the run's clock, polls the run's Cancel and lets the
// host handle events. The lambdas hold the run by reference, so the watch must not outlive it.
net::TransferWatch mailWatch(OutputRun& run) {
    net::TransferWatch watch;
    watch.clock = &clockOf(run);
    watch.limitMs = kMailLimitMs;
    watch.cancelled = [&run] { return cancelRequested(run); };
    watch.yield = [&run] { processHostEvents(run); };
    return watch;
}

// An address as the envelope takes it: the part in angle brackets when there is one, without
// blanks, control characters or brackets.
std::string envelopeAddress(const std::string& text) {
    std::string_view address = text;
    const std::size_t open = address.find('<');
    const std::size_t close = address.find('>', open == std::string_view::npos ? 0 : open);
    if (open != std::string_view::npos && close != std::string_view::npos)
        address = address.substr(open + 1, close - open - 1);
    std::string out;
    for (char c : address)
        if (static_cast<unsigned char>(c) > 32 && c != 127 && c != '<' && c != '>') out += c;
    return out;
}

struct SmtpServer {
    std::string host;
    long port = kSmtpPort;
};

// "name" or "name:port"; nullopt for a text that is no host name or address.
std::optional<SmtpServer> smtpServerOf(const std::string& text) {
    SmtpServer server;
    std::string_view name = sestral::trimBlanks(text);
    // The last colon splits off the port. "mail.test:587" gives port 587 and "mail.test" keeps 25,
    // while "mail.test:", ":25", "host:123456" and "host:0" give nullopt.
    const std::size_t colon = name.rfind(':');
    if (colon != std::string_view::npos) {
        const std::string_view port = name.substr(colon + 1);
        // At most five digits keeps stol within range; the range check below then refuses values
        // like 99999.
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        server.port = std::stol(std::string(port));
        name = name.substr(0, colon);
    }
    if (name.empty() || server.port < 1 || server.port > 65535) return std::nullopt;
    // Only letters, digits, dots and hyphens pass, so a name with an underscore or an IPv6 literal
    // is refused.
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
            return std::nullopt;
    server.host = std::string(name);
    return server;
}

// A mail that was not sent: the user hears of it after the run, which itself succeeded.
void mailNotSent(OutputRun& run, const std::string& recipients, const std::string& why) {
    // With no recipients known, the " to ..." part is left out of the warning.
    warnHost(run, "The report was not sent by e-mail" + (recipients.empty() ? std::string() : " to " + recipients) +
                      ": " + why + ".");
}

// The addresses of the request's list; none (diagnosed and warned of) when it names none.
std::vector<std::string> recipientsOf(OutputRun& run, const MailRequest& request, const std::string& separator) {
    // An empty or blank list yields no addresses. The caller then returns false, having already
    // diagnosed and warned.
    std::vector<std::string> addresses = ParseList(request.Recipients, separator);
    if (addresses.empty()) {
        diagnose(run, "SendEmail", "no recipients in \"" + request.Recipients + "\"; nothing was sent");
        mailNotSent(run, "", "its list of recipients \"" + request.Recipients + "\" names nobody");
    }
    return addresses;
}

// The attached file's bytes; nullopt (diagnosed and warned of) when it cannot be read.
std::optional<std::string> attachmentOf(OutputRun& run, const MailRequest& request) {
    // Content already read by PrepareEmail is used as is, so the mail holds exactly the bytes the
    // run read, and the file is not opened again.
    if (request.AttachmentContent) return request.AttachmentContent;
    std::optional<std::string> bytes = readWholeFile(request.Attachment);
    if (!bytes) {
        diagnose(run, "SendEmail", "the attachment " + request.Attachment + " cannot be read; nothing was sent");
        mailNotSent(run, request.Recipients, "the report file " + request.Attachment + " cannot be read");
    }
    return bytes;
}

// The sender's address: the user name, completed with "@" and the domain when it has no "@".
std::string senderOf(const MailRequest& request) {
    if (request.UserName.find('@') != std::string::npos || request.Domain.empty()) return request.UserName;
    return request.UserName + "@" + request.Domain;
}

bool sendThroughSmtp(OutputRun& run, const MailRequest& request, const std::string& date) {
    // SMTP lists are split on commas; the system mail path splits on semicolons.
    const std::vector<std::string> addresses = recipientsOf(run, request, ",");
    if (addresses.empty()) return false;
    const std::optional<SmtpServer> server = smtpServerOf(request.Server);
    if (!server) {
        diagnose(run, "SendEmail", "\"" + request.Server + "\" is not a mail server's name; nothing was sent");
        mailNotSent(run, request.Recipients, "\"" + request.Server + "\" is not a mail server's name");
        return false;
    }
    // An empty answer means the name did not resolve. When the address differs from the name, the
    // transfer below connects to the address while the URL keeps the host name.
    const std::string address = ResolveAddress(run, server->host);
    if (address.empty()) {
        diagnose(run, "SendEmail", "the mail server " + server->host + " has no address; nothing was sent");
        mailNotSent(run, request.Recipients, "the mail server " + server->host + " has no address");
        return false;
    }
    const std::string through = server->host + ":" + std::to_string(server->port);

    std::string text = request.Body;
    // With an attachment, the whole text becomes the note plus the uuencoded file, and
    // request.Body is not sent.
    if (!request.Attachment.empty()) {
        const std::optional<std::string> bytes = attachmentOf(run, request);
        if (!bytes) return false;
        text = std::string(kCrLf) + std::string(kEnclosedNote) + std::string(kCrLf) + std::string(kCrLf) +
               net::uuEncode(sestral::PathFileName(request.Attachment), *bytes);
    }
    const std::string url = "smtp://" + server->host + ":" + std::to_string(server->port) + "/" +
                            net::urlEscape(request.Domain, false);
    // A login goes only over TLS. A server that offers none gets the messages without one;
    // whether it takes them then is its choice.
    bool login = !request.Password.empty();
    bool loginDropped = false;

    std::vector<std::string> failed;
    std::string why;
    // One message and transfer per recipient, so a refused address does not stop the others.
    // Cancel is checked before each message.
    for (const std::string& recipient : addresses) {
        if (cancelRequested(run)) return false;
        processHostEvents(run);
        net::MailMessage message;
        message.from = senderOf(request);
        message.to = {recipient};
        message.subject = request.Subject;
        message.date = date;
        message.text = text;
        const std::string bytes = net::composeMessage(message);

        // Builds a new transfer on every call, so the retry below starts on a fresh connection
        // with the login setting as it is then.
        auto send = [&] {
            net::Transfer transfer;
            transfer.setUrl(url);
            if (address != server->host) transfer.connectAddress(server->host, server->port, address);
            transfer.setMailFrom("<" + envelopeAddress(senderOf(request)) + ">");
            transfer.setMailRecipients({"<" + envelopeAddress(recipient) + ">"});
            if (login) transfer.setLogin(request.UserName, request.Password);
            transfer.requireTls(login);
            transfer.sendFrom(bytes);
            transfer.watch(mailWatch(run));
            return transfer.perform();
        };
        net::TransferResult result = send();
        // A TLS refusal can only happen while a login is demanded. After one retry without it,
        // login stays off, so later recipients go without a login and no further retry happens.
        if (login && result.tlsRefused()) {
            diagnose(run, "SendEmail", "the mail server " + through + " offers no TLS; the messages go without a login");
            login = false;
            loginDropped = true;
            result = send();
        }
        if (result.ok()) continue;
        // A cancel mid-transfer ends the sending with no warning and no further recipients.
        if (result.end == net::TransferEnd::Cancelled) return false;
        const std::string without = loginDropped ? " (the server offers no TLS, so it went without a login)" : "";
        diagnose(run, "SendEmail", "the message to " + recipient + " through " + through + " was not sent" + without +
                                       ": " + result.text);
        failed.push_back(recipient);
        // Only the first failure's reason reaches the user; later ones are diagnosed only.
        if (why.empty()) why = "the mail server " + through + " did not take it" + without + ": " + result.text;
    }
    // The user set a login and the mail went without it: a network that strips STARTTLS
    // must not turn an authenticated delivery into a plain one in silence.
    if (loginDropped && failed.size() < addresses.size())
        warnHost(run, "The report was sent by e-mail through " + through +
                          " without logging in, because the mail server offered no encrypted connection (STARTTLS)"
                          "; the password is never sent unencrypted.");
    if (failed.empty()) return true;
    std::string to;
    // Failed recipients {a, b} give "a, b".
    for (const std::string& r : failed) to += (to.empty() ? "" : ", ") + r;
    mailNotSent(run, to, why);
    return false;
}

bool sendThroughSystemMail(OutputRun& run, const MailRequest& request, const std::string& date) {
    const std::vector<std::string> addresses = recipientsOf(run, request, ";");
    if (addresses.empty()) return false;
    net::MailMessage message;
    // A sender without "@" leaves the From field unset.
    if (const std::string sender = senderOf(request); sender.find('@') != std::string::npos) message.from = sender;
    message.to = addresses;
    message.subject = request.Subject;
    message.date = date;
    if (request.Attachment.empty()) {
        message.text = request.Body;
    } else {
        const std::optional<std::string> bytes = attachmentOf(run, request);
        if (!bytes) return false;
        std::string name = sestral::PathFileName(request.Attachment);
        // The attachment's name always ends in ".doc", in any case of those letters: "report.rtf"
        // becomes "report.rtf.doc", while "Weekly.DOC" is kept.
        if (!(name.size() >= 4 && sestral::equalsNoCase(std::string_view(name).substr(name.size() - 4), ".doc")))
            name += ".doc";
        message.attachment = net::MailAttachment{name, "application/rtf", *bytes};
    }
    // The mail program comes from the engine settings; an empty value falls back to
    // net::kDefaultSendmail.
    std::string program = run.services().settings().read(kEngineGeneralKey, kSendmailValue, "");
    if (program.empty()) program = net::kDefaultSendmail;
    const net::TransferResult result = net::sendThroughSystemMail(program, net::composeMessage(message), mailWatch(run));
    if (result.ok()) return true;
    diagnose(run, "SendEmail", "the message to " + request.Recipients + " was not sent: " + result.text);
    // A cancel is diagnosed but not shown to the user.
    if (result.end != net::TransferEnd::Cancelled) mailNotSent(run, request.Recipients, result.text);
    return false;
}

}  // namespace

bool SendEmail(OutputRun& run, const MailRequest& request) {
    try {
        // The date is taken once from the run's clock, so every message of this call carries the
        // same one. Any transport other than kMailThroughSmtp goes to the system mail program.
        const std::string date = net::mailDate(clockOf(run).now());
        if (request.Transport == kMailThroughSmtp) return sendThroughSmtp(run, request, date);
        return sendThroughSystemMail(run, request, date);
    } catch (const std::exception& e) {
        diagnose(run, "SendEmail", e.what());
        mailNotSent(run, request.Recipients, e.what());
        return false;
    }
}

bool PrepareEmail(OutputRun& run) {
    try {
        // A run without text output gets no mail. This is only diagnosed; the user gets no
        // warning.
        if (!run.RtfFile) {
            diagnose(run, "PrepareEmail", "the run wrote no text output; no e-mail was sent");
            return false;
        }
        // The run's own copy of what it put in place: the name may stand for a FIFO, or for a
        // file that someone else has changed since.
        const std::string& path = run.RtfFile->target();
        // Output that was not written whole is refused before being read, so a partial report is
        // never mailed.
        if (run.RtfFile->failed()) {
            diagnose(run, "PrepareEmail", "the text output " + path + " was not written whole; it was not sent");
            mailNotSent(run, "", "the report file " + path + " was not written whole");
            return false;
        }
        std::optional<std::string> content;
        // Reads through the run's own output object; content stays empty when that read fails.
        if (std::string bytes; run.RtfFile->read(bytes)) content = std::move(bytes);
        if (!content) {
            diagnose(run, "PrepareEmail", "the text output " + path + " cannot be read; no e-mail was sent");
            mailNotSent(run, "", "the report file " + path + " cannot be read");
            return false;
        }
        MailRequest request;
        request.Transport = run.EmailType;
        request.UserName = run.EmailUserName;
        request.Server = run.EmailServerName;
        request.Domain = run.EmailDomainName;
        request.Password = run.EmailPassword;
        request.Recipients = SubstituteFields(run, run.EmailList);
        // An empty subject becomes a default with today's long date from the run's clock;
        // otherwise fields are substituted. Either way it is then cut by kSubjectCharacters.
        std::string subject = run.EmailSubject.empty()
                                  ? "Sestral Report for " + sestral::vbFormat(Value(clockOf(run).now()), "Long Date")
                                  : SubstituteFields(run, run.EmailSubject);
        sestral::cutChars(subject, kSubjectCharacters);
        request.Subject = subject;
        // Text type 0 goes inline behind the fixed-width note. Any other type is attached, with
        // the bytes already read handed along.
        if (run.TextType == 0) {
            request.Body = std::string(kCrLf) + std::string(kFixedWidthNote) + std::string(kCrLf) +
                           std::string(kCrLf) + *content;
        } else {
            request.Body = std::string(kCrLf) + *content;
            request.Attachment = path;
            request.AttachmentContent = content;
        }
        return SendEmail(run, request);
    } catch (const std::exception& e) {
        diagnose(run, "PrepareEmail", e.what());
        mailNotSent(run, "", e.what());
        return false;
    }
}

void mailPlainOutput(OutputRun& run) {
    // Mail goes only when the run asks for it, has a user name and is not cancelled. The result is
    // ignored because PrepareEmail has already diagnosed or warned of any failure.
    if (run.OutputEmail && !run.EmailUserName.empty() && !cancelRequested(run)) PrepareEmail(run);
}

}  // namespace orvasta
