// Masking passwords in texts that leave the program as diagnostics or log lines: the values
// of connect-text keywords, the password part of URLs and any secret value the caller knows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sestral {

// What stands in for a masked password.
inline constexpr std::string_view kMaskedSecret = "****";

// Secrets shorter than this are masked only where they stand: elsewhere a one-letter
// password would mask every such letter of the text, and show which letter it is.
inline constexpr std::size_t kMinSecretLengthAnywhere = 4;

// The text with every password it may carry replaced by kMaskedSecret:
//   - the value of a PWD= or PASSWORD= keyword (any case) in a connect text, up to the next
//     ";" or line end, or up to the closing "}" of a braced value;
//   - the password of a URL's user:password@ part ("ftp://joe:****@host/dir"), plain or
//     %-encoded;
//   - one of the given secret values (empty ones are ignored) where it stands as the login
//     after an ftp:// address's path ("ftp://host/dir joe ****");
//   - every other occurrence of one of the given secret values, plain or %-encoded, when it
//     has kMinSecretLengthAnywhere characters or more.
// When in doubt more is masked rather than less.
std::string MaskSecrets(std::string_view text, const std::vector<std::string>& secrets = {});

}  // namespace sestral
