/*
 * Pads the tab-separated rows of a finished plain text output so that their columns line up.
 * AlignTextColumns passes the file's text through rewriteFinishedOutput and splits it into lines.
 * Each line holding a TAB goes to a TableAligner, which buffers rows until a line without a TAB or
 * a row with another cell count makes it flush. Other lines are trimmed and copied through, and
 * every line written ends in CR LF.
 */
#include "output/text_output.h"

#include <algorithm>
#include <string>
#include <vector>

#include "output/output_escape.h"
#include "output/output_file.h"
#include "output/output_frame.h"
#include "output/rtf_output.h"
#include "run/progress.h"
#include "text_helpers.h"

namespace orvasta {

namespace {

// Collects consecutive rows of one table and writes them padded, appending to a string it does not
// own.
class TableAligner {
public:
    // The target string is held by reference, so it must outlive the aligner and every flush call.
    explicit TableAligner(std::string& out) : m_out(out) {}

    void row(std::string_view line) {
        std::vector<std::string> cells;
        std::size_t start = 0;
        for (;;) {
            const std::size_t tab = line.find('\t', start);
            // With no further TAB the length is npos, so substr takes the rest of the line as the
            // last cell.
            cells.emplace_back(sestral::trimBlanks(line.substr(start, tab == std::string_view::npos ? tab : tab - start)));
            if (tab == std::string_view::npos) break;
            start = tab + 1;
        }
        // A row whose cell count differs from the buffered rows starts a new table, so the
        // buffered ones are written first.
        if (!m_rows.empty() && m_rows.front().size() != cells.size()) flush();
        m_rows.push_back(std::move(cells));
    }

    void flush() {
        if (m_rows.empty()) return;
        // Every buffered row has the same cell count because row() flushes on a mismatch, so the
        // first row sizes the widths.
        std::vector<std::size_t> widths(m_rows.front().size(), 0);
        for (const auto& r : m_rows)
            for (std::size_t i = 0; i < r.size(); ++i) widths[i] = std::max(widths[i], characterCount(r[i]));
        for (const auto& r : m_rows) {
            for (std::size_t i = 0; i < r.size(); ++i) {
                if (i > 0) m_out += '\t';
                m_out += r[i];
                // Padding is counted in characters, not bytes: in a column holding "/index.html"
                // (11), "/a" gets 9 blanks.
                m_out.append(widths[i] - characterCount(r[i]), ' ');
            }
            m_out += "\r\n";
        }
        m_rows.clear();
    }

private:
    std::string& m_out;
    // All rows held here have the same number of cells.
    std::vector<std::vector<std::string>> m_rows;
};

}  // namespace

bool AlignTextColumns(OutputRun& run) {
    // Nothing is rewritten for a run that opened no plain file or one whose document is RTF.
    if (!run.RtfFile || rtfDocument(run)) return false;
    return rewriteFinishedOutput(run, run.RtfFile.get(), "AlignTextColumns", [](std::string text) {
        std::string out;
        out.reserve(text.size() + text.size() / 4);
        TableAligner table(out);
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string_view line(text.data() + start, end - start);
            // Stripping CR lets both CR LF and a bare LF line end up as CR LF.
            if (line.ends_with('\r')) line.remove_suffix(1);
            if (line.find('\t') != std::string_view::npos) {
                table.row(line);
            } else {
                table.flush();
                out += sestral::trimBlanks(line);
                out += "\r\n";
            }
            // A final newline leaves start at the text's size, so no empty line is added after it.
            start = end + 1;
        }
        table.flush();
        return out;
    });
}

}  // namespace orvasta
