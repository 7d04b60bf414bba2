#include "visits/visits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "datetime.h"
#include "orvasta/texts.h"
#include "testing/full_disk.h"
#include "testing/log_database.h"
#include "testing/temp_dir.h"
#include "testing/test_engine.h"
#include "testing/testing_dns.h"

namespace orvasta {
namespace {

using sestral::makeDateTime;

constexpr int kNone = -1;

// One stored request: time of day on 2024-03-05 (or a whole date and time), address id,
// browser, cookie, object type name ("-" for ObjectTypeID -1) and virtual domain.
struct Request {
    std::string time;
    int ip = 1;
    int client = kNone;
    int cookie = kNone;
    std::string type = "Page";
    int domain = 1;
};

class VisitsTest : public ::testing::Test {
protected:
    VisitsTest() {
        run->DatabaseFile = path;
        run->DisplayStatus = 1;
        run->AssumedSessionLength = 30;
        for (const char* type : {"Page", "Graphic", "Application", "Download", "Other", "VB/Java", "Audio", "Video",
                                 "Text"}) {
            fixture.exec("INSERT INTO iObjectType (Object_Type) VALUES (?1)", {Value(type)});
            typeIds[type] = fixture.lastInsertId();
        }
        typeIds["-"] = -1;
    }

    HostContext host() {
        HostContext c;
        c.clock = clock;
        c.yield = [this] {
            published.push_back(engine->properties().ReportName);
            if (onYield) onYield();
        };
        return c;
    }

    static std::string stamp(const std::string& time) {
        return time.size() > 8 ? time : "2024-03-05 " + time;
    }

    std::vector<std::int64_t> store(const std::vector<Request>& requests) {
        std::vector<std::int64_t> ids;
        for (const Request& r : requests) {
            fixture.exec(
                "INSERT INTO Stats (Date, IPid, DomainID, ObjectTypeID, ClientID, CookieID) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                {Value(stamp(r.time)), Value(r.ip), Value(r.domain), Value(typeIds.at(r.type)), Value(r.client),
                 Value(r.cookie)});
            ids.push_back(fixture.lastInsertId());
        }
        return ids;
    }

    Value column(std::int64_t id, const std::string& name) {
        return fixture.queryValue("SELECT " + name + " FROM Stats WHERE ID = ?1", {Value(id)});
    }

    // The visits of the rows as letters in order of first appearance ("-" for none).
    std::string visits(const std::vector<std::int64_t>& ids) {
        std::map<std::int64_t, char> letters;
        std::string pattern;
        for (std::int64_t id : ids) {
            const Value session = column(id, "Session");
            if (session.isNull()) {
                pattern += '-';
                continue;
            }
            const auto found = letters.try_emplace(session.integer(), static_cast<char>('A' + letters.size()));
            pattern += found.first->second;
        }
        return pattern;
    }

    std::string entryPages(const std::vector<std::int64_t>& ids) {
        std::string pattern;
        for (std::int64_t id : ids) pattern += column(id, "EntryPage").isNull() ? '.' : 'E';
        return pattern;
    }

    std::vector<std::optional<std::int64_t>> timeViewed(const std::vector<std::int64_t>& ids) {
        std::vector<std::optional<std::int64_t>> times;
        for (std::int64_t id : ids) {
            const Value t = column(id, "TimeViewed");
            times.push_back(t.isNull() ? std::nullopt : std::optional<std::int64_t>(t.integer()));
        }
        return times;
    }

    std::int64_t uniqueId() { return fixture.queryValue("SELECT UniqueID FROM Variables").integer(); }

    std::int32_t determine(const std::string& from, const std::string& to) {
        return dbDetermineSessions(*run, dateOf(from), dateOf(to), false);
    }

    static DateTime dateOf(const std::string& time) {
        const std::string s = stamp(time);
        return makeDateTime(std::stoi(s.substr(0, 4)), std::stoi(s.substr(5, 2)), std::stoi(s.substr(8, 2)),
                            std::stoi(s.substr(11, 2)), std::stoi(s.substr(14, 2)), std::stoi(s.substr(17, 2)));
    }

