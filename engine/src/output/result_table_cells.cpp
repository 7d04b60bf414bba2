/*
 * Builds the table cells of a report for both outputs. HTML cells take their background, alignment
 * and font markup from the run's format attributes. RTF cells take borders and styles, and the
 * cells of a multi-cell row are held in the run until the table ends. When the caller gives no
 * format item, the text picks one: a number is a value cell, anything else a label. The RTF style
 * table is written once per run, before the first row or cell that needs it; a plain-text document
 * gets cells as lines and rows ended by CRLF.
 */
#include "output/result_table_cells.h"

#include "model/output_format.h"
#include "output/format_attributes.h"
#include "output/html_output.h"
#include "output/output_escape.h"
#include "output/rtf_output.h"
#include "output/rtf_table.h"
#include "run/helpers.h"
#include "text_helpers.h"
#include "vbformat.h"

namespace orvasta {

namespace {

// Counts the bytes of the UTF-8 sequence a lead byte starts; an ASCII or continuation byte counts
// as one, so malformed text still advances.
std::size_t utf8Length(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

std::string colourAttribute(std::string_view name, std::int32_t colour) {
    return " " + std::string(name) + "=\"#" + sestral::Hex6(colour) + "\"";
}

// The cell borders of a bordered RTF table: thick top and left, thin bottom and right.
constexpr std::string_view kRtfCellBorders =
    "\\clbrdrt\\brdrs\\brdrw30 \\clbrdrl\\brdrs\\brdrw30 \\clbrdrb\\brdrs\\brdrw15 \\clbrdrr \\brdrs\\brdrw15";

}  // namespace

// Escapes text for HTML and turns each CR, LF or CRLF into <BR>. With a width above zero, a run of
// that many non-blank characters (each UTF-8 sequence counts as one) is broken before the next
// one, and a blank or tab restarts the count. With width 3, "abcdef" gives "abc<BR>def" and "ab
// cd" stays whole.
std::string htmlBrokenText(std::string_view text, std::size_t width) {
    std::string out;
    std::string piece;  // raw text since the last break
    std::size_t run = 0;
    auto breakLine = [&] {
        out += HtmlEscape(piece);
        out += "<BR>";
        piece.clear();
        run = 0;
    };
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            breakLine();
            continue;
        }
        // Clamped so that a sequence cut off at the end copies only the bytes that are there.
        const std::size_t n = std::min(utf8Length(static_cast<unsigned char>(c)), text.size() - i);
        if (c == ' ' || c == '\t') {
            run = 0;
        } else {
            if (width > 0 && run == width) {
                out += HtmlEscape(piece);
                out += "<BR>";
                piece.clear();
                run = 0;
            }
            ++run;
        }
        // Pieces are escaped whole, never byte by byte, so a multi-byte character stays together.
        piece.append(text.substr(i, n));
        i += n;
    }
    // The last piece gets no trailing <BR>.
    out += HtmlEscape(piece);
    return out;
}

// After trimming, one trailing percent sign is dropped, so "12%" counts as a number; blank text or
// a lone "%" does not.
bool isNumberText(std::string_view text) {
    std::string_view t = sestral::trimBlanks(text);
    if (t.ends_with('%')) t.remove_suffix(1);
    if (t.empty()) return false;
    return sestral::valueToNumber(Value(std::string(t))).has_value();
}

int cellItemFor(std::string_view text) { return isNumberText(text) ? ValueItem : LabelItem; }

