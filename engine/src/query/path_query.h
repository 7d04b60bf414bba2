// Paths through the site: for every page view, the pages viewed before it in the same
// visit ("PathToPages", up to a number of steps) or the one page viewed just before it
// ("PreviousPage"), counted per page and path into a temporary table that the element query
// then reads.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "query/query_run.h"

namespace orvasta {

inline constexpr int kPreviousPageMode = 1;

// Fills a temporary table (TEMP schema) with the columns URL, Path (mode other than 1) or
// Previous_Page (mode 1), and Requests, the number of page views of that page with that path,
// and returns its name; "" when no page view of the filtered data
// has an earlier page in its visit, on Cancel and on error (diagnosed). The caller drops it.
std::string dbQueryPath(QueryRun& run, int mode);

// One request of a visit as the walk sees it.
struct PathRequest {
    std::string url;
    std::int64_t urlId = 0;
    std::string date;  // stored date text: text order is time order
};

// The rows {target URL, path text} of one visit, whose requests are given in the order they
// happened (by date, requests of one second in the order they were stored). A request's
// earlier pages are those of strictly earlier seconds, the most recent first; views of one
// URL in one second count as one target. The walk takes at most depth steps per target: a
// reload of the target leaves its step empty, a page already collected (or a URL of 254
// characters or more) ends the collection. Paths list the collected pages from the earliest
// ("1. ") to the latest, one per line (CR LF), at most 255 characters; a previous page is
// the latest page alone.
void walkVisit(const std::vector<PathRequest>& visit, int depth, bool previousPage,
               std::vector<std::pair<std::string, std::string>>& rows);

// Whether some request of the visit has an earlier one (a row of the pair listing).
bool visitHasEarlierPage(const std::vector<PathRequest>& visit);

}  // namespace orvasta
