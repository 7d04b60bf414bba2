// Small stateless helpers shared by the engine and the designer: searching and replacing
// in texts, splitting, path pieces, the keyless hexadecimal text form, colour byte orders
// and a pause that keeps the host's event loop alive.
//
// Texts are UTF-8. Positions are byte positions counting from 1; 0 means "not found".
// Every text compare folds ASCII letters only (so "ftp" equals "FTP"), as the database's
// NOCASE collation does. "Blank" means the space character (code 32) only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvasta/host.h"

namespace sestral {

// ---- Compares without case (ASCII folding) -------------------------------------------

char asciiLower(char c);
std::string asciiLowerText(std::string_view text);
bool equalsNoCase(std::string_view a, std::string_view b);
bool beginsNoCase(std::string_view text, std::string_view prefix);
// 0-based index of the first occurrence of search at or after from, or npos. An empty
// search is found at from (when from <= size).
std::size_t findNoCase(std::string_view text, std::string_view search, std::size_t from = 0);

// ---- Texts ----------------------------------------------------------------------------

// The last position at or before start where search begins, or 0. A start beyond the
// text is lowered to its length; pass the length of the text to search all of it.
long FindLastText(long start, std::string_view text, std::string_view search);

// Every occurrence replaced. After a replacement at position p the search resumes at
// p + 1 + (length of replacement - length of search), never before 1: with a one-character
// search that is just past the replacement, with a longer one the search looks again into
// the tail of the replacement. An empty search returns the text unchanged.
std::string ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement);

// Every occurrence removed, including occurrences formed by joining the pieces around a
// removed one ("aabb" less "ab" is ""). An empty search returns the text unchanged.
std::string RemoveAll(std::string_view text, std::string_view search);

// The text without leading and trailing blanks (the space character only, as the system's
// trimming has always been).
std::string_view trimBlanks(std::string_view s);

// The text with every blank removed ("  Last Month " gives "LastMonth").
std::string StripBlanks(std::string_view text);

// The text up to its first NUL character; all of it when it has none.
std::string TrimAtNull(std::string_view text);

// Every CR LF pair replaced by "<BR>".
std::string CrLfToBr(std::string_view text);

// Percent-escapes every byte but the RFC 3986 unreserved characters (letters, digits,
// "-", ".", "_", "~"), and "/" too unless keepSlash: for one path segment of a URL, or with
// keepSlash a whole path.
std::string PercentEncode(std::string_view text, bool keepSlash);

// The parts of the text between separators, each trimmed of blanks. The text is trimmed
// first; a run of consecutive separators counts as one; a separator (or run) at either end
// yields an empty part there (",a" gives "", "a"; "a,," gives "a", ""). An empty text gives
// no parts. The separator is compared without case.
std::vector<std::string> SplitText(std::string_view text, char separator);

// Inserts opening after the first character of the first occurrence of marker and
// appends closing: with "[", "]", "." the name Stats.URL becomes Stats.[URL], URL becomes [URL].
// An empty marker, or one not found, puts opening in front. An expression that contains
// "Groups_GroupName" is returned unchanged.
std::string WrapFieldExpression(std::string_view expression, std::string_view opening, std::string_view closing,
                                std::string_view marker = {});

// "Sunday" .. "Saturday" give 1..7, any other name 0. With a first-day number the result is
// the day's place in a week that begins on that day (Sunday with first day 2 gives 7).
int WeekdayNumber(std::string_view name, std::optional<int> firstDay = std::nullopt);

// The keyless hexadecimal form: four upper-case hexadecimal digits per character.
// A character with a Windows-1252 code is written as that code ("abc" gives
// "006100620063", the euro sign "0080"). Characters outside Windows-1252 are written as
// their UTF-16 code units (one group, or two for a surrogate pair), so no text is lost;
// the C1 control characters that have neither form are written as "003F" ("?"). Bytes that
// are not valid UTF-8 count as Windows-1252 characters.
std::string HexEncodeText(std::string_view text);

