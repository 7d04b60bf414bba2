// At-sign fields: "@name@" in output file names and report texts, replaced by the run's
// values.
//
// Fields (names compared without case):
//   ReportTitle, ElementName, TimePeriod     the run's values as they stand
//   TimePeriodFrom, TimePeriodTo             the period's dates in the long date form
//   FirstDate, FirstDateAndTime, LastDate, LastDateAndTime, SectionNames
//                                            markers ("<!-- FirstDate -->", ...,
//                                            "<!-- Section Names -->") that the passes
//                                            over a finished output fill in
//   Domain, DomainIP                         site name and address of the first entry of
//                                            the run's Domain list (the run's LookUpDomain)
//   RootDomain, ShortDomain                  the site name without a leading "www.", and
//                                            also without a trailing .com/.net/.org/.edu
//   a date format ("yyyy-mm-dd")             the current date and time in that format
// A name that is none of these and not made only of date tokens and separators leaves the
// field as it stands, so texts with several "@" (e-mail lists) come through unchanged.
//
// Scanning: a field runs from one "@" to the next. "@@" in front of a name keeps one "@"
// before the value. A field left as it stands gives its closing "@" to the next field; after
// a replacement the scan goes on behind the inserted value, which is never scanned again.
#pragma once

#include <string>
#include <string_view>

#include "run/run_record.h"

namespace orvasta {

// The text with its fields replaced. With keep, the fields that name the report, element,
// period, date range or section list are left as they stand.
std::string SubstituteFields(const RunRecord& run, std::string_view text, bool keep = false);

// For output file names: as SubstituteFields with keep, and every inserted value is made
// safe as part of a file name: "/", "\" and control characters become "_", and so do the
// dots of "..", so no value can change the folder a file goes to.
std::string SubstituteFileNameFields(const RunRecord& run, std::string_view fileName);

// Whether a field name is a date format: one or more date tokens (d..dddddd, m..mmmm, y,
// yy, yyyy, h, hh, n, nn, s, ss, w, ww, q, c, ttttt, AM/PM, A/P, AMPM), without case, with
// nothing between them but blanks and punctuation (not "@", quotes or "\").
bool isDateFormatName(std::string_view name);

}  // namespace orvasta
