// Creating a log database: the 2.71 layout, the Variables row, the country table from the
// shipped country-code database KESTROMD.MDB, and the definition tables, either the built-in
// default rows or the rows of a template database (with CopyLogState also the visitors, the
// log reading positions and the Variables row).
#pragma once

#include <cstdint>
#include <string>

#include "db/database.h"
#include "db/database_lock.h"
#include "logdb/log_db_run.h"

namespace orvasta {

inline constexpr const char* kCountryDatabaseName = "KESTROMD.MDB";

struct CreateOptions {
    // The caller holds the exclusive lock of the run's DatabaseFile (cycling): the new file is
    // made under it. Must outlive the call.
    const sestral::db::ExclusiveDatabaseLock* heldLock = nullptr;
    // A file of no byte at the name becomes the database where it is (db::OpenOptions::
    // takeEmptyFile); only with heldLock.
    bool takeEmptyFile = false;
    // Set true when this call made the file, so that a caller deletes only its own file and
    // never one that another process created under the same name meanwhile.
    bool* fileCreated = nullptr;
    // Receives the number of the database error that made the creation fail (0 when none did).
    int* failure = nullptr;
};

// Creates the run's DatabaseFile (a full path) and fills it; true when created and filled,
// after which the engine's database settings are saved. Fails when the file exists. A
// failure goes to the diagnostics (or the user's message when KESTROMD.MDB is missing) and
// may leave a partly filled file, which the caller deletes. The template is the run's
// DatabaseTemplate ("" for none); a template that cannot be used gives the default rows.
bool dbCreate(LogDbRun& run, bool CopyLogState = false);
bool dbCreate(LogDbRun& run, bool CopyLogState, const CreateOptions& options);

// Fills Org from the [country codes] table of KESTROMD.MDB in the shared-data folder. False
// with the "Database not created" message when that file cannot be read.
bool AddExtensionData(LogDbRun& run, sestral::db::Database& database);

// The built-in default rows of one definition table. False without writing when Cancel is
// set; false when a row cannot be written after the retry (the rows written stay).
bool AddObjectTypeDefaults(LogDbRun& run, sestral::db::Database& database);
bool AddBrowserDefaults(LogDbRun& run, sestral::db::Database& database);
bool AddOSDefaults(LogDbRun& run, sestral::db::Database& database);
bool dbAddSiteNameDefaults(LogDbRun& run, sestral::db::Database& database);
bool dbAddURLGroupsDefaults(LogDbRun& run, sestral::db::Database& database);

// The row writers: one row per item of the comma-separated list, through `rows`, an INSERT
// whose parameters are named :name, :item and (browsers, operating systems) :sequence. The
// sequence writers number the items sequence + 1, sequence + 2, ... and advance sequence
// by the item count.
void AddObjectTypeRows(sestral::db::Statement& rows, const std::string& Object_Type, const std::string& list);
void AddBrowserRows(sestral::db::Statement& rows, const std::string& Browser, std::int32_t& sequence,
                    const std::string& list);
void AddOSRows(sestral::db::Statement& rows, const std::string& OperatingSystem, std::int32_t& sequence,
               const std::string& list);
void AddSiteNameGroupRows(sestral::db::Statement& rows, const std::string& GroupName, const std::string& list);
void AddURLGroupRows(sestral::db::Statement& rows, const std::string& GroupName, const std::string& list);

// Replaces the definition rows of the new database with the template's (the run's
// DatabaseTemplate), upgrading a template of an older format in place first; with
// CopyLogState also iIP, LogFiles and Variables. Columns are matched by name: one the
// template lacks stays Null. Counter values are kept. False when the template cannot be
// opened or read, or is not a log database (it is then left as it is); rows copied before a
// failure stay.
bool dbAddDatabaseTemplateInfo(LogDbRun& run, sestral::db::Database& database, bool CopyLogState);

}  // namespace orvasta
