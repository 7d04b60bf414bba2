// What the report queries keep in the run: the base query made once per run, the report
// period, the cached data checks and totals, and what the element query found out.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "logdb/log_db_run.h"
#include "orvasta/value.h"

namespace orvasta {

struct QueryRun : virtual LogDbRun {
    explicit QueryRun(EngineServices& services) : RunRecord(services), LogDbRun(services) {}

    // Base query and period.
    std::string BaseQueryName;        // the run's temporary base query; deleted by EndReport
    std::string BaseQuerySQL;
    // The values the base query's text refers to as :b1, :b2, ... in order.
    std::vector<Value> BaseQueryParams;
    bool BaseQueryReady = false;      // made once per run
    // Whether the base query was last written with the argument-join form (cookies and
    // application arguments as outer joins); a change of form rewrites it.
    bool BuiltArgumentJoin = false;
    Value PeriodEnd;                  // exclusive end of the report period
    Value FirstRequestDate = Value::null();  // cached date range; Null = not read yet
    Value LastRequestDate;
    std::vector<std::int16_t> JoinTables, BuiltJoinTables;
    bool DomainTested = false;        // the one-time test for virtual domains was made
    // The outcome of that test: the Domain filter applies.
    bool DomainFilterActive = false;
    // The folder the run's graph pictures go to, chosen with the base query.
    std::string GraphFolder;

    // Cached data checks: 0 not known yet.
    std::int16_t HasReferrers = 0;
    std::int16_t HasUserAgents = 0;
    std::int16_t HasVirtualDomains = 0;
    std::int16_t HasCookies = 0;

    // The element query.
    std::int32_t PeriodCount = 0;     // divisor of per-period averages
    std::int32_t PercentTotal = 0;    // total on which percents are based
    std::string CalcCacheKey;         // key of the cached computed totals
    std::string ElementTitle;         // DisplayAs, else ElementName
    std::string ElementNote;          // written instead of a result that cannot be computed
    std::vector<std::int16_t> ColumnFlags;  // per-column flags of the element result
    std::vector<std::string> UrlGroupNames;  // group names that are not fetched as pages
    bool UrlGroupNamesLoaded = false;

    // Page titles: every address looked up in the run and the title found ("" for none), so
    // no page is asked for twice; the proxy's port (from Proxy, 80 when it names none).
    std::unordered_map<std::string, std::string> TitleCache;
    std::int32_t ProxyPort = 80;

    // Totals computed earlier in the run. Key1 names the kind or family that stored the
    // value ("TotalHits", "DomainTotal", "GroupCount" and a grouping), Key2 which total;
    // a record serves only while the run's CalcCacheKey equals its Signature.
    struct CalcCacheRecord {
        std::string Key1;
        std::string Signature;
        std::string Key2;
        double CachedValue = 0;
    };
    std::vector<CalcCacheRecord> CalcCache;
};

}  // namespace orvasta
