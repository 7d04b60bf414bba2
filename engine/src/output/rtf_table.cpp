#include "output/rtf_table.h"

#include <algorithm>
#include <cctype>

#include "output/output_file.h"
#include "text_helpers.h"

namespace orvasta {

namespace {

// The room a cell keeps on each side of its text (the rows' \trgaph).
constexpr int kCellGap = 108;

// Widths of a serif font's letters, in thousandths of the point size.
int letterWidth(unsigned char c) {
    if (c == ' ') return 250;
    if (c == 'M' || c == 'W') return 944;
    if (c == 'm' || c == 'w') return 778;
    if (c == 'I' || c == 'J') return 389;
    if (std::isupper(c)) return 700;
    if (c == 'f' || c == 'i' || c == 'j' || c == 'l' || c == 'r' || c == 't') return 300;
    if (std::islower(c) || std::isdigit(c)) return 500;
    if (c >= 0x80) return 600;  // a letter outside ASCII, counted once (see rtfVisibleText)
    return 333;
}

}  // namespace

int rtfTextTwips(std::string_view text, int pointSize, bool bold) {
    long thousandths = 0;
    for (char c : text) thousandths += letterWidth(static_cast<unsigned char>(c));
    if (bold) thousandths += thousandths / 20;
    // A point is 20 twips.
    return static_cast<int>((thousandths * pointSize * 20 + 999) / 1000);
}

std::string rtfVisibleText(std::string_view markup) {
    std::string out;
    std::size_t i = 0;
    while (i < markup.size()) {
        const char c = markup[i];
        if (c == '{' || c == '}' || c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c != '\\') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 >= markup.size()) break;
        const char next = markup[i + 1];
        if (!std::isalpha(static_cast<unsigned char>(next))) {
            if (next == '\'') {
                out += '\x80';
                i += 4;
            } else {
                out += next;  // \\ \{ \}
                i += 2;
            }
            continue;
        }
        std::size_t end = i + 1;
        while (end < markup.size() && std::isalpha(static_cast<unsigned char>(markup[end]))) ++end;
        const std::string_view word = markup.substr(i + 1, end - i - 1);
        if (end < markup.size() && (markup[end] == '-' || std::isdigit(static_cast<unsigned char>(markup[end])))) {
            ++end;
            while (end < markup.size() && std::isdigit(static_cast<unsigned char>(markup[end]))) ++end;
        }
        if (end < markup.size() && markup[end] == ' ') ++end;
        if (word == "u") {
            out += '\x80';
            if (end < markup.size() && markup[end] == '?') ++end;  // the stand-in for old readers
        } else if (word == "par" || word == "line" || word == "tab") {
            out += ' ';
        }
        i = end;
    }
    return out;
}

void addRtfTableCell(OutputRun& run, std::string markup, int column, int item) {
    const std::size_t at = markup.find("\\cellx");
    if (at == std::string::npos || column < 1) {
        run.RtfTableText += markup;
        return;
    }
    const std::size_t digits = at + 6;
    std::size_t end = digits;
    while (end < markup.size() && std::isdigit(static_cast<unsigned char>(markup[end]))) ++end;
    markup.erase(digits, end - digits);

    auto& columns = run.RtfTableColumns;
    if (columns.size() < static_cast<std::size_t>(column)) columns.resize(static_cast<std::size_t>(column));
    const RtfStyle& style = run.RtfStyles[static_cast<std::size_t>(item >= 0 && item < kFormatItemCount ? item : 0)];
    const int size = style.pointSize > 0 ? style.pointSize : 12;
    const std::string text(sestral::trimBlanks(rtfVisibleText(std::string_view(markup).substr(digits))));
    OutputRun::RtfTableColumn& c = columns[static_cast<std::size_t>(column - 1)];
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t stop = text.find(' ', start);
        if (stop == std::string::npos) stop = text.size();
        if (stop > start)
            c.need = std::max(c.need, rtfTextTwips(std::string_view(text).substr(start, stop - start), size, style.bold) +
                                          2 * kCellGap);
        start = stop + 1;
    }
    c.want = std::max(c.want, rtfTextTwips(text, size, style.bold) + 2 * kCellGap);
    run.RtfTableEdges.push_back({run.RtfTableText.size() + digits, column});
    run.RtfTableText += markup;
}

std::vector<int> rtfColumnEdges(const std::vector<int>& need, const std::vector<int>& want, int totalWidth) {
    const std::size_t n = need.size();
    std::vector<long> width(n, 0);
    long needed = 0;
    for (int w : need) needed += std::max(w, 1);
    if (needed >= totalWidth) {
        for (std::size_t i = 0; i < n; ++i) width[i] = static_cast<long>(std::max(need[i], 1)) * totalWidth / needed;
    } else {
        const long spare = totalWidth - needed;
        long longer = 0;
        for (std::size_t i = 0; i < n; ++i) longer += std::max(want[i] - need[i], 0);
        for (std::size_t i = 0; i < n; ++i) {
            const long extra = longer > 0 ? spare * std::max(want[i] - need[i], 0) / longer : spare / static_cast<long>(n);
            width[i] = std::max(need[i], 1) + extra;
        }
    }
    std::vector<int> edges(n, totalWidth);
    long edge = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        edge += width[i];
        edges[i] = static_cast<int>(edge);
    }
    return edges;  // the last edge is the whole width, whatever the rounding left
}

void flushRtfTable(OutputRun& run) {
    if (run.RtfTableText.empty()) return;
    std::string text = std::move(run.RtfTableText);
    run.RtfTableText.clear();
    std::vector<int> need, want;
    for (const auto& c : run.RtfTableColumns) {
        need.push_back(c.need);
        want.push_back(c.want);
    }
    const std::vector<int> edges = rtfColumnEdges(need, want, kRtfTextWidth);
    for (auto it = run.RtfTableEdges.rbegin(); it != run.RtfTableEdges.rend(); ++it)
        text.insert(it->first, std::to_string(edges[static_cast<std::size_t>(it->second - 1)]));
    run.RtfTableEdges.clear();
    run.RtfTableColumns.clear();
    if (run.RtfFile && run.RtfFile->isOpen()) run.RtfFile->write(text);
}

}  // namespace orvasta
