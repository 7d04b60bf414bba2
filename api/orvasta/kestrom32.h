// The report engine: the whole contract between liborvasta.so and a host.
//
// What it is. A Kestrom32 object is the parameter model of one report run, database update
// or database-manager operation. A host creates a fresh object with createKestrom32(), sets
// its properties, calls its methods and destroys it. The object never reads the report
// database: it knows a report only through its properties.
//
// Ownership and lifetime.
//   - The host owns the object (std::unique_ptr); destroying it closes everything the object
//     opened (log database connections, output files, temporary files, loaded libraries),
//     including runs that were begun and never ended. Destruction never throws.
//   - The HostContext is copied at creation. Its services are shared (std::shared_ptr) and
//     its callbacks are copied, so nothing the host passes needs to outlive the call to
//     createKestrom32; whatever those callbacks capture must outlive the object.
//   - Runs belong to the object. BeginReport returns a run id; EndReport(id) ends the run and
//     frees it. An id is valid only between those two calls on the same object.
//
// Calling order.
//   1. Create the object; set the report-level properties (DisplayStatus, Cancel false, the
//      output file names, ...).
//   2. Per report (per virtual domain when the host splits by domain): set Domain, then
//      id = BeginReport(name). BeginReport copies the properties into the run; properties
//      set afterwards (NumElements, CallingAppPath, ...) no longer reach this run.
//   3. Per element in outline order: BeginElement(id), set the element properties,
//      RunElement(id). A non-empty result is a message for the user.
//   4. EndReport(id); read LastOutputHTMLFile to show the output.
//   5. Destroy the object.
//   A database update is one call, UpdateDatabase(), after the report-level properties are
//   set. A database-manager operation is BeginReport, then RecalcVisits(id, ..) or
//   CycleDatabase(id), then EndReport(id). GetDBFileName and GetDomains need no run.
//
// Errors.
//   - EngineError is the only exception that leaves the library (engine_error.h). Methods
//     throw it for an id that is not a running run of this object (9, "Subscript out of
//     range"; nothing changes), for a property name that does not exist (438) or a value
//     that does not convert to the property's type (13 "Type mismatch", 6 "Overflow",
//     94 "Invalid use of Null"), and for failures that no worker inside traps.
//   - Messages for the user are not errors: RunElement, RunReport and UpdateDatabase return
//     them as text (see orvasta/texts.h for the texts a host compares against). The engine
//     never shows anything itself.
//
// Properties. 238 of them, listed with their types and defaults in orvasta/properties.def.
// Each has a typed getter Name() and setter setName(value); both only store and return the
// value, with no other effect. get(name)/set(name, value) reach the same properties by name,
// compared without regard to ASCII case; set converts the value to the property's type as
// assigning a variant would (text to number, number to text, ...). Booleans are bool; the
// four period dates (TimePeriodFrom, ...) are Values: Empty, Null, a text such as "-3",
// a number or a date. LogLineFormat, empty by default, is the layout of the log's lines given
// as the web server's own format line (an Apache LogFormat or an nginx log_format text);
// set, it is the layout of every file of the log setting, in place of recognising each one
// (a line that does not fit it is an unreadable line), and an update whose format line
// cannot read a log reads nothing and returns a message that says why.
//
// Threads. The object is used only from the thread that created it, and every call is
// synchronous. During long work the engine calls the host's yield callback; from there the
// host may read the status properties (ReportName, ReportCount, NumReports) and set Cancel,
// but must not call any method of the same object. The engine reads Cancel and never resets
// it, so a host starts each operation with Cancel false. Every call that works on the log
// database or the outputs (BeginReport, RunElement, EndReport, RunReport, UpdateDatabase,
// GetDomains, RecalcVisits, CycleDatabase) runs its thread at the priority that the engine
// setting Options\Performance asks for ("1", the default, the lowest; "2" normal), where the
// priority the thread had can be restored afterwards, and restores it before it returns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orvasta/engine_error.h"
#include "orvasta/export.h"
#include "orvasta/host.h"
#include "orvasta/property_table.h"
#include "orvasta/texts.h"
#include "orvasta/unended_line.h"
#include "orvasta/update_counts.h"
#include "orvasta/value.h"

namespace orvasta {

class ORVASTA_API Kestrom32 {
public:
    virtual ~Kestrom32();
    Kestrom32(const Kestrom32&) = delete;
    Kestrom32& operator=(const Kestrom32&) = delete;

    // ---- Properties -------------------------------------------------------------------

#define ORVASTA_PROPERTY(Name, Type, Default, Run, Element, Reset, Set) \
    virtual ORVASTA_PROPERTY_TYPE_##Type Name() const = 0;              \
    virtual void set##Name(ORVASTA_PROPERTY_ARG_##Type value) = 0;
#include "orvasta/properties.def"
#undef ORVASTA_PROPERTY

    // A property by name (without case). Booleans come back as Boolean values, numbers as
    // Integer values, texts as Text and the period dates as they were stored.
    // Throws EngineError 438 for an unknown name.
    virtual Value get(std::string_view name) const = 0;
    // Throws EngineError 438 for an unknown name, 13/6/94 when the value does not convert;
    // the property keeps its value then.
    virtual void set(std::string_view name, const Value& value) = 0;

    // ---- Methods ----------------------------------------------------------------------

