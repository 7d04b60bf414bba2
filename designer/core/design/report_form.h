// The report-wide settings pages of the design window: the lists they offer and how a few of
// their values are read and shown (the time period, the custom period's bounds, the graph's
// back colour). Which column each control edits is the window's own table.
#pragma once

#include <string>
#include <string_view>

#include "orvasta/value.h"

namespace sestral::designer {

inline constexpr std::string_view kTimePeriods[] = {"Today",      "Yesterday",  "This Week",
                                                    "Last Week",  "This Month", "Last Month",
                                                    "This Year",  "Since Inception", "Custom..."};
inline constexpr int kDefaultTimePeriod = 2;  // "This Week"
inline constexpr int kCustomTimePeriod = 8;
bool isCustomPeriod(std::string_view timePeriod);

inline constexpr std::string_view kGraphBackColors[] = {
    "Black",     "Blue",        "Green",       "Cyan",       "Red",       "Magenta",       "Brown",  "Light Gray",
    "Dark Gray", "Light Blue", "Light Green", "Light Cyan", "Light Red", "Light Magenta", "Yellow", "White"};
inline constexpr std::string_view kURLOrTitleEntries[] = {"just the URL", "just the page title",
                                                          "both the title and the URL"};
inline constexpr std::string_view kIncludeExcludeEntries[] = {"Exclude", "Include"};

// What a box of the custom period dialog starts with for a kept bound: a date as
// "yyyy-mm-dd", with " hh:nn:ss" when it has a time of day; a number of days as its whole
// number; anything else (Null, empty, other text) as nothing.
std::string customPeriodBoxText(const orvasta::Value& bound);

// Whether the custom period dialog takes a typed bound: a date (with or without a time of
// day) or a number of days from today, read as the engine reads a custom period.
bool customPeriodBoundValid(const std::string& text, orvasta::DateTime today);

inline constexpr const char* kInvalidCustomPeriodMessage =
    "Invalid date.  Please enter dates in yyyy-mm-dd format or enter a number of days relative to today (e.g. -3 "
    "for three days ago or 0 for today)";

}  // namespace sestral::designer
