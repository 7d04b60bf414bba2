/*
 * Decides which rows of an element result are shown and what each shown row needs. chooseShownRows
 * walks the rows once, remembering the previous values of up to six key columns to find the first
 * key that changed. That change starts a new group: it resets the per-group row count and, where
 * configured, the group's percent base and the per-period divisor. Each kept row is recorded with
 * those values. urlAndSourceGroupNames caches the group names on the run.
 */
#include "query/shown_rows.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "logdb/logdb_open.h"
#include "query/page_titles.h"
#include "query/element_kinds.h"
#include "query/element_query.h"
#include "run/helpers.h"
#include "run/progress.h"
#include "text_helpers.h"
#include "vbformat.h"

namespace orvasta {

namespace {

using sestral::equalsNoCase;

// Key columns whose previous values are remembered (repeated keys shown blank).
constexpr int kRememberedKeys = 6;

// Values are equal when compareValues finds no difference.
bool sameValue(const Value& a, const Value& b) { return sestral::compareValues(a, b) == 0; }

// A value that is not a number counts as 0.
double numberOf(const Value& v) { return sestral::valueToNumber(v).value_or(0.0); }

// Any flagged column means the table shows links.
bool linksShown(const QueryResult& r) {
    return std::any_of(r.columns.begin(), r.columns.end(), [](const ResultColumn& c) { return c.flags != 0; });
}

}  // namespace

void chooseShownRows(QueryRun& run, QueryResult& r) {
    r.shown.clear();
    const int fields = static_cast<int>(r.columns.size());
    // Key count: lastKeyColumn + 1, held within 1..min(6, fields) and never below 1; lastKeyColumn
    // 8 with 10 columns gives 6, with 3 columns gives 3, and -1 gives 1.
    const int keys = std::clamp(r.lastKeyColumn + 1, 1, std::max(1, std::min(kRememberedKeys, fields)));
    r.keyColumns = keys;
    // keyColumns is set even when nothing is shown.
    if (r.outcome != QueryResult::Outcome::Rows || r.rows.empty()) return;
    // Group names and titles are loaded only when links are shown and the run was not cancelled.
    if (linksShown(r) && !cancelRequested(run)) {
        r.groupNames = urlAndSourceGroupNames(run);
        // Pages are fetched only for a run that writes its HTML page; its plain file then
        // shows the same titles.
        if (run.URLorTitle > 0 && run.OutputHTML && !run.OutputHTMLFile.empty()) r.titles = runPageTitles(run);
    }

    const int percent = r.percentColumnIndex();
    const bool percentPerGroup = run.ShowPercentOfHits && elementKind(r.kind).percentPerGroup;
    const bool percentLimit = equalsNoCase(r.percentLimit, " Percent ");
    const bool perPeriodAverages = !r.summarized && (run.ShowAverageHits || run.ShowAvgVisits);

    // An empty slot means no row seen yet, so the first row is new from key 0.
    std::vector<std::optional<Value>> previous(static_cast<std::size_t>(keys));
    std::int64_t groupLimit = r.rowCap;
    std::int64_t rowsInGroup = 0;
    std::int64_t groups = 0;
    std::int32_t percentTotal = run.PercentTotal;
    std::int32_t periodCount = run.PeriodCount;

    for (std::size_t rowIndex = 0; rowIndex < r.rows.size(); ++rowIndex) {
        const std::vector<Value>& row = r.rows[rowIndex];
        // A row shorter than the column list is passed over without changing the remembered keys.
        if (static_cast<int>(row.size()) < fields) continue;

        // The first key column whose value differs from the row above; the keys after it
        // count as new too.
        int firstNew = keys;
        for (int k = 0; k < keys; ++k) {
            const auto& p = previous[static_cast<std::size_t>(k)];
            // With previous (A, x), row (A, y) gives firstNew 1, row (B, x) gives 0, and an
            // identical row gives keys, meaning no new group.
            if (!p || !sameValue(*p, row[static_cast<std::size_t>(k)])) {
                firstNew = k;
                break;
            }
        }
        for (int k = firstNew; k < keys; ++k) previous[static_cast<std::size_t>(k)] = row[static_cast<std::size_t>(k)];
        const bool newGroup = firstNew < keys;
        const bool newFirst = firstNew == 0;

        if (newGroup && percentPerGroup && percent >= 0) {
            // The group's own total: the percent column over the rows with the same keys.
            double total = 0;
            std::int64_t count = 0;
            // The scan stops at the first row with different keys, so only consecutive rows of the
            // group count toward its total.
            for (std::size_t j = rowIndex; j < r.rows.size(); ++j) {
                bool same = true;
                for (int k = 0; k < keys && same; ++k)
                    same = sameValue(r.rows[j][static_cast<std::size_t>(k)], row[static_cast<std::size_t>(k)]);
                if (!same) break;
                total += numberOf(r.rows[j][static_cast<std::size_t>(percent)]);
                ++count;
            }
            percentTotal = static_cast<std::int32_t>(total);
            // With MaxResults 10 as a percent and a group of 25 rows, ceil(2.5) lets 3 rows
            // through.
            if (run.MaxResults > 0 && percentLimit)
                groupLimit = static_cast<std::int64_t>(std::ceil(run.MaxResults / 100.0 * static_cast<double>(count)));
        }

        bool skip = false;
        // A limit of 0 or less cuts nothing.
        if (groupLimit > 0) {
            // Without labels, whole first-key groups past the limit are dropped; otherwise rows
            // are numbered 0, 1, 2 within the group and a limit of 3 keeps those three.
            if (r.noLabel) {
                if (newFirst) ++groups;
                skip = groups > groupLimit;
            } else {
                rowsInGroup = newGroup ? 0 : rowsInGroup + 1;
                skip = rowsInGroup >= groupLimit;
            }
        }
        // The divisor is updated before the skip test, so the group's later rows use it even when
        // its first row is cut.
        if (perPeriodAverages && newFirst) {
            periodCount = GetGroupCount(run, r.kind, VarToText(row[0]));
            // A divisor of 0 becomes 1, so averages never divide by zero.
            if (periodCount == 0) periodCount = 1;
        }
        if (skip) continue;
        // Each kept row stores its source index, its first new key, and the percent base and
        // divisor current at that row.
        r.shown.push_back(ShownRow{rowIndex, firstNew, percentTotal, periodCount});
    }
}

const std::vector<std::string>& urlAndSourceGroupNames(QueryRun& run) {
    // Only the report's own connection is asked: the step never opens (or creates) a log
    // database.
    if (run.UrlGroupNamesLoaded || !run.DatabaseOpen || !run.LogDatabase) return run.UrlGroupNames;
    try {
        std::vector<std::string> names;
        // Both tables are read; Null names are skipped and names found in both are kept twice.
        for (const char* sql : {"SELECT DISTINCT GroupName FROM Groups", "SELECT DISTINCT GroupName FROM SiteNameGroups"}) {
            sestral::db::Statement st = runDatabase(run).prepare(sql);
            while (st.step())
                if (!st.isNull(0)) names.push_back(st.getText(0));
        }
        // The names are stored only after both queries succeed, so a failure keeps the old names
        // and the loaded flag false.
        run.UrlGroupNames = std::move(names);
        run.UrlGroupNamesLoaded = true;
    } catch (const std::exception& e) {
        diagnose(run, "dbGetURLandSourceGroups: " + std::string(e.what()));
    }
    return run.UrlGroupNames;
}

}  // namespace orvasta
