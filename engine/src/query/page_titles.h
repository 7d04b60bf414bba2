// The titles of the pages that URL cells show (URLorTitle 1 and 2): each address is looked up
// at most once per run, its title (or the empty one) kept in the run's TitleCache.
//
// Only pages of the report's own servers are fetched: the host (and port) of DefaultDomain and
// of each entry of the run's Domain list. An address that a log line holds in full (a
// referrer, an absolute request) names a server of its own choosing and is not fetched unless
// that is one of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/query_result.h"
#include "net/page_title.h"
#include "query/query_run.h"

namespace orvasta {

// How long a page may take to give its title, on the engine's clock.
inline constexpr std::int64_t kTitleLimitMs = 30000;

// The title of the page at url, "" when it has none. Fetched (GET, http only, through the
// run's Proxy) when the address ends with "/" or "\" or its extension is .htm, .html, .shtm,
// .shtml or .asp; any other address, an https one, one of a server not the report's own and
// one that fails or takes longer than kTitleLimitMs are cached with the empty title. With
// UseSiteNameGroups or SubstituteGroupForURL an address equal to a group name gives "" at
// once, uncached ("Home Page" stands for "/"). A Cancel gives "" at once, uncached. Failures
// are diagnosed ("LookupTitle: ").
std::string LookupTitle(QueryRun& run, const std::string& url);

// The servers whose pages the run may fetch: DefaultDomain's and those of the Domain entries
// without wildcards.
std::vector<net::Server> reportServers(const QueryRun& run);

// Page titles for a result's URL cells, looked up with LookupTitle on the run. The run is
// borrowed and must outlive every result that holds the object.
std::shared_ptr<PageTitles> runPageTitles(QueryRun& run);

}  // namespace orvasta
