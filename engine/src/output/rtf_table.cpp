#include "output/rtf_table.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "model/output_format.h"
#include "output/format_attributes.h"
#include "output/output_file.h"
#include "text_helpers.h"

namespace orvasta {

namespace {

// The room a cell keeps on each side of its text (the rows' \trgaph).
constexpr int kCellGap = 108;

// Letter widths in thousandths of the point size, for the characters 32 to 126, regular and
// bold. The usual letters: the wider of the usual serif and sans fonts (the fonts a reader
// shows in their place have the same widths). The wide letters: those and the wider ones of
// the fonts a reader falls back to for a font it lacks.
constexpr int kUsualLetters[2][95] = {
    {
        278, 333, 408, 556, 556, 889, 778, 191, 333, 333, 500, 584, 278, 333, 278, 278, 556, 556, 556,
        556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 722, 667, 722, 722, 667,
        611, 778, 722, 333, 500, 722, 611, 889, 722, 778, 667, 778, 722, 667, 611, 722, 722, 944, 722,
        722, 611, 333, 278, 333, 469, 556, 333, 556, 556, 500, 556, 556, 333, 556, 556, 278, 278, 500,
        278, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 480, 260, 480, 584,
    },
    {
        278, 333, 555, 556, 556, 1000, 833, 278, 333, 333, 500, 584, 278, 333, 278, 278, 556, 556, 556,
        556, 556, 556, 556, 556, 556, 556, 333, 333, 584, 584, 584, 611, 975, 722, 722, 722, 722, 667,
        611, 778, 778, 389, 556, 778, 667, 944, 722, 778, 667, 778, 722, 667, 667, 722, 722, 1000, 722,
        722, 667, 333, 278, 333, 584, 556, 333, 556, 611, 556, 611, 556, 333, 611, 611, 278, 333, 556,
        278, 889, 611, 611, 611, 611, 444, 556, 333, 611, 556, 778, 556, 556, 500, 394, 280, 394, 584,
    },
};
constexpr int kWideLetters[2][95] = {
    {
        318, 402, 460, 838, 636, 950, 890, 275, 390, 390, 500, 838, 318, 361, 318, 337, 636, 636, 636,
        636, 636, 636, 636, 636, 636, 636, 337, 337, 838, 838, 838, 556, 1015, 722, 735, 765, 802, 730,
        694, 799, 872, 395, 500, 747, 664, 1024, 875, 820, 673, 820, 753, 685, 667, 843, 722, 1028, 722,
        722, 695, 390, 337, 390, 838, 556, 500, 613, 640, 560, 640, 615, 370, 640, 644, 320, 310, 606,
        320, 974, 644, 612, 640, 640, 478, 521, 402, 644, 592, 856, 592, 592, 527, 636, 337, 636, 838,
    },
    {
        348, 456, 555, 838, 696, 1002, 903, 306, 473, 473, 523, 838, 380, 415, 380, 365, 696, 696, 696,
        696, 696, 696, 696, 696, 696, 696, 400, 400, 838, 838, 838, 611, 1000, 776, 845, 796, 867, 762,
        710, 854, 945, 468, 556, 869, 703, 1107, 914, 871, 752, 871, 831, 722, 744, 872, 776, 1123, 776,
        724, 730, 473, 365, 473, 838, 556, 500, 675, 716, 609, 716, 678, 435, 716, 727, 380, 362, 693,
        380, 1058, 727, 687, 716, 716, 527, 595, 478, 727, 652, 924, 645, 652, 582, 712, 365, 712, 838,
    },
};
// Every letter of a fixed-pitch font.
constexpr int kFixedLetter = 602;
// A character outside ASCII (counted once, see rtfVisibleText): as wide as the widest
// letters, so an ideograph fits too.
constexpr int kOtherLetter = 1000;

int letterWidth(unsigned char c, bool bold, RtfLetters letters) {
    if (c < 32 || c > 126) return kOtherLetter;
    const int usual = kUsualLetters[bold ? 1 : 0][c - 32];
    switch (letters) {
    case RtfLetters::Usual: return usual;
    case RtfLetters::Wide: return kWideLetters[bold ? 1 : 0][c - 32];
    case RtfLetters::Fixed: return std::max(usual, kFixedLetter);
    }
    return usual;
}

// Fonts whose letters are no wider than the usual ones, in the reader and in the fonts it
// shows in their place.
constexpr std::string_view kUsualFonts[] = {
    "Times New Roman", "Times", "Arial", "Helvetica", "Liberation Serif", "Liberation Sans", "Tinos", "Arimo",
    "Nimbus Roman", "Nimbus Sans", "Calibri", "Carlito", "Cambria", "Caladea",
};
constexpr std::string_view kFixedFontWords[] = {"Mono", "Courier", "Consol", "Fixed", "Typewriter"};

void widen(int& width, int twips) { width = std::max(width, twips); }

}  // namespace

RtfLetters rtfLettersOf(std::string_view font) {
    const std::string_view name = sestral::trimBlanks(font);
    if (name.empty()) return RtfLetters::Usual;
    for (std::string_view usual : kUsualFonts)
        if (sestral::equalsNoCase(name, usual)) return RtfLetters::Usual;
    for (std::string_view word : kFixedFontWords)
        if (sestral::findNoCase(name, word) != std::string_view::npos) return RtfLetters::Fixed;
    return RtfLetters::Wide;
}

int rtfTextTwips(std::string_view text, int pointSize, bool bold, RtfLetters letters) {
    long thousandths = 0;
    for (char c : text) thousandths += letterWidth(static_cast<unsigned char>(c), bold, letters);
    // A point is 20 twips.
    return static_cast<int>((thousandths * pointSize * 20 + 999) / 1000);
}

int rtfCellTwips(std::string_view text, int pointSize, bool bold, RtfLetters letters) {
    // Readers space letters by their own rounding and hinting: a twentieth more, and two
    // points, keeps the last letter on the line.
    const int twips = rtfTextTwips(text, pointSize, bold, letters);
    return twips + twips / 20 + 40 + 2 * kCellGap;
}

bool rtfNumberText(std::string_view text) {
    bool digit = false;
    for (char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c)))
            digit = true;
        else if (c != ',' && c != '.' && c != '%' && c != '-' && c != '+')
            return false;
    }
    return digit;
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
    const int index = item >= 0 && item < kFormatItemCount ? item : 0;
    const RtfStyle& style = run.RtfStyles[static_cast<std::size_t>(index)];
    const FormatAttributes look = formatAttributes(run, index);
    const RtfLetters letters = rtfLettersOf(look.hasFont() ? std::string_view(look.font) : std::string_view());
    const int size = style.pointSize > 0 ? style.pointSize : 12;
    auto cellTwips = [&](std::string_view text) { return rtfCellTwips(text, size, style.bold, letters); };

    const std::string text(sestral::trimBlanks(rtfVisibleText(std::string_view(markup).substr(digits))));
    const bool heading = index == LabelTopItem || index == ValueTopItem;
    OutputRun::RtfTableColumn& c = columns[static_cast<std::size_t>(column - 1)];
    if (!text.empty()) {
        const int whole = cellTwips(text);
        widen(c.whole, whole);
        if (text.find(' ') == std::string::npos) {
            widen(c.single, whole);
            if (heading) widen(c.heading, whole);
            if (rtfNumberText(text)) widen(c.number, whole);
        }
    }
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t stop = text.find(' ', start);
        if (stop == std::string::npos) stop = text.size();
        if (stop > start) {
            const int word = cellTwips(std::string_view(text).substr(start, stop - start));
            widen(c.word, word);
            if (heading) widen(c.headingWord, word);
        }
        start = stop + 1;
    }
    run.RtfTableEdges.push_back({run.RtfTableText.size() + digits, column});
    run.RtfTableText += markup;
}

