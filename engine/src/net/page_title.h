// Page titles over HTTP: the absolute address of a log entry's path, the text of a page kept
// while it arrives, the title found in it, and the fetch of one page for its title.
//
// A fetch is a plain GET of an http:// address, without redirects, through the proxy it is
// given (none when its host is empty, whatever the environment says), and only to one of the
// servers it is allowed: the caller names the servers whose pages it may ask for, so that an
// address taken from a log line never chooses where the engine connects.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/transfer.h"

namespace orvasta::net {

// At most this many characters of a page are kept while it arrives.
inline constexpr std::size_t kPageTextLimit = 32000;

// An absolute URL for a log entry's path on the site `domain`: "http:" and "https:" paths as
// they are; other schemes (file:, news:, ftp:, snews:, gopher:, telnet:, mailto:) and paths
// that give no host "". The domain may be a host or a URL (its scheme and path are dropped
// unless it is an http(s) URL).
std::string FullURL(const std::string& domain, const std::string& path);

// Appends the bytes to the page's text until it holds kPageTextLimit characters (UTF-8
// sequences counted as one, any other byte as one). False once the text is full: the rest of
// the page is not wanted.
bool LoadHTMLDoc(std::string& text, std::string_view bytes);

// The title of a page's text: what stands between the first "<TITLE>" and the "</TITLE>"
// after it (case ignored), as UTF-8 (bytes that are not UTF-8 read as Windows-1252), character
// references decoded, runs of white space made one blank, blanks at either end removed.
// "" when the text has no title or an empty one.
std::string StoreTitleFromHTML(std::string_view html);

// Whether a received text holds both "<title>" and "</title>" (case ignored): then the rest of
// the page is not needed for its title.
bool holdsTitle(std::string_view html);

// A server a fetch may go to: the host (without case) and the port of an http:// URL, 80 when
// the URL names none.
struct Server {
    std::string host;
    long port = 80;
    bool operator==(const Server&) const = default;
};

// The server of an http:// URL, read the way the transfer itself reads it; nullopt for any
// other scheme or an address without a host.
std::optional<Server> httpServerOf(const std::string& url);

struct TitleFetch {
    std::vector<Server> servers;  // the only servers asked; none allowed when empty
    std::string proxyHost;        // "" for no proxy
    long proxyPort = 80;
    TransferWatch watch;
};

struct PageTitle {
    bool fetched = false;  // a request was sent (the address was http and its server allowed)
    TransferResult result;
    std::string title;     // "" when the page gave none (or could not be fetched)
};

// Asks the page's server (or the proxy) for the page and reads its title: from a 2xx answer
// only, and only as much of the page as the title needs (at most kPageTextLimit characters).
// An address that is not http://, or whose server is not allowed, is not fetched.
PageTitle fetchPageTitle(const std::string& url, const TitleFetch& fetch);

}  // namespace orvasta::net
