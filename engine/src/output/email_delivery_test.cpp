#include "output/email_delivery.h"

#include <gtest/gtest.h>

#include "output/output_frame.h"
#include "output/rtf_output.h"
#include "run/engine_settings.h"
#include "run/substitute.h"
#include "testing/output_places.h"
#include "testing/output_test_support.h"
#include "testing/testing_dns.h"
#include "testing/testing_mail.h"
#include "testing/testing_servers.h"
#include "text_helpers.h"

namespace orvasta {
namespace {

using sestral::test::fileExists;
using sestral::test::readFile;
using sestral::test::writeFile;

// An SMTP server that takes every message: message n is saved as msg-n.eml and its envelope
// (sender, then the recipients, a line each) as rcpt-n.txt in the folder of argument 1. It
// offers AUTH without TLS (and no STARTTLS) and notes every login attempt in auth.log; with a
// second argument it takes no message without a login.
const char* kMailServer =
    "import asyncio, os, sys\n"
    "from aiosmtpd.smtp import SMTP, AuthResult\n"
    "folder = sys.argv[1]\n"
    "count = [0]\n"
    "class Keep:\n"
    "    async def handle_DATA(self, server, session, envelope):\n"
    "        count[0] += 1\n"
    "        with open(os.path.join(folder, 'msg-%d.eml' % count[0]), 'wb') as f:\n"
    "            f.write(envelope.original_content)\n"
    "        with open(os.path.join(folder, 'rcpt-%d.txt' % count[0]), 'w') as f:\n"
    "            f.write('\\n'.join([envelope.mail_from] + envelope.rcpt_tos))\n"
    "        return '250 OK'\n"
    "def login(server, session, envelope, mechanism, data):\n"
    "    with open(os.path.join(folder, 'auth.log'), 'a') as f: f.write(mechanism + '\\n')\n"
    "    return AuthResult(success=True)\n"
    "async def main():\n"
    "    loop = asyncio.get_running_loop()\n"
    "    s = await loop.create_server(lambda: SMTP(Keep(), hostname='mail.test', authenticator=login,\n"
    "                                              auth_require_tls=False, auth_required=len(sys.argv) > 2),\n"
    "                                 '127.0.0.1', 0)\n"
    "    print(s.sockets[0].getsockname()[1], flush=True)\n"
    "    await s.serve_forever()\n"
    "asyncio.run(main())\n";

// Reads a saved message (argument 1) with Python's own mail parser: prints its Subject (decoded),
// To and From; writes its text to argument 2 and the attachment it carries (a MIME part, or a
// UU-encoded block in its text) to argument 3, printing the attachment's name.
const char* kMailReader =
    "import sys, email, binascii\n"
    "from email.header import decode_header, make_header\n"
    "msg = email.message_from_binary_file(open(sys.argv[1], 'rb'))\n"
    "print('Subject: ' + str(make_header(decode_header(msg['Subject']))))\n"
    "print('To: ' + ' '.join(str(msg['To']).split()))\n"
    "print('From: ' + str(msg['From']))\n"
    "text, name, data = '', None, None\n"
    "for part in msg.walk():\n"
    "    if part.is_multipart(): continue\n"
    "    payload = part.get_payload(decode=True)\n"
    "    if part.get_filename():\n"
    "        name, data = part.get_filename(), payload\n"
    "        continue\n"
    "    text = payload.decode('utf-8')\n"
    "    lines = text.splitlines()\n"
    "    begins = [i for i, l in enumerate(lines) if l.startswith('begin 644 ')]\n"
    "    if begins:\n"
    "        first = begins[0]\n"
    "        name = lines[first][10:]\n"
    "        data = b''.join(binascii.a2b_uu(l) for l in lines[first + 1:lines.index('end', first)])\n"
    "open(sys.argv[2], 'w').write(text)\n"
    "if name is not None:\n"
    "    print('Attachment: ' + name)\n"
    "    open(sys.argv[3], 'wb').write(data)\n";

// The text with its line ends as the mail reader gives them (LF).
std::string lfLines(std::string text) { return sestral::ReplaceAll(text, "\r\n", "\n"); }

struct ReadMessage {
    std::string headers;  // Subject, To, From and Attachment lines
    std::string text;     // lines end in LF
    std::string attachment;
};

class EmailDeliveryTest : public test::OutputTest {
protected:
    ReadMessage readMessage(const std::string& file) {
        const sestral::test::ProgramResult read =
            sestral::test::runProgram({test::PythonServer::kPython, "-c", kMailReader, file, dir.file("text"),
                                       dir.file("attachment")});
        EXPECT_EQ(read.exitCode, 0) << file;
        ReadMessage m{read.output, readFile(dir.file("text")), ""};
        if (fileExists(dir.file("attachment"))) m.attachment = readFile(dir.file("attachment"));
        std::remove(dir.file("attachment").c_str());
        return m;
    }