std::vector<int> rtfColumnEdges(const std::vector<OutputRun::RtfTableColumn>& columns, int totalWidth) {
    const std::size_t n = columns.size();
    if (n == 0) return {};
    // The floors of each column, firmest first: its numbers, its headings of one word, the
    // words of its other headings, its cells of one word, the words of its texts; then its
    // longest text, the width it would like.
    enum Level : std::size_t { Numbers, Headings, HeadingWords, SingleWords, Words, Whole, kLevels };
    std::vector<std::array<long, kLevels>> floor(n);
    for (std::size_t i = 0; i < n; ++i) {
        const OutputRun::RtfTableColumn& c = columns[i];
        floor[i][Numbers] = std::max(c.number, 1);
        floor[i][Headings] = std::max<long>(floor[i][Numbers], c.heading);
        floor[i][HeadingWords] = std::max<long>(floor[i][Headings], c.headingWord);
        floor[i][SingleWords] = std::max<long>(floor[i][HeadingWords], c.single);
        floor[i][Words] = std::max<long>(floor[i][SingleWords], c.word);
        floor[i][Whole] = std::max<long>(floor[i][Words], c.whole);
    }
    auto sum = [&](std::size_t level) {
        long total = 0;
        for (const auto& f : floor) total += f[level];
        return total;
    };

    std::size_t level = Words;
    while (level > Numbers && sum(level) > totalWidth) --level;
    std::vector<long> width(n);
    std::vector<long> shortBy(n);
    long used = totalWidth;  // the last edge takes what the rounding left
    if (sum(level) > totalWidth) {
        // The numbers alone need more than the text width: they keep their width, and the
        // table is wider; other columns take their words up to an inch.
        used = 0;
        for (std::size_t i = 0; i < n; ++i) {
            width[i] = columns[i].number > 0 ? floor[i][Numbers] : std::min<long>(floor[i][Words], 1440);
            used += width[i];
        }
    } else if (level == Words) {
        // Every word fits: what is left goes to the columns by how much longer their texts
        // are (evenly when none is).
        const long spare = totalWidth - sum(Words);
        long longer = 0;
        for (const auto& f : floor) longer += f[Whole] - f[Words];
        for (std::size_t i = 0; i < n; ++i)
            width[i] = floor[i][Words] +
                       (longer > 0 ? spare * (floor[i][Whole] - floor[i][Words]) / longer : spare / static_cast<long>(n));
    } else {
        // The next floor does not fit: the columns that lack the least of it get it, as many
        // as the room allows, so that the fewest words break; the others share the rest alike.
        for (std::size_t i = 0; i < n; ++i) shortBy[i] = floor[i][level + 1] - floor[i][level];
        std::vector<std::size_t> order(n);
        for (std::size_t i = 0; i < n; ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return shortBy[a] < shortBy[b]; });
        long room = totalWidth - sum(level);
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t i = order[k];
            const long left = static_cast<long>(n - k);
            const long share = std::min(shortBy[i], room / left);
            width[i] = floor[i][level] + share;
            room -= share;
        }
    }
    std::vector<int> edges(n, static_cast<int>(used));
    long edge = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        edge += width[i];
        edges[i] = static_cast<int>(edge);
    }
    return edges;
}

void flushRtfTable(OutputRun& run) {
    if (run.RtfTableText.empty()) return;
    std::string text = std::move(run.RtfTableText);
    run.RtfTableText.clear();
    const std::vector<int> edges = rtfColumnEdges(run.RtfTableColumns, kRtfTextWidth);
    for (auto it = run.RtfTableEdges.rbegin(); it != run.RtfTableEdges.rend(); ++it)
        text.insert(it->first, std::to_string(edges[static_cast<std::size_t>(it->second - 1)]));
    run.RtfTableEdges.clear();
    run.RtfTableColumns.clear();
    if (run.RtfFile && run.RtfFile->isOpen()) run.RtfFile->write(text);
}

}  // namespace orvasta