    sestral::test::TempDir dir;
    std::string path = dir.file("log.qxd");
    sestral::db::Database fixture = sestral::test::createLogDatabase(path);
    std::map<std::string, std::int64_t> typeIds;
    // Every reading is a yield interval later, so each progress step reaches the host.
    std::shared_ptr<test::SteppingClock> clock = std::make_shared<test::SteppingClock>(50);
    std::vector<std::string> published;
    std::function<void()> onYield;
    test::TestEngine engine{host()};
    std::unique_ptr<ReportRun> run = engine.newRun();
};

TEST_F(VisitsTest, GroupsRequestsByTheVisitRules) {
    struct Case {
        const char* name;
        std::int32_t length;
        bool cookies;
        std::vector<Request> rows;
        const char* visits;
        const char* entries;
    };
    const Case cases[] = {
        {"a gap over the visit length starts a visit", 30, false,
         {{"10:00:00"}, {"10:20:00"}, {"11:00:00"}}, "AAB", "E.E"},
        {"a gap of exactly the visit length keeps the visit", 30, false,
         {{"10:00:00"}, {"10:30:00"}, {"11:00:01"}}, "AAB", "E.E"},
        {"a length of 0 means 15 minutes", 0, false, {{"10:00:00"}, {"10:15:00"}, {"10:30:01"}}, "AAB", "E.E"},
        {"a known cookie holds a visit up to twice the length", 30, true,
         {{"10:00:00", 1, kNone, 7}, {"10:50:00", 1, kNone, 7}, {"11:35:00", 1, kNone, 7}}, "AAA", "E.."},
        {"and no longer", 30, true, {{"10:00:00", 1, kNone, 7}, {"11:10:00", 1, kNone, 7}}, "AB", "EE"},
        {"a request without cookie stays in a cookie visit up to twice the length", 30, true,
         {{"10:00:00", 1, kNone, 7}, {"10:40:00"}}, "AA", "E."},
        {"a new cookie after the length starts a visit", 30, true,
         {{"10:00:00", 1, kNone, 7}, {"10:40:00", 1, kNone, 8}}, "AB", "EE"},
        {"a new cookie within the length starts a visit", 30, true,
         {{"10:00:00", 1, kNone, 7}, {"10:05:00", 1, kNone, 8}}, "AB", "EE"},
        {"requests without cookie stay in the cookie's visit", 30, true,
         {{"10:00:00", 1, kNone, 7}, {"10:05:00"}, {"10:10:00", 1, kNone, 7}}, "AAA", "E.."},
        {"a first cookie joins a visit that had none", 30, true, {{"10:00:00"}, {"10:05:00", 1, kNone, 7}}, "AA",
         "E."},
        {"but not after the length", 30, true, {{"10:00:00"}, {"10:40:00", 1, kNone, 7}}, "AB", "EE"},
        {"without the cookie rule cookies do not count", 30, false,
         {{"10:00:00", 1, kNone, 7}, {"10:05:00", 1, kNone, 8}, {"10:40:00", 1, kNone, 8}}, "AAB", "E.E"},
        {"two browsers behind one address", 30, false,
         {{"10:00:00", 1, 1}, {"10:00:10", 1, 2}, {"10:00:20", 1, 1}, {"10:00:30", 1, 2}}, "ABCD", "EEEE"},
        {"requests without browser stay in the visit", 30, false,
         {{"10:00:00", 1, 1}, {"10:01:00"}, {"10:02:00", 1, 1}}, "AAA", "E.."},
        {"a first browser joins the visit, a second one does not", 30, false,
         {{"10:00:00"}, {"10:01:00", 1, 1}, {"10:02:00", 1, 2}}, "AAB", "E.E"},
        {"a browser change ends a cookie visit", 30, true,
         {{"10:00:00", 1, 1, 7}, {"10:01:00", 1, 2, 7}}, "AB", "EE"},
        {"interleaved visitors", 30, false,
         {{"10:00:00", 1}, {"10:01:00", 2}, {"10:02:00", 1}, {"10:40:00", 2}}, "ABAC", "EE.E"},
        {"virtual domains split visits", 30, false,
         {{"10:00:00", 1, kNone, kNone, "Page", 1}, {"10:01:00", 1, kNone, kNone, "Page", 2}}, "AB", "EE"},
        {"a visit across midnight", 30, false, {{"2024-03-05 23:50:00"}, {"2024-03-06 00:10:00"}}, "AA", "E."},
        {"the entry page is the first countable request", 30, false,
         {{"10:00:00", 1, kNone, kNone, "Graphic"},
          {"10:00:01", 1, kNone, kNone, "Graphic"},
          {"10:00:02", 1, kNone, kNone, "Page"},
          {"10:00:03", 1, kNone, kNone, "Page"}},
         "AAAA", "..E."},
        {"applications, downloads and others are entry pages, text is not", 30, false,
         {{"10:00:00", 1, kNone, kNone, "Text"},
          {"10:00:01", 1, kNone, kNone, "Download"},
          {"10:00:00", 2, kNone, kNone, "Application"},
          {"10:00:00", 3, kNone, kNone, "Other"},
          {"10:00:00", 4, kNone, kNone, "Graphic"}},
         "AABCD", ".EEE."},
        {"requests without address or object type get no visit", 30, false,
         {{"10:00:00", kNone}, {"10:00:01", 1, kNone, kNone, "-"}, {"10:00:02"}}, "--A", "..E"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture.exec("DELETE FROM Stats");
        run->AssumedSessionLength = c.length;
        run->UseCookiesForVisits = c.cookies;
        const auto ids = store(c.rows);
        const std::string expected = c.visits;
        std::int32_t count = 0;
        for (char v : expected)
            if (v != '-' && static_cast<int>(v - 'A') >= count) count = v - 'A' + 1;
        EXPECT_EQ(determine("2024-03-05 00:00:00", "2024-03-06 23:59:59"), count);
        EXPECT_EQ(visits(ids), c.visits);
        EXPECT_EQ(entryPages(ids), c.entries);
    }
    EXPECT_TRUE(engine.diagnostics.empty()) << engine.diagnostics.front();
}

TEST_F(VisitsTest, IdenticalRequestsInOneSecondEachGetTheVisit) {
    const auto ids = store({{"10:00:00"}, {"10:00:00"}, {"10:00:00"}});
    EXPECT_EQ(determine("10:00:00", "10:00:00"), 1);
    EXPECT_EQ(visits(ids), "AAA");
    EXPECT_EQ(entryPages(ids), "E..");
}

TEST_F(VisitsTest, OnlyTheDateRangeIsExamined) {
    const auto ids = store({{"09:59:59"}, {"10:00:00"}, {"10:10:00"}, {"10:10:01"}});
    EXPECT_EQ(determine("10:00:00", "10:10:00"), 1);
    EXPECT_EQ(visits(ids), "-AA-");
    EXPECT_EQ(determine("10:10:00", "10:00:00"), 0) << "a range that ends before it starts";
}

TEST_F(VisitsTest, VisitNumbersAreABlockOfTheCounterAndNeverRepeat) {
    const std::int64_t before = uniqueId();
    auto first = store({{"10:00:00", 1}, {"10:00:00", 2}, {"10:00:00", 3}});
    EXPECT_EQ(determine("10:00:00", "10:00:00"), 3);
    const std::int64_t after = uniqueId();
    EXPECT_EQ(after, before + 1 + 3) << "the counter keeps first + count";
    std::vector<std::int64_t> numbers;
    for (std::int64_t id : first) {
        numbers.push_back(column(id, "Session").integer());
        EXPECT_GT(numbers.back(), before);
        EXPECT_LE(numbers.back(), after);
    }
    EXPECT_EQ(visits(first), "ABC");

    const auto second = store({{"10:05:00", 1}});
    EXPECT_EQ(determine("10:05:00", "10:05:00"), 1);
    EXPECT_GT(column(second[0], "Session").integer(), after);
}

TEST_F(VisitsTest, AVisitNeverSpansTwoPasses) {
    auto ids = store({{"10:00:00"}, {"10:05:00"}});
    EXPECT_EQ(determine("10:00:00", "10:05:00"), 1);
    const auto later = store({{"10:10:00"}});
    ids.insert(ids.end(), later.begin(), later.end());
    EXPECT_EQ(determine("10:10:00", "10:10:00"), 1);
    EXPECT_EQ(visits(ids), "AAB");
    EXPECT_EQ(entryPages(ids), "E.E");
}

// Commits come while visits are still open, and visits longer than a commit are written in
// parts: each comes out whole.
TEST_F(VisitsTest, VisitsOpenAcrossCommitsComeOutWhole) {
    run->UpdatePageTiming = true;
    run->VisitRowsPerCommit = 100;  // a commit at every progress step
    std::vector<Request> requests;
    for (int s = 0; s < 300; ++s)
        for (int ip : {1, 2, 3}) {
            // Address 3 pauses for 40 minutes after its 100th request.
            const int at = s * 10 + (ip == 3 && s >= 100 ? 2400 : 0);
            char t[16];
            std::snprintf(t, sizeof t, "%02d:%02d:%02d", 8 + at / 3600, at / 60 % 60, at % 60);
            requests.push_back({t, ip});
        }
    const auto ids = store(requests);
    EXPECT_EQ(determine("08:00:00", "10:00:00"), 4);
    std::string expected;
    for (int s = 0; s < 300; ++s) expected += s < 100 ? "ABC" : "ABD";
    EXPECT_EQ(visits(ids), expected);
    const auto times = timeViewed(ids);
    EXPECT_EQ(times[0], 10);
    EXPECT_EQ(times[3 * 99 + 2], std::nullopt) << "the last request before the pause ends its visit";
    EXPECT_EQ(times[3 * 100 + 2], 10);
}

// The requests are read in runs that end with a whole second; a second that holds more
// requests than a run is read whole.
TEST_F(VisitsTest, RequestsAreReadOnceWhateverTheirSecond) {
    fixture.exec(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 24999) "
        "INSERT INTO Stats (Date, IPid, DomainID, ObjectTypeID, ClientID, CookieID) "
        "SELECT CASE WHEN i < 12000 THEN '2024-03-05 10:00:00' ELSE datetime('2024-03-05 10:00:01', '+' || "
        "((i - 12000) / 3000) || ' seconds') END, i % 3 + 1, 1, ?1, -1, -1 FROM n",
        {Value(typeIds.at("Page"))});
    EXPECT_EQ(determine("10:00:00", "11:00:00"), 3);
    EXPECT_EQ(fixture.queryValue("SELECT count(*) FROM Stats WHERE Session IS NULL").integer(), 0);
    EXPECT_EQ(fixture.queryValue("SELECT count(DISTINCT Session) FROM Stats").integer(), 3);
    std::string examined;
    for (const std::string& text : published)
        if (text.find("requests examined") != std::string::npos) examined = text;
    EXPECT_EQ(examined, "Calculating Visits (25,000 of 25,000 requests examined.  3 visits found so far.)")
        << "each request is examined once";
    EXPECT_EQ(fixture.queryValue("SELECT count(DISTINCT IPid) FROM Stats GROUP BY Session ORDER BY 1 DESC LIMIT 1")
                  .integer(),
              1);
}

TEST_F(VisitsTest, PageTimingGivesTheSecondsToTheVisitorsNextRequest) {
    run->UpdatePageTiming = true;
    const auto ids = store({{"10:00:00"},
                            {"10:00:10", 1, kNone, kNone, "Graphic"},
                            {"10:00:30"},
                            {"10:00:40", 1, kNone, kNone, "Audio"},
                            {"10:02:00"},
                            {"10:00:00", 2},
                            {"10:00:00", 3},
                            {"10:00:00", 3},
                            {"10:00:00", kNone}});
    EXPECT_EQ(determine("10:00:00", "10:02:00"), 3);
    using T = std::optional<std::int64_t>;
    const std::vector<T> expected = {30, std::nullopt, 90, std::nullopt, std::nullopt,
                                     std::nullopt, 0, std::nullopt, std::nullopt};
    EXPECT_EQ(timeViewed(ids), expected);
    EXPECT_EQ(visits(ids), "AAAAABCC-") << "excluded types keep their visit";
}

TEST_F(VisitsTest, PageTimingWithoutExcludedTypesTimesEveryRequest) {
    fixture.exec("DELETE FROM iObjectType WHERE Object_Type IN ('Graphic', 'VB/Java', 'Audio', 'Video')");
    typeIds["Graphic"] = 99;  // an id no type has any more
    run->UpdatePageTiming = true;
    const auto ids = store({{"10:00:00"}, {"10:00:10", 1, kNone, kNone, "Graphic"}, {"10:00:30"}});
    EXPECT_EQ(determine("10:00:00", "10:00:30"), 1);
    using T = std::optional<std::int64_t>;
    EXPECT_EQ(timeViewed(ids), (std::vector<T>{10, 20, std::nullopt}));
}

// The visit pass times the visits it finds as it writes them; the times are those the timing
// pass gives the same visits: requests of one second, excluded types, cookies and browsers
// changing, several servers, a visit of one request and requests that are never in a visit.
TEST_F(VisitsTest, VisitsTimedAsTheyAreWrittenGetTheTimesOfTheTimingPass) {
    run->UpdatePageTiming = true;
    run->UseCookiesForVisits = true;
    const char* const types[] = {"Page", "Graphic", "Page", "Text", "Audio", "Download", "Page", "-"};
    std::vector<Request> requests;
    std::uint32_t x = 12345;
    auto next = [&x](std::uint32_t n) {
        x = x * 1103515245u + 12345u;
        return (x >> 16) % n;
    };
    for (int i = 0; i < 600; ++i) {
        const int second = static_cast<int>(next(4) == 0 ? 0 : next(3000));  // many in one second
        char t[16];
        std::snprintf(t, sizeof t, "%02d:%02d:%02d", 10 + second / 3600, second / 60 % 60, second % 60);
        requests.push_back({t, static_cast<int>(next(6)) + 1, next(5) == 0 ? 2 : 1,
                            next(7) == 0 ? kNone : static_cast<int>(next(2)) + 1, types[next(8)],
                            static_cast<int>(next(2)) + 1});
    }
    const auto ids = store(requests);
    ASSERT_EQ(DetermineUpdateVisits(*run, dateOf("10:00:00"), dateOf("11:00:00")).outcome, PassOutcome::Done);
    const auto withVisits = timeViewed(ids);
    ASSERT_GT(std::count_if(withVisits.begin(), withVisits.end(), [](const auto& t) { return t && *t > 0; }), 50);

    fixture.exec("UPDATE Stats SET TimeViewed = NULL");
    CalcTimeViewed(*run, dateOf("10:00:00"), dateOf("11:00:00"), false);
    EXPECT_EQ(timeViewed(ids), withVisits);

    // An update that timed visits in thousands of number ranges as it stored them (ten
    // million lines): the pass leaves out what it can and still times the rest.
    fixture.exec("UPDATE Stats SET Session = NULL, EntryPage = NULL, TimeViewed = NULL");
    std::vector<VisitNumbers> ranges;
    for (std::int64_t i = 0; i < 3000; ++i) ranges.push_back({1000000000 + 10 * i, 1000000000 + 10 * i + 4});
    ASSERT_EQ(DetermineUpdateVisits(*run, dateOf("10:00:00"), dateOf("11:00:00"), ranges, 0).outcome,
              PassOutcome::Done);
    EXPECT_EQ(timeViewed(ids), withVisits);
}

TEST_F(VisitsTest, CancelBeforeThePassWritesNothing) {
    const auto ids = store({{"10:00:00"}});
    engine->properties().Cancel = true;
    EXPECT_EQ(determine("10:00:00", "10:00:00"), 0);
    EXPECT_EQ(visits(ids), "-");
}

// An update cancelled in the middle of its visits keeps the visits that had ended and leaves
// the open ones; the requests left without a visit get theirs at the next update, though they
// are older than what that update stores. No visit is ever cut in two by the cancel.
TEST_F(VisitsTest, VisitsLeftByACancelledUpdateComeWithTheNextOneWhole) {
    std::vector<Request> minutes;
    for (int ip : {1, 2})
        for (int m = 0; m < 150; ++m) {
            // The second address's visit begins 31 minutes after the first one's last request.
            const int at = m + (ip == 2 ? 180 : 0);
            char t[16];
            std::snprintf(t, sizeof t, "%02d:%02d:00", 8 + at / 60, at % 60);
            minutes.push_back({t, ip});
        }
    auto ids = store(minutes);
    std::string seen;
    onYield = [&] {
        const std::string& text = engine->properties().ReportName;
        if (text.find("200 of 300 requests examined") != std::string::npos && seen.empty()) {
            seen = text;
            engine->properties().Cancel = true;
        }
    };
    EXPECT_EQ(DetermineUpdateVisits(*run, dateOf("08:00:00"), dateOf("10:29:00")).outcome, PassOutcome::Cancelled);
    EXPECT_EQ(seen, "Calculating Visits (200 of 300 requests examined.  2 visits found so far.)");
    EXPECT_EQ(fixture.queryValue("SELECT count(*) FROM Stats WHERE Session IS NOT NULL").integer(), 150)
        << "the visit that had ended is committed, the open one is left";

    engine->properties().Cancel = false;
    onYield = nullptr;
    const auto next = store({{"2024-03-06 09:00:00"}});
    EXPECT_EQ(DetermineUpdateVisits(*run, dateOf("2024-03-06 09:00:00"), dateOf("2024-03-06 09:00:00")).visits, 2);
    EXPECT_EQ(fixture.queryValue("SELECT count(*) FROM Stats WHERE Session IS NULL").integer(), 0);
    ids.insert(ids.end(), next.begin(), next.end());
    EXPECT_EQ(visits(ids), std::string(150, 'A') + std::string(150, 'B') + "C");

    // The heartbeat of the update was refreshed at the commits.
    EXPECT_FALSE(fixture.queryValue("SELECT LogUpdateTime FROM Variables").isNull());
}

// The visits an update worked out while it read the lines are among the visits found so far
// that the closing pass shows, beside those the pass has found, its last requests included;
// the update's total counts each visit once.
TEST_F(VisitsTest, TheProgressOfAnUpdatesPassCountsTheVisitsFoundWhileReading) {
    std::vector<Request> requests;
    for (int s = 0; s < 100; ++s)
        for (int ip : {1, 2, 3, 4}) {
            if (ip == 4 && s < 50) continue;  // a fourth visitor comes halfway
            char t[16];
            std::snprintf(t, sizeof t, "10:%02d:%02d", s / 60, s % 60);
            requests.push_back({t, ip});
        }
    store(requests);
    std::vector<std::string> shown;
    onYield = [&] {
        const std::string& text = engine->properties().ReportName;
        if (text.find("requests examined") != std::string::npos && (shown.empty() || shown.back() != text))
            shown.push_back(text);
    };
    EXPECT_EQ(DetermineUpdateVisits(*run, dateOf("10:00:00"), dateOf("10:01:39"), {}, 7264).visits, 7268);
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "Calculating Visits (100 of 350 requests examined.  7,267 visits found so far.)",
                         "Calculating Visits (200 of 350 requests examined.  7,268 visits found so far.)",
                         "Calculating Visits (300 of 350 requests examined.  7,268 visits found so far.)",
                         "Calculating Visits (350 of 350 requests examined.  7,268 visits found so far.)"}));
}

