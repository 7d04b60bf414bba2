// The ftp:// entries of the settings: a log-file entry of LogFile (or ClientLogFile) and an
// ftp:// HTML output file name. An entry is "ftp://host[:port]/folder/name", with the login
// in one of two places:
//   - after the path: "ftp://host/folder/name user password" (the password after the last
//     blank, the user name before it; without a further blank all of it is the user name);
//   - inside the address: "ftp://user:password@host/folder/name".
// When both are given, the login after the path is the one used. This is the one reading of
// an entry: the engine takes host, folder and login from it, the designer takes the password
// out before a setting is stored and puts it back when it is loaded, and masks it where a
// setting is shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sestral {

struct FtpAddress {
    std::string host;                  // without port and login
    std::optional<std::int32_t> port;  // the digits after ":" (blanks dropped); none without
    std::string path;                  // after the "/" that ends the host, up to the first blank
    std::string user, password;        // the login used
};

// The parts of an entry; nullopt when it is no "ftp://host/..." text (no "//", no "/" after
// the host, or a host that is no plain server name).
std::optional<FtpAddress> parseFtpAddress(std::string_view entry);

// Every password that the ftp:// entries of a "|"-separated list carry, used by the login or
// not, for masking.
std::vector<std::string> ftpPasswordsIn(std::string_view list);

// The entry as a diagnostic or a message may name it: the address with the user name and
// without the password ("ftp://anna@host:2121/logs/access*").
std::string describeFtpAddress(const FtpAddress& address);

// An entry with every password it carries taken out, and what was taken: `text` is the entry
// as written less the password inside the address (with its ":") and less all that follows
// the user name after the path (the blanks, the password, trailing blanks). The pieces are
// kept as written so that putFtpPasswords gives the entry back byte for byte, whichever
// blanks the user name holds. A text that is no ftp:// entry comes back as it is. Unlike
// parseFtpAddress this does not judge the host: every entry that has the form loses them.
struct FtpEntryPasswords {
    std::string text;
    std::string addressPassword;  // of "user:password@host", "" when none
    std::string loginTail;        // " password" after the user name that follows the path, "" when none

    // The password after the path, as the login uses it.
    std::string_view loginPassword() const;
};
FtpEntryPasswords takeFtpPasswords(std::string_view entry);

// `text` with the pieces of `taken` put back where takeFtpPasswords took them from: the tail
// after all that follows the path, the address password into "user@". A piece whose place is
// gone (no user name after the path, no "user@" inside the address) is dropped; an address
// login that already holds a password keeps its own.
std::string putFtpPasswords(std::string_view text, const FtpEntryPasswords& taken);

// The entry with one password put back, as settings stored one password per entry: after the
// user name that follows the path, else into the login inside the address. An entry without
// a user name, or whose login already holds a password, comes back as it is.
std::string putFtpPassword(std::string_view entry, std::string_view password);

}  // namespace sestral
