/*
 * Small helpers behind the report settings pages: recognising the custom time period and turning
 * its kept or typed bounds into box text or a validity check.
 */
#include "design/report_form.h"

#include <cmath>

#include "custom_period.h"
#include "datetime.h"
#include "text_helpers.h"
#include "vbformat.h"

namespace sestral::designer {

bool isCustomPeriod(std::string_view timePeriod) { return equalsNoCase(timePeriod, kTimePeriods[kCustomTimePeriod]); }

// A bound read as a date wins over one read as a number; a number is rounded to the nearest whole
// under the current rounding mode (ties to even by default) before it is printed.
std::string customPeriodBoxText(const orvasta::Value& bound) {
    if (bound.isNull() || bound.isEmpty()) return "";
    if (const auto date = customPeriodDate(bound))
        return vbFormatDate(*date, secondsOfDay(*date) == 0 ? "yyyy-mm-dd" : "yyyy-mm-dd hh:nn:ss");
    if (const auto number = valueToNumber(bound)) return std::to_string(static_cast<long long>(std::nearbyint(*number)));
    return "";
}

bool customPeriodBoundValid(const std::string& text, orvasta::DateTime today) {
    // Blank text is refused before the engine's resolver sees it.
    if (trimBlanks(text).empty()) return false;
    orvasta::Value bound(text);
    return resolveCustomPeriodBound(bound, today);
}

}  // namespace sestral::designer
