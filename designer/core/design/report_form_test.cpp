/*
 * Checks the custom period helpers and the format page helpers: the box text and validity of
 * custom bounds, hex colour parsing, format item entries, preview alignment and the font list.
 */
#include "design/report_form.h"

#include <gtest/gtest.h>

#include "datetime.h"
#include "design/format_item.h"
#include "text_helpers.h"

namespace sestral::designer {
namespace {

using orvasta::Value;

TEST(ReportForm, CustomPeriodBoundsShowAndReadAsTheEngineReadsThem) {
    struct Shown {
        Value bound;
        const char* box;
    };
    const Shown shown[] = {
        {Value("1996-10-30"), "1996-10-30"},
        {Value("1996-10-30 00:00:00"), "1996-10-30"},
        {Value("1996-10-30 15:00:00"), "1996-10-30 15:00:00"},
        {Value(makeDateTime(1997, 1, 31, 0, 0, 0)), "1997-01-31"},
        {Value("-3"), "-3"},
        {Value("0"), "0"},
        {Value::null(), ""},
        {Value(""), ""},
        {Value("soon"), ""},
    };
    // A date at midnight shows without its time, a day count shows as the number, and Null, empty
    // or unreadable text shows as an empty box.
    for (const Shown& s : shown) {
        SCOPED_TRACE(s.box);
        EXPECT_EQ(customPeriodBoxText(s.bound), s.box);
    }
    const orvasta::DateTime today = makeDateTime(2026, 11, 20, 10, 30, 0);
    for (const char* good : {"1996-10-30", "1996-10-30 15:00:00", "-3", "0", "5/3/1997"})
        EXPECT_TRUE(customPeriodBoundValid(good, today)) << good;
    // Blank text, a word, an out-of-range date and the large negative day count are all refused.
    for (const char* bad : {"", "  ", "soon", "1996-13-40", "-99999999"})
        EXPECT_FALSE(customPeriodBoundValid(bad, today)) << bad;
    // The custom period matches regardless of case but needs the full entry text, dots included.
    EXPECT_TRUE(isCustomPeriod("CUSTOM..."));
    EXPECT_FALSE(isCustomPeriod("Custom"));
}

TEST(ReportForm, FormatColoursItemsAndFonts) {
    EXPECT_EQ(parseHexColour("FF0000"), 0xFF0000);
    EXPECT_EQ(parseHexColour("&hff"), 0xFF);
    EXPECT_EQ(parseHexColour("#1f3a5F"), 0x1F3A5F);
    EXPECT_EQ(parseHexColour("80000012"), kButtonText);
    EXPECT_EQ(SwapRedBlue(*parseHexColour("FF0000")), 0x0000FF) << "the swatch of red, in Windows order";
    // Only hex digits are accepted, after at most one &H or # prefix; a bare prefix, a doubled or
    // mixed prefix, a colour name, nine digits or an inner blank are refused.
    for (const char* bad : {"", "&H", "#", "##FF0000", "&H#FF", "red", "123456789", "12 34"})
        EXPECT_FALSE(parseHexColour(bad)) << bad;

    EXPECT_EQ(formatItemOfEntry(0), FormatItem::NormalText);
    EXPECT_EQ(formatItemOfEntry(4), FormatItem::LabelTop);
    EXPECT_EQ(formatItemOfEntry(7), FormatItem::Value);
    EXPECT_EQ(previewAlignment(FormatItem::Label, 0), Alignment::Left);
    EXPECT_EQ(previewAlignment(FormatItem::Value, 0), Alignment::Right);
    EXPECT_EQ(previewAlignment(FormatItem::Title, 0), Alignment::Center);
    EXPECT_EQ(previewAlignment(FormatItem::Value, 1), Alignment::Left);

    // The merged list puts (Default) first, drops empty names and duplicates, adds Times New Roman
    // and sorts the rest without regard to case.
    const std::vector<std::string> fonts = fontListEntries({"DejaVu Sans", "arial"}, {"Verdana", "(Default)", ""});
    EXPECT_EQ(fonts, (std::vector<std::string>{"(Default)", "arial", "DejaVu Sans", "Times New Roman", "Verdana"}));
    EXPECT_EQ(findFontIndex(fonts, "VERDANA"), 4);
    // A font that is not in the list falls back to Times New Roman, then to index 1, and to -1
    // when only (Default) is there.
    EXPECT_EQ(findFontIndex(fonts, "Gone"), 3) << "Times New Roman";
    EXPECT_EQ(findFontIndex({"(Default)", "Arial"}, "Gone"), 1);
    EXPECT_EQ(findFontIndex({"(Default)"}, "Gone"), -1);
}

}  // namespace
}  // namespace sestral::designer