// The reverse of HexEncodeText, giving UTF-8. Groups are read four digits at a time
// (either case); one to three trailing digits are ignored. A group with a character that is
// not a hexadecimal digit, or an unpaired surrogate, decodes as U+FFFD.
std::string HexDecodeText(std::string_view hex);

// ---- Paths ("/" separated) ------------------------------------------------------------

// Up to and including the last "/"; "" when there is none.
std::string PathFolder(std::string_view path);
// After the last "/"; the whole path when there is none.
std::string PathFileName(std::string_view path);
// folder + "/" + name, unless the name has a folder part of its own or the folder is
// empty: then the name as it is. No "/" is doubled.
std::string JoinPath(std::string_view folder, std::string_view name);
// Creates every missing folder of the path (a relative path counts from the working
// directory, which is never changed). True when the whole path exists as a folder after.
bool MakeDirectoryPath(const std::string& path);

// ---- Numbers and colours --------------------------------------------------------------

std::int64_t MinLong(std::int64_t a, std::int64_t b);
std::int64_t MaxLong(std::int64_t a, std::int64_t b);

// Upper-case hexadecimal digits, at least six: 255 gives "0000FF", -1 gives "FFFFFFFF".
std::string Hex6(std::int32_t value);

// Exchanges the first and third bytes, converting between 0x00BBGGRR and 0x00RRGGBB (the
// function is its own inverse). Negative values (system colours such as 0x8000000F) and
// values above 0xFFFFFF are returned unchanged.
std::int32_t SwapRedBlue(std::int32_t colour);

// ---- Waiting --------------------------------------------------------------------------

// Waits the given number of seconds on the clock's monotonic reading, sleeping in short
// steps and calling yield (when set) after each, so the host's events keep running.
// Zero or negative seconds return at once.
void PauseSeconds(int seconds, orvasta::Clock& clock, const std::function<void()>& yield);

// ---- Line-safe escaping of stored texts -----------------------------------------------

// "%", control characters (codes 0-31 and 127) and every character of alsoEscape written as
// "%XX" (upper-case hexadecimal), everything else as it is: the result holds no line break
// and none of the alsoEscape characters. unescapeBytes is the reverse; it is false (and out
// unspecified) when a "%" is not followed by two hexadecimal digits.
std::string escapeBytes(std::string_view text, std::string_view alsoEscape = {});
bool unescapeBytes(std::string_view text, std::string& out);

// ---- Counting and cutting characters ----------------------------------------------------
// Lengths and cuts count characters, not bytes: a UTF-8 sequence is one character, and so is
// any byte that is not a continuation byte. A cut never splits a sequence. Inline, as the
// log import cuts every field of every line.

// The number of characters of the text.
inline std::size_t charCount(std::string_view text) {
    std::size_t n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// The first n characters of the text; all of it when shorter.
inline std::string_view leftChars(std::string_view text, std::size_t n) {
    if (text.size() <= n) return text;  // n bytes hold at most n characters
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == n) return text.substr(0, i);
            ++chars;
        }
    }
    return text;
}

// Cuts the text in place to n characters (a Text(n) column's limit).
inline void cutChars(std::string& text, std::size_t n) {
    if (text.size() > n) text.resize(leftChars(text, n).size());
}

// ---- Character sets -------------------------------------------------------------------

// Windows-1252 bytes as UTF-8. The five bytes without a character (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) become the control characters of the same code.
std::string windows1252ToUtf8(std::string_view bytes);

// The bytes as UTF-8: valid UTF-8 sequences stay, every other byte is read as Windows-1252.
std::string toValidUtf8(std::string_view bytes);

// Outside text (a log line, a name a server chose) as it may be shown in a message, a
// diagnostic or a terminal: printable UTF-8 stays; every byte of a control character (C0,
// DEL, C1, tab and line ends included) and every byte that is not part of valid UTF-8 is
// written as "\xnn" (two lower-case hexadecimal digits: "\x1b"), so that the text can neither
// drive a terminal nor split a journal line, and the bytes it held can still be read off.
std::string escapeForDisplay(std::string_view bytes);

}  // namespace sestral
