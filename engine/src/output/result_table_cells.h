// The pieces every result table is built from: tables, rows and cells of the HTML output and
// of the plain file (ASCII text or RTF), formatted by the run's eight format items.
//
// Escaping: the functions named "...Text" take text (log values, titles, report settings)
// and escape it for their medium; those named "...Markup" take markup that the caller has
// made safe already (escaped data plus the writers' own tags). In markup, "<NO BORDER>" (which
// escaped data can never produce) stands for an empty cell and "" for "(None)".
//
// Every writer here does nothing when its file is not open; whether the element wants a
// table at all (OutputHTML, OutputPlain) is the caller's business.
#pragma once

#include <string>
#include <string_view>

#include "output/output_run.h"

namespace orvasta {

// The width of a run of characters without a blank after which a label gets a line break.
inline constexpr std::size_t kLabelBreakWidth = 50;

// The text as HTML, with "<BR>" after every `width` characters of each run of characters
// without a blank (the breaks are placed on the text and counted in characters, then every
// piece is escaped). A line break in the text becomes "<BR>" too. width 0: no breaks.
std::string htmlBrokenText(std::string_view text, std::size_t width);

// Whether a cell text is shown as a number: a number, or a number followed by "%".
bool isNumberText(std::string_view text);

// The item of a cell whose item was not chosen: the value item for a number, else the label.
int cellItemFor(std::string_view text);

// The attributes and content of an HTML cell or heading, to follow "<TD" or "<TH ...":
// background colour (unless noBackground), alignment, ">", then the content inside the
// item's font, bold and italic tags. "" shows as "(None)", "<NO BORDER>" as nothing.
// attributesOnly gives the background and alignment attributes alone.
std::string FormatHTMLMarkup(const OutputRun& run, std::string_view markup, int item, bool noBackground = false,
                             bool attributesOnly = false);

// As FormatHTMLMarkup for text: escaped, and a label broken into lines of at most 50
// characters where it has no blank (unless attributesOnly).
std::string FormatHTMLText(const OutputRun& run, std::string_view text, int item, bool noBackground = false,
                           bool attributesOnly = false);

// "<CENTER><TABLE CELLPADDING=7 BORDER=b Width=w>": 80% wide, a border when the report asks
// for table borders (always without format settings); narrow: 40% wide without border.
void BeginHTMLTable(OutputRun& run, bool narrow = false);
void EndHTMLTable(OutputRun& run);
void BeginHTMLRow(OutputRun& run);
void EndHTMLRow(OutputRun& run);

// One cell line "<TD" + FormatHTMLMarkup + "</TD>". "" shows "(None)", which with blankNone
// becomes an empty line ("<BR>"). item -1: by the content (cellItemFor).
void WriteHTMLCell(OutputRun& run, std::string_view markup, int item = -1, bool noBackground = false,
                   bool blankNone = false);

// Begins a table in the plain file: TableNoBorder for a narrow table or when the report asks
// for no table borders. In ASCII text, with PrintDescriptions, a name and no noTitle, the
// name underlined with "=" (one per character).
void BeginTextTable(OutputRun& run, std::string_view name, bool narrow = false, bool noTitle = false);

// Row start and end in the plain file: the next cell begins the row; in RTF the row
// definition "\trowd ..." and "\row ..." (the style tables written first when the document
// lacks them). An ASCII row ends with CR LF.
void BeginRTFRow(OutputRun& run);
void EndRTFRow(OutputRun& run);

// One cell of the plain file. ASCII text: the text (TAB before all but a row's first cell;
// "" as a blank). RTF: a styled cell (RTFEscape) whose right edge is at cellNumber/cellCount
// of the table's width (the whole width for cellNumber -1), with thick top and left and thin
// bottom and right borders unless TableNoBorder; "" (and with blankNone "(None)") as a
// blank; cellCount -1 writes a paragraph instead of a table cell. item -1: by the content.
void WriteRTFCell(OutputRun& run, std::string_view text, int cellNumber, int cellCount, int item = -1,
                  bool noBackground = false, bool blankNone = false);

// As WriteRTFCell in RTF with a body that is RTF already (RtfText and the writers' own
// control words); "" is an empty cell. In ASCII text nothing: the caller writes text cells.
void writeRtfCellMarkup(OutputRun& run, std::string_view body, int cellNumber, int cellCount, int item,
                        bool noBackground = false);

// Writes the RTF style tables into the plain file when it is an RTF document that lacks them.
void ensureRtfStyles(OutputRun& run);

// The text with long runs broken for a link's shown text (the rule of labels, with the given
// width). For the HTML output (outputKind 0) the result is markup: the escaped text with
// "<BR>" breaks (none with noBreak). For the plain outputs (outputKind 1) it is the text
// unchanged.
std::string AppendLinkLine(const OutputRun& run, std::string_view text, bool noBreak, int outputKind,
                           std::size_t width = kLabelBreakWidth);

}  // namespace orvasta