    // A run that wrote its plain output (TextType: 0 text, 1 RTF) and mails it when it ends.
    std::unique_ptr<ReportRun> mailingRun(std::int16_t textType, const std::string& file) {
        auto run = plainRun();
        run->OutputPlain = true;
        run->TextType = textType;
        run->OutputPlainFile = dir.file(file);
        EXPECT_TRUE(StartRTFOutput(*run));
        writePlainFile(*run, textType == 0 ? "Pages\tRequests\r\n/index.htm\t3\r\n" : "{\\b Pages}\\par ");
        run->OutputEmail = true;
        run->EmailUserName = "reports@site.test";
        run->EmailList = "anna@site.test, ben@site.test";
        return run;
    }

    std::string stubSendmail(int exitCode, const std::string& says = "") {
        return test::stubSendmail(dir, *engine->host().settings, exitCode, says);
    }

    bool anyDiagnosticHolds(const std::string& text) const {
        for (const std::string& d : engine.diagnostics)
            if (d.find(text) != std::string::npos) return true;
        return false;
    }

    sestral::test::TempDir mailbox;
    std::shared_ptr<test::FakeNameResolver> names = [] {
        auto fake = std::make_shared<test::FakeNameResolver>();
        fake->addresses["mail.site.test"] = "127.0.0.1";
        return fake;
    }();
    test::ScopedNameResolver scopedNames{engine.services(), names};
};

// The SMTP server on loopback, known to the engine's name service as mail.site.test.
class SmtpDeliveryTest : public EmailDeliveryTest {
protected:
    void SetUp() override {
        if (!test::PythonServer::hasModule("aiosmtpd")) GTEST_SKIP() << "aiosmtpd is not installed";
        server = std::make_unique<test::PythonServer>(kMailServer, std::vector<std::string>{mailbox.path()});
        ASSERT_TRUE(server->running());
    }

    // Aims the run at the server.
    void smtp(ReportRun& run) {
        run.EmailType = kMailThroughSmtp;
        run.EmailServerName = "mail.site.test:" + std::to_string(server->port());
        run.EmailDomainName = "site.test";
    }

