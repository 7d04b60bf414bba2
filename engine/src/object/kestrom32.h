// The engine object behind the public Kestrom32 interface. Its runs reach the host, the
// status outputs, Cancel and the results through the object's EngineServices, never through
// the object itself.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "object/report_run_table.h"
#include "orvasta/kestrom32.h"
#include "report/report_run.h"
#include "run/engine_services.h"
#include "run/properties.h"

namespace orvasta {

class Kestrom32Impl final : public Kestrom32, private ProgressSink, private RunResults {
public:
    // The context must be complete (see completeHostContext): every service set.
    explicit Kestrom32Impl(HostContext context);
    ~Kestrom32Impl() override;

#define ORVASTA_PROPERTY(Name, Type, Default, Run, Element, Reset, Set)                       \
    ORVASTA_PROPERTY_TYPE_##Type Name() const override {                                      \
        return boundary(#Name, [&] { return m_props.Name; });                                 \
    }                                                                                         \
    void set##Name(ORVASTA_PROPERTY_ARG_##Type value) override {                              \
        boundary(#Name, [&] { m_props.Name = value; });                                       \
    }
#include "orvasta/properties.def"
#undef ORVASTA_PROPERTY

    Value get(std::string_view name) const override;
    void set(std::string_view name, const Value& value) override;

    void RealMain(const std::string& MagicCookie, const std::string& cmd) override;
    std::string RunReport(const Value& CmdLine = Value()) override;
    std::string UpdateDatabase() override;
    std::int32_t BeginReport(const std::string& ReportName) override;
    void BeginElement(std::int32_t id) override;
    std::string RunElement(std::int32_t id) override;
    void EndReport(std::int32_t id) override;
    std::string GetDBFileName(const std::string& BaseFileName) override;
    std::string GetDomains() override;
    void BeginFilterOverride(std::int32_t id) override;
    void EndFilterOverride(std::int32_t id) override;
    double RecalcVisits(std::int32_t id, const Value& StartDate, const Value& EndDate) override;
    double CycleDatabase(std::int32_t id) override;
    void setUnendedLastLine(UnendedLastLine rule) override { m_services.setUnendedLastLine(rule); }
    UpdateCounts lastUpdateCounts() const override { return m_lastUpdateCounts; }
    std::vector<std::string> runWarnings() const override { return m_warnings; }

    // ---- Inside the engine ------------------------------------------------------------

    const HostContext& host() const { return m_services.host(); }
    Properties& properties() { return m_props; }
    const Properties& properties() const { return m_props; }
    RunTable& runs() { return m_runs; }
    // What this object's runs reach the world through.
    EngineServices& services() { return m_services; }

    // A run of the table, owned by this object.
    std::int32_t newTableRun();
    // A run that lives only for one call: zero-filled, format settings off.
    std::unique_ptr<ReportRun> newLocalRun();

    // Hands a trapped error's text to the host's diagnostics sink; never shown to the user.
    void diagnose(std::string_view where, std::string_view text) const;

private:
    // Runs a public entry's body so that only EngineError leaves it: other exceptions are
    // diagnosed and turned into EngineError 51 (7 for a failed allocation).
    template <typename Body>
    std::invoke_result_t<Body&> boundary(std::string_view where, Body&& body) const;

    std::string runElementBody(ReportRun& run);
    void iReport(ReportRun& run);
    void startReportOutput(ReportRun& run);
    // Keeps a message for the user as the run's result.
    void showMessage(ReportRun& run, std::string_view title, std::string_view text);

    // ProgressSink: the status properties and Cancel.
    void publishStatus(const std::string& text, std::int32_t index, std::int32_t total) override;
    void clearStatus() override;
    bool cancelRequested() const override { return m_props.Cancel; }
    // RunResults: the properties a run hands back.
    void htmlPageWritten(const std::string& path) override { m_props.LastOutputHTMLFile = path; }
    void graphFolderChosen(const std::string& folder) override { m_props.GIFDir = folder; }
    void updateCounted(const UpdateCounts& counts) override { m_lastUpdateCounts = counts; }
    // A warning met again (two updates in one run, the same file unread) is told once.
    void warned(const std::string& text) override {
        if (std::find(m_warnings.begin(), m_warnings.end(), text) == m_warnings.end()) m_warnings.push_back(text);
    }

    Properties m_props;
    UpdateCounts m_lastUpdateCounts;
    std::vector<std::string> m_warnings;
    EngineServices m_services;
    RunTable m_runs;
};

[[noreturn]] void rethrowAtBoundary(const Kestrom32Impl& engine, std::string_view where);

template <typename Body>
std::invoke_result_t<Body&> Kestrom32Impl::boundary(std::string_view where, Body&& body) const {
    try {
        return body();
    } catch (...) {
        rethrowAtBoundary(*this, where);
    }
}

}  // namespace orvasta
