// The ftp:// entries of the settings: a log-file entry of LogFile and an ftp:// HTML output
// file name, both written "ftp://host[:port]/folder/name [user [password]]": the login
// follows the path after a blank, the password after the last blank. A login written into
// the address instead ("ftp://user:password@host/...") is taken too, so that it never
// becomes part of a path or an address the engine uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvasta {

struct FtpAddress {
    std::string host;                 // without port and login
    std::optional<std::int32_t> port;  // the digits after ":" (blanks dropped); none without
    std::string path;                 // after the "/" that ends the host, up to the first blank
    std::string user, password;
};

// The parts of an entry; nullopt when it is no "ftp://host/..." text (no "//", no "/" after
// the host, or a host that is no plain server name).
std::optional<FtpAddress> parseFtpAddress(std::string_view entry);

// The passwords that the ftp:// entries of a "|"-separated list carry, for masking.
std::vector<std::string> ftpPasswordsIn(std::string_view list);

// The entry as a diagnostic or a message may name it: the address with the user name and
// without the password ("ftp://anna@host:2121/logs/access*").
std::string describeFtpAddress(const FtpAddress& address);

}  // namespace orvasta