// On an engine whose clock stands still, the throttle lets the host's loop run at the pass's
// first status only, and after that only where it must: the pass's whole count still reaches
// the host. That count is shown once the commit stored its visits, so a commit that fails on a
// full disk leaves no count shown above what is stored (here nothing).
TEST_F(VisitsTest, ThePassesWholeCountReachesTheHostOnceStored) {
    const auto storeRequests = [&](int count) {  // a request a second from seven addresses
        fixture.exec("DELETE FROM Stats");
        fixture.exec(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?2 - 1) "
            "INSERT INTO Stats (Date, IPid, DomainID, ObjectTypeID, ClientID, CookieID) "
            "SELECT datetime('2024-03-05 10:00:00', '+' || i || ' seconds'), i % 7 + 1, 1, ?1, -1, -1 FROM n",
            {Value(typeIds.at("Page")), Value(count)});
    };
    test::TestEngine* still = nullptr;
    std::vector<std::string> seen;
    HostContext context;
    context.yield = [&] { seen.push_back((*still)->properties().ReportName); };
    test::TestEngine stillEngine{context};
    still = &stillEngine;
    const auto pass = [&] {
        auto r = stillEngine.newRun();
        r->DatabaseFile = path;
        r->DisplayStatus = 1;
        r->AssumedSessionLength = 30;
        return dbDetermineSessions(*r, dateOf("10:00:00"), dateOf("11:00:00"), false);
    };

    storeRequests(250);
    EXPECT_EQ(pass(), 7);
    const std::string whole = "Calculating Visits (250 of 250 requests examined.  7 visits found so far.)";
    EXPECT_EQ(seen.size(), 2u) << ::testing::PrintToString(seen);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), whole);

    storeRequests(100);  // the last request ends a progress step
    fixture.queryValue("PRAGMA wal_checkpoint(TRUNCATE)");
    {
        const sestral::test::FullDisk full("log.qxd");
        EXPECT_EQ(pass(), 0);
        EXPECT_GT(full.refusals(), 0);
    }
    EXPECT_EQ(fixture.queryValue("SELECT count(*) FROM Stats WHERE Session IS NOT NULL").integer(), 0);
    const std::string& shown = stillEngine->properties().ReportName;
    EXPECT_EQ(shown.find("visits found"), std::string::npos) << shown;
}

