// One network transfer through libcurl (FTP, HTTP, SMTP), watched on the engine's clock.
//
// Every limit of a transfer (the wait for a page title, the wait for a mail server, a server
// that sends too slowly) is measured on the injected monotonic clock from curl's progress callback, which
// curl calls at least once a second while a transfer waits; tests drive that clock and never
// wait in real time. The same callback lets the host's event loop run, reports progress and
// stops the transfer when the host cancels.
//
// Logins are given apart from the URL (never inside it), so no address that a transfer logs or
// returns carries a password; error texts name the server's answer, never the login.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvasta/host.h"

namespace orvasta::net {

// How a transfer ended.
enum class TransferEnd {
    Done,       // the protocol reported success
    Failed,     // refused, unreachable, wrong login, not found, ...
    TimedOut,   // the limit passed on the engine's clock
    Cancelled,  // the host asked to stop, or a sink stopped it
};

struct TransferResult {
    TransferEnd end = TransferEnd::Failed;
    int curlCode = 0;          // CURLcode, 0 when done
    long responseCode = 0;     // the last FTP, HTTP or SMTP reply code, 0 when none came
    std::string text;          // what went wrong, for diagnostics and messages; empty when done
    // TimedOut by the pace (TransferWatch::minBytesPerSecond) rather than the limit in all.
    bool tooSlow = false;

    bool ok() const { return end == TransferEnd::Done; }
    // FTP: the server would not change to the folder of the address.
    bool folderRefused() const;
    // The server refused the login (user name or password).
    bool loginRefused() const;
    // TLS was required and the server offers none (no STARTTLS).
    bool tlsRefused() const;
};

// What watches a transfer while it runs. All optional.
struct TransferWatch {
    Clock* clock = nullptr;          // the engine's clock; without it no limit applies
    std::int64_t limitMs = 0;        // 0: no limit
    std::function<bool()> cancelled; // polled from the progress callback
    std::function<void()> yield;     // lets the host's events run while waiting
    // Bytes moved so far and the total (0 when unknown); called as they change.
    std::function<void(std::int64_t done, std::int64_t total)> progress;
    // The pace: with paceWindowMs above 0, the transfer ends as TimedOut (tooSlow) once it has
    // moved fewer than minBytesPerSecond bytes a second, and no byte at all, on average over
    // the last paceWindowMs (0 bytes a second: a transfer that moves nothing for that long).
    std::int64_t paceWindowMs = 0;
    std::int64_t minBytesPerSecond = 0;
};

// The pace rule of a transfer, fed with the bytes moved so far at each look: whether the
// transfer has been too slow over the window. The time the transfer began counts as a look
// at 0 bytes, so a transfer that never starts to move fails a window after it began.
class TransferPace {
public:
    TransferPace(std::int64_t windowMs, std::int64_t minBytesPerSecond, std::int64_t startMs)
        : m_windowMs(windowMs), m_minBytesPerSecond(minBytesPerSecond), m_looks{{startMs, 0}} {}
    bool tooSlow(std::int64_t nowMs, std::int64_t moved);

private:
    std::int64_t m_windowMs, m_minBytesPerSecond;
    // Looks at least a second apart, the oldest at or before the window's start once the
    // window has passed; so they never number more than the window's seconds and two.
    std::deque<std::pair<std::int64_t, std::int64_t>> m_looks;
};

class Transfer {
public:
    // A sink for received bytes; false means it has all it needs: the transfer stops and ends
    // as Done (a sink that fails, say on a full disk, keeps its own failure for its caller).
    using Sink = std::function<bool(std::string_view bytes)>;

    Transfer();
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    void setUrl(const std::string& url);
    // Sent with USER/PASS or AUTH; never part of the URL.
    void setLogin(const std::string& user, const std::string& password);
    // An HTTP proxy ("host" or "host:port"); port 0 keeps the one of the text.
    void setProxy(const std::string& host, long port);
    // FTP: active mode (PORT) instead of passive (PASV); the answer to a server that refuses one.
    void setFtpActive(bool active);
    // FTP: ASCII instead of binary transfers (binary is the default).
    void setFtpAscii(bool ascii);
    // FTP: commands sent after the login, before the transfer (for example "CWD dir").
    void setFtpCommands(const std::vector<std::string>& commands);
    // FTP: list names only (NLST) instead of LIST; the URL must end with "/".
    void setFtpNamesOnly(bool namesOnly);
    // Connects to that address for host:port (as looked up by the engine's name service), while
    // the URL, and so the check of a TLS certificate, keep the host's name.
    void connectAddress(const std::string& host, long port, const std::string& address);
    // SMTP and FTP: TLS is required (the transfer fails rather than send a login in the clear).
    void requireTls(bool required);
    // HTTP: GET only; FTP: download.
    void receiveInto(Sink sink);
    // FTP upload or SMTP message body, read from memory (kept by the caller until perform ends).
    void sendFrom(std::string_view bytes);
    // FTP upload read from a file.
    void sendFile(const std::string& path);
    // SMTP envelope.
    void setMailFrom(const std::string& from);
    void setMailRecipients(const std::vector<std::string>& recipients);
    void watch(TransferWatch watch);
    // An exception thrown by a sink or a callback of the watch stops the transfer and comes
    // out of perform.
    TransferResult perform();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Escapes a name for use as one path segment of an ftp:// or http:// URL (RFC 3986 unreserved
// characters kept, "/" kept when keepSlash).
std::string urlEscape(std::string_view text, bool keepSlash);

}  // namespace orvasta::net
