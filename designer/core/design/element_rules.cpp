/*
 * Implements the Properties dialog rules: the name check, the record reset, the lists offered, and
 * the enabling and OK checks computed from a PropertiesState. Kinds, fields and names are all
 * compared without case. propertiesEnabling decides which calculation boxes are enabled, and
 * NumCalcs counts the boxes that are both checked and enabled. Both the OK enabling and
 * propertiesOkProblem use that count. NumCalcs calls propertiesEnabling with sectionOrText set,
 * which skips the branch that would call NumCalcs again.
 */
#include "design/element_rules.h"

#include <algorithm>
#include <cmath>

#include "reportdb/report_catalogue.h"
#include "text_helpers.h"
#include "vbformat.h"

namespace sestral::designer {

namespace {

// True when `kind` equals any of `kinds` without case.
bool kindIs(const std::string& kind, std::initializer_list<std::string_view> kinds) {
    return std::any_of(kinds.begin(), kinds.end(), [&](std::string_view k) { return equalsNoCase(kind, k); });
}

// The kinds that list the top (or bottom) rows and so need a number of items.
bool isListKind(const std::string& kind) {
    return kindIs(kind, {"List of visiting site names", "List of sources (Referrers)", "List of new visitors (IP)",
                         "List of new visitors (Site name)", "List of users", "List of single page visits",
                         "List of cookies"});
}

// The two fields that come from the source of a request.
bool isSourceField(const std::string& field) {
    return equalsNoCase(field, "Source_Site") || equalsNoCase(field, "Source_URL");
}

}  // namespace

bool isToolboxCategory(std::string_view name) {
    return std::any_of(std::begin(kToolboxCategories), std::end(kToolboxCategories),
                       [&](const ToolboxCategory& c) { return equalsNoCase(name, c.text); });
}

// `exists` may be empty, and then the duplicate check is skipped.
ElementNameCheck checkElementName(std::string_view text, const std::function<bool(const std::string&)>& exists) {
    ElementNameCheck check;
    check.name = std::string(trimBlanks(text));
    const std::string& name = check.name;
    char refused = 0;
    // Later matches overwrite earlier ones, so a name holding both '"' and ']' reports ']'.
    for (char c : {'"', '[', ']'})
        if (name.find(c) != std::string::npos) refused = c;
    // The length is measured with charCount, not the byte size of the name.
    if (charCount(name) > kMaxElementNameLength)
        check.message = "Element names cannot be longer than 64 characters.";
    else if (name.empty() || static_cast<unsigned char>(name.front()) < 33)
        check.message = "Element names must begin with a letter or a number";
    else if (refused)
        check.message = std::string("You cannot use a ") + refused + " in element names.";
    else if (exists && exists(name))
        check.message = "An element named " + name + " already exists.";
    else if (isToolboxCategory(name))
        check.message = "You cannot use any of the following as element names: Sections, Text, Tables, Graphs or "
                        "Combined Tables & Graphs.";
    // Accepted exactly when no rule left a message.
    check.accepted = check.message.empty();
    return check;
}

// Everything goes back to its default value first, and then the single field whose cleared state
// is true is set.
void ResetElementRecord(ElementSettings& element) {
    element = ElementSettings{};
    element.AlwaysShowAsTable = true;
}

const std::vector<std::string>& crosstabFields() {
    // A function-local static, built once on first use and shared by every caller.
    static const std::vector<std::string> fields = SplitText(
        "(Nothing),Application,Application_Argument,Browser,Cookie,Country,Day,Day_of_Month,Day_of_Week,Directory,"
        "Domain,HTTPStatus,Hour,IP,Month,Object_Type,Organization,Operating_System,Realm,Redirect,Region,"
        "Request_Type,Site_Name,Source_Site,Source_Site_Group,Source_URL,URL,User_Name,Visitor_Site_Group,Week,Year",
        ',');
    return fields;
}

bool& calculationField(ElementSettings& element, int index) {
    // The order of the pointers follows the Calculation enum. `index` must be 0..7, since it is
    // not checked.
    bool* const fields[kCalculationCount] = {&element.ShowHits,     &element.ShowAverageHits, &element.ShowPercentOfHits,
                                             &element.ShowBytes,    &element.ShowDelay,       &element.ShowAvgTimeViewed,
                                             &element.ShowVisits,   &element.ShowAvgVisits};
    return *fields[index];
}

// Returns the first match in list order.
int listIndexOf(const std::string& text, const std::vector<std::string>& entries, int fallback) {
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (equalsNoCase(entries[i], text)) return static_cast<int>(i);
    return fallback;
}

PropertiesEnabling propertiesEnabling(const PropertiesState& s) {
    PropertiesEnabling e;
    const bool paths = kindIs(s.kind, {"Path to pages", "Previous pages"});
    const bool counts = kindIs(s.kind, {"Number of visitors", "Number of users", "Number of new visitors"});
    const bool referrers = equalsNoCase(s.kind, "List of sources (Referrers)");
    e.useDomainNotURL = referrers;
    e.kindList = !s.crosstab;
    e.crosstabLists = s.crosstab;
    e.styles = s.graph;
    e.alwaysTable = s.text;
    using C = Calculation;
    // Gives a writable reference to the box of one calculation.
    auto calc = [&](C c) -> bool& { return e.calculations[static_cast<int>(c)]; };
    // Total and percent of requests are enabled for every kind.
    calc(C::Hits) = calc(C::PercentOfHits) = true;
    if (s.crosstab) {
        e.substitute = false;
        e.graphBox = true;
        for (C c : {C::AverageHits, C::Bytes, C::Delay, C::AvgTimeViewed, C::Visits, C::AvgVisits}) calc(c) = true;
        e.grouping = true;
        e.sorting = false;
        // A crosstab offers limits only when it is drawn as a graph.
        e.limits = s.graph;
        // Offered when either axis is a source field.
        e.ignoreSource = isSourceField(s.crosstabDown) || isSourceField(s.crosstabAcross);
    } else {
        e.substitute = !kindIs(s.kind, {"Jumps within this site", "Jumps to other sites", "Path to pages",
                                        "Previous pages", "List of single page visits", "Entry pages", "Exit pages"});
        // The chained assignments share one value. For "Number of users", for example, everything
        // is enabled except Visits and Avg Visits. For the path kinds, the graph box, every
        // calculation other than the two always enabled, and grouping are all disabled.
        e.graphBox = calc(C::AverageHits) = !paths;
        calc(C::Visits) = calc(C::AvgVisits) = !paths && !counts;
        calc(C::Bytes) = calc(C::Delay) = calc(C::AvgTimeViewed) = e.grouping = !paths;
        e.sorting = true;
        e.limits = true;
        e.ignoreSource = referrers;
    }
    if (s.sectionOrText) {
        // A section or text element needs only a name.
        e.ok = !s.name.empty();
    } else {
        // Otherwise OK also needs a style when a graph is chosen, text or graph chosen, at least
        // one counted calculation, and two real crosstab axes.
        e.ok = !s.name.empty() && (!s.graph || s.graphStyle != 0) && (s.text || s.graph) && NumCalcs(s) >= 1 &&
               (!s.crosstab || (s.crosstabDown != kNoCrosstabField && s.crosstabAcross != kNoCrosstabField));
    }
    return e;
}

int NumCalcs(const PropertiesState& state) {
    PropertiesState plain = state;
    plain.sectionOrText = true;  // the count does not depend on OK
    const PropertiesEnabling e = propertiesEnabling(plain);
    int n = 0;
    // Each bool adds 0 or 1, so a box that is checked but disabled does not count.
    for (int i = 0; i < kCalculationCount; ++i) n += state.calculations[i] && e.calculations[i];
    return n;
}

std::optional<std::int32_t> readLimitNumber(const std::string& text) {
    // Text that is empty or not a number gives 0, not nothing.
    const std::optional<double> number = valueToNumber(orvasta::Value(std::string(trimBlanks(text))));
    if (!number) return 0;
    // Rounds to the nearest whole number, ties to even in the default mode: "2.5" gives 2, "40000"
    // gives nothing, and "-0.4" gives 0.
    const double whole = std::nearbyint(*number);
    if (whole < 0 || whole > 32767) return std::nullopt;
    return static_cast<std::int32_t>(whole);
}

std::string propertiesOkProblem(const PropertiesState& s) {
    if (s.sectionOrText) return "";
    const int calculations = NumCalcs(s);
    // Two or more counted calculations are refused for graphs and crosstabs before any number is
    // read.
    if (calculations >= 2 && (s.graph || s.crosstab))
        return "You've asked for " + std::to_string(calculations) +
               " calculations.  Graphs and crosstabs cannot have more than one calculation per report element.  Try "
               "adding new report elements for the additional calculations.";
    const std::optional<std::int32_t> items = readLimitNumber(s.numItems);
    // An out-of-range number is not equal to 0, so it passes this check and is caught by the next
    // one.
    if (!s.crosstab && isListKind(s.kind) && items == 0)
        return "You must use the Options tab to specify the number of items (or percent) to list.";
    // A minimum of hits that is empty or not a number reads as 0, which is accepted; only a value
    // outside 0..32767 is refused.
    if (!items || !readLimitNumber(s.minHits)) return kLimitRangeMessage;
    return "";
}

// A section or text element keeps the type passed in, whatever the boxes say.
std::int16_t elementTypeFromForm(std::int16_t ownType, bool sectionOrText, bool text, bool graph) {
    if (sectionOrText) return ownType;
    if (text && graph) return 5;
    return text ? 3 : 4;
}

}  // namespace sestral::designer