// What a pass commits can be copied back into the file at once: the pass holds no view of the
// file from before its commits, so the write-ahead file never has to hold a whole pass.
TEST_F(VisitsTest, ThePassesCommitsCanBeCheckpointedWhileTheyRun) {
    run->VisitRowsPerCommit = 50000;
    // 120,000 requests, visits of two requests 30 seconds apart every 31 minutes for each of
    // 1,000 addresses: more than two commits a pass.
    fixture.exec(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 119999) "
        "INSERT INTO Stats (Date, IPid, DomainID, ObjectTypeID, ClientID, CookieID) "
        "SELECT datetime('2024-03-05 00:00:00', '+' || (i / 2000 * 31 * 60 + i / 1000 % 2 * 30) || ' seconds'), "
        "i % 1000 + 1, 1, ?1, -1, -1 FROM n",
        {Value(typeIds.at("Page"))});
    sestral::db::Database other = sestral::db::Database::openExisting(path);
    std::map<std::string, int> checks, complete;
    onYield = [&] {
        const std::string& text = engine->properties().ReportName;
        const std::string pass = text.rfind(texts::kProgressVisits, 0) == 0 ? "visits" : "timing";
        // Once the pass has committed, a checkpoint by another connection copies every frame.
        if (text.find("examined") == std::string::npos) return;
        const bool committed =
            pass == "visits"
                ? other.queryValue("SELECT count(*) FROM Stats WHERE Session IS NOT NULL").integer() > 0
                : other.queryValue("SELECT count(*) FROM Stats WHERE TimeViewed IS NOT NULL").integer() > 0;
        if (!committed) return;
        sestral::db::Statement c = other.prepare("PRAGMA wal_checkpoint(PASSIVE)");
        ASSERT_TRUE(c.step());
        ++checks[pass];
        if (c.getInt64(1) == c.getInt64(2)) ++complete[pass];
    };
    // Visits first, then (timing switched on) the timing pass over the visits left untimed.
    EXPECT_EQ(DetermineUpdateVisits(*run, dateOf("00:00:00"), dateOf("23:59:59")).outcome, PassOutcome::Done);
    run->UpdatePageTiming = true;
    EXPECT_EQ(DetermineUpdateVisits(*run, dateOf("00:00:00"), dateOf("23:59:59")).outcome, PassOutcome::Done);
    onYield = nullptr;
    for (const char* pass : {"visits", "timing"}) {
        EXPECT_GT(checks[pass], 0) << pass;
        EXPECT_EQ(complete[pass], checks[pass]) << pass;
    }
    EXPECT_EQ(fixture.queryValue("SELECT count(*) FROM Stats WHERE Session IS NULL").integer(), 0);
}

