// The columns of an RTF table as wide as their texts need. A reader breaks a word that does
// not fit its cell, so equal columns split headings such as "Wednesday" or "HTTPStatus" in
// the middle, and a column sized for one font splits a number shown in a wider one. The rows
// of a table are therefore held back until the table ends (the first write to the plain file
// that is no part of a row); then the columns are sized from what their cells hold, measured
// with letters at least as wide as any font a reader shows for the cell's font:
//
//   - a column is never narrower than its widest number, nor, while the numbers leave room,
//     than its widest heading of one word, then than the widest word of its other headings
//     (a table's headings are the cells of the two heading items);
//   - then, as the room allows, than its widest cell of one word (a word wider than what is
//     left can only break, so a long address gives way to the headings beside it);
//   - then than the widest word of its longer texts: a column of texts of several words is
//     the one that wraps when the table is full;
//   - what is left of the text width goes to the columns whose texts are longer.
//
// The table keeps the whole text width; only numbers that need more than that make it wider.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "output/output_run.h"

namespace orvasta {

// The width of the page's text in twips: the width of every table and the widest picture.
// The document head gives the page and margins that make it so.
inline constexpr int kRtfTextWidth = 8640;

// Which letter widths stand for a font. Usual: the widest of the usual serif and sans fonts
// (the fonts of a document that names none, and the fonts every reader has or shows one of
// the same widths for). Wide: those and the wider letters of the fonts a reader shows for a
// font it lacks, which is near the widths of the wide screen fonts. Fixed: those of Usual and
// of a fixed-pitch font.
enum class RtfLetters { Usual, Wide, Fixed };

// The letters of a font by its name; "" is the document's default font.
RtfLetters rtfLettersOf(std::string_view font);

// The width in twips that the text needs on one line at the point size, bold or not, in the
// letters given.
int rtfTextTwips(std::string_view text, int pointSize, bool bold, RtfLetters letters = RtfLetters::Usual);

// The width of a cell that holds the text on one line: the text's width with a margin for
// the reader's own spacing, and the room the cell keeps on each side (the rows' \trgaph).
int rtfCellTwips(std::string_view text, int pointSize, bool bold, RtfLetters letters = RtfLetters::Usual);

// The visible text of RTF markup: control words dropped, escaped characters and \u
// characters kept as one character each, \par, \line and \tab as a blank.
std::string rtfVisibleText(std::string_view markup);

// Whether a cell's text is a number as the tables show one: digits with separators, a sign
// or a percent sign.
bool rtfNumberText(std::string_view text);

// Adds a cell to the table being held back: its markup holds "\cellx" followed by the edge
// the cell was given; the edge is taken out and set when the table ends. column counts from
// 1; the item gives the font, point size and weight the text is measured in, and whether the
// cell is a column heading (LabelTopItem, ValueTopItem).
void addRtfTableCell(OutputRun& run, std::string markup, int column, int item);

// Right edges (in twips) of the columns; the last is at totalWidth unless the numbers alone
// need more.
std::vector<int> rtfColumnEdges(const std::vector<OutputRun::RtfTableColumn>& columns, int totalWidth);

// Writes the table held back, with its column edges, to the plain file; nothing when none.
void flushRtfTable(OutputRun& run);

}  // namespace orvasta
