/*
 * Turns log paths into absolute web addresses and fetches a page only as far as its title.
 * fetchPageTitle checks the address with httpServerOf against the allowed servers. It then streams
 * the reply through LoadHTMLDoc, which caps the kept text, and stops once holdsTitle sees both
 * tags. StoreTitleFromHTML cuts out the title, repairs its encoding, decodes character references
 * and collapses white space. The unnamed namespace holds the reference decoding and the reading of
 * URL parts through libcurl's URL API.
 */
#include "net/page_title.h"

#include <curl/curl.h>

#include <cstdint>
#include <memory>

#include "text_helpers.h"

namespace orvasta::net {

namespace {

using sestral::equalsNoCase;
using sestral::findNoCase;

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

// Encodes one code point as UTF-8 in one to four bytes. Zero, values past U+10FFFF and surrogates,
// all of which a numeric reference can name, become U+FFFD. For example 0xE9 takes the two-byte
// branch and gives 0xC3 then 0xA9.
void appendUtf8(std::string& out, std::uint32_t code) {
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The character a reference stands for ("amp", "#38", "#x26"); nullopt for one not known,
// which then stays as written.
std::optional<std::uint32_t> referencedCharacter(std::string_view name) {
    static constexpr std::pair<std::string_view, std::uint32_t> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", ' '},
    };
    // Numeric form: decimal after '#', hex after '#x' or '#X'. At most seven digits keeps the
    // value within 32 bits, and appendUtf8 replaces anything out of range.
    if (name.size() > 1 && name[0] == '#') {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        if (digits.empty() || digits.size() > 7) return std::nullopt;
        std::uint32_t code = 0;
        for (char c : digits) {
            int d = -1;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
            if (d < 0) return std::nullopt;
            code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
        }
        return code;
    }
    for (const auto& [known, code] : kNamed)
        if (name == known) return code;
    return std::nullopt;
}

std::string decodeReferences(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            const std::size_t semi = text.find(';', i + 1);
            // The name between '&' and ';' may be at most nine characters. A longer span, an
            // unknown name or a '&' without ';' is copied byte by byte, so "&bogus;" and a lone
            // "&" stay as written.
            if (semi != std::string_view::npos && semi - i <= 10) {
                if (const auto code = referencedCharacter(text.substr(i + 1, semi - i - 1))) {
                    appendUtf8(out, *code);
                    i = semi;
                    continue;
                }
            }
        }
        out += text[i];
    }
    return out;
}

struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::string urlPart(CURLU* url, CURLUPart part, unsigned flags) {
    char* value = nullptr;
    // curl_url_get hands back a string it allocated, which curl_free must release. A missing part
    // gives "".
    if (curl_url_get(url, part, &value, flags) != CURLUE_OK || !value) return {};
    std::string text(value);
    curl_free(value);
    return text;
}

}  // namespace

std::string FullURL(const std::string& domainIn, const std::string& path) {
    for (std::string_view scheme : {"file:", "news:", "ftp:", "snews:", "gopher:", "telnet:", "mailto:"})
        if (startsWithNoCase(path, scheme)) return {};
    if (startsWithNoCase(path, "http:") || startsWithNoCase(path, "https:")) return path;

    std::string domain = domainIn;
    std::string scheme;
    if (!startsWithNoCase(domain, "http://") && !startsWithNoCase(domain, "https://")) {
        scheme = "http://";
        const std::size_t slashes = domain.find("//");
        if (slashes != std::string::npos) domain.erase(0, slashes + 2);
        const std::size_t slash = domain.find('/');
        if (slash != std::string::npos && slash > 0) domain.resize(slash);
    }
    std::string result;
    const bool pathRooted = path.starts_with('/');
    const bool domainSlash = domain.ends_with('/');
    if (pathRooted && domainSlash)
        result = scheme + domain + path.substr(1);
    else if (pathRooted || domainSlash)
        result = scheme + domain + path;
    else if (!domain.empty())
        result = scheme + domain + "/" + path;
    else
        result = scheme + path;

    if (startsWithNoCase(result, "http:///")) return {};
    if (startsWithNoCase(result, "http:") || startsWithNoCase(result, "https:") || startsWithNoCase(result, "file:"))
        return result;
    return {};
}

