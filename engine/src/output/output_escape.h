// Data made safe for each output medium. Everything that comes from the log database, a
// fetched page, a name look-up or a report setting is text, never markup: the writers pass
// it through these helpers before they add markup of their own.
#pragma once

#include <string>
#include <string_view>

namespace orvasta {

// "&", "<", ">", the double quote and the apostrophe as character references; safe in
// element content and in quoted attribute values. Control characters other than TAB, CR and
// LF (C0, DEL, C1) are dropped. Bytes that are not UTF-8 are read as Windows-1252.
std::string HtmlEscape(std::string_view text);

// The text as RTF text: "\", "{" and "}" escaped, every line break (CR LF, CR or LF) as
// "\par ", a TAB as "\tab ", other control characters dropped, and every character beyond
// ASCII as "\uN?" (N the signed 16-bit UTF-16 unit; two for characters beyond the BMP).
std::string RtfText(std::string_view text);

// The text as one cell of an ASCII table: TAB (the cell separator) and line breaks become
// blanks, so a value can neither split a row nor shift its columns; other control characters
// are dropped.
std::string PlainCellText(std::string_view text);

// The number of characters of UTF-8 text (the width of a column of plain text).
std::size_t characterCount(std::string_view text);

}  // namespace orvasta
