#include "output/format_attributes.h"

namespace orvasta {

namespace {

FormatAttributes fromRun(const RunRecord& run, int item) {
#define ORVASTA_FORMAT_ITEM(Name)                                                                    \
    return FormatAttributes{run.Format##Name##Alignment, run.Format##Name##BackColor,                \
                            run.Format##Name##TextColor, run.Format##Name##Bold,                     \
                            run.Format##Name##Italic,    run.Format##Name##Font,                     \
                            run.Format##Name##Size}
    switch (item) {
    case SectionItem: ORVASTA_FORMAT_ITEM(Section);
    case TitleItem: ORVASTA_FORMAT_ITEM(Title);
    case DescriptionItem: ORVASTA_FORMAT_ITEM(Description);
    case LabelTopItem: ORVASTA_FORMAT_ITEM(LabelTop);
    case ValueTopItem: ORVASTA_FORMAT_ITEM(ValueTop);
    case LabelItem: ORVASTA_FORMAT_ITEM(Label);
    case ValueItem: ORVASTA_FORMAT_ITEM(Value);
    default: ORVASTA_FORMAT_ITEM(NormalText);
    }
#undef ORVASTA_FORMAT_ITEM
}

}  // namespace

FormatAttributes formatAttributes(const RunRecord& run, int item) {
    FormatAttributes a = fromRun(run, item);
    if (run.UseFormatSettings) return a;
    a.backColour = static_cast<std::int32_t>(kNoBackColour);
    a.textColour = static_cast<std::int32_t>(kNoTextColour);
    a.alignment = item == LabelItem ? 1 : item == ValueItem ? 2 : 3;
    a.size = item == SectionItem ? 3 : 2;
    a.bold = item == TitleItem || item == LabelTopItem || item == ValueTopItem;
    return a;
}

}  // namespace orvasta
