/*
 * Checks the exact text the mail composer writes: a uuencoded block, and whole messages built from
 * a MailMessage with a plain body, with bodies and subjects that need encoding, and with an
 * attachment. Each test compares CR LF framed output, so any change in header order, folding or
 * encoding shows up here.
 */
#include "net/mail_message.h"

#include <gtest/gtest.h>

#include "datetime.h"

namespace orvasta::net {
namespace {

TEST(UuEncode, WritesTheClassicBlock) {
    // The name follows the fixed mode 644. A three-byte body takes one data line, and the
    // zero-length line and "end" close the block.
    EXPECT_EQ(uuEncode("cat.txt", "Cat"), "begin 644 cat.txt\r\n#0V%T\r\n`\r\nend\r\n");
    const std::string block = uuEncode("a\r\nb", std::string(46, 'x'));
    // 46 bytes split into a full line of 45, whose length character is M, and a line of one, whose
    // length character is !. The CR LF in the name turns into two blanks.
    EXPECT_TRUE(block.starts_with("begin 644 a  b\r\nM")) << "45 bytes to a line; no line break in the name";
    EXPECT_NE(block.find("\r\n!>```\r\n`\r\nend\r\n"), std::string::npos) << block;
}

TEST(ComposeMessage, KeepsSettingsOutOfTheHeadersStructure) {
    MailMessage m;
    m.from = "reports@site.test";
    m.to = {"anna@site.test", "ben@site.test\r\nBcc: eve@evil.test"};
    m.subject = "Weekly\r\nBcc: eve@evil.test";
    m.date = mailDate(sestral::makeDateTime(1998, 1, 5, 9, 30));
    m.text = "line one\nline two\r\n.\r\n";
    const std::string text = composeMessage(m);
    // Each CR LF inside a recipient or the subject becomes two blanks, so no extra header line can
    // start. The second recipient is folded onto a continuation line, and lone LF line ends in the
    // text become CR LF.
    EXPECT_TRUE(text.starts_with("Date: Mon, 5 Jan 1998 09:30:00 +0000\r\n"
                                 "From: reports@site.test\r\n"
                                 "To: anna@site.test,\r\n ben@site.test  Bcc: eve@evil.test\r\n"
                                 "Subject: Weekly  Bcc: eve@evil.test\r\n"
                                 "MIME-Version: 1.0\r\n"
                                 "Content-Type: text/plain; charset=utf-8\r\n"
                                 "Content-Transfer-Encoding: 7bit\r\n\r\n"
                                 "line one\r\nline two\r\n.\r\n"))
        << text;
}

TEST(ComposeMessage, EncodesWhatSevenBitLinesCannotCarry) {
    MailMessage m;
    m.to = {"a@b"};
    m.subject = "Bericht f\xC3\xBCr M\xC3\xA4rz";
    m.text = "gr\xC3\xBC\xC3\x9F " + std::string(1200, 'x') + "\r\n a=b \r\nend";
    const std::string text = composeMessage(m);
    // Non-ASCII subject text becomes one B-encoded word. The long line with non-ASCII bytes
    // switches the body to quoted-printable, where '=' is written =3D.
    EXPECT_NE(text.find("Subject: =?UTF-8?B?QmVyaWNodCBmw7xyIE3DpHJ6?=\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Content-Transfer-Encoding: quoted-printable\r\n\r\ngr=C3=BC=C3=9F x"), std::string::npos);
    EXPECT_NE(text.find("x\r\n a=3Db=20\r\nend"), std::string::npos) << "a blank before a line end is encoded";
    // Walks the text line by line and checks that each line ending in CR LF holds at most 76
    // characters.
    for (std::size_t at = 0, next; at < text.size(); at = next + 2) {
        next = text.find("\r\n", at);
        if (next == std::string::npos) break;
        EXPECT_LE(next - at, 76u);
    }
}

TEST(ComposeMessage, AnAttachmentIsABase64PartOfAMultipartMessage) {
    MailMessage m;
    m.to = {"a@b"};
    m.subject = "s";
    m.attachment = MailAttachment{"r\"e\xC3\xA9.doc", "application/rtf", "{\\rtf1 x}"};
    const std::string text = composeMessage(m);
    // The attachment name is written in the UTF-8 percent-encoded parameter form, with the double
    // quote escaped as %22, and the body as one base64 line between fixed boundaries.
    EXPECT_NE(text.find("Content-Type: multipart/mixed; boundary=\"=_sestral_report_part\"\r\n\r\n"
                        "--=_sestral_report_part\r\n"
                        "Content-Type: application/rtf; name*=UTF-8''r%22e%C3%A9.doc\r\n"
                        "Content-Transfer-Encoding: base64\r\n"
                        "Content-Disposition: attachment; filename*=UTF-8''r%22e%C3%A9.doc\r\n\r\n"
                        "e1xydGYxIHh9\r\n"
                        "--=_sestral_report_part--\r\n"),
              std::string::npos)
        << text;
}

}  // namespace
}  // namespace orvasta::net
