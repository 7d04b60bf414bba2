/*
 * Looks up the titles that URL cells show. LookupTitle answers from the run's TitleCache first.
 * Otherwise it uses the address's ending to decide whether to fetch at all. For a page or folder
 * it builds a net::TitleFetch from the report's servers, the parsed Proxy setting, and a watch
 * that polls the run's clock, Cancel and host events. A result is cached under the full address
 * when the page was fetched and under the address as given otherwise. runPageTitles wraps
 * LookupTitle in a PageTitles object that borrows the run.
 */
#include "query/page_titles.h"

#include <exception>

#include "query/shown_rows.h"
#include "run/helpers.h"
#include "run/progress.h"
#include "text_helpers.h"

namespace orvasta {

namespace {

using sestral::equalsNoCase;

// Counts as a group name in every run, whatever the run's own group lists hold; compared without
// case.
constexpr std::string_view kFromAFile = "From a file (e.g. a bookmark)";
constexpr std::string_view kHomePage = "Home Page";

// No means "cache the empty title without fetching"; Folder and Page both fetch, but only Page
// addresses are checked against group names.
enum class Fetching { No, Folder, Page };

// Whether an address is a page whose title is read: a folder ("/" or "\" at the end) or a
// file with one of the page extensions.
Fetching fetchingOf(const std::string& url) {
    // The trailing separator is tested first, so "/docs/" is a Folder even though it has no
    // extension.
    if (url.ends_with('/') || url.ends_with('\\')) return Fetching::Folder;
    const std::size_t dot = url.rfind('.');
    if (dot == std::string::npos) return Fetching::No;
    const std::string_view extension = std::string_view(url).substr(dot);
    for (std::string_view page : {".htm", ".html", ".shtm", ".shtml", ".asp"})
        if (equalsNoCase(extension, page)) return Fetching::Page;
    return Fetching::No;
}

// The proxy of the run's Proxy setting ("host:port"): its host, and ProxyPort := the port,
// 80 when it names none or not a number.
std::string proxyHostOf(QueryRun& run) {
    // Only the first colon splits host from port.
    const std::size_t colon = run.Proxy.find(':');
    // Reset on every call so a port from an earlier Proxy value never outlives it.
    run.ProxyPort = 80;
    if (colon == std::string::npos) return std::string(sestral::trimBlanks(run.Proxy));
    const std::string port(sestral::trimBlanks(std::string_view(run.Proxy).substr(colon + 1)));
    // At most five digits keeps std::stoi in range; "proxy:8080" gives port 8080, while "proxy:0",
    // "proxy:abc" and "proxy:" all keep 80.
    if (!port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos) {
        const int number = std::stoi(port);
        if (number > 0 && number < 65536) run.ProxyPort = number;
    }
    return std::string(sestral::trimBlanks(std::string_view(run.Proxy).substr(0, colon)));
}

class RunPageTitles : public PageTitles {
public:
    explicit RunPageTitles(QueryRun& run) : m_run(run) {}
    // Each call goes through LookupTitle, so titles share the run's cache and Cancel.
    std::string title(const std::string& url) override { return LookupTitle(m_run, url); }

private:
    // A borrowed reference: the run must outlive this object.
    QueryRun& m_run;
};

}  // namespace

std::vector<net::Server> reportServers(const QueryRun& run) {
    // DefaultDomain is put first so the report's main server heads the list.
    std::vector<std::string> domains = ParseList(run.Domain, ",");
    domains.insert(domains.begin(), run.DefaultDomain);
    std::vector<net::Server> servers;
    for (const std::string& domain : domains) {
        // Empty entries and patterns such as "*.example" name no single server and are skipped.
        if (domain.empty() || domain.find_first_of("*?") != std::string::npos) continue;
        // An entry that yields no http server is left out.
        if (const auto server = net::httpServerOf(net::FullURL(domain, "/"))) servers.push_back(*server);
    }
    return servers;
}

std::string LookupTitle(QueryRun& run, const std::string& urlIn) {
    // Checked before the cache, so after a Cancel even cached titles come back empty.
    if (cancelRequested(run)) return {};
    // A cached empty title also ends the lookup here, so failed or skipped pages are never asked
    // for twice.
    if (const auto cached = run.TitleCache.find(urlIn); cached != run.TitleCache.end()) return cached->second;
    std::string url = urlIn;
    std::string key = urlIn;  // the full address when the page was fetched
    std::string title;
    try {
        const Fetching fetching = fetchingOf(url);
        // Only Page addresses can be group names; a Folder address is never checked.
        if (fetching == Fetching::Page && (run.UseSiteNameGroups || run.SubstituteGroupForURL)) {
            bool group = equalsNoCase(url, kFromAFile);
            for (const std::string& name : urlAndSourceGroupNames(run)) group = group || equalsNoCase(url, name);
            if (group) {
                // A group name ends the lookup with "" and no cache entry, so later lookups check
                // it again.
                if (!equalsNoCase(url, kHomePage)) return {};
                url = "/";
            }
        }
        if (fetching != Fetching::No) {
            url = net::FullURL("", url);
            // Lets the host handle pending events before the fetch starts.
            processHostEvents(run);
            net::TitleFetch fetch;
            fetch.servers = reportServers(run);
            // Must come before the next line: proxyHostOf writes run.ProxyPort.
            fetch.proxyHost = proxyHostOf(run);
            fetch.proxyPort = run.ProxyPort;
            fetch.watch.clock = &clockOf(run);
            fetch.watch.limitMs = kTitleLimitMs;
            // Both lambdas capture the run by reference; they are used only inside fetchPageTitle.
            fetch.watch.cancelled = [&run] { return cancelRequested(run); };
            fetch.watch.yield = [&run] { processHostEvents(run); };
            const net::PageTitle page = net::fetchPageTitle(url, fetch);
            // A Cancel leaves no cache entry, so the page can be fetched in a later run.
            if (page.result.end == net::TransferEnd::Cancelled || cancelRequested(run)) return {};
            title = page.title;
            // A fetched page is cached under its full address; anything else under the address as
            // given.
            if (page.fetched) key = url;
            // Not fetched yet naming an http server means the server is not one of the report's.
            // An https address has no http server and is skipped without a diagnosis.
            if (!page.fetched && net::httpServerOf(url))
                diagnose(run, "LookupTitle: " + url + " is not on one of the report's servers; not fetched");
            else if (page.fetched && !page.result.ok())
                diagnose(run, "LookupTitle: " + url + ": " + page.result.text);
        }
        // emplace keeps any entry already under key.
        run.TitleCache.emplace(key, title);
        return title;
    } catch (const std::exception& e) {
        // The diagnosis records the cache size and the address and title reached so far. Nothing
        // is cached, so the address is tried again on the next call.
        diagnose(run, "LookupTitle: " + std::string(e.what()) + ", " + std::to_string(run.TitleCache.size()) + ", " +
                          url + ", " + title);
        return {};
    }
}

std::shared_ptr<PageTitles> runPageTitles(QueryRun& run) { return std::make_shared<RunPageTitles>(run); }

}  // namespace orvasta
