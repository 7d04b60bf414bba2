// Passwords that ftp:// entries of a setting carry, after the user name that follows the
// path ("ftp://host[:port]/path user password") or inside the address
// ("ftp://user:password@host/path"); which one an entry uses is read by ftp_address.h, the
// same reading the engine makes. A setting that is a list (LogFile, ClientLogFile) holds
// entries separated by "|"; an output file name is one entry. The setting is stored without
// any password the text carries, used by the login or not ("ftp://host/path user",
// "ftp://user@host/path"), and the passwords go to the secret store as one text, from which
// restoreFtpPasswords gives back each entry exactly as it was written.
#pragma once

#include <string>
#include <string_view>

namespace sestral::designer {

enum class FtpSetting { Single, List };

struct SeparatedPasswords {
    std::string text;     // the setting without its passwords
    std::string secrets;  // the passwords, one text; empty when there are none
};

SeparatedPasswords separateFtpPasswords(std::string_view setting, FtpSetting form);
std::string restoreFtpPasswords(std::string_view text, std::string_view secrets, FtpSetting form);

// The setting as a text box shows it: each password replaced by kMaskedSecret ("****").
std::string maskFtpPasswords(std::string_view setting, FtpSetting form);
// The setting that a box's text stands for. An entry whose password is still the mask gets
// the password it stood for: that of the entry of `original` with the same text before the
// password, else that of the entry at the same place; failing both the mask is dropped, so
// that it never becomes a password. Every other text is taken as typed.
std::string unmaskFtpPasswords(std::string_view shown, std::string_view original, FtpSetting form);

}  // namespace sestral::designer
