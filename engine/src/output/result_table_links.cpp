/*
 * Turns the text of a result table's URL cell into linked lines. cellLines splits the text at its
 * line ends; linkLines decides, for each line, what is shown, whether and where it links, and
 * whether a page title replaces it; renderLinkLines joins those lines into HTML markup or plain
 * text. TitleAndLink runs both steps for one column, steered by the column's flags and the run's
 * URLorTitle mode. It gives back the cell text unchanged when the column has no flags, when there
 * are no lines or when an exception is thrown.
 */
#include "output/result_table_links.h"

#include <exception>

#include "net/page_title.h"
#include "output/output_escape.h"
#include "output/result_table_cells.h"
#include "query/element_kinds.h"
#include "run/progress.h"
#include "text_helpers.h"

namespace orvasta {

namespace {

using sestral::equalsNoCase;

constexpr std::string_view kFromAFile = "From a file (e.g. a bookmark)";
constexpr std::string_view kHomePage = "Home Page";
// The small-type URL under a page title breaks at this width.
constexpr std::size_t kSmallUrlBreakWidth = 75;

// CR, LF and CR LF each end one line. A trailing line end leaves an empty last line, and empty
// text gives one empty line, so the result is never empty; "a\r\nb\n" gives "a", "b", "".
std::vector<std::string> cellLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // Skips the LF of a CR LF pair, so that the pair counts as one break and not two.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            lines.push_back(std::move(line));
            line.clear();
        } else {
            line += c;
        }
    }
    lines.push_back(std::move(line));
    return lines;
}

// Compared without case against the bookmark label and every group name of the result.
bool isGroupLine(const QueryResult& result, const std::string& url) {
    if (equalsNoCase(url, kFromAFile)) return true;
    for (const std::string& name : result.groupNames)
        if (equalsNoCase(url, name)) return true;
    return false;
}

}  // namespace

std::vector<LinkLine> linkLines(const OutputRun& run, const QueryResult& result, std::int16_t flags,
                                const std::string& domainIn, std::string_view text, bool singleLine) {
    std::vector<LinkLine> out;
    // The empty result makes TitleAndLink fall back to the raw cell text.
    if (cancelRequested(run)) return out;
    const std::string domain = (flags & kColumnNoDomain) ? std::string() : domainIn;
    int mode = run.URLorTitle;
    // Mode 2 adds the URL below a title; singleLine drops it to mode 1, the title alone.
    if (singleLine && mode == 2) mode = 1;
    const bool stepNumbers = (flags & kColumnStepNumbers) != 0;
    // The "n. " prefix is stripped from every line of a step-numbered column, but it is put back
    // only for element kinds with numberedSteps.
    const bool numbered = stepNumbers && elementKind(result.kind).numberedSteps;

    int k = 0;
    for (const std::string& line : cellLines(text)) {
        ++k;
        std::string url = line;
        if (stepNumbers) {
            const std::size_t dot = line.find(". ");
            // Only the first ". " counts; a line without one is kept whole and untrimmed.
            if (dot != std::string::npos) url = std::string(sestral::trimBlanks(line.substr(dot + 2)));
        }
        std::string target = url;
        bool linkable = (flags & kColumnUrls) != 0;
        // A group line is not linked, unless it equals "Home Page", which links the site root.
        if (isGroupLine(result, url)) {
            if (equalsNoCase(url, kHomePage))
                target = "/";
            else
                linkable = false;
        }
        LinkLine l;
        l.shown = url;
        if (linkable) {
            l.href = net::FullURL(domain, target);
            // Page titles are read only for addresses that can be fetched.
            if (mode >= 1 && (flags & kColumnTitles) && !l.href.empty() && result.titles) {
                const std::string title = result.titles->title(l.href);
                if (!title.empty()) {
                    l.shown = title;
                    // The comparison is with the original line, step prefix included, not with the
                    // stripped URL.
                    if (mode == 2 && title != line) l.url = url;
                }
            }
        }
        // k counts every line, empty ones too, so the third line shows "3. " whatever number it
        // had.
        if (numbered) l.shown = std::to_string(k) + ". " + l.shown;
        out.push_back(std::move(l));
    }
    return out;
}

std::string renderLinkLines(const OutputRun& run, const std::vector<LinkLine>& lines, bool linkAllowed,
                            int outputKind) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const LinkLine& l = lines[i];
        // Plain text: lines joined with CR LF, and a kept URL on its own line after its title.
        if (outputKind == kPlainOutputKind) {
            if (i > 0) out += "\r\n";
            out += l.shown;
            if (!l.url.empty()) out += "\r\n" + l.url;
            continue;
        }
        if (i > 0) out += "<BR>";
        const std::string shown = AppendLinkLine(run, l.shown, false, outputKind);
        // The target is escaped on its own; the shown part is already markup from AppendLinkLine.
        if (linkAllowed && !l.href.empty())
            out += "<A HREF=\"" + HtmlEscape(l.href) + "\">" + shown + "</A>";
        else
            out += shown;
        if (!l.url.empty())
            out += "<BR><FONT SIZE=-1>" + AppendLinkLine(run, l.url, false, outputKind, kSmallUrlBreakWidth) +
                   "</FONT SIZE>";
    }
    return out;
}

std::string TitleAndLink(const OutputRun& run, const QueryResult& result, int columnNumber, const std::string& domain,
                         const std::string& cellText, bool linkAllowed, bool singleLine, int outputKind) {
    // Columns count from 1, so column 3 reads columns[2]; a column out of range or without flags
    // gives the text as it is.
    if (columnNumber < 1 || columnNumber > 50 || static_cast<std::size_t>(columnNumber) > result.columns.size() ||
        result.columns[static_cast<std::size_t>(columnNumber) - 1].flags == 0)
        return cellText;
    try {
        const std::vector<LinkLine> lines = linkLines(
            run, result, result.columns[static_cast<std::size_t>(columnNumber) - 1].flags, domain, cellText, singleLine);
        // Empty only after a cancel, since cellLines always gives at least one line.
        if (lines.empty()) return cellText;
        return renderLinkLines(run, lines, linkAllowed, outputKind);
    } catch (const std::exception& e) {
        diagnose(run, "TitleAndLink: " + std::string(e.what()));
        return cellText;
    }
}

}  // namespace orvasta