// Returns what follows "<TD": the background and alignment attributes, then ">" and the content
// wrapped in font, bold and italic tags. With attributesOnly it returns the attributes alone,
// without ">", so the caller can add more. Alignments 1 to 3 are explicit; otherwise labels go
// left, values right and other items centre.
std::string FormatHTMLMarkup(const OutputRun& run, std::string_view markup, int item, bool noBackground,
                             bool attributesOnly) {
    const FormatAttributes a = formatAttributes(run, item);
    std::string background;
    if (a.hasBackColour() && !noBackground) background = colourAttribute("BGCOLOR", a.backColour);

    std::string word;
    switch (a.alignment) {
    case 1: word = "LEFT"; break;
    case 2: word = "RIGHT"; break;
    case 3: word = "CENTER"; break;
    default: word = item == LabelItem ? "LEFT" : item == ValueItem ? "RIGHT" : "CENTER"; break;
    }
    const std::string alignment = " ALIGN=\"" + word + "\"";
    if (attributesOnly) return background + alignment;

    std::string content;
    // Empty markup shows "(None)", and the "<NO BORDER>" marker shows as an empty cell.
    if (markup.empty())
        content = "(None)";
    else if (markup != "<NO BORDER>")
        content = std::string(markup);

    std::string font;
    if (a.hasFont()) font += " FACE=\"" + HtmlEscape(a.font) + "\"";
    // Size 2 writes no SIZE; any other size writes size + 1, computed in 64 bits, so size 3 gives
    // SIZE=4.
    if (a.size != 2) font += " SIZE=" + std::to_string(static_cast<std::int64_t>(a.size) + 1);
    if (a.hasTextColour()) font += colourAttribute("COLOR", a.textColour);
    std::string open, close;
    if (!font.empty()) {
        open = "<FONT" + font + ">";
        close = "</FONT>";
    }
    // Bold and italic nest inside the font, as in <FONT ...><B><I>content</I></B></FONT>.
    if (a.bold) {
        open += "<B>";
        close = "</B>" + close;
    }
    if (a.italic) {
        open += "<I>";
        close = "</I>" + close;
    }
    return background + alignment + ">" + open + content + close;
}

std::string FormatHTMLText(const OutputRun& run, std::string_view text, int item, bool noBackground,
                           bool attributesOnly) {
    std::string markup;
    // The marker passes through unescaped so that FormatHTMLMarkup still recognises it; only label
    // cells in calls that are not attribute-only are broken at kLabelBreakWidth.
    if (text == "<NO BORDER>")
        markup = "<NO BORDER>";
    else if (!text.empty())
        markup = htmlBrokenText(text, item == LabelItem && !attributesOnly ? kLabelBreakWidth : 0);
    return FormatHTMLMarkup(run, markup, item, noBackground, attributesOnly);
}

void BeginHTMLTable(OutputRun& run, bool narrow) {
    // A border is drawn unless the format settings are in use with a zero border; a narrow table
    // is always 40% wide and has no border.
    const bool border = run.FormatTableBorderBorder != 0 || !run.UseFormatSettings;
    std::string width = "80%";
    std::string b = border ? "1" : "0";
    if (narrow) {
        width = "40%";
        b = "0";
    }
    WriteHTML(run, "<CENTER><TABLE CELLPADDING=7 BORDER=" + b + " Width=" + width + ">");
}

void EndHTMLTable(OutputRun& run) { WriteHTML(run, "</TABLE></CENTER><P>"); }

void BeginHTMLRow(OutputRun& run) { WriteHTML(run, "<TR>"); }

void EndHTMLRow(OutputRun& run) { WriteHTML(run, "</TR>"); }

void WriteHTMLCell(OutputRun& run, std::string_view markup, int item, bool noBackground, bool blankNone) {
    // blankNone turns "(None)", whether given or made from empty markup, into <BR>. With no item
    // given, the content picks it, so "42" becomes a value cell and is right-aligned unless the
    // format says otherwise.
    std::string content = markup.empty() ? std::string("(None)") : std::string(markup);
    if (blankNone && content == "(None)") content = "<BR>";
    if (item < 0) item = cellItemFor(content);
    WriteHTML(run, "<TD" + FormatHTMLMarkup(run, content, item, noBackground) + "</TD>");
}

