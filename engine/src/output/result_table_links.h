// URL cells of result tables: the addresses of log entries turned into links, page titles
// or both (URLorTitle), and the pieces that needs: absolute addresses from a path and the
// site's domain, and the group names that are no pages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/query_result.h"
#include "output/output_run.h"

namespace orvasta {

// Column flags of a result column (ResultColumn::flags).
inline constexpr std::int16_t kColumnUrls = 1;          // the cells hold URLs: links
inline constexpr std::int16_t kColumnTitles = 2;        // page titles may be fetched for them
inline constexpr std::int16_t kColumnStepNumbers = 4;   // each line begins "n. "
inline constexpr std::int16_t kColumnNoDomain = 8;      // the links take no domain

// Output kinds of TitleAndLink and AppendLinkLine.
inline constexpr int kHtmlOutputKind = 0;
inline constexpr int kPlainOutputKind = 1;

// One line of a URL cell.
struct LinkLine {
    std::string shown;  // what the line shows: the URL or the page's title (with its step number)
    std::string href;   // the link target; "" when the line is not linked
    std::string url;    // shown in small type below a title that differs from it; "" for none
};

// The lines of a URL cell of the result (CR LF separated in the text, one URL each). flags are
// the column's; domain completes relative URLs (net::FullURL) unless the column's links take none.
// A line equal to one of the result's group names or "From a file (e.g. a bookmark)" is not
// linked, except "Home Page", which links "/". Titles come from the result's page titles. In
// a "PathToPages" element the lines of a step-numbered column show their step numbers again.
// singleLine shows a title alone where URLorTitle 2 would add the URL. Empty when Cancel is
// set.
std::vector<LinkLine> linkLines(const OutputRun& run, const QueryResult& result, std::int16_t flags,
                                const std::string& domain, std::string_view text, bool singleLine);

// The lines for an output: HTML markup (escaped, linked when linkAllowed, long runs broken,
// lines joined with "<BR>") or, for kPlainOutputKind, text (lines joined with CR LF).
std::string renderLinkLines(const OutputRun& run, const std::vector<LinkLine>& lines, bool linkAllowed,
                            int outputKind);

// The text of a cell of the result's column (from 1): unchanged for a column above 50 or
// without flags, else linkLines rendered for the output kind (in HTML markup, see
// renderLinkLines). Errors are diagnosed ("TitleAndLink: ") and give the text.
std::string TitleAndLink(const OutputRun& run, const QueryResult& result, int columnNumber, const std::string& domain,
                         const std::string& cellText, bool linkAllowed, bool singleLine, int outputKind);

}  // namespace orvasta
