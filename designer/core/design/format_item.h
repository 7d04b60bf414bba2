// The Format tab of the design window: its eight items with their seven attributes, the
// colour forms, the sizes and the choice of a font, and the reading and writing of one item's
// columns in the report's _sysReports row.
//
// Colours. A swatch holds a colour in Windows byte order (0x00BBGGRR), a column holds it in
// HTML order (0x00RRGGBB); SwapRedBlue turns one order into the other. The box beside a
// swatch shows the colour as #RRGGBB, so red shows as #FF0000. A value with the high bit set
// is a system colour (the item has no colour of its own), the same in every form: button
// face for backgrounds, button text for text; its box shows the colour it stands for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reportdb/report_records.h"

namespace sestral::designer {

class ReportDatabase;

inline constexpr std::int32_t kButtonFace = static_cast<std::int32_t>(0x8000000F);
inline constexpr std::int32_t kButtonText = static_cast<std::int32_t>(0x80000012);
inline bool isSystemColour(std::int32_t colour) { return colour < 0; }

// The Format tab's item list in its order; the item of an entry by its text without blanks.
inline constexpr std::string_view kFormatListEntries[] = {"Normal Text", "Section",   "Title", "Description",
                                                          "Label Top",   "Value Top", "Label", "Value"};
inline constexpr int kFormatListCount = 8;
FormatItem formatItemOfEntry(int entry);

inline constexpr std::string_view kFormatSizeEntries[] = {"Very small", "Small", "Normal", "Large", "Very large"};
inline constexpr int kFormatSizePoints[] = {6, 8, 9, 11, 14};
inline constexpr std::string_view kFormatAlignments[] = {"Auto", "Left", "Right", "Center"};
enum class Alignment { Left, Right, Center };
// "Auto" aligns labels left, values right and every other item centred.
Alignment previewAlignment(FormatItem item, int alignmentIndex);

// The hexadecimal box's text as a number: at most eight hexadecimal digits, after "#" or
// "&H" or neither; nothing when it is not one.
std::optional<std::int32_t> parseHexColour(std::string_view text);

inline constexpr const char* kDefaultFontEntry = "(Default)";
// The font list: "(Default)", the fonts of the screen, "Times New Roman" and "Arial" and the
// fonts the report's items name (so a stored font that is not installed here is still
// offered and kept), each once, sorted without case with "(Default)" first.
std::vector<std::string> fontListEntries(const std::vector<std::string>& screenFonts,
                                         const std::vector<std::string>& storedFonts);
// The entry for a stored font: the equal one without case, else "Times New Roman", else
// "Arial"; -1 when none of them is listed.
int findFontIndex(const std::vector<std::string>& entries, const std::string& font);

// One item's columns as read from the row: each on its own, nothing for a column that could
// not be read.
struct FormatColumns {
    std::optional<std::int16_t> alignment;
    std::optional<std::int32_t> backColor;  // HTML order
    std::optional<std::int32_t> textColor;
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<std::string> font;
    std::optional<std::int32_t> size;
    std::optional<std::int16_t> tableBorder;  // FormatTableBorderBorder
};

// Nothing when the report has no row.
std::optional<FormatColumns> LoadFormatItem(ReportDatabase& database, const std::string& report, FormatItem item);

// Writes the item's seven columns and FormatTableBorderBorder into the report's row; a column
// that cannot be written is passed over. Nothing when the report has no row.
void SaveFormatItem(ReportDatabase& database, const std::string& report, FormatItem item,
                    const FormatSettings& format, std::int16_t tableBorder);

}  // namespace sestral::designer
