// The settings of one graph picture: what the element's data, labels and style give the
// chart drawing (graph_draw.h). One lives in the run while an element's graphs are drawn.
#pragma once

#include <string>
#include <vector>

namespace orvasta {

// Graph type codes (the style refines them: 0 upright columns, 1 lying bars; with several
// series 6 and 7 are the 3D forms of those, and style 1 of a 3D area stacks its series in
// depth).
enum GraphType : int {
    Pie2D = 1,
    Pie3D = 2,
    Bar2D = 3,
    Bar3D = 4,
    Line2D = 6,
    Area2D = 8,
    Line3D = 13,
    Area3D = 14,
};

// The picture size in pixels: the IMG tag and the RTF picture name the same size.
inline constexpr int kGraphWidth = 560;
inline constexpr int kGraphHeight = 360;

struct GraphModel {
    int type = Bar3D;
    int style = 0;
    int setCount = 1;    // series drawn
    int pointCount = 0;  // points per series
    // Label of point i (from 0) along the category axis, and legend text i: one per series
    // with several series, one per point ("1 - label") with one series of columns or a pie.
    std::vector<std::string> labels;
    std::vector<std::string> legends;
    // The numbers: points separated by TAB, series by CR LF.
    std::string data;
    std::string title;
    // Indexes into the 16-colour palette: the background, and the text and axes.
    int backColour = 15;
    int foreColour = 0;

    // Clears the data, labels and legends; the counts, codes and colours stay.
    void resetData() {
        labels.clear();
        legends.clear();
        data.clear();
    }
};

}  // namespace orvasta
