// The visits an update works out as it stores its requests against those of the visit pass
// alone, request by request.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "datetime.h"
#include "db/database.h"
#include "import/import_run.h"
#include "import/log_update.h"
#include "logdb/logdb_open.h"
#include "orvasta/texts.h"
#include "run/engine_settings.h"
#include "run/yield_throttle.h"
#include "testing/logdb_test_fixture.h"
#include "testing/temp_dir.h"
#include "vbformat.h"
#include "visits/visits.h"

namespace orvasta {
namespace {

using sestral::makeDateTime;
using sestral::test::TempDir;
using sestral::test::writeFile;

// A combined-format log with a cookie field, of two servers, whose visitors come back after
// pauses around the visit length, change browser now and then, fetch pictures and style
// sheets (left out by the settings) in the seconds of their pages, and one of whom sends a
// burst of requests in one second. Every line's byte count is its own number, so a request
// can be found in any database. A tenth of the lines are written up to two minutes late, and
// one in a hundred up to seven minutes.
std::string generatedLog(unsigned seed, int visitors) {
    std::mt19937 random(seed);
    auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    struct Line {
        std::int64_t written, at;
        std::string text;
    };
    std::vector<Line> lines;
    const std::int64_t start = makeDateTime(2026, 2, 3, 8).seconds;
    const char* servers[] = {"www.a.example", "www.b.example"};
    const char* agents[] = {"Mozilla/5.0 (X11)", "Mozilla/5.0 (Windows)", "Opera/9.80"};
    const char* kinds[] = {".htm", ".htm", ".htm", ".gif", ".gif", ".css", ".zip", ".jpg"};
    int bytes = 1000;
    auto line = [&](int visitor, const char* server, std::int64_t at, const std::string& path, int agent,
                     int cookie) {
        const std::time_t t = at;
        std::tm tm{};
        gmtime_r(&t, &tm);
        char when[64];
        std::strftime(when, sizeof when, "%d/%b/%Y:%H:%M:%S +0000", &tm);
        const std::string cookieField = cookie < 0 ? "-" : "id=" + std::to_string(cookie);
        const std::string text = "198.51.100." + std::to_string(visitor % 200 + 1) + " " + server + " - [" + when +
                                 "] \"GET " + path + " HTTP/1.1\" 200 " + std::to_string(++bytes) + " \"-\" \"" +
                                 agents[agent] + "\" \"" + cookieField + "\"\n";
        const int lateness = pick(100);
        const std::int64_t late = lateness < 10 ? pick(121) : lateness == 10 ? 121 + pick(300) : 0;
        lines.push_back({at + late, at, text});
    };
    for (int v = 0; v < visitors; ++v) {
        const char* server = servers[v % 2];
        std::int64_t at = start + pick(3600);
        int agent = pick(3);
        int cookie = pick(4) == 0 ? -1 : pick(6);
        const int requests = 5 + pick(60);
        for (int r = 0; r < requests; ++r) {
            const int gap = pick(20);
            // Pauses at the visit length's edge, longer ones, a few seconds, or none.
            at += gap == 0 ? 899 + pick(3) : gap == 1 ? 1800 + pick(600) : gap < 8 ? 0 : pick(90);
            if (pick(25) == 0) agent = pick(3);
            if (pick(15) == 0) cookie = pick(6);
            line(v, server, at, "/p" + std::to_string(pick(30)) + kinds[pick(8)], agent, cookie);
        }
        if (v == 3)  // a burst: more requests of one visit in one second than a part holds
            for (int r = 0; r < 80; ++r) line(v, server, at, "/burst" + std::to_string(r) + kinds[pick(8)], agent, cookie);
    }
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.written < b.written; });
    std::string text;
    for (const Line& l : lines) text += l.text;
    return text;
}

// Each request (by its byte count) with its visit (named by the smallest byte count in it),
// entry page mark and page-view time; "-" for a request without a visit.
std::map<std::int64_t, std::string> visitsOf(const std::string& database) {
    auto db = sestral::db::Database::openReadOnly(database);
    std::map<std::int64_t, std::int64_t> first;  // visit -> smallest byte count
    {
        sestral::db::Statement s = db.prepare("SELECT Session, min(Bytes) FROM Stats WHERE Session IS NOT NULL GROUP BY Session");
        while (s.step()) first[s.getInt64(0)] = s.getInt64(1);
    }
    std::map<std::int64_t, std::string> out;
    sestral::db::Statement s = db.prepare("SELECT Bytes, Session, EntryPage, TimeViewed FROM Stats");
    while (s.step()) {
        std::string v = s.isNull(1) ? "-" : "visit " + std::to_string(first[s.getInt64(1)]);
        v += s.isNull(2) ? " entry -" : " entry " + std::to_string(s.getInt64(2));
        v += s.isNull(3) ? " time -" : " time " + std::to_string(s.getInt64(3));
        out[s.getInt64(0)] = v;
    }
    return out;
}

// The requests whose visit, entry page or time differ (the first few), or that only one has.
std::string differences(const std::map<std::int64_t, std::string>& a, const std::map<std::int64_t, std::string>& b) {
    std::string out;
    int shown = 0;
    for (const auto& [bytes, v] : a) {
        const auto other = b.find(bytes);
        const std::string w = other == b.end() ? "missing" : other->second;
        if (w != v && ++shown <= 10) out += "\n" + std::to_string(bytes) + ": " + v + " | " + w;
    }
    if (a.size() != b.size()) out += "\n" + std::to_string(a.size()) + " requests against " + std::to_string(b.size());
    return out;
}

