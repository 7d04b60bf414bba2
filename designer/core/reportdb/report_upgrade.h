// The schema upgrade of a report database: brings a file of version 1.0 or later (or an
// older one that still has IgnoreThisDomain in the old type) to the current version, in
// place, step by step.
//
//   v < 1.0   IgnoreThisDomain becomes Text(255) in every table that has it (values lost)
//   v = 1.0   _sysReports gets the log, database and update-limit columns
//   v < 1.2   _sysReports gets UseSiteNameGroups
//   v < 2.0   the element tables get their own filter columns
//   v < 2.1, 2.2, 2.3   the number only
//   v < 2.4   the element tables and _sysReports get the entry and ad-name filters
//   v < 2.6   _sysReports gets URLOrTitle and DefaultDomain
//   v < 2.61  the custom period columns become text ("yyyy-mm-dd"; kept only for custom
//             periods)
//   v < 2.71  the ad-group filter and AdCategorize
//   v < 2.72  _sysReports gets LogLineFormat (the release before reads and writes a file of
//             this version as it is: it knows its columns by name and leaves a newer file's
//             version alone)
//
// "The element tables" are the report tables that are not hidden, with _sysBaseElements and
// _sysTemplate. Each step runs in its own transaction and stores the version it reaches in
// it, so a failure leaves the file at the last version reached, never half way through a
// step. Some statements may fail without failing the step (a column that is already there);
// which, is each step's own rule. A file above the current version is opened as it is.
// Versions are single-precision numbers throughout.
#pragma once

#include "db/database.h"

namespace sestral::designer {

enum class UpgradeFor { Working, Import };

// Throws db::DbError when a step fails; the steps before it stay applied.
void UpgradeReportDatabase(db::Database& db, UpgradeFor purpose);

}  // namespace sestral::designer