    // Has no effect.
    virtual void RealMain(const std::string& MagicCookie, const std::string& cmd) = 0;

    // Runs a whole report in one call: from the properties, or, when CmdLine is not Empty,
    // from the Windows CGI profile it names (the properties are then not used). Returns the
    // run's message or "".
    virtual std::string RunReport(const Value& CmdLine = Value()) = 0;

    // Brings the log database up to date. Always returns a text: texts::kUserCancel after a
    // cancel, texts::kUpdateSucceeded, a text that begins with texts::kUpdateStoredNothing
    // when lines were read but none of them stored, one that begins with
    // texts::kUpdateNotEveryFileRead when some listed files could not be read but the others
    // were stored (all three successes: texts::updateSucceeded), texts::kUpdateFailed when
    // another update is running, or the update's own message naming what went wrong.
    virtual std::string UpdateDatabase() = 0;

    // How the updates this object runs from now on (by UpdateDatabase, or before a report
    // asks for one) read a log file's last line that has no line end (orvasta/unended_line.h);
    // UnendedLastLine::Wait until a host says otherwise. Not a property: it is not copied into
    // runs from a report's settings, and a host that makes a database for one update and never
    // updates it again sets it once.
    virtual void setUnendedLastLine(UnendedLastLine rule);

    // What the last update that this object ran (by UpdateDatabase, or before a report asked
    // for one) made of the lines it read, and the files it could not read; all empty before
    // the first. The same counts go to the diagnostics sink when the update ends.
    virtual UpdateCounts lastUpdateCounts() const;

    // What the calls on this object could not do and went on without, in the order met: the
    // listed log files that an update could not read (the texts::kUpdateNotEveryFileRead text,
    // also when the update ran before a report), an update that read lines none of which could
    // be read as requests (the texts::kUpdateStoredNothing text, likewise), each listed log
    // file whose first lines are in no layout the update reads ("<file> is not in a layout
    // this system reads", with its first line as a terminal may show it), each output file of
    // a report that could not be written or put in place (named, with the reason), the graphs
    // of a report that could not be saved (one warning for each folder, naming it, with the
    // count and the reason) and each delivery of a report that failed (an e-mail not sent,
    // the page or a picture not uploaded). Each is a whole text for the user, lines separated
    // by CR LF. None of them made its call fail: a host shows them after the run or update as
    // warnings. A report's page that is not put in place takes the run's graphs with it.
    virtual std::vector<std::string> runWarnings() const;

    // Starts a report: takes a run, copies the properties into it and opens the outputs.
    // Returns the run id (never 0); problems with the database show up later as messages of
    // RunElement, an output that cannot be written as a warning of the run (runWarnings).
    //
    // A report never reads a database while another process updates it: BeginReport,
    // RunReport, GetDomains and the first statistic element wait for such an update to end,
    // ReportName saying texts::kProgressWaitingForUpdate meanwhile; Cancel ends the wait.
    virtual std::int32_t BeginReport(const std::string& ReportName) = 0;

    // Resets the element settings of run id, ready for the element properties.
    virtual void BeginElement(std::int32_t id) = 0;

    // Runs the element described by the element properties in run id. Returns the run's
    // message after a table or graph element, else "".
    virtual std::string RunElement(std::int32_t id) = 0;

    // Finishes the outputs of run id (footers, upload, e-mail) and frees the run. The outputs
    // are put in place only here: until then (and after a Cancel) the files they name are
    // left as they were.
    virtual void EndReport(std::int32_t id) = 0;

    // The full path of a log database file name; "" gives the default database.
    virtual std::string GetDBFileName(const std::string& BaseFileName) = 0;

    // The virtual domains of the log database, joined with ","; "" when there are none or
    // the database cannot be opened.
    virtual std::string GetDomains() = 0;

    // Have no effect (the id is not checked).
    virtual void BeginFilterOverride(std::int32_t id) = 0;
    virtual void EndFilterOverride(std::int32_t id) = 0;

    // Recomputes the visits of requests between StartDate and EndDate in the database of run
    // id and returns the number of visits found (0 when there are none). Throws EngineError
    // when the recomputation fails, so that a failure is never taken for "no visits".
    virtual double RecalcVisits(std::int32_t id, const Value& StartDate, const Value& EndDate) = 0;

    // Sets the log database of run id aside under a numbered name and starts a new one that
    // keeps its definitions; -1 when a new database was made, 0 otherwise.
    virtual double CycleDatabase(std::int32_t id) = 0;

protected:
    Kestrom32() = default;
};

// Creates an engine object. Fields of the context left empty or null get defaults: the data
// and shared-data folders of the paths module (SESTRAL_HOME, SESTRAL_SHARE), the system
// clock, a no-op yield, a silent diagnostics sink, and the settings and secret stores kept in
// files of the data folder: the user's own settings.conf and secret store, which the designer
// uses too. Through them the engine reads its settings (Options\Performance, the web server
// and its log keys under General, the mail program) and the passwords of its addresses, and
// writes Engines\Jet\MaxBufferSize at every open of a log database and the Database key
// when it creates one. A host that must not touch the user's settings passes stores of its
// own, or a data folder of its own. Throws EngineError when the data folder cannot be made.
ORVASTA_API std::unique_ptr<Kestrom32> createKestrom32(const HostContext& context);

}  // namespace orvasta
