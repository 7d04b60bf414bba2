/*
 * Draws a chart from a GraphModel into a fixed-size palette image and hands it out as GIF bytes or
 * as raw palette indexes. drawGraph creates the image and wraps it in a GraphPicture that owns it.
 * A ChartPainter then parses the model's tab- and line-separated data into series, picks palette
 * colours, draws the title and legend, and finally draws a pie, line, area, column or bar chart in
 * the space left. All text goes through Canvas, which uses the TrueType files found by
 * findGraphFonts and falls back to the built-in bitmap fonts for good once a TrueType call fails.
 */
#include "graph/graph_draw.h"

#include <gd.h>
#include <gdfontmb.h>
#include <gdfonts.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "graph/graph_axis.h"
#include "vbformat.h"

namespace orvasta {

namespace {

// The 16-colour palette the background and text colour indexes name.
constexpr std::array<std::uint32_t, 16> kPalette = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
    0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
};
// The order in which series (or the points of one series) take their colours.
constexpr std::array<int, 14> kSeriesColours = {9, 12, 10, 14, 13, 11, 1, 4, 2, 6, 5, 3, 8, 7};

constexpr int kMargin = 10;
// Point sizes handed to TrueType drawing; the built-in fonts have fixed sizes and ignore them.
constexpr double kTitleSize = 12;
constexpr double kLabelSize = 8;
// Pixels that 3D faces and grids are pushed up and to the right.
constexpr int kDepth = 12;

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

// A factor up to 1 scales each channel towards 0, and a factor above 1 moves it towards 255 by the
// excess; a channel of 128 gives 57 at 0.45 and 128 + 127 * 0.4 = 178 at 1.4, and the clamp holds
// the result within 0..255.
std::uint32_t shade(std::uint32_t rgb, double factor) {
    auto part = [&](int shift) {
        const double c = (rgb >> shift) & 0xFF;
        const double v = factor <= 1 ? c * factor : c + (255 - c) * (factor - 1);
        return static_cast<std::uint32_t>(std::clamp(v, 0.0, 255.0)) << shift;
    };
    return part(16) | part(8) | part(0);
}

// An index outside 0..15 takes the fallback, so -1 with fallback 15 gives 15.
int paletteIndex(int index, int fallback) { return index >= 0 && index < 16 ? index : fallback; }

// The values of each series, every series padded to the point count.
std::vector<std::vector<double>> parseData(const GraphModel& model, int& sets, int& points) {
    std::vector<std::vector<double>> series;
    std::size_t start = 0;
    const std::string& d = model.data;
    // Using <= reads a last line that has no newline, and it turns empty data into one empty line.
    while (start <= d.size()) {
        std::size_t end = d.find('\n', start);
        if (end == std::string::npos) end = d.size();
        std::string_view line(d.data() + start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        std::vector<double> values;
        if (!line.empty()) {
            std::size_t cell = 0;
            for (;;) {
                const std::size_t tab = line.find('\t', cell);
                // When no tab follows, the npos length takes the rest of the line; cells that do
                // not convert become 0.
                const std::string text(line.substr(cell, tab == std::string_view::npos ? tab : tab - cell));
                values.push_back(sestral::valueToNumber(Value(text)).value_or(0.0));
                if (tab == std::string_view::npos) break;
                cell = tab + 1;
            }
        }
        series.push_back(std::move(values));
        start = end + 1;
    }
    while (!series.empty() && series.back().empty()) series.pop_back();
    // Keeping at least one series keeps the clamp's upper bound at 1 or more, which std::clamp
    // needs; setCount 0 then gives 1 set, and setCount 5 over 2 lines gives 2.
    if (series.empty()) series.emplace_back();
    sets = std::clamp(model.setCount, 1, static_cast<int>(series.size()));
    series.resize(static_cast<std::size_t>(sets));
    std::size_t widest = 0;
    for (const auto& s : series) widest = std::max(widest, s.size());
    // A positive pointCount wins even over longer lines, which the resize then cuts; otherwise the
    // widest line sets it, and shorter series are padded with 0.
    points = model.pointCount > 0 ? model.pointCount : static_cast<int>(widest);
    for (auto& s : series) s.resize(static_cast<std::size_t>(points), 0.0);
    return series;
}

// The value axis that holds every value of the series.
ValueAxis axisFor(const std::vector<std::vector<double>>& series) {
    // Starting both ends at 0 keeps zero inside the span, so values 3..9 ask for 0..9 and every
    // bar has a zero line to stand on; non-finite values are skipped.
    double lo = 0, hi = 0;
    for (const auto& s : series)
        for (double v : s) {
            if (!std::isfinite(v)) continue;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    return ValueAxis::spanning(lo, hi);
}

// Wraps the image and the font paths for text output. Each text call tries TrueType first; any
// failure sets m_ftBroken, after which every call of this canvas uses the built-in fonts. The
// fonts are held by reference and must outlive the canvas.
class Canvas {
public:
    Canvas(gdImagePtr image, const GraphFonts& fonts) : m_im(image), m_fonts(fonts) {}

    // Reuses the palette entry of an equal colour or allocates one, taking the closest entry once
    // the palette is full.
    int colour(std::uint32_t rgb) {
        return gdImageColorResolve(m_im, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    }

    struct Extent {
        int width = 0;
        int height = 0;
        // Pixels from the top of a line to its baseline.
        int ascent = 0;
    };

    // A null image asks the library only for the bounding box, and box[2] - box[0] is the width
    // from the lower-left to the lower-right corner. The height comes from lineExtent, so every
    // line at one size is equally tall whatever its glyphs. The built-in width is one cell per
    // code point, matching builtinText, which prints one character per code point.
    Extent measure(const std::string& text, double size, bool bold) {
        if (const std::string* font = ftFont(bold)) {
            int box[8];
            std::string t = ftText(text);
            if (!gdImageStringFT(nullptr, box, 0, const_cast<char*>(font->c_str()), size, 0, 0, 0, t.data())) {
                const Extent line = lineExtent(size, bold);
                return {box[2] - box[0], line.height, line.ascent};
            }
            m_ftBroken = true;
        }
        const gdFontPtr f = builtin(bold);
        return {static_cast<int>(codePoints(text)) * f->w, f->h, f->h};
    }

    int lineHeight(double size, bool bold) { return lineExtent(size, bold).height; }

    // Draws the text with its top-left corner at (x, top).
    void text(int x, int top, const std::string& text, double size, bool bold, int colour) {
        if (text.empty()) return;
        if (const std::string* font = ftFont(bold)) {
            std::string t = ftText(text);
            const int ascent = lineExtent(size, bold).ascent;
            if (!gdImageStringFT(m_im, nullptr, colour, const_cast<char*>(font->c_str()), size, 0, x, top + ascent,
                                 t.data()))
                return;
            m_ftBroken = true;
        }
        std::string ascii = builtinText(text);
        gdImageString(m_im, builtin(bold), x, top, reinterpret_cast<unsigned char*>(ascii.data()), colour);
    }

    // Draws the text reading upwards, its end at `top`, centred on x.
    void textUp(int x, int top, const std::string& text, double size, int colour) {
        if (text.empty()) return;
        // The width is measured first because the upward text starts at top + width and runs up to
        // top.
        const Extent e = measure(text, size, false);
        if (const std::string* font = ftFont(false)) {
            std::string t = ftText(text);
            const Extent line = lineExtent(size, false);
            // At 90 degrees the baseline is vertical; moving it half an ascent right of x centres
            // the glyphs on x.
            if (!gdImageStringFT(m_im, nullptr, colour, const_cast<char*>(font->c_str()), size, M_PI / 2,
                                 x + line.ascent / 2, top + e.width, t.data()))
                return;
            m_ftBroken = true;
        }
        std::string ascii = builtinText(text);
        const gdFontPtr f = builtin(false);
        gdImageStringUp(m_im, f, x - f->h / 2, top + static_cast<int>(ascii.size()) * f->w,
                        reinterpret_cast<unsigned char*>(ascii.data()), colour);
    }

    // The text cut (with an ellipsis) to fit the width. The cut is found by halving over whole
    // code points, and no glyph is narrower than a pixel, so a title of any length costs a few
    // measurements of at most maxWidth characters.
    std::string fit(const std::string& text, int maxWidth, double size, bool bold) {
        if (maxWidth <= 0) return {};
        // A byte starts a code point unless it has the 10xxxxxx continuation form, so ends[i] is
        // the byte length of the first i code points.
        std::vector<std::size_t> ends{0};  // the byte length of each prefix of whole code points
        for (std::size_t i = 1; i <= text.size(); ++i)
            if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ends.push_back(i);
        const std::size_t count = ends.size() - 1;
        const auto limit = static_cast<std::size_t>(maxWidth);
        // The count check spares measuring very long texts; a text of more code points than pixels
        // cannot fit.
        if (count <= limit && measure(text, size, bold).width <= maxWidth) return text;
        // The multibyte ellipsis is used only with a TrueType font, since the built-in fonts print
        // a non-ASCII code point as '?'.
        const std::string ellipsis = ftFont(bold) ? "\xE2\x80\xA6" : "...";
        std::size_t fits = 0;
        std::size_t tooLong = std::min(count, limit) + 1;
        // Invariant: a prefix of `fits` code points plus the ellipsis fits, while one of `tooLong`
        // does not. For 40 code points and maxWidth 100 the search runs from 0 and 41, about six
        // measurements.
        while (tooLong - fits > 1) {
            const std::size_t mid = fits + (tooLong - fits) / 2;
            if (measure(text.substr(0, ends[mid]) + ellipsis, size, bold).width <= maxWidth)
                fits = mid;
            else
                tooLong = mid;
        }
        // When not even one code point with the ellipsis fits, the result is empty.
        return fits == 0 ? std::string() : text.substr(0, ends[fits]) + ellipsis;
    }

    // Fills first and then outlines, so the edge stays visible; a negative edge leaves the outline
    // out.
    void polygon(std::initializer_list<gdPoint> points, int fill, int edge) {
        std::vector<gdPoint> p(points);
        gdImageFilledPolygon(m_im, p.data(), static_cast<int>(p.size()), fill);
        if (edge >= 0) gdImagePolygon(m_im, p.data(), static_cast<int>(p.size()), edge);
    }

    gdImagePtr image() const { return m_im; }

private:
    // Null when an earlier TrueType call failed or no font path is set; bold falls back to the
    // regular path when no bold file was found.
    const std::string* ftFont(bool bold) const {
        if (m_ftBroken) return nullptr;
        const std::string& f = bold && !m_fonts.bold.empty() ? m_fonts.bold : m_fonts.regular;
        return f.empty() ? nullptr : &f;
    }

    // Measures one fixed probe string, so the line height does not depend on the text. box[7] is
    // the upper-left y, negative above the baseline, and box[1] the lower-left y: a box of -11 and
    // 3 gives height 14 and ascent 11.
    Extent lineExtent(double size, bool bold) {
        if (const std::string* font = ftFont(bold)) {
            int box[8];
            std::string probe = "Ag\xC3\x85y";
            if (!gdImageStringFT(nullptr, box, 0, const_cast<char*>(font->c_str()), size, 0, 0, 0, probe.data()))
                return {0, box[1] - box[7], -box[7]};
            m_ftBroken = true;
        }
        const gdFontPtr f = builtin(bold);
        return {0, f->h, f->h};
    }

    static gdFontPtr builtin(bool bold) { return bold ? gdFontGetMediumBold() : gdFontGetSmall(); }

    // Counts the bytes that are not UTF-8 continuation bytes.
    static std::size_t codePoints(const std::string& text) {
        std::size_t n = 0;
        for (char c : text)
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
        return n;
    }

    // The drawing library reads "&#...;" and "&name;" as character references: a literal
    // "&" must be one itself.
    static std::string ftText(const std::string& text) {
        std::string out;
        for (char c : text) {
            if (c == '&')
                out += "&#38;";
            else
                out += c;
        }
        return out;
    }

    // Keeps ASCII, turns control characters into spaces and each multibyte code point into one
    // '?', so the output has exactly codePoints(text) characters.
    static std::string builtinText(const std::string& text) {
        std::string out;
        for (char c : text) {
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x80)
                out += u < 0x20 ? ' ' : c;
            else if ((u & 0xC0) != 0x80)
                out += '?';
        }
        return out;
    }

    gdImagePtr m_im;
    const GraphFonts& m_fonts;
    // Once set, it stays set for the life of the canvas.
    bool m_ftBroken = false;
};

// Holds the model by reference for one painting. The constructor picks the colours and parses the
// series; paint shrinks a working area as the title and legend take space and then dispatches on
// the chart type.
class ChartPainter {
public:
    ChartPainter(gdImagePtr image, const GraphModel& model, const GraphFonts& fonts)
        : m_model(model), m_canvas(image, fonts) {
        const int back = paletteIndex(model.backColour, 15);
        int fore = paletteIndex(model.foreColour, 0);
        // This is the image's first allocated colour, which a fresh palette image uses as its
        // background, so it must be allocated before any other.
        m_back = gdImageColorAllocate(image, (kPalette[back] >> 16) & 0xFF, (kPalette[back] >> 8) & 0xFF,
                                      kPalette[back] & 0xFF);
        // A foreground equal to the background would hide all text and axes, so it is moved to
        // index 0, or to 15 when the background is 0.
        if (fore == back) fore = back == 0 ? 15 : 0;
        m_fore = m_canvas.colour(kPalette[fore]);
        m_grid = m_canvas.colour(back == 7 || back == 8 ? 0x606060 : back == 0 ? 0x505050 : 0xC0C0C0);
        // The series order holds every palette index but 0 and 15, so dropping the background and
        // foreground leaves 12 to 14 colours and m_colours is never empty.
        for (int c : kSeriesColours)
            if (c != back && c != fore) m_colours.push_back(kPalette[c]);
        // Also sets m_sets (at least 1) and m_points.
        m_series = parseData(model, m_sets, m_points);
    }

    void paint() {
        Rect area{kMargin, kMargin, kGraphWidth - kMargin, kGraphHeight - kMargin};
        if (!m_model.title.empty()) {
            // The title is cut to the area width but centred on the whole picture width.
            const std::string title = m_canvas.fit(m_model.title, area.width(), kTitleSize, true);
            const int w = m_canvas.measure(title, kTitleSize, true).width;
            m_canvas.text((kGraphWidth - w) / 2, area.top, title, kTitleSize, true, m_fore);
            area.top += m_canvas.lineHeight(kTitleSize, true) + 8;
        }
        area.right = legend(area);
        // With no points only the title and legend are drawn.
        if (m_points <= 0) return;
        switch (m_model.type) {
        case Pie2D: pie(area, false); break;
        case Pie3D: pie(area, true); break;
        case Line2D: lines(area, false); break;
        case Line3D: lines(area, true); break;
        case Area2D: areas(area, false); break;
        case Area3D: areas(area, true); break;
        case Bar2D:
        case Bar3D: {
            const bool depth = m_model.type == Bar3D;
            // Styles 1 and 7 draw horizontal bars, every other style vertical columns.
            if (m_model.style == 1 || m_model.style == 7)
                bars(area, depth);
            else
                columns(area, depth);
            break;
        }
        // Any other chart type is drawn as 3D columns.
        default: columns(area, true);
        }
    }

private:
    // One colour per point for a single series of columns, bars or a pie, else per series.
    bool coloursByPoint() const {
        if (m_sets > 1) return false;
        switch (m_model.type) {
        case Line2D:
        case Line3D:
        case Area2D:
        case Area3D: return false;
        default: return true;
        }
    }

    // Colours repeat past the end of the list: with 12 colours, series 13 takes colour 1.
    std::uint32_t seriesRgb(int i) const { return m_colours[static_cast<std::size_t>(i) % m_colours.size()]; }
    int itemColour(int set, int point) { return m_canvas.colour(seriesRgb(coloursByPoint() ? point : set)); }
    // Non-finite values are read as 0.
    double value(int set, int point) const {
        const double v = m_series[static_cast<std::size_t>(set)][static_cast<std::size_t>(point)];
        return std::isfinite(v) ? v : 0.0;
    }
    std::string pointLabel(int p) const {
        // Points beyond the model's labels get an empty label.
        return p < static_cast<int>(m_model.labels.size()) ? m_model.labels[static_cast<std::size_t>(p)] : std::string();
    }

    // Draws the legend at the right of the area; returns the right edge left for the chart.
    int legend(const Rect& area) {
        // With several series there is one entry per series, otherwise one per point, matching the
        // per-point colours of a single series; legends beyond that count are ignored.
        const int entries = m_sets > 1 ? m_sets : m_points;
        std::vector<std::string> texts;
        bool any = false;
        for (int i = 0; i < entries && i < static_cast<int>(m_model.legends.size()); ++i) {
            texts.push_back(m_model.legends[static_cast<std::size_t>(i)]);
            any = any || !texts.back().empty();
        }
        // When all entries are empty no legend is drawn and the chart keeps the full width.
        if (!any) return area.right;
        int widest = 0;
        for (const auto& t : texts) widest = std::max(widest, m_canvas.measure(t, kLabelSize, false).width);
        // The 22 pixels hold the 10-pixel swatch, its gap and a margin; the legend never takes
        // more than 35% of the picture width.
        const int width = std::min(widest + 22, kGraphWidth * 35 / 100);
        const int left = area.right - width;
        const int rowHeight = m_canvas.lineHeight(kLabelSize, false) + 4;
        int top = area.top + 4;
        // Rows that would pass the bottom of the area are left out.
        for (std::size_t i = 0; i < texts.size() && top + rowHeight <= area.bottom; ++i, top += rowHeight) {
            const int swatch = m_canvas.colour(seriesRgb(static_cast<int>(i)));
            gdImageFilledRectangle(m_canvas.image(), left, top + 2, left + 9, top + 11, swatch);
            gdImageRectangle(m_canvas.image(), left, top + 2, left + 9, top + 11, m_fore);
            m_canvas.text(left + 14, top, m_canvas.fit(texts[i], width - 14, kLabelSize, false), kLabelSize, false,
                          m_fore);
        }
        // A 10-pixel gap separates the chart from the legend.
        return left - 10;
    }

    int valueLabelWidth(const ValueAxis& axis) {
        int w = 0;
        for (int i = 0; i < axis.tickCount(); ++i) w = std::max(w, m_canvas.measure(axis.label(i), kLabelSize, false).width);
        return w;
    }

    // The category labels under a horizontal axis; returns the height they take.
    int categoryLabelHeight(int slot) {
        const int line = m_canvas.lineHeight(kLabelSize, false);
        int widest = 0;
        for (int p = 0; p < m_points; ++p) widest = std::max(widest, m_canvas.measure(pointLabel(p), kLabelSize, false).width);
        m_upright = widest > slot - 4;
        return m_upright ? std::min(widest, kGraphHeight * 30 / 100) + 4 : line + 4;
    }

    void categoryLabels(const Rect& plot, int labelTop, double slot, bool centred) {
        const int maxLength = kGraphHeight - kMargin - labelTop;
        for (int p = 0; p < m_points; ++p) {
            // Centred labels sit in the middle of each slot, as for columns and lines; otherwise
            // on slot edges, where an area chart puts its points.
            const int x = plot.left + static_cast<int>(centred ? (p + 0.5) * slot : p * slot);
            if (m_upright) {
                // Upright labels are cut to the space left above the bottom margin.
                m_canvas.textUp(x, labelTop, m_canvas.fit(pointLabel(p), maxLength, kLabelSize, false), kLabelSize,
                                m_fore);
            } else {
                const std::string label = pointLabel(p);
                const int w = m_canvas.measure(label, kLabelSize, false).width;
                m_canvas.text(x - w / 2, labelTop, label, kLabelSize, false, m_fore);
            }
        }
    }

    // Value grid and labels at the left of a vertical value axis, the unit above them.
    void valueGrid(const Rect& plot, const ValueAxis& axis, int depth) {
        const int line = m_canvas.lineHeight(kLabelSize, false);
        for (int i = 0; i < axis.tickCount(); ++i) {
            // Grid lines run along the back plane, shifted up and right by the depth, with a
            // diagonal joining each to the front axis in 3D.
            const int y = axis.pixel(axis.tick(i), plot.bottom, plot.top);
            gdImageLine(m_canvas.image(), plot.left + depth, y - depth, plot.right + depth, y - depth, m_grid);
            if (depth > 0) gdImageLine(m_canvas.image(), plot.left, y, plot.left + depth, y - depth, m_grid);
            const std::string label = axis.label(i);
            const int w = m_canvas.measure(label, kLabelSize, false).width;
            m_canvas.text(plot.left - 6 - w, y - line / 2, label, kLabelSize, false, m_fore);
        }
        if (!axis.unit().empty()) {
            const int w = m_canvas.measure(axis.unit(), kLabelSize, true).width;
            m_canvas.text(plot.left - 6 - w, plot.top - depth - line / 2 - line - 2, axis.unit(), kLabelSize, true, m_fore);
        }
        gdImageLine(m_canvas.image(), plot.left, plot.top, plot.left, plot.bottom, m_fore);
        // The horizontal axis is drawn at zero, not at the bottom, so negative values fall below
        // it.
        const int zero = axis.pixel(0, plot.bottom, plot.top);
        gdImageLine(m_canvas.image(), plot.left, zero, plot.right, zero, m_fore);
    }

    // The plot area of a chart with a vertical value axis and categories along the bottom.
    Rect verticalPlot(const Rect& area, const ValueAxis& axis, int depth, bool centred) {
        Rect plot = area;
        const int line = m_canvas.lineHeight(kLabelSize, false);
        // The left side makes room for the widest value label and an 8-pixel gap.
        plot.left += valueLabelWidth(axis) + 8;
        plot.right -= depth;
        // The top keeps room for the depth, half a label line for the top tick label, and a
        // further line for the unit.
        plot.top += depth + line / 2 + (axis.unit().empty() ? 0 : line + 2);
        // Points on slot edges leave one slot fewer than there are points, never fewer than one.
        const int slots = centred ? m_points : std::max(1, m_points - 1);
        plot.bottom -= categoryLabelHeight(plot.width() / std::max(1, slots));
        // A height of at least 20 pixels keeps the value mapping from collapsing in a cramped
        // area.
        if (plot.height() < 20) plot.bottom = plot.top + 20;
        return plot;
    }

    // Draws the front rectangle, then with d > 0 a lighter top face and a darker right face, then
    // the front outline over them in the darkest shade.
    void box3d(int x0, int top, int x1, int bottom, int d, std::uint32_t rgb) {
        const int front = m_canvas.colour(rgb);
        const int edge = m_canvas.colour(shade(rgb, 0.45));
        gdImageFilledRectangle(m_canvas.image(), x0, top, x1, bottom, front);
        if (d > 0) {
            m_canvas.polygon({{x0, top}, {x0 + d, top - d}, {x1 + d, top - d}, {x1, top}}, m_canvas.colour(shade(rgb, 1.4)),
                             edge);
            m_canvas.polygon({{x1, top}, {x1 + d, top - d}, {x1 + d, bottom - d}, {x1, bottom}},
                             m_canvas.colour(shade(rgb, 0.65)), edge);
        }
        gdImageRectangle(m_canvas.image(), x0, top, x1, bottom, edge);
    }

    void columns(const Rect& area, bool depth3d) {
        const ValueAxis s = axisFor(m_series);
        const int depth = depth3d ? kDepth : 0;
        const Rect plot = verticalPlot(area, s, depth, true);
        valueGrid(plot, s, depth);
        // Each point gets one slot, and its bars fill 70% of it side by side, from 15% in: a plot
        // 400 wide with 5 points and 2 series has slots of 80 and bars of 28, and series 1 of
        // point 0 starts 12 + 28 = 40 pixels in.
        const double slot = static_cast<double>(plot.width()) / m_points;
        const double barWidth = std::max(1.0, slot * 0.7 / m_sets);
        // A bar's own depth is half its width within 2..kDepth, so thin bars get shallow tops
        // while the grid keeps the full depth.
        const int d = depth3d ? std::clamp(static_cast<int>(barWidth / 2), 2, kDepth) : 0;
        const int base = s.pixel(0, plot.bottom, plot.top);
        for (int p = 0; p < m_points; ++p) {
            for (int k = 0; k < m_sets; ++k) {
                const int x0 = plot.left + static_cast<int>(p * slot + slot * 0.15 + k * barWidth);
                const int x1 = std::max(x0, x0 + static_cast<int>(barWidth) - 1);
                const int y = s.pixel(value(k, p), plot.bottom, plot.top);
                // Each bar spans from its value to the zero line, so negative values hang below
                // it.
                box3d(x0, std::min(y, base), x1, std::max(y, base), d, seriesRgb(coloursByPoint() ? p : k));
            }
        }
        categoryLabels(plot, plot.bottom + 4, slot, true);
    }

    void bars(const Rect& area, bool depth3d) {
        const ValueAxis s = axisFor(m_series);
        const int depth = depth3d ? kDepth : 0;
        const int line = m_canvas.lineHeight(kLabelSize, false);
        Rect plot = area;
        int widest = 0;
        for (int p = 0; p < m_points; ++p) widest = std::max(widest, m_canvas.measure(pointLabel(p), kLabelSize, false).width);
        // Category labels sit at the left, at most 30% of the picture width.
        const int labelWidth = std::min(widest, kGraphWidth * 30 / 100);
        plot.left += labelWidth + 8;
        // The last number stands half beyond the plot, the unit after it.
        const int unitWidth = s.unit().empty() ? 0 : m_canvas.measure(s.unit(), kLabelSize, true).width + 6;
        // The last tick label is centred on its tick, so half the widest label and the unit are
        // kept free at the right.
        plot.right -= depth + valueLabelWidth(s) / 2 + unitWidth;
        plot.top += depth;
        plot.bottom -= line + 6;
        if (plot.width() < 20) plot.right = plot.left + 20;
        for (int i = 0; i < s.tickCount(); ++i) {
            const int x = s.pixel(s.tick(i), plot.left, plot.right);
            gdImageLine(m_canvas.image(), x + depth, plot.top - depth, x + depth, plot.bottom - depth, m_grid);
            if (depth > 0) gdImageLine(m_canvas.image(), x, plot.bottom, x + depth, plot.bottom - depth, m_grid);
            const std::string label = s.label(i);
            m_canvas.text(x - m_canvas.measure(label, kLabelSize, false).width / 2, plot.bottom + 4, label, kLabelSize,
                          false, m_fore);
        }
        if (!s.unit().empty())
            m_canvas.text(plot.right + valueLabelWidth(s) / 2 + 6, plot.bottom + 4, s.unit(), kLabelSize, true, m_fore);
        // The zero value's column, where bars start, so negative bars run to its left.
        const int base = s.pixel(0, plot.left, plot.right);
        gdImageLine(m_canvas.image(), plot.left, plot.bottom, plot.right, plot.bottom, m_fore);
        gdImageLine(m_canvas.image(), base, plot.top, base, plot.bottom, m_fore);
        const double slot = static_cast<double>(plot.height()) / m_points;
        const double barHeight = std::max(1.0, slot * 0.7 / m_sets);
        const int d = depth3d ? std::clamp(static_cast<int>(barHeight / 2), 2, kDepth) : 0;
        for (int p = 0; p < m_points; ++p) {
            for (int k = 0; k < m_sets; ++k) {
                // The same 70%-of-slot layout as columns, turned to run down the plot.
                const int y0 = plot.top + static_cast<int>(p * slot + slot * 0.15 + k * barHeight);
                const int y1 = std::max(y0, y0 + static_cast<int>(barHeight) - 1);
                const int x = s.pixel(value(k, p), plot.left, plot.right);
                box3d(std::min(x, base), y0, std::max(x, base), y1, d, seriesRgb(coloursByPoint() ? p : k));
            }
            const std::string label = m_canvas.fit(pointLabel(p), labelWidth, kLabelSize, false);
            const int w = m_canvas.measure(label, kLabelSize, false).width;
            m_canvas.text(plot.left - 6 - w, plot.top + static_cast<int>((p + 0.5) * slot) - line / 2, label, kLabelSize,
                          false, m_fore);
        }
    }

    void lines(const Rect& area, bool depth3d) {
        const ValueAxis s = axisFor(m_series);
        const int depth = depth3d ? kDepth : 0;
        const Rect plot = verticalPlot(area, s, depth, true);
        valueGrid(plot, s, depth);
        const double slot = static_cast<double>(plot.width()) / m_points;
        gdImagePtr im = m_canvas.image();
        // Series are drawn from last to first, so series 0 ends on top.
        for (int k = m_sets - 1; k >= 0; --k) {
            const std::uint32_t rgb = seriesRgb(k);
            const int colour = m_canvas.colour(rgb);
            const int edge = m_canvas.colour(shade(rgb, 0.5));
            auto at = [&](int p) {
                return gdPoint{plot.left + static_cast<int>((p + 0.5) * slot), s.pixel(value(k, p), plot.bottom, plot.top)};
            };
            for (int p = 0; p + 1 < m_points; ++p) {
                const gdPoint a = at(p), b = at(p + 1);
                if (depth3d) {
                    // In 3D each segment becomes a ribbon reaching back by the depth.
                    m_canvas.polygon({a, b, {b.x + depth, b.y - depth}, {a.x + depth, a.y - depth}}, colour, edge);
                } else {
                    // The thickness goes back to 1 after each segment, so other lines are not
                    // drawn thick.
                    gdImageSetThickness(im, 2);
                    gdImageLine(im, a.x, a.y, b.x, b.y, colour);
                    gdImageSetThickness(im, 1);
                }
            }
            // The 5×5 markers appear only in 2D.
            if (!depth3d)
                for (int p = 0; p < m_points; ++p) {
                    const gdPoint a = at(p);
                    gdImageFilledRectangle(im, a.x - 2, a.y - 2, a.x + 2, a.y + 2, colour);
                }
        }
        categoryLabels(plot, plot.bottom + 4, slot, true);
    }

    void areas(const Rect& area, bool depth3d) {
        const ValueAxis s = axisFor(m_series);
        // Style 1 of a 3D area sets the series one behind the other.
        const bool rows = depth3d && m_model.style == 1 && m_sets > 1;
        // The step shares about 48 pixels among the series, within 4..kDepth: 3 series give 16,
        // cut to 12, and 6 series give 8, for a total depth of step times series.
        const int step = depth3d ? (rows ? std::max(4, std::min(kDepth, 48 / m_sets)) : kDepth) : 0;
        const int depth = rows ? step * m_sets : step;
        const Rect plot = verticalPlot(area, s, depth, false);
        valueGrid(plot, s, depth);
        // Points sit on slot edges, so n points span n - 1 slots; a single point gets a slot of 0
        // and a one-column polygon.
        const double slot = m_points > 1 ? static_cast<double>(plot.width()) / (m_points - 1) : 0.0;
        const int base = s.pixel(0, plot.bottom, plot.top);
        gdImagePtr im = m_canvas.image();
        for (int k = m_sets - 1; k >= 0; --k) {
            const int off = rows ? k * step : 0;
            const std::uint32_t rgb = seriesRgb(k);
            const int edge = m_canvas.colour(shade(rgb, 0.45));
            std::vector<gdPoint> poly;
            // The polygon runs from the zero line at the first point, through every value, to the
            // zero line at the last, offset back by this series' row.
            poly.push_back({plot.left + off, base - off});
            for (int p = 0; p < m_points; ++p)
                poly.push_back({plot.left + static_cast<int>(p * slot) + off, s.pixel(value(k, p), plot.bottom, plot.top) - off});
            poly.push_back({plot.left + static_cast<int>((m_points - 1) * slot) + off, base - off});
            if (depth3d) {
                const int d = rows ? step : depth;
                const int top = m_canvas.colour(shade(rgb, 1.4));
                // Each pair of neighbouring value points gets a top face; the first and last
                // polygon points lie on the zero line and are skipped.
                for (std::size_t i = 1; i + 2 < poly.size(); ++i)
                    m_canvas.polygon({poly[i], poly[i + 1], {poly[i + 1].x + d, poly[i + 1].y - d}, {poly[i].x + d, poly[i].y - d}},
                                     top, edge);
                const gdPoint last = poly[poly.size() - 2], foot = poly.back();
                m_canvas.polygon({last, {last.x + d, last.y - d}, {foot.x + d, foot.y - d}, foot},
                                 m_canvas.colour(shade(rgb, 0.65)), edge);
            }
            // The front face is drawn after its 3D faces so it covers their lower edges.
            gdImageFilledPolygon(im, poly.data(), static_cast<int>(poly.size()), m_canvas.colour(rgb));
            gdImagePolygon(im, poly.data(), static_cast<int>(poly.size()), edge);
        }
        categoryLabels(plot, plot.bottom + 4, slot, false);
    }

    void pie(const Rect& area, bool depth3d) {
        double total = 0;
        // Only the first series is drawn, and negative values count as 0.
        for (int p = 0; p < m_points; ++p) total += std::max(0.0, value(0, p));
        const int line = m_canvas.lineHeight(kLabelSize, false);
        const int depth = depth3d ? 16 : 0;
        // Room for a label line on each side of the pie plus a margin.
        const int room = 2 * line + 8;
        // A 3D pie is half as tall as it is wide, so its width may be up to twice the height left;
        // the width is never less than 20 pixels.
        int w = std::min(area.width() - room, depth3d ? (area.height() - room - depth) * 2 : area.height() - room);
        w = std::max(w, 20);
        const int h = depth3d ? w / 2 : w;
        const int cx = area.left + area.width() / 2;
        const int cy = area.top + (area.height() - depth) / 2;
        gdImagePtr im = m_canvas.image();
        // With nothing positive only an outline is drawn.
        if (total <= 0) {
            gdImageEllipse(im, cx, cy, w, h, m_fore);
            return;
        }
        struct Slice {
            int from, to, point;
        };
        std::vector<Slice> slices;
        // Angles are in degrees, clockwise from the 3 o'clock direction, so 270 starts at the top.
        double angle = 270;
        for (int p = 0; p < m_points; ++p) {
            const double sweep = 360.0 * std::max(0.0, value(0, p)) / total;
            // Each slice rounds its running start and end rather than its own sweep, so neighbours
            // meet without gaps: values 1, 1 and 2 give 270–360, 360–450 and 450–630. A slice that
            // rounds to nothing is skipped.
            const int from = static_cast<int>(std::lround(angle));
            const int to = static_cast<int>(std::lround(angle + sweep));
            angle += sweep;
            if (to > from) slices.push_back({from, to, p});
        }
        // The side is built by drawing darker copies from the deepest offset upwards, and the top
        // face is drawn over them afterwards.
        for (int dy = depth; dy > 0; --dy)
            for (const Slice& sl : slices)
                gdImageFilledArc(im, cx, cy + dy, w, h, sl.from, sl.to, m_canvas.colour(shade(seriesRgb(sl.point), 0.6)),
                                 gdPie);
        for (const Slice& sl : slices) {
            gdImageFilledArc(im, cx, cy, w, h, sl.from, sl.to, itemColour(0, sl.point), gdPie);
            gdImageFilledArc(im, cx, cy, w, h, sl.from, sl.to, m_canvas.colour(shade(seriesRgb(sl.point), 0.45)),
                             gdEdged | gdNoFill);
            const double mid = (sl.from + sl.to) / 2.0 * M_PI / 180.0;
            const std::string label = pointLabel(sl.point);
            const Canvas::Extent e = m_canvas.measure(label, kLabelSize, false);
            // The label centre sits 6 pixels beyond the rim, plus half the label width
            // horizontally, on the slice's middle angle.
            const int lx = cx + static_cast<int>(std::cos(mid) * (w / 2.0 + 6 + e.width / 2.0)) - e.width / 2;
            int ly = cy + static_cast<int>(std::sin(mid) * (h / 2.0 + 4 + line / 2.0)) - line / 2;
            // Labels in the lower half are pushed down by the depth to clear the pie's side.
            if (std::sin(mid) > 0) ly += depth;
            m_canvas.text(lx, ly, label, kLabelSize, false, m_fore);
        }
    }

    const GraphModel& m_model;
    Canvas m_canvas;
    int m_back = 0, m_fore = 0, m_grid = 0;
    std::vector<std::uint32_t> m_colours;
    std::vector<std::vector<double>> m_series;
    int m_sets = 1, m_points = 0;
    bool m_upright = false;
};

}  // namespace

GraphFonts findGraphFonts() {
    // The drawing library's font cache must exist before two threads draw text at once.
    static const bool cacheReady = gdFontCacheSetup() == 0;
    (void)cacheReady;
    static const char* const kFolders[] = {
        "/usr/share/fonts/truetype/dejavu/",
        "/usr/share/fonts/TTF/",
        "/usr/share/fonts/dejavu/",
        "/usr/local/share/fonts/",
    };
    GraphFonts fonts;
    // Takes the first folder whose regular font file is readable; the bold file is only taken from
    // that same folder. With none found both paths stay empty and all text uses the built-in
    // fonts.
    for (const char* folder : kFolders) {
        const std::string regular = std::string(folder) + "DejaVuSans.ttf";
        if (::access(regular.c_str(), R_OK) != 0) continue;
        fonts.regular = regular;
        const std::string bold = std::string(folder) + "DejaVuSans-Bold.ttf";
        if (::access(bold.c_str(), R_OK) == 0) fonts.bold = bold;
        break;
    }
    return fonts;
}

GraphPicture::~GraphPicture() {
    if (m_image) gdImageDestroy(m_image);
}

// The source gives up its image, so only one object ever destroys it.
GraphPicture::GraphPicture(GraphPicture&& other) noexcept : m_image(other.m_image) { other.m_image = nullptr; }

GraphPicture& GraphPicture::operator=(GraphPicture&& other) noexcept {
    if (this != &other) {
        // The old image is released before the moved one is taken, and the self-move guard keeps
        // an object from destroying its own image.
        if (m_image) gdImageDestroy(m_image);
        m_image = other.m_image;
        other.m_image = nullptr;
    }
    return *this;
}

int GraphPicture::width() const { return gdImageSX(m_image); }
int GraphPicture::height() const { return gdImageSY(m_image); }

std::string GraphPicture::gif() const {
    int size = 0;
    void* bytes = gdImageGifPtr(m_image, &size);
    if (!bytes) throw std::runtime_error("the picture cannot be written as GIF");
    // The encoded bytes are copied into the string and then released with the library's own free.
    std::string out(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
    gdFree(bytes);
    return out;
}

IndexedImage GraphPicture::indexed() const {
    IndexedImage out;
    out.width = width();
    out.height = height();
    // Palette entries become 0xRRGGBB values, one for each allocated colour.
    const int colours = gdImageColorsTotal(m_image);
    for (int i = 0; i < colours; ++i)
        out.palette.push_back(static_cast<std::uint32_t>(gdImageRed(m_image, i)) << 16 |
                              static_cast<std::uint32_t>(gdImageGreen(m_image, i)) << 8 |
                              static_cast<std::uint32_t>(gdImageBlue(m_image, i)));
    out.pixels.reserve(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) out.pixels.push_back(static_cast<std::uint8_t>(gdImagePalettePixel(m_image, x, y)));
    return out;
}

GraphPicture drawGraph(const GraphModel& model, const GraphFonts& fonts) {
    gdImagePtr image = gdImageCreate(kGraphWidth, kGraphHeight);
    if (!image) throw std::runtime_error("no memory for a graph picture");
    // The picture owns the image before painting begins, so the image is destroyed even if
    // painting throws.
    GraphPicture picture(image);
    ChartPainter(image, model, fonts).paint();
    return picture;
}

}  // namespace orvasta