void BeginTextTable(OutputRun& run, std::string_view name, bool narrow, bool noTitle) {
    // Set for every output because the RTF cells read it for their borders. Only a document that
    // is not RTF gets the underlined title, with as many '=' as the title has characters: "Hits"
    // over "====".
    run.TableNoBorder = narrow || (run.UseFormatSettings && run.FormatTableBorderBorder == 0);
    if (rtfDocument(run) || name.empty() || !run.PrintDescriptions || noTitle) return;
    const std::string title = PlainCellText(name);
    WriteRTFLine(run, title + "\r\n" + std::string(characterCount(title), '='));
}

// Only while an RTF plain output is open; the flag keeps later rows and cells from writing the
// table again.
void ensureRtfStyles(OutputRun& run) {
    if (!rtfDocument(run) || !plainOutputOpen(run) || run.RtfStylesWritten) return;
    WriteRTFLine(run, WordConstructStyle(run));
    run.RtfStylesWritten = true;
}

// RtfRowStart is set for text output too; in RTF the style table goes out first so that it
// precedes the row definition.
void BeginRTFRow(OutputRun& run) {
    run.RtfRowStart = true;
    if (!rtfDocument(run)) return;
    ensureRtfStyles(run);
    run.RtfRowOpen = true;
    WriteRTFLine(run, "\\trowd \\trgaph108\\trleft-108");
}

void EndRTFRow(OutputRun& run) {
    if (!plainOutputOpen(run)) return;
    // RTF closes the row and resets the paragraph; with either output the next cell starts a new
    // row.
    if (rtfDocument(run)) {
        ensureRtfStyles(run);
        writePlainFile(run, "\\row\\pard\\widctlpar ");
        run.RtfRowOpen = false;
    } else {
        // Outside the row rule: a TAB in front would give the row an empty last cell.
        writePlainFile(run, "\r\n");
    }
    run.RtfRowStart = true;
}

void writeRtfCellMarkup(OutputRun& run, std::string_view body, int cellNumber, int cellCount, int item,
                        bool noBackground) {
    if (!rtfDocument(run) || !plainOutputOpen(run)) return;
    ensureRtfStyles(run);
    // A cellCount of -1 marks a cell outside a table, which gets no borders and no \cell.
    const bool tableCell = cellCount != -1;
    std::string cell;
    if (tableCell && !run.TableNoBorder) cell = kRtfCellBorders;
    cell += RTFStyledMarkup(run, body.empty() ? std::string_view(" ") : body, item, cellNumber, cellCount,
                            noBackground);
    if (tableCell) cell += "\\cell ";
    // Only cells numbered above 0 in an open row of several cells are held in the run; any other
    // cell is written at once.
    if (run.RtfRowOpen && tableCell && cellNumber > 0 && cellCount > 1) {
        // Its width is settled when the table ends (rtf_table.h).
        run.RtfRowStart = false;
        addRtfTableCell(run, std::move(cell), cellNumber, item);
        return;
    }
    WriteRTFLine(run, cell);
}

void WriteRTFCell(OutputRun& run, std::string_view text, int cellNumber, int cellCount, int item, bool noBackground,
                  bool blankNone) {
    if (!plainOutputOpen(run)) return;
    // An empty text or the "<NO BORDER>" marker becomes a space. A plain-text document gets the
    // cell as a line of its own, without blankNone or the item.
    std::string value = text.empty() || text == "<NO BORDER>" ? std::string(" ") : std::string(text);
    if (!rtfDocument(run)) {
        WriteRTFLine(run, PlainCellText(value));
        return;
    }
    if (blankNone && value == "(None)") value = " ";
    // As in HTML, a missing item is chosen from the value.
    if (item < 0) item = cellItemFor(value);
    writeRtfCellMarkup(run, RtfText(value), cellNumber, cellCount, item, noBackground);
}

// Kind 1 gets the text unchanged; any other kind gets it escaped with line ends as <BR>, broken at
// width unless noBreak is set.
std::string AppendLinkLine(const OutputRun&, std::string_view text, bool noBreak, int outputKind, std::size_t width) {
    if (outputKind == 1) return std::string(text);
    return htmlBrokenText(text, noBreak ? 0 : width);
}

}  // namespace orvasta
