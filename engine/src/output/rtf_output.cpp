/*
 * Writes the run's plain output, an ASCII text or an RTF document. StartRTFOutput ends any file
 * the run had, opens the new one (keeping the old text when appending) and writes the RTF head.
 * Every writer then goes through writePlainFile, which collects bytes in RtfTableText while
 * RtfRowOpen is set and otherwise calls flushRtfTable before writing straight to the file.
 * WordConstructStyle builds the font, colour and style tables and fills RtfStyles, which
 * RTFStyledMarkup and RTFEscape read for every styled paragraph and cell. WriteFooters writes the
 * credit, closes the file and calls MergeRTFTemplate, which rewrites the finished file with the
 * section list and the dates.
 */
#include "output/rtf_output.h"

#include <cstdlib>
#include <vector>

#include "model/output_format.h"
#include "output/format_attributes.h"
#include "output/output_escape.h"
#include "output/output_file.h"
#include "output/output_frame.h"
#include "output/rtf_table.h"
#include "run/helpers.h"
#include "run/progress.h"
#include "text_helpers.h"

namespace orvasta {

namespace {

// Opens the document's outer group, which WriteFooters closes with "\par}".
constexpr std::string_view kRtfHead = "{\\rtf1\\ansi \\deff4\\deflang1033\r\n";
// Only the first occurrence is replaced, and it is found without regard to case.
constexpr std::string_view kSectionMarker = "<!-- Section Names -->";
// A letter page with margins that leave kRtfTextWidth for the text: readers that would
// take their own default paper (A4 is narrower) lay tables and pictures out as written.
constexpr std::string_view kRtfPage = "\\paperw12240\\paperh15840\\margl1800\\margr1800";
// The ASCII credit is one line; the RTF credit is two paragraphs joined with "\par".
constexpr std::string_view kTextCredit =
    "Report produced by Sestral from Brellick Software, telephone (555) 010-4477, "
    "http://www.brellick.example/sestral/";
constexpr std::string_view kRtfCreditFirst = "Report produced by Sestral, http://www.brellick.example/sestral/";
constexpr std::string_view kRtfCreditSecond = "Brellick Software, telephone (555) 010-4477, fax (555) 010-4478";

// Equal colours give equal entries, which lets registerEntry share one number between them.
std::string colourEntry(std::int32_t colour) {
    return " \\red" + std::to_string(ColorComponent(colour, 0)) + "\\green" + std::to_string(ColorComponent(colour, 1)) +
           "\\blue" + std::to_string(ColorComponent(colour, 2)) + ";";
}

// The position (from 1) of the entry in the list, appended when new.
int registerEntry(std::vector<std::string>& list, const std::string& entry) {
    // A linear search, so a duplicate gets the number of its first entry.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] == entry) return static_cast<int>(i) + 1;
    list.push_back(entry);
    return static_cast<int>(list.size());
}

// Trims the end so that an old document's closing brace becomes its last character.
std::string trimTrailingSpace(std::string text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    return text;
}

// The document head and its tables, at the start of a new RTF document.
void writeRtfHead(OutputRun& run) {
    writePlainFile(run, kRtfHead);
    writePlainFile(run, WordConstructStyle(run));
    writePlainFile(run, kRtfPage);
    writePlainFile(run, "\r\n");
    run.RtfStylesWritten = true;
}

}  // namespace

bool plainOutputOpen(const OutputRun& run) {
    return run.RtfFile && run.RtfFile->isOpen();
}

void writePlainFile(OutputRun& run, std::string_view bytes) {
    if (!plainOutputOpen(run)) return;
    // While a row is open the bytes are collected; flushRtfTable runs before each direct write, so
    // a collected table comes ahead of the bytes that follow it.
    if (run.RtfRowOpen) {
        run.RtfTableText.append(bytes);
        return;
    }
    flushRtfTable(run);
    run.RtfFile->write(bytes);
}

bool StartRTFOutput(OutputRun& run) {
    OutputRun& res = run;
    std::unique_ptr<OutputFile> previous = std::move(res.RtfFile);
    if (previous) {
        // The old file is put back into the run for a moment, with RtfRowOpen cleared, so that
        // flushRtfTable writes any collected table into it before it is closed and read again.
        if (run.AppendFile) {
            res.RtfFile = std::move(previous);
            run.RtfRowOpen = false;
            flushRtfTable(run);
            previous = std::move(res.RtfFile);
            previous->close();
        } else {
            previous->discard();
        }
    }
    // Clears all table state so that nothing of an earlier table reaches the new file.
    run.RtfRowOpen = false;
    run.RtfTableText.clear();
    run.RtfTableEdges.clear();
    run.RtfTableColumns.clear();
    const std::string path = outputFilePath(run, run.OutputPlainFile);
    if (path.empty()) return false;
    if (run.OutputHTML && sestral::equalsNoCase(path, outputFilePath(run, run.OutputHTMLFile))) return false;
    const bool rtf = rtfDocument(run);

    std::string old;
    const bool append = run.AppendFile && readOldOutput(previous.get(), path, old);
    // Released before startOutputFile opens the same path.
    previous.reset();
    res.RtfFile = startOutputFile(run, path);
    if (!res.RtfFile) return false;
    run.RtfStylesWritten = false;
    if (append) {
        bool hasHead = false;
        if (rtf) {
            // "{\rtf1 ... }\r\n" becomes "{\rtf1 ... ", so new content stays inside the group and
            // WriteFooters closes it again.
            old = trimTrailingSpace(std::move(old));
            hasHead = old.starts_with("{\\rtf");
            if (hasHead && !old.empty() && old.back() == '}') old.pop_back();
        }
        writePlainFile(run, old);
        writePlainFile(run, "\r\n");
        // An old text without an RTF head gets one after it.
        if (rtf && !hasHead) {
            writeRtfHead(run);
        } else if (rtf && sestral::findNoCase(old, "{\\stylesheet") != std::string::npos) {
            // The document has its tables; the run's styles number their colours and fonts
            // the same way.
            WordConstructStyle(run);
            run.RtfStylesWritten = true;
        }
    } else if (rtf) {
        writeRtfHead(run);
    }
    // The next WriteRTFLine gets no TAB in front.
    run.RtfRowStart = true;
    return true;
}

void WriteRTFLine(OutputRun& run, std::string_view text) {
    if (!plainOutputOpen(run)) return;
    // ASCII cells "a" then "b" give "a\tb"; RTF never gets a TAB here.
    if (run.RtfRowStart)
        run.RtfRowStart = false;
    else if (!rtfDocument(run))
        writePlainFile(run, "\t");
    writePlainFile(run, text);
}

std::string WordConstructStyle(OutputRun& run) {
    // Size index 2 gives 12 points, written as \fs24 because RTF counts half points.
    static constexpr int kPointSizes[] = {8, 10, 12, 14, 18};
    std::vector<std::string> fonts;
    std::vector<std::string> colours;
    std::string stylesheet;
    std::string alignment;
    for (int item = 0; item < kFormatItemCount; ++item) {
        const FormatAttributes a = formatAttributes(run, item);
        // Leaves the whole table unbuilt; the styles of earlier items have already been changed.
        if (a.size < 0 || a.size > 4) {
            diagnose(run, "WordConstructStyle: size index " + std::to_string(a.size) + " of format item " +
                                 std::to_string(item) + " is outside 0 to 4");
            return {};
        }
        RtfStyle& style = run.RtfStyles[static_cast<std::size_t>(item)];
        // The normal text item is never shaded; 0 means no colour chosen.
        style.backColour = item != NormalTextItem && a.hasBackColour() ? registerEntry(colours, colourEntry(a.backColour)) : 0;
        style.textColour = a.hasTextColour() ? registerEntry(colours, colourEntry(a.textColour)) : 0;
        style.font = registerEntry(fonts, a.hasFont() ? a.font : "Times New Roman");
        style.pointSize = kPointSizes[a.size];
        style.bold = a.bold;
        style.italic = a.italic;
        switch (a.alignment) {
        // Alignment 0 picks by item: the label left, the value right, and every other item
        // centred.
        case 0: alignment = item == LabelItem ? "\\ql" : item == ValueItem ? "\\qr" : "\\qc"; break;
        case 1: alignment = "\\ql"; break;
        case 2: alignment = "\\qr"; break;
        case 3: alignment = "\\qc"; break;
        default: break;  // the previous item's alignment
        }
        style.alignment = alignment;
        style.styleText = "\\f" + std::to_string(style.font) + "\\fs" + std::to_string(style.pointSize * 2) + "\\cf" +
                          std::to_string(style.textColour) + alignment + (a.bold ? "\\b" : "\\b0") +
                          (a.italic ? "\\i" : "\\i0");
        // Each style carries its own number (\\s1 .. \\s8; 0 is the reader's Normal): readers
        // take an unnumbered entry as Normal, and a Normal redefined eight times garbles the
        // tables of the document. A blank ends the last control word, so the name is not read
        // as part of it.
        stylesheet += "{\\s" + std::to_string(item + 1) + style.styleText + " StyleName" + std::to_string(item) + ";}";
    }
    // Fonts are numbered from 1, as registerEntry gave them to the styles.
    std::string result = "{\\fonttbl";
    for (std::size_t i = 0; i < fonts.size(); ++i)
        result += "{\\f" + std::to_string(i + 1) + "\\froman\\fcharset0 " + RtfText(fonts[i]) + ";}";
    // The ";" straight after \colortbl is the automatic colour 0, so the registered colours line
    // up with their numbers from 1.
    result += "}{\\colortbl;";
    for (const std::string& c : colours) result += c;
    result += "}{\\stylesheet" + stylesheet + "}";
    return result;
}

std::string RTFStyledMarkup(OutputRun& run, std::string_view body, int item, int cellNumber, int cellCount,
                            bool noBackground) {
    // A zero number or count counts as 1 and a negative one by its size; cellCount -1 still writes
    // a paragraph, because only a positive count makes a cell.
    const int count = cellCount == 0 ? 1 : std::abs(cellCount);
    const int number = cellNumber == 0 ? 1 : std::abs(cellNumber);
    // An item out of range takes the style of item 0.
    const RtfStyle& style = run.RtfStyles[static_cast<std::size_t>(item >= 0 && item < kFormatItemCount ? item : 0)];
    std::string prefix = style.styleText + " ";
    std::string shading;
    if (cellCount > 0) {
        if (!noBackground && style.backColour > 0) shading = "\\clcbpat" + std::to_string(style.backColour);
        // Cell 2 of 3 ends at 8640 × 2 / 3 = 5760 twips.
        const long right = cellNumber == -1 ? kRtfTextWidth : static_cast<long>(kRtfTextWidth) * number / count;
        prefix = "\\cellx" + std::to_string(right) + "\\pard\\widctlpar\\intbl" + prefix;
    }
    if (item == SectionItem) prefix += "\\nowidctlpar\\brdrt\\brdrdb\\brdrw15\\brsp20 \\brdrb\\brdrdb\\brdrw15\\brsp20";
    // Only the section rules leave the prefix without a trailing blank; then a blank is added so
    // that the body is not read as part of the last control word.
    const bool joined = prefix.ends_with(' ') || body.starts_with(' ');
    return shading + prefix + (joined ? "" : " ") + std::string(body);
}

std::string RTFEscape(OutputRun& run, std::string_view text, int item, int cellNumber, int cellCount,
                      bool noBackground) {
    // "" shows "(None)", "<NO BORDER>" an empty body, anything else escaped text.
    std::string body;
    if (text.empty())
        body = "(None)";
    else if (text != "<NO BORDER>")
        body = RtfText(text);
    return RTFStyledMarkup(run, body, item, cellNumber, cellCount, noBackground);
}

std::string CrLfToRTFPar(std::string_view text) {
    // Only CR LF pairs are replaced; a lone CR or LF stays.
    return sestral::ReplaceAll(text, "\r\n", "\\par ");
}

void WriteFooters(OutputRun& run) {
    if (!plainOutputOpen(run)) return;
    run.RtfRowOpen = false;  // a row left open ends with the table
    if (!rtfDocument(run)) {
        writePlainFile(run, "\r\n\r\n");
        writePlainFile(run, kTextCredit);
    } else {
        // \plain drops the formatting left by earlier cells, and "\par}" closes the group the head
        // opened.
        writePlainFile(run, "\\par\\pard\\plain ");
        const std::string credit = RtfText(kRtfCreditFirst) + "\\par " + RtfText(kRtfCreditSecond);
        writePlainFile(run, RTFStyledMarkup(run, credit, DescriptionItem, -1, -1));
        writePlainFile(run, "\\par}");
    }
    writePlainFile(run, "\r\n");
    // Closed first, so that MergeRTFTemplate reads the finished file.
    run.RtfFile->close();
    MergeRTFTemplate(run);
}

bool MergeRTFTemplate(OutputRun& run) {
    const bool rtf = rtfDocument(run);
    return rewriteFinishedOutput(run, run.RtfFile.get(), "MergeRTFTemplate", [&](std::string text) {
        const std::string lineBreak = rtf ? "\\par\\pard\\plain " : "\r\n";
        const std::size_t marker = sestral::findNoCase(text, kSectionMarker);
        // Index 0 is skipped: for SectionNames "", "Visits", "Pages" the list is " 1. Visits" and
        // " 2. Pages", each after a line break.
        if (run.SectionNames.size() > 1 && marker != std::string::npos) {
            std::string list;
            for (std::size_t k = 1; k < run.SectionNames.size(); ++k) {
                const std::string entry = " " + std::to_string(k) + ". " + run.SectionNames[k];
                list += lineBreak + (rtf ? RTFEscape(run, entry, NormalTextItem, -1, -1) : PlainCellText(entry));
            }
            list += lineBreak;
            // An ASCII list ends with an extra line end, leaving a blank line after it.
            if (!rtf) list += lineBreak;
            text.replace(marker, kSectionMarker.size(), list);
        }
        text = fillDateMarkers(run, std::move(text));
        return text + "\r\n";
    });
}

}  // namespace orvasta
