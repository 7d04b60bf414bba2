/*
 * Checks dbQueryPath and walkVisit on a log fixture of eight visits and one request without a
 * visit. pathRows reads the produced TEMP table and repeats each row by its Requests count.
 * naiveRows computes the rows another way, from a self-join that lists each page view with every
 * earlier page of its session, walked group by group. The two must agree for each mode and depth.
 * Further tests check the 255-character cut, the 254-character URL stop and the PreviousPage
 * element's result.
 */
#include "query/path_query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>

#include "query/base_query.h"
#include "query/element_query.h"
#include "testing/testing_log_fixture.h"
#include "text_helpers.h"

namespace orvasta {
namespace {

using test::Request;
using PathRows = std::vector<std::pair<std::string, std::string>>;

const std::string kLong = "/" + std::string(253, 'x');  // 254 characters

// Visits of the fixture, in the order they happened:
//   1  A, B, C                2  A, B, A, C          3  A, C, C (a reload)
//   4  A and B in one second, then C                 5  A, then B twice in one second
//   6  A, a picture, B        7  A, a URL of 254 characters, B
//   8  A, B, C, D, E, F, G (long enough for the depth)
struct PathTest : ::testing::Test {
    PathTest() {
        auto visit = [&](std::int64_t session, std::vector<std::pair<std::string, int>> pages) {
            for (const auto& [url, second] : pages) {
                Request r;
                r.session = session;
                r.url = url;
                r.type = url == "/pic.gif" ? "Graphic" : "Page";
                // Each session gets its own minute, and the second given becomes 10 plus it. Equal
                // seconds share one date: in visit 4, A and B are both at 10:14:10.
                r.date = "1997-06-11 10:" + std::to_string(10 + session) + ":" + std::to_string(10 + second);
                r.referrer = "http://elsewhere/";
                fixture.add(r);
            }
        };
        visit(1, {{"/A", 0}, {"/B", 10}, {"/C", 20}});
        visit(2, {{"/A", 0}, {"/B", 10}, {"/A", 20}, {"/C", 30}});
        visit(3, {{"/A", 0}, {"/C", 10}, {"/C", 20}});
        visit(4, {{"/A", 0}, {"/B", 0}, {"/C", 5}});
        visit(5, {{"/A", 0}, {"/B", 5}, {"/B", 5}});
        visit(6, {{"/A", 0}, {"/pic.gif", 10}, {"/B", 20}});
        visit(7, {{"/A", 0}, {kLong, 10}, {"/B", 20}});
        visit(8, {{"/A", 0}, {"/B", 1}, {"/C", 2}, {"/D", 3}, {"/E", 4}, {"/F", 5}, {"/G", 6}});
        Request noVisit;  // requests without a visit are neither targets nor steps
        noVisit.url = "/C";
        fixture.add(noVisit);
    }

