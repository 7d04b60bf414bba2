// The columns of an RTF table as wide as their words need. A reader breaks a word that does
// not fit its cell, so equal columns split headings such as "Wednesday" or "HTTPStatus" in
// the middle. The rows of a table are therefore held back until the table ends (the first
// write to the plain file that is no part of a row); then each column gets the width of the
// widest word of its cells, and what is left of the text width is shared by how much longer
// each column's longest text is. The table keeps the whole text width; when the words need
// more than that, the columns shrink in proportion.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "output/output_run.h"

namespace orvasta {

// The width of the page's text in twips: the width of every table and the widest picture.
// The document head gives the page and margins that make it so.
inline constexpr int kRtfTextWidth = 8640;

// The width in twips that the text needs on one line at the point size: an estimate from
// the widths of a serif font's letters (capitals, small letters and digits, the rest),
// bold a twentieth wider.
int rtfTextTwips(std::string_view text, int pointSize, bool bold);

// The visible text of RTF markup: control words dropped, escaped characters and \u
// characters kept as one character each, \par, \line and \tab as a blank.
std::string rtfVisibleText(std::string_view markup);

// Adds a cell to the table being held back: its markup holds "\cellx" followed by the edge
// the cell was given; the edge is taken out and set when the table ends. column counts from
// 1; the item gives the point size and weight the words are measured at.
void addRtfTableCell(OutputRun& run, std::string markup, int column, int item);

// Right edges (in twips, the last at totalWidth) of columns whose words need need[i] and
// whose longest texts want[i].
std::vector<int> rtfColumnEdges(const std::vector<int>& need, const std::vector<int>& want, int totalWidth);

// Writes the table held back, with its column edges, to the plain file; nothing when none.
void flushRtfTable(OutputRun& run);

}  // namespace orvasta
