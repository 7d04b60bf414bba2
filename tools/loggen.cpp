// sestral-loggen: writes a deterministic, realistic web server access log in the combined
// format, for the main job's sample report and for benchmarks.
//
// Visitors arrive through the day (more by day than by night), each visit reads a few
// pages with popular pages far more likely than others, most pages pull in a few pictures
// in the same second, the first request of a visit often comes from a search engine or
// another site, and a few lines are damaged the way real logs are. The same arguments
// always give the same file.
//
//   sestral-loggen [--lines N] [--seed S] [--start yyyy-mm-dd] [--days D] [--until yyyy-mm-dd]
//                  [--real DIR] [--out FILE]
//
// --real DIR draws the lines from tables of real traffic instead (tools/bench_data, made by
// tools/derive_bench_tables.py from a real log): whole visits of the real log, with their
// requests, statuses, sizes, referrers, agents and pauses, each given to an address of a pool
// sized so that an address comes back as often as in the real log, and started at a time
// spread evenly over the days. The lines come out in time order.
//
// --until stops the log before that day: no line is written from its midnight on, so the
// log can be made to end yesterday (the visits of N lines over D days run out a while
// before the D days end, so give more days and lines than the log shall span).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <tuple>
#include <queue>
#include <stdexcept>
#include <string>
#include <vector>

#include "datetime.h"
#include "dateparse.h"
#include "vbdate.h"

namespace {

struct Rng {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    std::uint64_t below(std::uint64_t n) { return n ? next() % n : 0; }
    bool chance(double p) { return uniform() < p; }
};

// Ranks 0..n-1 with probability proportional to 1/(rank+1)^s, drawn by binary search on
// the cumulative weights.
class Zipf {
public:
    Zipf(std::size_t n, double s) : m_cumulative(n) {
        double total = 0;
        for (std::size_t i = 0; i < n; ++i) m_cumulative[i] = total += 1.0 / std::pow(static_cast<double>(i + 1), s);
        for (double& c : m_cumulative) c /= total;
    }
    std::size_t draw(Rng& rng) const {
        double u = rng.uniform();
        return static_cast<std::size_t>(std::lower_bound(m_cumulative.begin(), m_cumulative.end(), u) -
                                        m_cumulative.begin());
    }

private:
    std::vector<double> m_cumulative;
};

const char* const kAgents[] = {
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 13_5) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/16.6 Safari/605.1.15",
    "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0",
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/15E148",
    "Mozilla/4.0 (compatible; MSIE 4.01; Windows NT)",
    "Mozilla/3.01 (Win95; I)",
    "Mozilla/2.0 (compatible; MSIE 3.02; Windows 95)",
    "Lynx/2.8.9rel.1 libwww-FM/2.14",
    "Mozilla/5.0 (compatible; ExampleBot/2.1; +http://bot.example.org/)",
    "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Mobile Safari/537.36",
};
const double kAgentWeights[] = {30, 14, 10, 14, 3, 2, 2, 1, 6, 18};

const char* const kSearchReferrers[] = {
    "http://search.example.com/search?q=",
    "http://www.findit.example.net/results?query=",
    "http://lookup.example.org/?p=",
};
const char* const kOtherReferrers[] = {
    "http://news.example.com/articles/web-analysis.html",
    "http://forum.example.net/thread/4411",
    "http://links.example.org/weblogs/",
    "http://blog.example.info/2026/11/logs.html",
};
const char* const kWords[] = {"weblog", "analysis", "reports", "visits", "statistics", "traffic",
                              "server", "pages",    "graphs",  "sestral"};
const char* const kSections[] = {"products", "support", "news", "docs", "about", "download", "articles", "blog"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct Page {
    std::string url;
    long bytes;
    int pictures;  // embedded pictures fetched with the page
};

struct Visit {
    std::int64_t next;  // seconds of the next request
    std::uint32_t visitor;
    int pagesLeft;
    std::string previous;  // the page the visitor is on ("" before the first)
    std::string referrer;  // of the first request
    bool operator>(const Visit& o) const { return next > o.next; }
};

struct Options {
    long long lines = 100000;
    std::uint64_t seed = 1;
    std::string start = "2026-11-01";
    int days = 30;
    std::string until;
    std::string real;
    std::string out;
};

bool parseArgs(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--lines" && (v = value()))
            o.lines = std::atoll(v);
        else if (a == "--seed" && (v = value()))
            o.seed = std::strtoull(v, nullptr, 10);
        else if (a == "--start" && (v = value()))
            o.start = v;
        else if (a == "--days" && (v = value()))
            o.days = std::atoi(v);
        else if (a == "--until" && (v = value()))
            o.until = v;
        else if (a == "--real" && (v = value()))
            o.real = v;
        else if (a == "--out" && (v = value()))
            o.out = v;
        else
            return false;
    }
    return o.lines > 0 && o.days > 0;
}

