// The system's mail interface: a message handed to the mail program ("sendmail -t -i"), which
// takes the recipients from the message's own headers.
//
// The program is started with a fixed argument vector (never through a shell), the message
// on its standard input; its own output goes to the diagnostics of a failure. The wait for it
// is watched like a transfer (transfer.h): limits on the engine's clock, the host's events,
// cancel. A program that outlives its limit, or is cancelled, is stopped.
#pragma once

#include <string>
#include <string_view>

#include "net/transfer.h"

namespace orvasta::net {

// Where the mail program is when the setting names none.
inline constexpr const char* kDefaultSendmail = "/usr/sbin/sendmail";

// Runs `program -t -i` with the message on its standard input. Done when it took the message
// (exit code 0); Failed with what it said otherwise, or when it cannot be started.
TransferResult sendThroughSystemMail(const std::string& program, std::string_view message, const TransferWatch& watch);

}  // namespace orvasta::net
