// Test support: an engine that only records what a host does to it. Every property write,
// through its typed setter or by name, goes into `log` in order with the value the property
// took; every method call goes there too, under the method's name. Getters return what was
// set (the defaults of a new engine before). Methods do nothing: BeginReport hands out run
// ids 1, 2, ...; RunElement returns the next text of `elementResults` ("" when none are left);
// UpdateDatabase returns `updateResult`; lastUpdateCounts and runWarnings what the test put in
// `updateCounts` and `warnings`.
//
// Its accessors are generated from orvasta/properties.def, so it always has every property.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orvasta/kestrom32.h"

namespace sestral::designer::test {

class RecordingEngine : public orvasta::Kestrom32 {
public:
    struct Entry {
        std::string name;
        orvasta::Value value;
    };

    RecordingEngine() = default;

#define ORVASTA_PROPERTY(Name, Type, Default, Run, Element, Reset, Set)           \
    ORVASTA_PROPERTY_TYPE_##Type Name() const override { return m_props.Name; }  \
    void set##Name(ORVASTA_PROPERTY_ARG_##Type value) override {                 \
        m_props.Name = value;                                                     \
        record(#Name, asValue(value));                                            \
    }
#include "orvasta/properties.def"
#undef ORVASTA_PROPERTY

    orvasta::Value get(std::string_view name) const override;
    // Converts the value to the property's type (a failed conversion throws EngineError 13,
    // an unknown name 438) and goes through the typed setter.
    void set(std::string_view name, const orvasta::Value& value) override;

    void RealMain(const std::string& MagicCookie, const std::string& cmd) override;
    std::string RunReport(const orvasta::Value& CmdLine) override;
    std::string UpdateDatabase() override;
    std::int32_t BeginReport(const std::string& ReportName) override;
    void BeginElement(std::int32_t id) override;
    std::string RunElement(std::int32_t id) override;
    void EndReport(std::int32_t id) override;
    std::string GetDBFileName(const std::string& BaseFileName) override;
    std::string GetDomains() override;
    void BeginFilterOverride(std::int32_t id) override;
    void EndFilterOverride(std::int32_t id) override;
    double RecalcVisits(std::int32_t id, const orvasta::Value& StartDate, const orvasta::Value& EndDate) override;
    double CycleDatabase(std::int32_t id) override;
    orvasta::UpdateCounts lastUpdateCounts() const override { return updateCounts; }
    std::vector<std::string> runWarnings() const override { return warnings; }

    // The names in `log`, in order.
    std::vector<std::string> names() const;
    // The last value written to a property (Empty when it was never written).
    orvasta::Value lastSet(std::string_view name) const;
    bool wasSet(std::string_view name) const;

    std::vector<Entry> log;
    std::deque<std::string> elementResults;
    std::string updateResult;
    orvasta::UpdateCounts updateCounts;  // lastUpdateCounts
    std::vector<std::string> warnings;   // runWarnings
    std::string domains;

private:
    struct Values {
#define ORVASTA_PROPERTY(Name, Type, Default, Run, Element, Reset, Set) ORVASTA_PROPERTY_TYPE_##Type Name = Default;
#include "orvasta/properties.def"
#undef ORVASTA_PROPERTY
    };

    static orvasta::Value asValue(bool v) { return orvasta::Value(v); }
    static orvasta::Value asValue(std::int16_t v) { return orvasta::Value(v); }
    static orvasta::Value asValue(std::int32_t v) { return orvasta::Value(v); }
    static orvasta::Value asValue(const std::string& v) { return orvasta::Value(v); }
    static orvasta::Value asValue(const orvasta::Value& v) { return v; }
    void record(std::string name, orvasta::Value value) { log.push_back({std::move(name), std::move(value)}); }

    Values m_props;
    std::int32_t m_nextRun = 1;
};

// An engine object for a host that destroys its engine when it is done: every property and
// method goes to `target`, which outlives it and keeps what it recorded.
std::unique_ptr<orvasta::Kestrom32> forwardTo(orvasta::Kestrom32& target);

}  // namespace sestral::designer::test