std::vector<Page> makePages(Rng& rng) {
    std::vector<Page> pages;
    pages.push_back({"/", 8200, 4});
    pages.push_back({"/index.html", 8200, 4});
    for (int i = 0; pages.size() < 1500; ++i) {
        const char* section = kSections[rng.below(std::size(kSections))];
        std::string url = "/" + std::string(section) + "/" + kWords[rng.below(std::size(kWords))] + "-" +
                          std::to_string(i) + (rng.chance(0.2) ? ".htm" : ".html");
        pages.push_back({url, 2000 + static_cast<long>(rng.below(40000)), static_cast<int>(rng.below(5))});
    }
    for (int i = 0; i < 40; ++i)
        pages.push_back({"/cgi-bin/search.cgi?q=" + std::string(kWords[i % std::size(kWords)]), 3100, 0});
    for (int i = 0; i < 30; ++i)
        pages.push_back({"/download/sestral-" + std::to_string(i) + ".zip", 2400000 + i * 1000, 0});
    // Shuffle all but the home page, so popularity does not follow the order above.
    for (std::size_t i = pages.size() - 1; i > 2; --i) std::swap(pages[i], pages[2 + rng.below(i - 1)]);
    return pages;
}

std::string ipOf(std::uint32_t visitor) {
    std::uint32_t h = visitor * 2654435761u + 0x5bd1e995u;
    return std::to_string(11 + h % 200) + "." + std::to_string((h >> 8) % 256) + "." +
           std::to_string((h >> 16) % 256) + "." + std::to_string(1 + (h >> 24) % 254);
}

std::string timeText(std::int64_t seconds) {
    sestral::CivilTime c = sestral::toCivil(orvasta::DateTime{seconds});
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02d/%s/%04d:%02d:%02d:%02d +0000", c.day, kMonths[c.month - 1], c.year, c.hour,
                  c.minute, c.second);
    return buf;
}

// Relative rate of arrivals at a time of day, 1 on average: about four times as many in
// the afternoon as at night.
double arrivalWeight(std::int64_t seconds) {
    double hour = static_cast<double>(sestral::secondsOfDay(orvasta::DateTime{seconds})) / 3600.0;
    return (1.0 + 1.5 * (1.0 - std::cos((hour - 3.0) / 24.0 * 2.0 * M_PI))) / 2.5;
}

// ---- Lines drawn from real traffic ---------------------------------------------------------

struct RealRequest {
    std::int32_t gap;  // seconds since the visit's previous request
    std::int32_t request, referrer, agent;
    std::string status, bytes;
};

struct RealTables {
    std::vector<std::string> requests, referrers, agents;
    std::vector<std::vector<RealRequest>> visits;
    double linesPerAddress = 1;
};

std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    return fields;
}

RealTables readRealTables(const std::string& folder) {
    RealTables t;
    t.requests = readLines(folder + "/requests.tsv");
    t.referrers = readLines(folder + "/referrers.tsv");
    t.agents = readLines(folder + "/agents.tsv");
    std::vector<RealRequest> visit;
    for (const std::string& line : readLines(folder + "/visits.tsv")) {
        if (line == "-") {
            if (!visit.empty()) t.visits.push_back(std::move(visit));
            visit.clear();
            continue;
        }
        const std::vector<std::string> f = splitTabs(line);
        if (f.size() != 6) throw std::runtime_error("bad line in visits.tsv: " + line);
        RealRequest r{std::atoi(f[0].c_str()), std::atoi(f[1].c_str()), std::atoi(f[4].c_str()),
                      std::atoi(f[5].c_str()), f[2], f[3]};
        if (r.request < 0 || static_cast<std::size_t>(r.request) >= t.requests.size() || r.referrer < 0 ||
            static_cast<std::size_t>(r.referrer) >= t.referrers.size() || r.agent < 0 ||
            static_cast<std::size_t>(r.agent) >= t.agents.size())
            throw std::runtime_error("visits.tsv names a row that is not there: " + line);
        visit.push_back(std::move(r));
    }
    if (t.visits.empty()) throw std::runtime_error("visits.tsv holds no visit");
    const std::vector<std::string> shape = splitTabs(readLines(folder + "/shape.tsv").at(0));
    const double lines = std::atof(shape.at(0).c_str()), addresses = std::atof(shape.at(1).c_str());
    if (lines > 0 && addresses > 0) t.linesPerAddress = lines / addresses;
    return t;
}

