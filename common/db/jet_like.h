// Pattern matching with the LIKE rules of the database engine (and of VB's Like operator):
//
//   *        any run of characters, also none
//   ?        exactly one character (a UTF-8 character, not a byte)
//   #        one digit 0-9
//   [abc]    one of the listed characters; [a-z] a range (lowest first); [!abc] none of
//            them; a '-' first or last in the list stands for itself; [*], [?], [#] and
//            [[] match those characters literally (there is no escape character)
//   []       matches nothing (a zero-length element)
//   [!]      a literal '!'
//
// Letters compare without case in ASCII only (as the databases' NOCASE collation does);
// other characters compare exactly. Bytes that are not valid UTF-8 count as one character
// each. A pattern with an unterminated '[' or a descending range is invalid and matches
// nothing.
#pragma once

#include <string_view>

namespace sestral::db {

// Whether the whole text matches the whole pattern. Allocates nothing.
bool jetLike(std::string_view text, std::string_view pattern);

// Whether the pattern is well formed (see above), for checking a pattern before use.
bool isValidJetPattern(std::string_view pattern);

}  // namespace sestral::db