    // The path table's rows for the mode and depth, sorted.
    PathRows pathRows(int mode, std::int32_t maxResults = 0) {
        test::ReportRig rig(fixture.path());
        // 0 leaves the path depth at 5; a positive count sets it.
        rig.run->MaxResults = maxResults;
        EXPECT_TRUE(CreateBaseQuery(*rig.run));
        const std::string table = dbQueryPath(*rig.run, mode);
        EXPECT_FALSE(table.empty());
        PathRows rows;
        sestral::db::Statement st = rig.run->LogDatabase->prepare("SELECT * FROM temp." + sql::id(table));
        while (st.step())
            for (std::int64_t i = 0; i < st.getInt64(2); ++i) rows.emplace_back(st.getText(0), st.getText(1));
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // The rows as the pairs of every page view with each earlier page of its visit, walked
    // group by group.
    PathRows naiveRows(int depth, bool previousPage) {
        // Every target view is paired with each earlier request of its session, and the pairs are
        // sorted so each target's earlier pages come most recent first.
        sestral::db::Statement st = fixture.db().prepare(
            "WITH t AS (SELECT u.URL, s.URLID, s.Session, s.Date, s.ID FROM Stats s JOIN iURL u ON s.URLID = u.URLID "
            "JOIN iObjectType o ON s.ObjectTypeID = o.ObjectTypeID WHERE s.Session IS NOT NULL AND o.Object_Type "
            "NOT IN ('Graphic', 'VB/Java', 'Audio', 'Video')) "
            "SELECT t.URL, t.URLID, t.Date, t.Session, p.URL FROM t JOIN t AS p ON p.Session = t.Session AND "
            "p.Date < t.Date AND p.URLID > -1 ORDER BY t.URLID, t.Session, t.Date, p.Date DESC, p.ID DESC");
        PathRows rows;
        // key is session|URLID|date, so views of one URL in one second form one group. Each
        // earlier page then appears once per view, as walkTarget's copies repeat it.
        std::string key, target;
        int step = 0;
        std::vector<std::string> slot(static_cast<std::size_t>(depth) + 2);
        auto flush = [&] {
            if (key.empty() || slot[1].empty()) return;
            std::size_t k = 0;
            while (k + 1 < slot.size() && !slot[k + 1].empty()) ++k;
            std::string text;
            if (previousPage) {
                text = slot[1];
            } else {
                for (std::size_t line = 1; line <= k; ++line) {
                    text += std::to_string(line) + ". " + slot[k - line + 1] + "\r\n";
                    // Counts bytes, which equals characters for the ASCII URLs of the fixture.
                    if (text.size() > 255) break;
                }
                // Drops the final CR LF, then cuts to 255.
                text = text.substr(0, text.size() - 2).substr(0, 255);
            }
            rows.emplace_back(target, text);
        };
        while (st.step()) {
            const std::string rowKey = st.getText(3) + "|" + st.getText(1) + "|" + st.getText(2);
            if (rowKey != key) {
                flush();
                key = rowKey;
                target = st.getText(0);
                step = 0;
                std::fill(slot.begin(), slot.end(), std::string());
            }
            ++step;
            const std::string page = st.getText(4);
            // A view of the target itself uses up a step but fills no slot.
            if (step <= depth && !sestral::equalsNoCase(page, target)) {
                if (page.size() < 254) {
                    bool repeat = false;
                    for (int i = 1; i < step; ++i) repeat = repeat || sestral::equalsNoCase(slot[i], page);
                    // A repeat or a long URL sets step past depth, which stops collection for the
                    // rest of this group.
                    if (repeat)
                        step = depth + 1;
                    else
                        slot[static_cast<std::size_t>(step)] = page;
                } else {
                    step = depth + 1;
                }
            }
        }
        flush();
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    sestral::test::TempDir dir;
    // Declared after dir so the log file's folder exists first and outlives the fixture.
    test::LogFixture fixture{dir.file("log.qxd")};
};

TEST_F(PathTest, WalksOfTheVisits) {
    // Depth 5: MaxResults 0 falls back to five steps.
    const PathRows rows = pathRows(0);
    auto has = [&](const std::string& url, const std::string& path) {
        return std::count(rows.begin(), rows.end(), std::make_pair(url, path));
    };
    EXPECT_EQ(has("/C", "1. /A\r\n2. /B"), 3) << "visits 1 and 8, and visit 4 whose A and B share a second";
    EXPECT_EQ(has("/C", "1. /B\r\n2. /A"), 1) << "visit 2: the first A repeats a collected page";
    EXPECT_EQ(has("/A", "1. /B"), 1) << "visit 2: the earlier view of the same page leaves its step empty";
    EXPECT_EQ(has("/C", "1. /A"), 1) << "visit 3: the reload gets no row";
    EXPECT_EQ(has("/B", "1. /A"), 5) << "visits 1, 2, 5 (one row for two views in one second), 6 and 8, not 7";
    // Visit 8 has six earlier pages; A is the sixth and lies beyond the depth.
    EXPECT_EQ(has("/G", "1. /B\r\n2. /C\r\n3. /D\r\n4. /E\r\n5. /F"), 1) << "visit 8: five steps";
    EXPECT_EQ(has("/B", "1. /A\r\n2. /pic.gif"), 0) << "pictures are no steps";
    // Sizes are compared first so a mismatch reports the counts before the full lists.
    EXPECT_EQ(rows.size(), naiveRows(5, false).size());
    EXPECT_EQ(rows, naiveRows(5, false));
}

TEST_F(PathTest, EqualsThePairListingForEveryModeAndDepth) {
    EXPECT_EQ(pathRows(kPreviousPageMode), naiveRows(1, true));
    // MaxResults 3 as an item count gives depth 3.
    EXPECT_EQ(pathRows(0, 3), naiveRows(3, false));
    EXPECT_EQ(pathRows(0, 1), naiveRows(1, false));
    // The largest limit a report can hold walks every visit to its start.
    EXPECT_EQ(pathRows(0, std::numeric_limits<std::int32_t>::max()), naiveRows(100, false));
}

TEST_F(PathTest, PathTextsStayWithin255Characters) {
    std::vector<PathRequest> visit;
    for (int i = 0; i < 6; ++i)
        visit.push_back(
            {"/" + std::string(100, static_cast<char>('a' + i)), i + 1, "1997-06-11 10:00:0" + std::to_string(i)});
    PathRows rows;
    walkVisit(visit, 5, false, rows);
    ASSERT_EQ(rows.size(), 5u);
    for (const auto& row : rows) EXPECT_LE(row.second.size(), 255u);
    // The last target's lines are 106 characters each: after three lines the text is 318, so the
    // walk stops and the cut leaves 255.
    EXPECT_EQ(rows.back().second,
              ("1. " + visit[0].url + "\r\n2. " + visit[1].url + "\r\n3. " + visit[2].url).substr(0, 255));

    // A two-byte character plus 300 'x' gives more than 254 characters, so /b's only earlier page
    // ends its walk at once.
    std::vector<PathRequest> wide = {{"/\xC3\xA9" + std::string(300, 'x'), 1, "1997-06-11 10:00:00"},
                                     {"/b", 2, "1997-06-11 10:00:01"}};
    rows.clear();
    walkVisit(wide, 5, false, rows);
    EXPECT_TRUE(rows.empty()) << "a URL of 254 characters or more ends the walk";
}

TEST_F(PathTest, TheElementCountsThePathsOfEachPage) {
    test::ReportRig rig(fixture.path());
    rig.run->ShowPercentOfHits = true;
    // An item count of 2 becomes the result's row cap.
    rig.run->MaxResults = 2;
    ASSERT_TRUE(CreateBaseQuery(*rig.run));
    const QueryResult r = DoQuery(*rig.run, "PreviousPage", "");
    ASSERT_EQ(r.outcome, QueryResult::Outcome::Rows);
    EXPECT_EQ(r.columns[1].name, "Previous_Page");
    EXPECT_EQ(r.columns[2].name, "Total Requests");
    EXPECT_EQ(r.rowCap, 2);
    EXPECT_FALSE(r.graphAllowed);
    std::map<std::string, std::int64_t> countOfB;
    for (const auto& row : r.rows)
        if (row[0] == Value("/B")) countOfB[row[1].text()] = row[2].integer();
    // B's only previous page is A: one row each from visits 1, 2, 5, 6 and 8. Visit 4's B shares
    // A's second, and visit 7's long URL stops the walk.
    EXPECT_EQ(countOfB, (std::map<std::string, std::int64_t>{{"/A", 5}}));
    EXPECT_EQ(r.rows.front()[0], Value("/A")) << "ordered by page";
    EXPECT_EQ(rig.run->PercentTotal, static_cast<std::int32_t>(GetTotalCount(r)));

    rig.run->Grouping = "Visit";
    EXPECT_EQ(DoQuery(*rig.run, "PathToPages", "").outcome, QueryResult::Outcome::NoOutput);
}

}  // namespace
}  // namespace orvasta