struct PathCase {
    const char* name;
    bool localOutput;  // commits every 1,000,000 lines; otherwise every 1,000
    bool pageTiming;
    bool cookiesDecide = false;  // the import leaves every visit to the pass
};

class ImportVisitsTest : public test::LogDbTest, public ::testing::WithParamInterface<PathCase> {
protected:
    ImportVisitsTest() : test::LogDbTest(showingProgressTo(this)) {
        engine.clock->set(makeDateTime(2026, 3, 1, 12));
        engine->setLogFile(logs.path() + "/access.log");
        engine->setExcludeExtensions("*.css");
        engine->setUpdatePageTiming(GetParam().pageTiming);
        engine->setLocalOutput(GetParam().localOutput);
        engine->setUseCookiesForVisits(GetParam().cookiesDecide);
    }

    // An update with or without the visits worked out as it stores; `heldBeforeVisits`
    // gets the rows with and without a visit when the visit pass is about to run.
    bool update(bool visitsDuringImport, std::pair<std::int64_t, std::int64_t>* beforeVisits = nullptr) {
        lastRun = engine->newLocalRun();
        CopyPropsToRun(engine->properties(), *lastRun);
        lastRun->VisitsDuringImport = visitsDuringImport;
        lastRun->VisitRowsPerCommit = 50;  // the burst is worked out in parts by the pass
        lastRun->DisplayStatus = 1;
        UpdateSeams seams;
        bool measured = false;
        seams.beforeVisits = [&] {
            // The first: an update that creates the database loads the logs in an update of its own.
            if (!beforeVisits || std::exchange(measured, true)) return;
            beforeVisits->first = test::queryFile(database(), "SELECT count(Session) FROM Stats").integer();
            beforeVisits->second =
                test::queryFile(database(), "SELECT count(*) FROM Stats WHERE Session IS NULL AND ObjectTypeID <> -1")
                    .integer();
        };
        // The update that creates the database loads the logs.
        lastRun->LoadLogsIntoNewDatabase = [this, &seams] { return dbUpdate(*lastRun, false, &seams); };
        return dbUpdate(*lastRun, false, &seams);
    }

    void removeDatabase() {
        CloseRunDatabase(*lastRun);
        for (const char* side : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(database() + side);
    }

    std::string database() const { return file("SESTRAL.QXD"); }

    // The count of visits that the visit pass showed last, and the visits stored, as shown.
    std::pair<std::string, std::string> visitsShownAndStored() const {
        const std::string suffix = " visits found so far.)";
        const std::size_t count = lastVisitProgress.rfind("  ") + 2;
        const std::int64_t stored = test::queryFile(database(), "SELECT count(DISTINCT Session) FROM Stats").integer();
        return {lastVisitProgress.ends_with(suffix) ? lastVisitProgress.substr(count, lastVisitProgress.size() - suffix.size() - count)
                                                    : lastVisitProgress,
                sestral::vbFormatNumber(stored, "#,##0")};
    }

    TempDir logs;
    std::unique_ptr<ImportRun> lastRun;
    std::string lastVisitProgress;  // of the visit pass, the last shown

private:
    // Every progress text reaches the host (the clock moves on at each yield).
    static HostContext showingProgressTo(ImportVisitsTest* test) {
        HostContext host;
        host.yield = [test] {
            test->engine.clock->advanceMs(kYieldIntervalMs);
            const std::string& text = test->engine->properties().ReportName;
            if (text.starts_with(texts::kProgressVisits) && text.find("examined") != std::string::npos)
                test->lastVisitProgress = text;
        };
        return host;
    }
};

TEST_P(ImportVisitsTest, TheImportsVisitsAreThoseOfThePassAlone) {
    writeFile(logs.file("access.log"), generatedLog(11, 160));

    std::pair<std::int64_t, std::int64_t> before{};
    ASSERT_TRUE(update(true, &before));
    const std::map<std::int64_t, std::string> imported = visitsOf(database());
    // The visit pass's count, beside the visits the update worked out, is the visits stored:
    // none taken back (a late request's address among them) counted twice.
    const auto [shown, stored] = visitsShownAndStored();
    EXPECT_EQ(shown, stored);
    // The late lines (and what the commits cut) left the pass something to do; with few
    // commits most requests got their visit in the import.
    if (GetParam().cookiesDecide) {
        EXPECT_EQ(before.first, 0);
    } else {
        EXPECT_GT(before.second, 0);
        if (GetParam().localOutput) {
            EXPECT_GT(before.first, before.second * 3);
        }
    }

    // The pass alone over the same rows.
    ASSERT_GT(RecalcVisits(*lastRun, Value(makeDateTime(2026, 1, 1)), Value(makeDateTime(2026, 12, 31))), 0);
    EXPECT_EQ(differences(imported, visitsOf(database())), "");

    // An update that leaves everything to the pass stores the rows in the order they came.
    removeDatabase();
    lastVisitProgress.clear();
    ASSERT_TRUE(update(false, &before));
    EXPECT_EQ(before.first, 0);
    EXPECT_EQ(differences(imported, visitsOf(database())), "");
    EXPECT_EQ(visitsShownAndStored().first, stored);
}

INSTANTIATE_TEST_SUITE_P(Paths, ImportVisitsTest,
                         ::testing::Values(PathCase{"few commits", true, true}, PathCase{"a commit every 1,000 lines", false, true},
                                           PathCase{"without page timing", true, false},
                                           PathCase{"cookies decide visits", true, true, true}),
                         [](const auto& testCase) {
                             std::string n = testCase.param.name;
                             std::replace_if(n.begin(), n.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                             return n;
                         });

}  // namespace
}  // namespace orvasta
