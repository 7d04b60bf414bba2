// The run record: what every run, update or database operation works on, whatever part of
// the engine works on it. Each part adds the state it owns in a record of its own, derived
// from this one (virtually, so that the report's record holds one of each):
//
//   RunRecord        settings, services, progress and messages (run/)
//   LogDbRun         the log database connection and definitions (logdb/)
//   ImportRun        the update's bookkeeping and request store (import/)
//   QueryRun         the base query, period and element query (query/)
//   OutputRun        the open outputs and their writers' state (output/)
//   GraphRun         the element's graph and the run's pictures (graph/)
//   ReportRun        all of them: the record of the run table (report/)
//
// A worker takes the record of its own part (or a lower one), so it sees only what it uses.
// A fresh record holds False, 0, "", Empty and empty lists, except where a field says
// otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvasta/value.h"
#include "run/properties.h"
#include "run/run_settings.h"

namespace orvasta {

class EngineServices;

// The site name and the address of one entry of a Domain list, as the at-sign fields use
// them.
struct DomainNames {
    std::string siteName;
    std::string address;
};

struct RunRecord : RunSettings {
    explicit RunRecord(EngineServices& services) : m_services(&services) {}
    virtual ~RunRecord() = default;
    RunRecord(const RunRecord&) = delete;
    RunRecord& operator=(const RunRecord&) = delete;

    // What the run reaches the world through (engine_services.h); borrowed from the engine
    // object that made the run, which outlives it.
    EngineServices& services() const { return *m_services; }

    bool InUse = false;              // the record is a running run of the table
    bool UseFormatSettings = false;  // the format properties apply (True for BeginReport runs)
    std::int16_t Performance = 0;    // process priority setting read by BeginReport
    bool IsCrosstab = false;         // the element is a crosstab

    // The request: the report name given to BeginReport, server software and port of the
    // run, and the Windows CGI request's profile, response file, server software and port.
    std::string ReportTitle;
    std::string RunServerSoftware;
    std::int32_t RunServerPort = 0;
    std::string CgiProfilePath, CgiOutputFile, CgiServerSoftware;
    std::int32_t CgiServerPort = 0;

    // Progress and messages.
    std::int32_t StatusTotal = 0, StatusIndex = 0;
    std::string StatusText;
    std::string Message;              // the last message shown in the run, "" when none
    // The message waiting to be written into the output in place of the report (ShowMessage
    // records it; the run frame writes the page when the call ends).
    std::string MessageTitle;
    std::string MessagePage;  // what the page says when it is not Message itself ("": Message)
    bool MessagePending = false;

    // Passwords that the run took out of its settings and that its settings no longer show
    // (an ftp:// target's once the target is replaced by the local copy): its diagnostics
    // mask them with the settings' own.
    std::vector<std::string> TakenPasswords;

    // The site name and address of a Domain entry for the at-sign fields; wired by the
    // engine object to the name look-ups (the entry itself and "" when unset).
    std::function<DomainNames(const std::string& entry)> LookUpDomain;

private:
    EngineServices* m_services;
};

// Takes the report-level properties into the run (forcing and skipping as the property table
// says).
void CopyPropsToRun(const Properties& props, RunRecord& run);

// Takes the element properties into the run; StatusText becomes the element's name.
void CopyElementPropsToRun(const Properties& props, RunRecord& run);

// Resets the element fields before the element properties are set.
void BeginElementBody(RunRecord& run);

}  // namespace orvasta
