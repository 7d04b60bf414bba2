// The rules of the Event Scheduler and its event editor, without their windows: the line of
// an event in the list, what the editor shows for each kind of event, the checks of its OK
// button, and how its fields become an event.
#pragma once

#include <string>
#include <vector>

#include "schedule/event_schedule.h"
#include "orvasta/value.h"

namespace sestral::designer {

// "Daily Summary [Every day at 03:00:00]", "Traffic [Beginning on 5/1/97 03:00:00 repeat
// every 2 Week]".
std::string scheduleListLine(const ScheduledEvent& event);

// The stored form of a date of the delete criteria: "yyyy-mm-dd" for a date at midnight,
// "yyyy-mm-dd hh:nn:ss" for another date, a number of days relative to today as a whole
// number ("-3"); "" for a blank text or anything else.
std::string NormalizeCriteriaDate(const std::string& text);

// The units of a custom schedule, as the editor lists them.
const std::vector<std::string>& customUnitTexts();

// What the editor shows for the kind of event it edits (an EventKindName text): the
// database tab and its size threshold and delete criteria only for the maintenance kinds,
// in a larger window.
struct EditorLayout {
    bool large = false;
    bool sizeThreshold = false;
    bool criteria = false;
    bool databaseTab = false;
};
EditorLayout editorLayout(const std::string& kindText);

// The editor's fields as typed and chosen.
struct EventEditorFields {
    bool standard = true;
    std::string time = "03:00:00";
    std::string day = "Every day";
    std::string begin;  // the editor starts it at now
    std::string repeat = "1";
    std::string unit = "Month";
    bool databaseInFile = true;  // false: an ODBC database
    std::string dbFileName;
    std::string userName;
    std::string password;
    std::string dataSource;
    std::string sizeThreshold;
    std::string dateFrom;
    std::string dateTo;
    std::string server;
};

// The fields that show an event (a day or unit text that the lists do not hold shows the
// list's first entry).
EventEditorFields editorFieldsOf(const ScheduledEvent& event);

// The check of OK for an event of that kind: "" when the fields are accepted, else the
// message that refuses them. The time (standard) or the beginning (custom) is trimmed in
// place, as the editor shows it afterwards.
std::string checkEventEditor(EventEditorFields& fields, const std::string& kindText);

// The accepted fields into the event, which counts as run today when it is a standard event
// whose time has passed at `now`. A new event takes a report to run, the beginning `now` and
// a repeat count of 1 when those texts (not checked for a standard schedule) do not convert;
// a changed event keeps its kind, its report and any field whose text does not convert.
void storeEditorFields(const EventEditorFields& fields, ScheduledEvent& event, bool isNew, orvasta::DateTime now);

}  // namespace sestral::designer
