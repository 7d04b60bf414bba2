// Names that a remote server chose (a listed file, or an address that holds one), as messages,
// progress texts and diagnostics quote them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvasta {

inline constexpr std::size_t kQuotedNameChars = 200;

// Valid UTF-8 (other bytes read as Windows-1252), every control character replaced by "?",
// and at most kQuotedNameChars characters, a longer name cut and ending in "...". A server
// chooses its names; what it chose must not break a line or a text nor flood the diagnostics.
std::string quoteRemoteName(std::string_view name);

}  // namespace orvasta
