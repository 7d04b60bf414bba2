/*
 * Maps the table of scheduled events to and from text values under the designer's schedule key,
 * and holds the kind names and day texts. LoadEventSchedule reads the count, then each event's
 * values by index from 1. Missing values take defaults, and a value that does not convert leaves
 * its field at the ScheduledEvent default. SaveEventSchedule writes everything and raises
 * OptionsChanged only when a write changed something. carryRunState keeps the run state, which is
 * not stored, across a reload.
 */
#include "schedule/event_schedule.h"

#include <algorithm>
#include <limits>

#include "preferences/preferences.h"
#include "preferences/setting_text.h"
#include "settings_keys.h"
#include "settings_store.h"
#include "text_helpers.h"
#include "vbformat.h"

namespace sestral::designer {

namespace {

// The array is indexed by EventKind value, so its order must match the enumeration.
const char* const kEventKindNames[] = {"Run a report",
                                       "Update a database",
                                       "Remove old information from a database",
                                       "Compact a database",
                                       "Cycle a database",
                                       "Delete a database"};

const std::string& scheduleKey() { return keys::kDesignerScheduleKey; }
const std::string kCountValue = "NumReportSchedules";
const std::string kPasswordSuffix = "-ODBCDBPassword";
const char* const kDateTimeFormat = "yyyy-mm-dd hh:nn:ss";

template <class Int>
bool toNumber(const std::string& text, Int& field) {
    const auto n = wholeNumberFromText(text);
    if (!n || *n < std::numeric_limits<Int>::min() || *n > std::numeric_limits<Int>::max()) return false;
    field = static_cast<Int>(*n);
    return true;
}

std::string valueName(std::size_t index, const char* suffix) { return std::to_string(index) + suffix; }

int storedCount(const orvasta::SettingsStore& settings) {
    std::int16_t count = 0;
    // A count that is missing, not numeric, out of range or negative reads as an empty table.
    if (!toNumber(RegReadString(settings, scheduleKey(), kCountValue, "0"), count) || count < 0) return 0;
    return count;
}

}  // namespace

std::string EventKindName(std::int16_t kind) {
    return kind >= 0 && kind < static_cast<std::int16_t>(std::size(kEventKindNames)) ? kEventKindNames[kind] : "";
}

std::int16_t EventKindFromName(const std::string& name) {
    for (std::size_t i = 0; i < std::size(kEventKindNames); ++i)
        if (equalsNoCase(name, kEventKindNames[i])) return static_cast<std::int16_t>(i);
    // An unknown name gives 0, the same as "Run a report".
    return 0;
}

const std::vector<std::string>& scheduleDayTexts() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> t = {"Every day", "Monday",   "Tuesday", "Wednesday",
                                      "Thursday",  "Friday",   "Saturday", "Sunday",
                                      "Last day of the month"};
        for (int day = 1; day <= 31; ++day) {
            const int last = day % 10;
            // 10 to 19 take "th"; otherwise the last digit picks the suffix, giving "21st", "12th"
            // and "23rd".
            const char* suffix = day / 10 == 1 ? "th" : last == 1 ? "st" : last == 2 ? "nd" : last == 3 ? "rd" : "th";
            t.push_back(std::to_string(day) + suffix + " day of the month");
        }
        return t;
    }();
    return texts;
}

void markRunIfTimePassed(ScheduledEvent& event, orvasta::DateTime now) {
    // The times are compared as texts, which orders them only when both are zero-padded;
    // "03:00:00" < "10:00:00".
    event.RanThisPeriod = event.ScheduleType && event.DailyTime < vbFormatDate(now, "hh:nn:ss");
}

EventSchedule LoadEventSchedule(const orvasta::SettingsStore& settings, const orvasta::SecretStore& secrets,
                                const orvasta::Clock& clock) {
    return LoadEventSchedule(settings, secrets, clock.now());
}