// Page timing that an update did not finish (cancelled here; killed or failed alike) is done
// by the next update in whole visits, although that update stores nothing and no request waits
// for its visit; visits timed before are left as they are. The visits to time were found by an
// update without page timing, so that the timing pass has them to do.
TEST_F(VisitsTest, PageTimingLeftUndoneIsDoneByTheNextUpdateInWholeVisits) {
    run->UpdatePageTiming = true;
    const auto early = store({{"07:00:00", 9}, {"07:00:10", 9}});
    ASSERT_EQ(DetermineUpdateVisits(*run, dateOf("07:00:00"), dateOf("07:00:10")).outcome, PassOutcome::Done);
    const Value earlyTime = column(early[0], "TimeViewed");
    ASSERT_EQ(earlyTime, Value(10));
    fixture.exec("UPDATE Stats SET TimeViewed = 99 WHERE ID = ?1", {Value(early[0])});  // marks it: left alone

    std::vector<Request> requests;
    for (int ip = 1; ip <= 3; ++ip)
        for (int s = 0; s < 120; ++s) {
            char t[16];
            std::snprintf(t, sizeof t, "10:%02d:%02d", s * 10 / 60, s * 10 % 60);
            requests.push_back({t, ip});
        }
    const auto ids = store(requests);
    run->UpdatePageTiming = false;
    ASSERT_EQ(DetermineUpdateVisits(*run, dateOf("10:00:00"), dateOf("10:19:50")).visits, 3);
    run->UpdatePageTiming = true;
    bool cancelled = false;
    onYield = [&] {
        if (engine->properties().ReportName.find("pages examined") != std::string::npos && !cancelled) {
            cancelled = true;
            engine->properties().Cancel = true;
        }
    };
    EXPECT_EQ(DetermineUpdateVisits(*run, dateOf("10:00:00"), dateOf("10:19:50")).outcome, PassOutcome::Cancelled);
    ASSERT_TRUE(cancelled);
    const std::int64_t timedAfterCancel =
        fixture.queryValue("SELECT count(*) FROM Stats WHERE TimeViewed IS NOT NULL AND IPid <> 9").integer();
    EXPECT_EQ(timedAfterCancel % 119, 0) << "visits are timed whole or not at all";
    EXPECT_LT(timedAfterCancel, 3 * 119);
    EXPECT_NE(fixture.queryValue("SELECT Flags FROM Variables").text().find("TimingPendingFrom=2024-03-05 10:00:00"),
              std::string::npos);

    engine->properties().Cancel = false;
    onYield = nullptr;
    EXPECT_EQ(DetermineUpdateVisits(*run, dateOf("2024-03-06 00:00:00"), dateOf("2024-03-05 00:00:00")).outcome,
              PassOutcome::Done);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const bool last = i % 120 == 119;
        EXPECT_EQ(column(ids[i], "TimeViewed"), last ? Value::null() : Value(10)) << i;
    }
    EXPECT_EQ(column(early[0], "TimeViewed"), Value(99));
    EXPECT_TRUE(fixture.queryValue("SELECT Flags FROM Variables").isNull()) << "nothing is pending any more";
}

