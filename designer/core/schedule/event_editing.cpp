/*
 * Keeps the editor's rules apart from its windows. editorFieldsOf fills EventEditorFields from a
 * ScheduledEvent, and checkEventEditor validates those fields and trims some of them in place.
 * storeEditorFields then writes the fields back, normalizes the criteria dates and ends with
 * markRunIfTimePassed. Kinds arrive as EventKindName texts and are mapped with EventKindFromName,
 * so an unknown text acts as a report.
 */
#include "schedule/event_editing.h"

#include <algorithm>
#include <limits>

#include "datetime.h"
#include "preferences/setting_text.h"
#include "text_helpers.h"
#include "vbformat.h"

namespace sestral::designer {

namespace {

using orvasta::Value;

const char* const kInvalidTime = "Invalid time.  Please enter a time in hh:mm:ss format using a 24 hour clock.";
const char* const kInvalidBeginning =
    "Invalid beginning day/time.  Please enter a day after January 1, 1996 in yyyy-mm-dd hh:mm:ss format.";
const char* const kInvalidRepeat = "Invalid schedule.  Please enter a value between 1 and 32,000.";
const char* const kNoDatabaseFile = "You must enter the name of a Sestral database file.";
const char* const kNoDataSource = "You must enter an ODBC Datasource name and User name.";
const char* const kNoOdbcCompact = "An ODBC database cannot be compacted or cycled.";
const char* const kNoCriteria =
    "You must select at least one delete criteria.  If you want to delete all records in a database, please schedule "
    "a database delete or a database cycle instead.";
const char* const kInvalidCriteriaDate =
    "Invalid delete criteria date.  Please enter dates in yyyy-mm-dd format or enter a number of days relative to "
    "today (e.g. -3 for three days ago or 0 for today)";

// This is the earliest beginning a custom schedule may have; because the check uses "<", midnight
// of that day itself passes.
const orvasta::DateTime kEarliestBeginning = makeDateTime(1996, 1, 1);

std::string trimmed(const std::string& text) { return std::string(trimBlanks(text)); }

// A text in a range of whole numbers, nothing when it is not one.
template <class Int>
std::optional<Int> wholeIn(const std::string& text) {
    // Out-of-range numbers give nothing rather than wrapping: 40000 exceeds the 32767 of
    // std::int16_t and is refused.
    const auto n = wholeNumberFromText(text);
    if (!n || *n < std::numeric_limits<Int>::min() || *n > std::numeric_limits<Int>::max()) return std::nullopt;
    return static_cast<Int>(*n);
}

bool listed(const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

}  // namespace

std::string scheduleListLine(const ScheduledEvent& e) {
    std::string line = e.FileName + " [";
    // A true ScheduleType is a standard schedule. "Every " is prefixed to every day text except
    // "Every day", giving "Every Friday" or "Every Last day of the month".
    if (e.ScheduleType) {
        // Formatting the stored time text pads it, so "3:00:00" lists as "03:00:00".
        line += (e.DayOfWeek == "Every day" ? "" : "Every ") + e.DayOfWeek + " at " +
                vbFormat(Value(e.DailyTime), "hh:mm:ss");
    } else {
        line += "Beginning on " + vbFormatDate(e.CustomBegin, "m/d/yy hh:mm:ss") + " repeat every " +
                std::to_string(e.CustomUnits) + " " + e.CustomType;
    }
    return line + "]";
}

std::string NormalizeCriteriaDate(const std::string& text) {
    const std::string t = trimmed(text);
    if (t.empty()) return "";
    // A date at midnight is stored without its time: "10/30/96" becomes "1996-10-30", while
    // "1996-10-30 15:00:00" keeps its time.
    if (const auto date = valueToDate(Value(t)))
        return vbFormatDate(*date, secondsOfDay(*date) == 0 ? "yyyy-mm-dd" : "yyyy-mm-dd hh:nn:ss");
    // A text that is no date but a number is stored as a whole number of days; "2.6" becomes "3".
    if (const auto days = wholeNumberFromText(t)) return std::to_string(*days);
    return "";
}

const std::vector<std::string>& customUnitTexts() {
    static const std::vector<std::string> units = {"Month", "Week", "Day", "Hour"};
    return units;
}

EditorLayout editorLayout(const std::string& kindText) {
    // An unknown kind text maps to 0, the Report kind, which takes the default layout with every
    // part hidden.
    switch (static_cast<EventKind>(EventKindFromName(kindText))) {
        case EventKind::RemoveOld: return {true, true, true, true};
        case EventKind::Compact:
        case EventKind::Cycle:
        case EventKind::Delete: return {true, true, false, true};
        default: return {};
    }
}

EventEditorFields editorFieldsOf(const ScheduledEvent& e) {
    EventEditorFields f;
    f.standard = e.ScheduleType;
    f.time = vbFormat(Value(e.DailyTime), "hh:mm:ss");
    // A day or unit text that is not in its list leaves the default, "Every day" or "Month".
    if (listed(scheduleDayTexts(), e.DayOfWeek)) f.day = e.DayOfWeek;
    f.repeat = std::to_string(e.CustomUnits);
    f.begin = vbFormatDate(e.CustomBegin, "yyyy-mm-dd hh:mm:ss");
    if (listed(customUnitTexts(), e.CustomType)) f.unit = e.CustomType;
    f.databaseInFile = e.DBSource == 0;
    f.dbFileName = e.dbFileName;
    f.userName = e.ODBCDBUserName;
    f.password = e.ODBCDBPassword;
    f.dataSource = e.ODBCDBDataSource;
    // A threshold below 1 shows as an empty field, which storeEditorFields reads back as 0.
    f.sizeThreshold = e.DBSizeThreshhold < 1 ? "" : std::to_string(e.DBSizeThreshhold);
    f.dateFrom = e.DateFrom;
    f.dateTo = e.DateTo;
    f.server = e.ServerIPOrName;
    return f;
}

std::string checkEventEditor(EventEditorFields& f, const std::string& kindText) {
    if (f.standard) {
        f.time = trimmed(f.time);
        const auto time = valueToDate(Value(f.time));
        // The time must read back identically after formatting, so only a zero-padded time passes;
        // "7:05:00" formats to "07:05:00" and is refused.
        if (!time || vbFormatDate(*time, "hh:mm:ss") != f.time) return kInvalidTime;
    } else {
        f.begin = trimmed(f.begin);
        const auto begin = valueToDate(Value(f.begin));
        if (!begin || *begin < kEarliestBeginning) return kInvalidBeginning;
        // The repeat count must fit std::int16_t and be at least 1, which allows 1 to 32767; the
        // custom fields are checked only for a custom schedule.
        const auto repeat = wholeIn<std::int16_t>(f.repeat);
        if (!repeat || *repeat < 1) return kInvalidRepeat;
    }

    const auto kind = static_cast<EventKind>(EventKindFromName(kindText));
    if (kind == EventKind::Report || kind == EventKind::Update) return "";
    if (f.databaseInFile && trimmed(f.dbFileName).empty()) return kNoDatabaseFile;
    if (!f.databaseInFile) {
        if (trimmed(f.dataSource).empty() || trimmed(f.userName).empty()) return kNoDataSource;
        // This refusal comes only after the ODBC data source and user name are both present.
        if (kind == EventKind::Compact || kind == EventKind::Cycle) return kNoOdbcCompact;
    }

    if (editorLayout(kindText).criteria) {
        if (trimmed(f.dateFrom).empty() && trimmed(f.dateTo).empty() && trimmed(f.server).empty()) return kNoCriteria;
        for (const std::string* text : {&f.dateFrom, &f.dateTo}) {
            const std::string date = trimmed(*text);
            // A criteria date must read as a date or as a number; "the 31st" is neither.
            if (!date.empty() && !valueToDate(Value(date)) && !valueToNumber(Value(date))) return kInvalidCriteriaDate;
        }
    }
    return "";
}

void storeEditorFields(const EventEditorFields& f, ScheduledEvent& e, bool isNew, orvasta::DateTime now) {
    // These defaults are what a new event keeps when its custom or threshold texts do not convert
    // below.
    if (isNew) {
        e.EventType = static_cast<std::int16_t>(EventKind::Report);
        e.CustomUnits = 1;
        e.CustomBegin = now;
        e.DBSizeThreshhold = 0;
    }
    e.ScheduleType = f.standard;
    e.DailyTime = f.time;
    e.DayOfWeek = f.day;
    // A text that does not convert leaves its field as it was: the defaults for a new event, the
    // old value for a changed one.
    if (const auto repeat = wholeIn<std::int16_t>(f.repeat)) e.CustomUnits = *repeat;
    e.CustomType = f.unit;
    if (const auto begin = valueToDate(Value(f.begin))) e.CustomBegin = *begin;
    e.DBSource = f.databaseInFile ? 0 : 1;
    e.dbFileName = trimmed(f.dbFileName);
    e.ODBCDBUserName = trimmed(f.userName);
    e.ODBCDBPassword = trimmed(f.password);
    e.ODBCDBDataSource = trimmed(f.dataSource);
    // An empty size is the editor's way of showing none.
    if (trimmed(f.sizeThreshold).empty())
        e.DBSizeThreshhold = 0;
    else if (const auto size = wholeIn<std::int32_t>(f.sizeThreshold))
        e.DBSizeThreshhold = *size;
    e.DateFrom = NormalizeCriteriaDate(f.dateFrom);
    e.DateTo = NormalizeCriteriaDate(f.dateTo);
    e.ServerIPOrName = trimmed(f.server);
    // This has to come last, after ScheduleType and DailyTime hold their new values.
    markRunIfTimePassed(e, now);
}

}  // namespace sestral::designer
