/*
 * Turns a custom period bound into a date. customPeriodDate accepts date values or parsable text.
 * resolveCustomPeriodBound rewrites any other bound, read as a day offset, into today plus that
 * offset.
 */
#include "custom_period.h"

#include <exception>

#include "dateparse.h"
#include "datetime.h"
#include "field_values.h"
#include "vbdate.h"

namespace sestral {

std::optional<orvasta::DateTime> customPeriodDate(const orvasta::Value& bound) {
    if (bound.isDate()) return bound.date();
    if (bound.isText()) return parseDate(bound.text());
    return std::nullopt;
}

bool resolveCustomPeriodBound(orvasta::Value& bound, orvasta::DateTime today) {
    if (customPeriodDate(bound)) return true;
    std::int64_t offset = 0;
    try {
        // Null is swapped for a non-numeric text so that it fails like "abc" instead of being read
        // as an offset.
        offset = NullToLong(bound.isNull() ? orvasta::Value("x") : bound);
    } catch (const std::exception&) {
        return false;
    }
    const std::int64_t day = dayNumber(today);
    const std::int64_t first = dayNumber(makeDateTime(100, 1, 1));
    const std::int64_t last = dayNumber(makeDateTime(9999, 12, 31));
    // The offset is compared with the distances from today before day + offset is formed, so an
    // enormous offset is refused without ever building that sum.
    if (offset < first - day || offset > last - day) return false;
    bound = orvasta::Value(isoDateTimeText(orvasta::DateTime{(day + offset) * kSecondsPerDay}).substr(0, 10));
    return true;
}

}  // namespace sestral