// A long visit of one address: 20,000 requests in one second (more than the pass reads in one
// run), then 50 a second for 100 seconds; pages with a graphic every seventh request and a text
// every eleventh (the first is a text, so the entry page comes later), a third of them with a
// cookie (so that within a second the order of reading is not that of the IDs); and a short
// visit of another address among them. The file was made before VisitsInPart was added: the
// first part makes it.
class LongVisitTest : public VisitsTest {
protected:
    static constexpr std::int64_t kPart = 500;

    LongVisitTest() {
        fixture.exec("DROP TABLE VisitsInPart");
        run->UseCookiesForVisits = true;
        fixture.exec(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 24999) "
            "INSERT INTO Stats (Date, IPid, DomainID, ObjectTypeID, ClientID, CookieID) "
            "SELECT CASE WHEN i < 20000 THEN '2024-03-05 10:00:00' "
            "ELSE datetime('2024-03-05 10:00:01', '+' || ((i - 20000) / 50) || ' seconds') END, "
            "CASE WHEN i % 1000 = 500 THEN 2 ELSE 1 END, 1, "
            "CASE WHEN i % 11 = 0 THEN ?3 WHEN i % 7 = 3 THEN ?2 ELSE ?1 END, -1, CASE WHEN i % 3 = 0 THEN 7 ELSE -1 END "
            "FROM n",
            {Value(typeIds.at("Page")), Value(typeIds.at("Graphic")), Value(typeIds.at("Text"))});
    }

    // Every request's visit (numbered by first appearance), entry page mark and time.
    std::vector<std::string> outcome() {
        std::vector<std::string> rows;
        std::map<std::int64_t, int> numbers;
        sestral::db::Statement s = fixture.prepare("SELECT Session, EntryPage, TimeViewed FROM Stats ORDER BY ID");
        while (s.step()) {
            std::string row = "-";
            if (!s.isNull(0)) row = std::to_string(numbers.try_emplace(s.getInt64(0), numbers.size()).first->second);
            row += s.isNull(1) || s.getInt64(1) == 0 ? " ." : " E";
            row += s.isNull(2) ? " -" : " " + std::to_string(s.getInt64(2));
            rows.push_back(row);
        }
        return rows;
    }

    // What one pass over every request with parts larger than the visit gives.
    std::vector<std::string> wholeOutcome(const std::function<void()>& work) {
        fixture.exec("UPDATE Stats SET Session = NULL, EntryPage = NULL, TimeViewed = NULL");
        run->VisitRowsPerCommit = 1000000;
        work();
        return outcome();
    }

    std::int64_t visitsInPart() { return fixture.queryValue("SELECT count(*) FROM VisitsInPart").integer(); }

    void updateVisits(bool timing) {
        run->UpdatePageTiming = timing;
        ASSERT_EQ(DetermineUpdateVisits(*run, dateOf("10:00:00"), dateOf("10:02:00")).outcome, PassOutcome::Done);
    }
};

