// The report run's driver: what an element of a report writes (a section heading, a text, or
// the tables and graphs of its statistics), and the statistics of a whole report in one
// call. The run frame (Kestrom32's BeginReport .. EndReport, RunReport) calls these.
#pragma once

#include <cstdint>
#include <string>

#include "query/base_query.h"
#include "report/report_run.h"

namespace orvasta {

// What the report asks of other parts of the engine: the update of the log database before
// the report (Update) and the reverse-DNS pass (ReverseDNSLookup).
BaseQueryHooks reportHooks(ReportRun& run);

// The statistics of the run: each selected statistic's element query, table and graphs, in
// the fixed order of the statistics, after the base query is made (once per run). In a run
// without format settings (RunReport) also the report's own heading and ending: the outputs
// are started and ended here. Leaves a message that stopped the run in Message.
void iReport(ReportRun& run);

// The progress total of iReport: with NumElements positive, NumElements plus one each for
// ReverseDNSLookup and usesGroups, plus one; otherwise one plus one for each selected step.
std::int32_t reportStatusTotal(const ReportRun& run, bool usesGroups);

// A section element: its name appended to SectionNames and its heading (an anchor numbered
// by that place in HTML) written into the open outputs.
void writeSectionElement(ReportRun& run);

// A text element: its text (at-sign fields filled) and description in the open outputs.
void writeTextElement(ReportRun& run);

}  // namespace orvasta
