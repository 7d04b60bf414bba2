/*
 * Checks the table of element kinds: every row has a distinct name and carries what its family
 * builds from, and a lookup by name matches exactly, with an unknown name giving the family None.
 */
#include "query/element_kinds.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace orvasta {
namespace {

// A row that lacks what its family builds from would give a kind without its columns, which
// no element test of another kind would notice.
TEST(ElementKindsTest, EveryRowHasWhatItsFamilyBuildsFrom) {
    std::set<std::string_view> names;
    for (const ElementKind& k : elementKinds()) {
        SCOPED_TRACE(std::string(k.name));
        EXPECT_TRUE(names.insert(k.name).second) << "a second row of the same name is never found";
        switch (k.family) {
        case KindFamily::Label:
            // Comparing the two booleans with EXPECT_NE requires exactly one of the two: label
            // columns or a choosing function, never both and never neither.
            EXPECT_NE(k.labels.empty(), k.chooseLabel == nullptr) << "label columns, or the function choosing one";
            EXPECT_FALSE(k.joins.empty());
            EXPECT_NE(k.limit.form, RowLimit::None);
            if (k.twoLabels) {
                EXPECT_EQ(k.labels.size(), 2u);
            }
            break;
        case KindFamily::Unique:
            EXPECT_FALSE(k.listing.heading.empty());
            // The same either-or rule: a listing names a fixed item or counts one per visit, not
            // both.
            EXPECT_EQ(k.listing.item.empty(), k.listing.perVisit) << "an item, or one per visit";
            break;
        default:
            // Any family other than Label or Unique must have no label columns, no chooser and no
            // joins.
            EXPECT_TRUE(k.labels.empty() && k.chooseLabel == nullptr && k.joins.empty());
            break;
        }
    }
}

TEST(ElementKindsTest, NamesCompareExactlyAndAnUnknownNameHasNoQuery) {
    EXPECT_EQ(elementKind("TotalHits").family, KindFamily::NoLabel);
    EXPECT_EQ(elementKind("Crosstab").family, KindFamily::Crosstab);
    // "totalhits" differs from "TotalHits" only in case, so this case shows the lookup is
    // case-sensitive.
    for (const char* name : {"totalhits", "", "Nope", "AdClicks"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(elementKind(name).family, KindFamily::None);
    }
}

}  // namespace
}  // namespace orvasta
