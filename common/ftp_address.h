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

// The passwords that the ftp:// entries of a "|"-separated list carry, for masking.
std::vector<std::string> ftpPasswordsIn(std::string_view list);

// The entry as a diagnostic or a message may name it: the address with the user name and
// without the password ("ftp://anna@host:2121/logs/access*").
std::string describeFtpAddress(const FtpAddress& address);

// An entry with its passwords taken out: `text` keeps the entry as written, less the
// password of the login used (and less a password inside the address that the login after
// the path makes unused); `password` is the one taken from the login used, "" when none.
// A text that is no ftp:// entry comes back as it is. Unlike parseFtpAddress this does not
// judge the host: a password is taken out of every entry that has the form.
struct FtpEntryPassword {
    std::string text;
    std::string password;
};
FtpEntryPassword takeFtpPassword(std::string_view entry);

// The entry with the password put back where takeFtpPassword took it from: after the user
// name that follows the path, else into the login inside the address. An entry without a
// user name, or whose login already holds a password, comes back as it is.
std::string putFtpPassword(std::string_view entry, std::string_view password);

}  // namespace sestral