EventSchedule LoadEventSchedule(const orvasta::SettingsStore& settings, const orvasta::SecretStore& secrets,
                                orvasta::DateTime now) {
    EventSchedule schedule;
    const int count = storedCount(settings);
    const std::vector<std::string> stored = settings.valueNames(scheduleKey());
    for (int i = 1; i <= count; ++i) {
        ScheduledEvent e;
        auto read = [&](const char* suffix, const std::string& fallback) {
            return RegReadString(settings, scheduleKey(), valueName(i, suffix), fallback);
        };
        // This is true when no stored name matches "i-CustomBegin" in any case, that is, when the
        // beginning below comes from now.
        e.CustomBeginFilledIn = std::none_of(stored.begin(), stored.end(), [&](const std::string& name) {
            return equalsNoCase(name, valueName(i, "-CustomBegin"));
        });
        e.FileName = read("-FileName", "");
        // True is stored as "-1". A missing value means a standard schedule, and a text that is no
        // boolean reads as custom.
        e.ScheduleType = booleanFromText(read("-ScheduleType", "-1")).value_or(false);
        e.DailyTime = read("-DailyTime", "03:00:00");
        e.DayOfWeek = read("-DayOfWeek", "Every day");
        // A stored text that is no date leaves CustomBegin at its default.
        if (const auto begin = valueToDate(orvasta::Value(read("-CustomBegin", vbFormatDate(now, kDateTimeFormat)))))
            e.CustomBegin = *begin;
        toNumber(read("-CustomUnits", "1"), e.CustomUnits);
        e.CustomType = read("-CustomType", "Month");
        toNumber(read("-EventType", "0"), e.EventType);
        toNumber(read("-DBSource", "0"), e.DBSource);
        e.dbFileName = read("-dbFileName", "");
        e.ODBCDBUserName = read("-ODBCDBUserName", "");
        e.ODBCDBPassword = readSettingPassword(settings, secrets, scheduleKey(), valueName(i, kPasswordSuffix.c_str()));
        e.ODBCDBDataSource = read("-ODBCDBDataSource", "");
        toNumber(read("-DBSizeThreshhold", "0"), e.DBSizeThreshhold);
        e.DateFrom = read("-DateFrom", "");
        e.DateTo = read("-DateTo", "");
        e.ServerIPOrName = read("-ServerIPOrName", "");
        // Marking against now keeps a standard event whose time already passed today from running
        // at once.
        markRunIfTimePassed(e, now);
        schedule.push_back(std::move(e));
    }
    return schedule;
}

void SaveEventSchedule(orvasta::SettingsStore& settings, orvasta::SecretStore& secrets, const EventSchedule& schedule) {
    const int before = storedCount(settings);
    bool changed = writeSetting(settings, scheduleKey(), kCountValue, std::to_string(schedule.size()));
    std::size_t i = 0;
    for (const ScheduledEvent& e : schedule) {
        ++i;
        auto write = [&](const char* suffix, const std::string& text) {
            changed |= writeSetting(settings, scheduleKey(), valueName(i, suffix), text);
        };
        write("-FileName", e.FileName);
        write("-ScheduleType", e.ScheduleType ? "-1" : "0");
        write("-DailyTime", e.DailyTime);
        write("-DayOfWeek", e.DayOfWeek);
        write("-CustomBegin", vbFormatDate(e.CustomBegin, kDateTimeFormat));
        write("-CustomUnits", std::to_string(e.CustomUnits));
        write("-CustomType", e.CustomType);
        write("-EventType", std::to_string(e.EventType));
        write("-DBSource", std::to_string(e.DBSource));
        write("-dbFileName", e.dbFileName);
        write("-ODBCDBUserName", e.ODBCDBUserName);
        changed |= writeSettingPassword(settings, secrets, scheduleKey(), valueName(i, kPasswordSuffix.c_str()),
                                        e.ODBCDBPassword);
        write("-ODBCDBDataSource", e.ODBCDBDataSource);
        write("-DBSizeThreshhold", std::to_string(e.DBSizeThreshhold));
        write("-DateFrom", e.DateFrom);
        write("-DateTo", e.DateTo);
        write("-ServerIPOrName", e.ServerIPOrName);
    }
    // Only the secrets of indices past the new size are removed; with 5 stored and 3 saved,
    // indices 4 and 5 lose their passwords.
    for (int freed = static_cast<int>(schedule.size()) + 1; freed <= before; ++freed)
        secrets.remove(settingSecretName(scheduleKey(), valueName(freed, kPasswordSuffix.c_str())));
    if (changed) raiseOptionsChanged(settings);
}

// The events are taken by value, so the run state can be cleared before the defaulted operator==
// compares them.
bool sameStoredValues(ScheduledEvent a, ScheduledEvent b) {
    for (ScheduledEvent* e : {&a, &b}) {
        e->RanThisPeriod = e->RunOwed = e->CustomBeginFilledIn = false;
        e->LastPeriodNumber = 0;
    }
    return a == b;
}

void carryRunState(const EventSchedule& before, EventSchedule& loaded) {
    // Each earlier event lends its state at most once, so two identical loaded events match two
    // different earlier ones, in order.
    std::vector<bool> taken(before.size(), false);
    for (ScheduledEvent& e : loaded) {
        for (std::size_t j = 0; j < before.size(); ++j) {
            // The first unused match wins; a loaded event without a match keeps the state
            // LoadEventSchedule gave it.
            if (taken[j] || !sameStoredValues(before[j], e)) continue;
            taken[j] = true;
            e.RanThisPeriod = before[j].RanThisPeriod;
            e.LastPeriodNumber = before[j].LastPeriodNumber;
            e.RunOwed = before[j].RunOwed;
            break;
        }
    }
}

}  // namespace sestral::designer
