// The look of report text: eight format items, each with alignment, colours, bold, italic,
// font and size (format_attributes.h gives a run's).
#pragma once

#include <cstdint>
#include <string>

namespace orvasta {

// The items, numbered as every writer uses them.
enum FormatItem : int {
    NormalTextItem = 0,
    SectionItem = 1,
    TitleItem = 2,
    DescriptionItem = 3,
    LabelTopItem = 4,   // column heading of a text column
    ValueTopItem = 5,   // column heading of a number column
    LabelItem = 6,      // text cell
    ValueItem = 7,      // number cell
};
inline constexpr int kFormatItemCount = 8;

// The colours that mean "no colour chosen" (the designer stores the system colours of
// button faces and button text).
inline constexpr std::uint32_t kNoBackColour = 0x8000000F;
inline constexpr std::uint32_t kNoTextColour = 0x80000012;

struct FormatAttributes {
    int alignment = 0;            // 0 default, 1 left, 2 right, 3 centre
    std::int32_t backColour = 0;  // 0x00RRGGBB, or kNoBackColour
    std::int32_t textColour = 0;  // 0x00RRGGBB, or kNoTextColour
    bool bold = false;
    bool italic = false;
    std::string font;             // "" or "(Default)": none chosen
    std::int32_t size = 2;        // index 0..4

    bool hasBackColour() const { return static_cast<std::uint32_t>(backColour) != kNoBackColour; }
    bool hasTextColour() const { return static_cast<std::uint32_t>(textColour) != kNoTextColour; }
    bool hasFont() const { return !font.empty() && font != "(Default)"; }
};

// One item's entry in the RTF style table of a plain file (WordConstructStyle fills them).
// A colour number 0 is the document's automatic colour: no colour chosen.
struct RtfStyle {
    int backColour = 0;
    int textColour = 0;
    int font = 0;
    int pointSize = 0;
    bool bold = false;
    bool italic = false;
    std::string alignment;  // \ql, \qr or \qc
    std::string styleText;  // the control words that give a paragraph this look
};

}  // namespace orvasta
