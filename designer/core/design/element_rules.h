// The rules of the element Properties dialog and of every place that names an element: the
// name rule, the clearing of the element record, the lists the dialog offers, and which of
// its controls are enabled for what the user has chosen and what its OK refuses. They read
// the state of the controls (PropertiesState) and say what to enable and what to show; the
// dialog applies them.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "reportdb/report_records.h"

namespace sestral::designer {

// ---- Element names ---------------------------------------------------------------------

inline constexpr std::size_t kMaxElementNameLength = 64;

// One of the toolbox's category texts ("Sections", "Text", "Tables", "Graphs", "Combined
// Tables & Graphs"), without case. No element may be named so.
bool isToolboxCategory(std::string_view name);

struct ElementNameCheck {
    bool accepted = false;
    std::string name;     // the text trimmed of blanks
    std::string message;  // why it was refused (shown with the critical icon)
};

// The name rule of elements, checks in this order: at most 64 characters, a first character
// above the blank, none of " [ ] (the message names the last found in that order), no
// element of that name in the table (`exists`, without case), no category name.
ElementNameCheck checkElementName(std::string_view text, const std::function<bool(const std::string&)>& exists);

// Every text field empty, every number and flag 0 or false, except AlwaysShowAsTable (true).
void ResetElementRecord(ElementSettings& element);

// ---- What the Properties dialog offers -------------------------------------------------

// The crosstab fields of both lists, "(Nothing)" first (stored as the empty text).
const std::vector<std::string>& crosstabFields();
inline constexpr const char* kNoCrosstabField = "(Nothing)";
inline constexpr std::string_view kGroupings[] = {"Totals", "Monthly", "Weekly", "Daily",
                                                  "Hourly", "Day of week", "Domain", "Visit"};
inline constexpr std::string_view kSortings[] = {"Alphabetical/Chronological", "Requests", "Bytes",
                                                 "Delay", "Time viewed", "Visits"};
inline constexpr std::string_view kTimeConsolidations[] = {"All", "Similar times", "No consolidation"};
inline constexpr std::string_view kGraphStyles[] = {"2D Line", "2D Column", "2D Bar", "2D Area", "2D Pie",
                                                    "3D Line", "3D Column", "3D Bar", "3D Area", "3D Pie"};

// The eight calculations in the order of their boxes, with the field each sets.
enum class Calculation { Hits, AverageHits, PercentOfHits, Bytes, Delay, AvgTimeViewed, Visits, AvgVisits };
inline constexpr int kCalculationCount = 8;
inline constexpr const char* kCalculationCaptions[kCalculationCount] = {
    "T&otal Requests", "&Avg Requests", "&Percent of Requests", "&Bytes",
    "Avg De&lay",      "Avg Ti&me Viewed", "&Visits",          "Avg V&isits"};
bool& calculationField(ElementSettings& element, int index);

// The entry of a list equal to the text without case; `fallback` when there is none.
int listIndexOf(const std::string& text, const std::vector<std::string>& entries, int fallback);

// ---- The dialog's rules ----------------------------------------------------------------

// What the rules read from the dialog's controls.
struct PropertiesState {
    bool sectionOrText = false;  // only the General tab: a section or a text element
    std::string name;
    bool crosstab = false;       // the type option: standard report or crosstab
    std::string kind;            // the report kind's text
    std::string crosstabDown = kNoCrosstabField;
    std::string crosstabAcross = kNoCrosstabField;
    bool text = false;           // "Display results as text"
    bool graph = false;          // "Display results as a graph"
    int graphStyle = 0;          // the pressed style button, 1..10; 0 when none
    std::array<bool, kCalculationCount> calculations{};  // checked
    std::string numItems;        // the limit's number box
    std::string minHits;
};

struct PropertiesEnabling {
    bool kindList = true;
    bool crosstabLists = false;
    bool substitute = true;  // the box stays hidden; its state is kept for completeness
    bool graphBox = true;
    std::array<bool, kCalculationCount> calculations{};
    bool grouping = true;
    bool sorting = true;
    bool limits = true;       // "Limit results to" with Top/Bottom, the number and Items/Percent
    bool ignoreSource = false;
    bool useDomainNotURL = false;
    bool styles = false;      // the graph style buttons
    bool alwaysTable = false;
    bool ok = false;
};

PropertiesEnabling propertiesEnabling(const PropertiesState& state);

// The calculation boxes both checked and enabled.
int NumCalcs(const PropertiesState& state);

// A number box of the Options tab as the element stores it: 0 when empty or not a number;
// nothing when the number lies outside 0..32767, which the element's 16-bit field cannot
// hold (a larger value would make the element unloadable).
std::optional<std::int32_t> readLimitNumber(const std::string& text);
inline constexpr const char* kLimitRangeMessage =
    "The number of items and the minimum number of requests must be whole numbers from 0 to 32767.";

// What OK refuses before it looks at the name, in the dialog's order (the calculations of a
// graph or crosstab, a list without a number of items, a number out of range); "" when
// nothing.
std::string propertiesOkProblem(const PropertiesState& state);

// The element's type as the dialog reads it back: a section or text keeps its own type;
// otherwise 5 with both boxes checked, 3 with the text box alone, 4 in every other case.
std::int16_t elementTypeFromForm(std::int16_t ownType, bool sectionOrText, bool text, bool graph);

}  // namespace sestral::designer