bool LoadHTMLDoc(std::string& text, std::string_view bytes) {
    // Starts from what is already kept, so several calls share one limit. Only bytes that are not
    // UTF-8 continuation bytes are counted, so the loop stops at the lead byte of the first
    // character past the limit and never cuts a character. With 31998 characters kept, three
    // two-byte characters add four bytes and the call returns false.
    std::size_t characters = sestral::charCount(text);
    std::size_t i = 0;
    for (; i < bytes.size(); ++i) {
        const bool continuation = (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80;
        if (!continuation) {
            if (characters == kPageTextLimit) break;
            ++characters;
        }
    }
    text.append(bytes.substr(0, i));
    // Also false when the limit is reached exactly, so the sink stops the transfer as soon as the
    // text is full.
    return characters < kPageTextLimit;
}

bool holdsTitle(std::string_view html) {
    return findNoCase(html, "<title>") != std::string::npos && findNoCase(html, "</title>") != std::string::npos;
}

std::string StoreTitleFromHTML(std::string_view html) {
    const std::size_t open = findNoCase(html, "<TITLE>");
    if (open == std::string_view::npos) return {};
    // Seven is the length of "<TITLE>". The closing tag is searched for only after it, so a
    // "</title>" before the opening tag does not count.
    const std::size_t start = open + 7;
    const std::size_t close = findNoCase(html, "</TITLE>", start);
    if (close == std::string_view::npos) return {};
    const std::string decoded = decodeReferences(sestral::toValidUtf8(html.substr(start, close - start)));
    std::string title;
    bool blank = false;
    for (char c : decoded) {
        // A blank is written only between two kept characters. This drops leading and trailing
        // white space and turns each run into one blank.
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
            blank = true;
            continue;
        }
        if (blank && !title.empty()) title += ' ';
        blank = false;
        title += c;
    }
    return title;
}

std::optional<Server> httpServerOf(const std::string& url) {
    std::unique_ptr<CURLU, CurlUrlDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    if (!equalsNoCase(urlPart(parsed.get(), CURLUPART_SCHEME, 0), "http")) return std::nullopt;
    Server server;
    server.host = sestral::asciiLowerText(urlPart(parsed.get(), CURLUPART_HOST, 0));
    if (server.host.empty()) return std::nullopt;
    // CURLU_DEFAULT_PORT fills in the scheme's default port when the URL names none. A port that
    // std::stol cannot read makes the address unusable.
    const std::string port = urlPart(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    try {
        server.port = port.empty() ? 80 : std::stol(port);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return server;
}

PageTitle fetchPageTitle(const std::string& url, const TitleFetch& fetch) {
    PageTitle page;
    const std::optional<Server> server = httpServerOf(url);
    if (!server) return page;
    bool allowed = false;
    // The server must match an entry in both host and port. An empty list allows none, so nothing
    // is fetched.
    for (const Server& s : fetch.servers) allowed = allowed || s == *server;
    if (!allowed) return page;

    std::string text;
    Transfer transfer;
    transfer.setUrl(url);
    transfer.setProxy(fetch.proxyHost, fetch.proxyHost.empty() ? 0 : fetch.proxyPort);
    // The sink returns false once the text is full or holds both title tags, which stops the
    // download. perform counts that stop as Done.
    transfer.receiveInto([&text](std::string_view bytes) { return LoadHTMLDoc(text, bytes) && !holdsTitle(text); });
    transfer.watch(fetch.watch);
    page.fetched = true;
    page.result = transfer.perform();
    // The title is read only from a 2xx answer. A failed transfer or an error page leaves it "",
    // while fetched already shows that a request went out.
    if (page.result.ok() && page.result.responseCode >= 200 && page.result.responseCode < 300)
        page.title = StoreTitleFromHTML(text);
    return page;
}

}  // namespace orvasta::net
