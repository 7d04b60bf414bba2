/*
 * Implements name-based property access, the recorded engine methods and the log queries of
 * RecordingEngine, plus an engine that only forwards. Lookup by name is generated from
 * orvasta/properties.def: each entry becomes one case-insensitive comparison, so get and set try
 * the properties in file order and fall through to an unknown-property error. set converts the
 * incoming Value to the property's declared type before calling the typed setter, and that setter
 * is what stores and logs the write. ForwardingEngine passes every call to another engine held by
 * reference, so a host can destroy its engine while the recording one survives.
 */
#include "recording_engine.h"

#include <cmath>

#include "text_helpers.h"
#include "vbformat.h"

namespace sestral::designer::test {

namespace {

using orvasta::EngineError;
using orvasta::Value;

// [[noreturn]] lets number() end after calling this without returning a value.
[[noreturn]] void mismatch() { throw EngineError(orvasta::errors::kTypeMismatch, "Type mismatch"); }

// Booleans and the texts "True"/"False", in any case, map to -1 and 0, so "true" gives -1. Any
// other value goes through valueToNumber, and one with no number throws a type mismatch.
double number(const Value& v) {
    if (v.isBoolean()) return v.boolean() ? -1 : 0;
    if (v.isText()) {
        if (equalsNoCase(v.text(), "True")) return -1;
        if (equalsNoCase(v.text(), "False")) return 0;
    }
    const auto n = valueToNumber(v);
    if (!n) mismatch();
    return *n;
}

// Chooses the conversion at compile time from the property's type: a Value passes through
// unchanged, text goes through valueToText, bool is true for any non-zero number, and other types
// are rounded to an integer. Empty becomes false or 0 without going through number().
template <class T>
T convert(const Value& v) {
    if constexpr (std::is_same_v<T, Value>) {
        return v;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return valueToText(v);
    } else if constexpr (std::is_same_v<T, bool>) {
        return v.isEmpty() ? false : number(v) != 0;
    } else {
        // std::nearbyint rounds in the current rounding mode, by default to nearest with ties to
        // even, so 2.5 becomes 2 and 3.5 becomes 4 before the cast.
        return static_cast<T>(std::nearbyint(v.isEmpty() ? 0 : number(v)));
    }
}

}  // namespace

// Returns the stored value, not anything read from the log. Names compare without case, so any
// upper- or lower-case spelling finds the property.
Value RecordingEngine::get(std::string_view name) const {
#define ORVASTA_PROPERTY(Name, Type, Default, Run, Element, Reset, Set) \
    if (equalsNoCase(name, #Name)) return asValue(m_props.Name);
#include "orvasta/properties.def"
#undef ORVASTA_PROPERTY
    throw EngineError(orvasta::errors::kUnknownProperty, "Object doesn't support this property or method");
}

// A matching entry returns through the typed setter. A failed conversion throws before anything is
// stored or logged, because convert runs before the setter is called.
void RecordingEngine::set(std::string_view name, const Value& value) {
#define ORVASTA_PROPERTY(Name, Type, Default, Run, Element, Reset, Set) \
    if (equalsNoCase(name, #Name)) return set##Name(convert<ORVASTA_PROPERTY_TYPE_##Type>(value));
#include "orvasta/properties.def"
#undef ORVASTA_PROPERTY
    throw EngineError(orvasta::errors::kUnknownProperty, "Object doesn't support this property or method");
}

// Each engine method only appends its name to the log, with its id or text argument where it has
// one; other arguments are not recorded.
void RecordingEngine::RealMain(const std::string&, const std::string&) { record("RealMain", Value()); }
std::string RecordingEngine::RunReport(const Value& CmdLine) {
    record("RunReport", CmdLine);
    return "";
}
std::string RecordingEngine::UpdateDatabase() {
    record("UpdateDatabase", Value());
    return updateResult;
}
std::int32_t RecordingEngine::BeginReport(const std::string& ReportName) {
    record("BeginReport", Value(ReportName));
    // Post-increment: the first report gets 1, the next 2, and so on for the life of this engine.
    return m_nextRun++;
}
void RecordingEngine::BeginElement(std::int32_t id) { record("BeginElement", Value(id)); }
std::string RecordingEngine::RunElement(std::int32_t id) {
    record("RunElement", Value(id));
    // Results are used front first, one per call whatever the id. Once the queue is empty, every
    // call returns "".
    if (elementResults.empty()) return "";
    std::string result = elementResults.front();
    elementResults.pop_front();
    return result;
}
void RecordingEngine::EndReport(std::int32_t id) { record("EndReport", Value(id)); }
std::string RecordingEngine::GetDBFileName(const std::string& BaseFileName) {
    record("GetDBFileName", Value(BaseFileName));
    // Echoes the base name unchanged.
    return BaseFileName;
}
std::string RecordingEngine::GetDomains() {
    record("GetDomains", Value());
    return domains;
}
void RecordingEngine::BeginFilterOverride(std::int32_t id) { record("BeginFilterOverride", Value(id)); }
void RecordingEngine::EndFilterOverride(std::int32_t id) { record("EndFilterOverride", Value(id)); }
double RecordingEngine::RecalcVisits(std::int32_t id, const Value&, const Value&) {
    record("RecalcVisits", Value(id));
    return 0;
}
double RecordingEngine::CycleDatabase(std::int32_t id) {
    record("CycleDatabase", Value(id));
    return 0;
}

std::vector<std::string> RecordingEngine::names() const {
    std::vector<std::string> list;
    for (const Entry& e : log) list.push_back(e.name);
    return list;
}

// Searches from the newest entry, so a property written twice gives its later value. Method calls
// share the log, so lastSet("RunElement") returns the id of the last RunElement call.
Value RecordingEngine::lastSet(std::string_view name) const {
    for (auto e = log.rbegin(); e != log.rend(); ++e)
        if (equalsNoCase(e->name, name)) return e->value;
    return Value();
}

// True once any entry, whether a property write or a method call, has this name in any case.
bool RecordingEngine::wasSet(std::string_view name) const {
    for (const Entry& e : log)
        if (equalsNoCase(e.name, name)) return true;
    return false;
}

namespace {

// Implements every accessor from the same properties.def list and every method by calling the same
// member on m_target. It keeps no state of its own, so m_target must outlive it.
class ForwardingEngine : public orvasta::Kestrom32 {
public:
    explicit ForwardingEngine(orvasta::Kestrom32& target) : m_target(target) {}

#define ORVASTA_PROPERTY(Name, Type, Default, Run, Element, Reset, Set)                                    \
    ORVASTA_PROPERTY_TYPE_##Type Name() const override { return m_target.Name(); }                        \
    void set##Name(ORVASTA_PROPERTY_ARG_##Type value) override { m_target.set##Name(value); }
#include "orvasta/properties.def"
#undef ORVASTA_PROPERTY

    Value get(std::string_view name) const override { return m_target.get(name); }
    void set(std::string_view name, const Value& value) override { m_target.set(name, value); }
    void RealMain(const std::string& cookie, const std::string& cmd) override { m_target.RealMain(cookie, cmd); }
    std::string RunReport(const Value& CmdLine) override { return m_target.RunReport(CmdLine); }
    std::string UpdateDatabase() override { return m_target.UpdateDatabase(); }
    std::int32_t BeginReport(const std::string& ReportName) override { return m_target.BeginReport(ReportName); }
    void BeginElement(std::int32_t id) override { m_target.BeginElement(id); }
    std::string RunElement(std::int32_t id) override { return m_target.RunElement(id); }
    void EndReport(std::int32_t id) override { m_target.EndReport(id); }
    std::string GetDBFileName(const std::string& name) override { return m_target.GetDBFileName(name); }
    std::string GetDomains() override { return m_target.GetDomains(); }
    void BeginFilterOverride(std::int32_t id) override { m_target.BeginFilterOverride(id); }
    void EndFilterOverride(std::int32_t id) override { m_target.EndFilterOverride(id); }
    double RecalcVisits(std::int32_t id, const Value& start, const Value& end) override {
        return m_target.RecalcVisits(id, start, end);
    }
    double CycleDatabase(std::int32_t id) override { return m_target.CycleDatabase(id); }
    orvasta::UpdateCounts lastUpdateCounts() const override { return m_target.lastUpdateCounts(); }
    std::vector<std::string> runWarnings() const override { return m_target.runWarnings(); }

private:
    orvasta::Kestrom32& m_target;
};

}  // namespace

// The returned owner may be deleted by the host; deleting it leaves target and its log untouched.
std::unique_ptr<orvasta::Kestrom32> forwardTo(orvasta::Kestrom32& target) {
    return std::make_unique<ForwardingEngine>(target);
}

}  // namespace sestral::designer::test