    std::unique_ptr<test::PythonServer> server;
};

TEST_F(SmtpDeliveryTest, SmtpSendsTheTextToEachRecipientInAMessageOfItsOwn) {
    auto run = mailingRun(0, "report.txt");
    smtp(*run);
    run->EmailSubject = "Weekly report of the site, with a subject that goes on beyond sixty-four characters";

    EndOutput(*run);
    EXPECT_TRUE(engine.diagnostics.empty()) << engine.diagnostics.front();
    const std::string subject = "Weekly report of the site, with a subject that goes on beyond si";
    const char* recipients[] = {"anna@site.test", "ben@site.test"};
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        const std::string to = recipients[n - 1];
        EXPECT_EQ(readFile(mailbox.file("rcpt-" + std::to_string(n) + ".txt")), "reports@site.test\n" + to);
        const ReadMessage m = readMessage(mailbox.file("msg-" + std::to_string(n) + ".eml"));
        EXPECT_EQ(m.headers, "Subject: " + subject + "\nTo: " + to + "\nFrom: reports@site.test\n");
        EXPECT_EQ(m.text, lfLines("\r\n** Please view with a fixed-width font **\r\n\r\n" + readFile(dir.file("report.txt"))));
    }
    EXPECT_FALSE(fileExists(mailbox.file("msg-3.eml")));
}

TEST_F(SmtpDeliveryTest, SmtpCarriesAnRtfReportUuEncodedInTheMessage) {
    auto run = mailingRun(1, "report.rtf");
    smtp(*run);
    run->EmailList = "anna@site.test";
    run->EmailUserName = "reports";  // the sender's domain is added

    EndOutput(*run);
    EXPECT_TRUE(engine.diagnostics.empty()) << engine.diagnostics.front();
    EXPECT_EQ(readFile(mailbox.file("rcpt-1.txt")), "reports@site.test\nanna@site.test");
    const ReadMessage m = readMessage(mailbox.file("msg-1.eml"));
    EXPECT_NE(m.headers.find("Subject: Sestral Report for Tuesday, March 5, 2024\n"), std::string::npos) << m.headers;
    EXPECT_NE(m.headers.find("Attachment: report.rtf\n"), std::string::npos) << m.headers;
    EXPECT_TRUE(m.text.starts_with("\nA report is enclosed as a UUENCODED attachment.\n\nbegin 644 report.rtf\n")) << m.text;
    const std::string rtf = readFile(dir.file("report.rtf"));
    EXPECT_TRUE(rtf.starts_with("{\\rtf"));
    EXPECT_EQ(m.attachment, rtf);
}

TEST_F(EmailDeliveryTest, AServerWithoutAnAddressGetsNothing) {
    auto run = mailingRun(0, "report.txt");
    run->EmailType = kMailThroughSmtp;
    run->EmailServerName = "nowhere.site.test";
    EndOutput(*run);
    EXPECT_TRUE(engine.diagnosed("SendEmail: the mail server nowhere.site.test has no address; nothing was sent"));
    EXPECT_EQ(engine->runWarnings(),
              std::vector<std::string>{"The report was not sent by e-mail to anna@site.test, ben@site.test: the mail "
                                       "server nowhere.site.test has no address."});
}

// A password set for a server that offers no STARTTLS: the messages go without a login, since
// a login never goes in the clear, and the host is warned once that they went so; a server
// that then refuses them is a failed delivery that the host hears of.
TEST_F(SmtpDeliveryTest, WithoutTlsTheMailGoesWithoutALoginOrFailsAsADelivery) {
    auto run = mailingRun(0, "report.txt");
    smtp(*run);
    run->EmailPassword = "s3cret-word";
    EndOutput(*run);
    EXPECT_FALSE(fileExists(mailbox.file("auth.log"))) << "a login went out in the clear";
    EXPECT_TRUE(fileExists(mailbox.file("msg-1.eml")));
    EXPECT_TRUE(fileExists(mailbox.file("msg-2.eml")));
    EXPECT_EQ(engine->runWarnings(),
              std::vector<std::string>{"The report was sent by e-mail through " + run->EmailServerName +
                                       " without logging in, because the mail server offered no encrypted "
                                       "connection (STARTTLS); the password is never sent unencrypted."});

    sestral::test::TempDir strictBox;
    test::PythonServer strict(kMailServer, {strictBox.path(), "login required"});
    ASSERT_TRUE(strict.running());
    auto refused = mailingRun(0, "refused.txt");
    smtp(*refused);
    refused->EmailServerName = "mail.site.test:" + std::to_string(strict.port());
    refused->EmailPassword = "s3cret-word";
    EndOutput(*refused);
    EXPECT_FALSE(fileExists(strictBox.file("auth.log")));
    EXPECT_FALSE(fileExists(strictBox.file("msg-1.eml")));
    const std::vector<std::string> warnings = engine->runWarnings();
    ASSERT_EQ(warnings.size(), 2u);  // the first run's, then this one's
    const std::string through = "mail.site.test:" + std::to_string(strict.port());
    EXPECT_EQ(warnings[1].rfind("The report was not sent by e-mail to anna@site.test, ben@site.test: the mail server " +
                                    through + " did not take it (the server offers no TLS, so it went without a login): ",
                                0),
              0u)
        << warnings[1];
    EXPECT_TRUE(anyDiagnosticHolds("SendEmail: the message to ben@site.test through " + through + " was not sent"));
    EXPECT_FALSE(anyDiagnosticHolds("s3cret-word"));
    EXPECT_EQ(warnings[1].find("s3cret-word"), std::string::npos);
}

TEST_F(EmailDeliveryTest, TheSystemMailProgramGetsOneMessageWithTheRtfAttached) {
    const std::string sendmail = stubSendmail(0);
    auto run = mailingRun(1, "report.rtf");
    run->EmailType = 0;
    run->EmailList = "anna@site.test; ben@site.test";
    run->EmailSubject = "Report @ReportTitle@";

    EndOutput(*run);
    EXPECT_TRUE(engine.diagnostics.empty()) << engine.diagnostics.front();
    EXPECT_EQ(readFile(sendmail + ".args"), "-t\n-i\n");
    const ReadMessage m = readMessage(sendmail + ".message");
    EXPECT_EQ(m.headers, "Subject: " + SubstituteFields(*run, "Report @ReportTitle@") +
                             "\nTo: anna@site.test, ben@site.test\nFrom: reports@site.test\n"
                             "Attachment: report.rtf.doc\n");
    EXPECT_EQ(m.attachment, readFile(dir.file("report.rtf")));
}

// The mail carries the run's own copy of the document it put in place: the name, a FIFO here,
// is not read again.
TEST_F(EmailDeliveryTest, TheMailCarriesTheRunsOwnCopyOfWhatItPutInPlace) {
    const std::string sendmail = stubSendmail(0);
    ASSERT_EQ(::mkfifo(dir.file("report.rtf").c_str(), 0600), 0);
    test::FifoReader reader(dir.file("report.rtf"));
    auto run = mailingRun(1, "report.rtf");
    run->EmailType = 0;
    EndOutput(*run);
    const std::string document = reader.bytes();
    EXPECT_TRUE(document.starts_with("{\\rtf")) << document;
    EXPECT_EQ(readMessage(sendmail + ".message").attachment, document);
}

TEST_F(EmailDeliveryTest, AFailureIsReportedAndAFileOfAnotherRunNeverSent) {
    const std::string sendmail = stubSendmail(67, "no such user");
    auto run = mailingRun(0, "report.txt");
    run->EmailType = 0;
    ASSERT_NE(run->RtfFile, nullptr);
    EndOutput(*run);
    EXPECT_TRUE(engine.diagnosed("SendEmail: the message to anna@site.test, ben@site.test was not sent: The mail "
                                 "program " + sendmail + " ended with code 67: no such user"))
        << ::testing::PrintToString(engine.diagnostics);
    EXPECT_EQ(engine->runWarnings(),
              std::vector<std::string>{"The report was not sent by e-mail to anna@site.test, ben@site.test: The mail "
                                       "program " + sendmail + " ended with code 67: no such user."});

    // A run that wrote no plain file of its own leaves the one that is there alone.
    std::remove((sendmail + ".message").c_str());
    auto idle = plainRun();
    idle->OutputPlainFile = dir.file("report.txt");
    idle->OutputEmail = true;
    idle->EmailUserName = "reports@site.test";
    idle->EmailList = "anna@site.test";
    EndOutput(*idle);
    EXPECT_FALSE(fileExists(sendmail + ".message"));
    EXPECT_TRUE(engine.diagnosed("PrepareEmail: the run wrote no text output"));
}

}  // namespace
}  // namespace orvasta
