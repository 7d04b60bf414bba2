// The plain output of a run: one file, either ASCII text (cells of a row separated by TAB,
// aligned at the end by AlignTextColumns) or an RTF document (TextType 1). Its start, the
// writer every plain-file writer uses, the RTF font, colour and style tables, styled RTF
// paragraphs and cells, the footer and the pass over the finished file.
//
// Everything handed to WriteRTFLine is written as it stands. In RTF it is markup: text from
// the log database, a name look-up or a report setting goes through RTFEscape or RtfText
// (output_escape.h) first; in ASCII text a cell goes through PlainCellText.
#pragma once

#include <string>
#include <string_view>

#include "output/output_run.h"

namespace orvasta {

// Whether the plain output is an RTF document: TextType 1. Every other type writes ASCII text.
inline bool rtfDocument(const OutputRun& run) { return run.TextType == 1; }

// Starts the plain output in the file OutputPlainFile names (outputFilePath). None (False)
// when OutputHTML is on and both names give the same file, or the file cannot be written (the
// host is then warned, output_frame.h: startOutputFile).
// An output the run had open is closed first: flushed when appending, dropped unwritten when
// replacing.
//  - AppendFile on and an old text (readOldOutput): it is kept, followed by CR LF. An old RTF
//    document is reopened (its closing brace taken off) so that what follows stays inside
//    it; one without an RTF head gets the head now.
//  - Otherwise the file is created afresh (its folders too); an RTF document begins with its
//    head and its font, colour and style tables.
// RtfRowStart becomes True; RtfStylesWritten tells whether the document has its tables.
bool StartRTFOutput(OutputRun& run);

// Writes the text to the plain file when it is open: as it stands at the start of a row
// (clearing RtfRowStart), otherwise with a TAB in front in ASCII text. No line end is added;
// errors are ignored.
void WriteRTFLine(OutputRun& run, std::string_view text);

// Writes the bytes to the plain file when it is open, outside the row rule of WriteRTFLine.
void writePlainFile(OutputRun& run, std::string_view bytes);

// The RTF font, colour and style tables of the run's eight format items; fills RtfStyles.
// Chosen colours are numbered from 1 in the order the items name them (back colour, then
// text colour); the table starts with the automatic colour, so a colour not chosen is
// colour 0 (automatic text, no shading). A size index outside 0..4 goes to the diagnostics
// and gives "".
std::string WordConstructStyle(OutputRun& run);

// A styled paragraph, or with a positive cell count a table cell, holding the text: "" is
// shown as "(None)", "<NO BORDER>" as nothing, anything else as text (RtfText). The cell's
// right edge is at 8640 twips x number / count (8640 for number -1); its shading is the
// item's back colour unless noBackground. The section item gets double rules above and below.
std::string RTFEscape(OutputRun& run, std::string_view text, int item, int cellNumber, int cellCount,
                      bool noBackground = false);

// As RTFEscape for a body that is RTF already (made with RtfText and the writers' own
// control words); no "(None)" rule.
std::string RTFStyledMarkup(OutputRun& run, std::string_view body, int item, int cellNumber, int cellCount,
                            bool noBackground = false);

// Every CR LF replaced by "\par ".
std::string CrLfToRTFPar(std::string_view text);

// Ends the open plain output: the credit footer (and in RTF the end of the document), the
// file closed, then MergeRTFTemplate. Nothing when the output is not open (never started,
// or ended already).
void WriteFooters(OutputRun& run);

// The pass over the finished plain file: the first "<!-- Section Names -->" becomes the
// numbered list of the run's sections, the date markers get their dates; the run's own copy
// is rewritten. False when the run wrote no plain file or it cannot be read or rewritten.
bool MergeRTFTemplate(OutputRun& run);

// Whether the run's plain output is open for writing.
bool plainOutputOpen(const OutputRun& run);

}  // namespace orvasta