// The visit is written in parts; neither the visit pass nor the timing pass ever holds more of
// it than a part, nor moves more into Stats in one commit than about two, and the visit, its
// entry page and its times come out as one pass over the whole visit gives them.
TEST_F(LongVisitTest, IsWrittenInPartsThatMakeTheWholeVisit) {
    struct Case {
        const char* name;
        std::function<void()> work;
    };
    const Case cases[] = {
        {"timed as it is written", [&] { updateVisits(true); }},
        {"timed by the timing pass",
         [&] {
             updateVisits(false);
             CalcTimeViewed(*run, dateOf("10:00:00"), dateOf("10:02:00"), false);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture.exec("UPDATE Stats SET Session = NULL, EntryPage = NULL, TimeViewed = NULL");
        run->VisitRowsPerCommit = kPart;
        run->VisitRowsHeldPeak = run->VisitRowsCommittedPeak = 0;
        c.work();
        EXPECT_LE(run->VisitRowsHeldPeak, kPart + 25) << "requests held at once: a part and the short visit";
        EXPECT_LE(run->VisitRowsCommittedPeak, 2 * kPart) << "requests moved into Stats in one commit";
        EXPECT_EQ(visitsInPart(), 0);
        EXPECT_EQ(fixture.queryValue("SELECT count(DISTINCT Session) FROM Stats").integer(), 2);
        const std::vector<std::string> parts = outcome();
        EXPECT_EQ(parts, wholeOutcome(c.work));
        EXPECT_GT(run->VisitRowsHeldPeak, 20000) << "one pass over the whole visit holds it";
    }
    EXPECT_TRUE(engine.diagnostics.empty()) << engine.diagnostics.front();
}

// An update cancelled while the long visit is written in part (killed or failed alike: each
// commit holds the parts with their records) leaves it for the next update, which goes on with
// it where it was; likewise a timing pass cancelled inside the visit. RecalcVisits starts
// afresh instead.
TEST_F(LongVisitTest, LeftInPartIsTakenUpByTheNextUpdate) {
    struct Case {
        const char* name;
        const char* cancelAt;  // after "5,000 of"
        bool timedAsWritten;
        bool recalc;  // RecalcVisits after the cancel, not an update
    };
    const Case cases[] = {
        {"the visit pass", "requests examined", true, false},
        {"the timing pass", "pages examined", false, false},
        {"the visit pass, then RecalcVisits", "requests examined", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture.exec("UPDATE Stats SET Session = NULL, EntryPage = NULL, TimeViewed = NULL");
        run->VisitRowsPerCommit = kPart;
        if (!c.timedAsWritten) updateVisits(false);
        bool cancelled = false;
        onYield = [&] {
            const std::string& text = engine->properties().ReportName;
            if (text.find("(5,000 of") != std::string::npos && text.find(c.cancelAt) != std::string::npos &&
                !cancelled) {
                cancelled = true;
                engine->properties().Cancel = true;
            }
        };
        run->UpdatePageTiming = true;
        EXPECT_EQ(DetermineUpdateVisits(*run, dateOf("10:00:00"), dateOf("10:02:00")).outcome, PassOutcome::Cancelled);
        ASSERT_TRUE(cancelled);
        if (c.timedAsWritten) {
            EXPECT_EQ(visitsInPart(), 1);
            const std::int64_t written = fixture.queryValue("SELECT count(*) FROM Stats WHERE Session IS NOT NULL").integer();
            EXPECT_GT(written, 0);
            EXPECT_LT(written, 25000);
        } else {
            const std::int64_t timed = fixture.queryValue("SELECT count(*) FROM Stats WHERE TimeViewed IS NOT NULL").integer();
            EXPECT_GT(timed, 0);
            EXPECT_LT(timed, 15000);
        }

        engine->properties().Cancel = false;
        onYield = nullptr;
        if (c.recalc)
            EXPECT_EQ(RecalcVisits(*run, Value(makeDateTime(1900, 1, 1)), Value(makeDateTime(2100, 1, 1))), 2.0);
        else
            ASSERT_EQ(DetermineUpdateVisits(*run, dateOf("2024-03-06 00:00:00"), dateOf("2024-03-05 00:00:00")).outcome,
                      PassOutcome::Done);
        EXPECT_EQ(visitsInPart(), 0);
        const std::vector<std::string> resumed = outcome();
        EXPECT_EQ(resumed, wholeOutcome([&] { updateVisits(true); }));
    }
}

TEST_F(VisitsTest, AnUpdateThatStoredNothingStillCompletesOpenVisits) {
    const auto ids = store({{"10:00:00"}, {"10:01:00"}});
    EXPECT_EQ(DetermineUpdateVisits(*run, dateOf("2024-03-06 00:00:00"), dateOf("2024-03-05 00:00:00")).visits, 1);
    EXPECT_EQ(visits(ids), "AA");
    EXPECT_EQ(DetermineUpdateVisits(*run, dateOf("2024-03-06 00:00:00"), dateOf("2024-03-05 00:00:00")).visits, 0);
}

TEST_F(VisitsTest, RecalcVisitsRecomputesEverythingWithNewNumbers) {
    const auto ids = store({{"10:00:00", 1}, {"10:00:30", 1}, {"10:01:00", 2}, {"10:40:00", 1}, {"10:00:00", kNone}});
    EXPECT_EQ(determine("10:00:00", "10:40:00"), 3);
    const std::string pattern = visits(ids);
    std::vector<Value> oldNumbers;
    for (std::int64_t id : ids) oldNumbers.push_back(column(id, "Session"));

    engine->setDatabaseFile(path);
    engine->setAssumedSessionLength(30);
    engine->setUpdatePageTiming(true);
    const std::int32_t id = engine->BeginReport("Visits");
    EXPECT_EQ(engine->RecalcVisits(id, Value(makeDateTime(1900, 1, 1)), Value("1/1/2100")), 3.0);
    engine->EndReport(id);

    EXPECT_EQ(visits(ids), pattern);
    for (std::size_t i = 0; i + 1 < ids.size(); ++i) EXPECT_NE(column(ids[i], "Session"), oldNumbers[i]);
    using T = std::optional<std::int64_t>;
    EXPECT_EQ(timeViewed(ids), (std::vector<T>{30, std::nullopt, std::nullopt, std::nullopt, std::nullopt}))
        << "page timing runs although the count was skipped";
    EXPECT_EQ(entryPages(ids), "E.EE.");
}

TEST_F(VisitsTest, RecalcVisitsWithDatesThatCannotBeReadKeepsTheVisits) {
    const auto ids = store({{"10:00:00"}});
    EXPECT_EQ(determine("10:00:00", "10:00:00"), 1);
    const Value number = column(ids[0], "Session");
    EXPECT_THROW(RecalcVisits(*run, Value("not a date"), Value("1/1/2100")), std::invalid_argument);
    EXPECT_EQ(column(ids[0], "Session"), number);
    EXPECT_TRUE(engine.diagnosed("RecalcVisits: ")) << (engine.diagnostics.empty() ? "" : engine.diagnostics.front());
}

TEST_F(VisitsTest, RecalcVisitsThatFailsThrowsAtTheEngine) {
    const std::string notADatabase = dir.file("text.qxd");
    sestral::test::writeFile(notADatabase, "these are not the visits you are looking for\n");
    engine->setDatabaseFile(notADatabase);
    const std::int32_t id = engine->BeginReport("Visits");
    EXPECT_THROW(engine->RecalcVisits(id, Value("1/1/1900"), Value("1/1/2100")), EngineError)
        << "a failure is never answered as no visits";
    engine->EndReport(id);
}

TEST_F(VisitsTest, ADatabaseThatCannotBeOpenedIsAFailure) {
    sestral::test::writeFile(dir.file("plain-file"), "");
    run->DatabaseFile = dir.file("plain-file/log.qxd");
    EXPECT_EQ(determine("10:00:00", "10:00:00"), 0);
    EXPECT_TRUE(engine.diagnosed("dbDetermineSessions: ")) << ::testing::PrintToString(engine.diagnostics);
}

}  // namespace
}  // namespace orvasta