int writeRealLog(const Options& o, std::int64_t start, std::int64_t until, FILE* out) {
    const RealTables t = readRealTables(o.real);
    Rng rng{o.seed};
    const auto pool = static_cast<std::uint32_t>(
        std::max<double>(1.0, static_cast<double>(o.lines) / t.linesPerAddress));
    const double span = static_cast<double>(o.days) * 86400.0;
    // time, visit, request within it, address: sorted, then written.
    std::vector<std::tuple<std::int64_t, std::uint32_t, std::uint32_t, std::uint32_t>> lines;
    lines.reserve(static_cast<std::size_t>(o.lines));
    while (static_cast<long long>(lines.size()) < o.lines) {
        const auto visit = static_cast<std::uint32_t>(rng.below(t.visits.size()));
        const auto address = static_cast<std::uint32_t>(rng.below(pool));
        std::int64_t when = start + static_cast<std::int64_t>(rng.uniform() * span);
        const auto& requests = t.visits[visit];
        for (std::uint32_t i = 0; i < requests.size() && static_cast<long long>(lines.size()) < o.lines; ++i) {
            when += requests[i].gap;
            lines.emplace_back(when, visit, i, address);
        }
    }
    std::sort(lines.begin(), lines.end());
    for (const auto& [when, visit, index, address] : lines) {
        if (when >= until) break;
        const RealRequest& r = t.visits[visit][index];
        std::fprintf(out, "%s - - [%s] \"%s\" %s %s \"%s\" \"%s\"\n", ipOf(address).c_str(), timeText(when).c_str(),
                     t.requests[static_cast<std::size_t>(r.request)].c_str(), r.status.c_str(), r.bytes.c_str(),
                     t.referrers[static_cast<std::size_t>(r.referrer)].c_str(),
                     t.agents[static_cast<std::size_t>(r.agent)].c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parseArgs(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: sestral-loggen [--lines N] [--seed S] [--start yyyy-mm-dd] [--days D] "
                     "[--until yyyy-mm-dd] [--real DIR] [--out FILE]\n");
        return 2;
    }
    auto start = sestral::parseDate(o.start);
    if (!start) {
        std::fprintf(stderr, "sestral-loggen: not a date: %s\n", o.start.c_str());
        return 2;
    }
    std::int64_t until = INT64_MAX;
    if (!o.until.empty()) {
        const auto day = sestral::parseDate(o.until);
        if (!day) {
            std::fprintf(stderr, "sestral-loggen: not a date: %s\n", o.until.c_str());
            return 2;
        }
        until = day->seconds;
    }
    FILE* out = o.out.empty() ? stdout : std::fopen(o.out.c_str(), "wb");
    if (!out) {
        std::perror(o.out.c_str());
        return 1;
    }
    std::vector<char> buffer(1 << 20);
    std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
    if (!o.real.empty()) {
        try {
            writeRealLog(o, start->seconds, until, out);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "sestral-loggen: %s\n", e.what());
            return 1;
        }
        if (std::fflush(out) != 0 || (out != stdout && std::fclose(out) != 0)) {
            std::perror("sestral-loggen");
            return 1;
        }
        return 0;
    }

    Rng rng{o.seed};
    const std::vector<Page> pages = makePages(rng);
    const Zipf pagePopularity(pages.size(), 1.05);
    const std::uint32_t visitors = static_cast<std::uint32_t>(std::max<long long>(500, o.lines / 25));
    const Zipf visitorActivity(visitors, 0.6);
    double agentTotal = 0;
    for (double w : kAgentWeights) agentTotal += w;

    // About 3 lines per page view and 5.5 page views per visit: visits spread over the days.
    const double span = static_cast<double>(o.days) * 86400.0;
    const double meanGap = span / (static_cast<double>(o.lines) / 16.5);
    std::priority_queue<Visit, std::vector<Visit>, std::greater<Visit>> open;
    double arrival = static_cast<double>(start->seconds);
    long long written = 0;

    auto agentOf = [&](std::uint32_t visitor) {
        double u = static_cast<double>((visitor * 2246822519u) % 100000) / 100000.0 * agentTotal;
        for (std::size_t i = 0; i < std::size(kAgents); ++i) {
            if (u < kAgentWeights[i]) return kAgents[i];
            u -= kAgentWeights[i];
        }
        return kAgents[0];
    };
    auto emit = [&](const std::string& ip, std::int64_t t, const std::string& url, int status, long bytes,
                    const std::string& referrer, const char* agent) {
        std::string bytesText = bytes > 0 ? std::to_string(bytes) : "-";
        std::fprintf(out, "%s - - [%s] \"GET %s HTTP/1.1\" %d %s \"%s\" \"%s\"\n", ip.c_str(), timeText(t).c_str(),
                     url.c_str(), status, bytesText.c_str(), referrer.empty() ? "-" : referrer.c_str(), agent);
        ++written;
    };

    while (written < o.lines) {
        // Start every visit that arrives before the next request of an open one.
        while (open.empty() || arrival <= static_cast<double>(open.top().next)) {
            Visit v;
            v.next = static_cast<std::int64_t>(arrival);
            v.visitor = static_cast<std::uint32_t>(visitorActivity.draw(rng));
            v.pagesLeft = 1 + static_cast<int>(-std::log(1.0 - rng.uniform()) * 5.0);
            double r = rng.uniform();
            if (r < 0.35)
                v.referrer = std::string(kSearchReferrers[rng.below(std::size(kSearchReferrers))]) +
                             kWords[rng.below(std::size(kWords))] + "+" + kWords[rng.below(std::size(kWords))];
            else if (r < 0.5)
                v.referrer = kOtherReferrers[rng.below(std::size(kOtherReferrers))];
            open.push(v);
            arrival += -std::log(1.0 - rng.uniform()) * meanGap / arrivalWeight(static_cast<std::int64_t>(arrival));
        }
        Visit v = open.top();
        open.pop();
        // Requests come out in time order: the first one at or after the end ends the log.
        if (v.next >= until) break;
        const std::string ip = ipOf(v.visitor);
        const char* agent = agentOf(v.visitor);
        const Page& page = v.previous.empty() && rng.chance(0.3) ? pages[0] : pages[pagePopularity.draw(rng)];
        const std::string referrer = v.previous.empty() ? v.referrer : "http://www.example.com" + v.previous;

        if (rng.chance(0.00005)) {
            std::fprintf(out, "%s - - [%s] \"\\x16\\x03\\x01\\x02\" 400 -\n", ip.c_str(), timeText(v.next).c_str());
            ++written;
        }
        int status = 200;
        double s = rng.uniform();
        if (s < 0.012)
            status = 404;
        else if (s < 0.06)
            status = 304;
        else if (s < 0.07)
            status = 302;
        emit(ip, v.next, page.url, status, status == 200 ? page.bytes : 0, referrer, agent);
        if (status == 200)
            for (int p = 0; p < page.pictures && written < o.lines; ++p) {
                std::string picture = "/images/" + std::string(kWords[(page.bytes + p) % std::size(kWords)]) +
                                      (p % 2 ? ".gif" : ".jpg");
                bool cached = rng.chance(0.3);
                emit(ip, v.next, picture, cached ? 304 : 200, cached ? 0 : 1500 + (page.bytes * (p + 1)) % 20000,
                     "http://www.example.com" + page.url, agent);
            }
        if (--v.pagesLeft > 0) {
            v.previous = page.url;
            v.next += 5 + static_cast<std::int64_t>(-std::log(1.0 - rng.uniform()) * 45.0);
            open.push(v);
        }
    }
    if (std::fflush(out) != 0 || (out != stdout && std::fclose(out) != 0)) {
        std::perror("sestral-loggen");
        return 1;
    }
    return 0;
}
