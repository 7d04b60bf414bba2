// The exported entry points of the engine library live here.
#include "object/engine_factory.h"

#include <map>
#include <new>
#include <optional>
#include <string>
#include <vector>
#include <utility>

#include "clock.h"
#include "object/kestrom32.h"
#include "paths.h"
#include "secret_store.h"
#include "settings_store.h"

namespace orvasta {

// Fills only the members the host left empty and keeps every given one. The folders are defaulted
// first because the default settings and secret stores build their paths from the data folder.
HostContext completeHostContext(const HostContext& given) {
    HostContext c = given;
    if (c.dataFolder.empty()) c.dataFolder = sestral::paths::dataFolder();
    if (c.shareFolder.empty()) c.shareFolder = sestral::paths::shareFolder();
    if (!c.settings)
        c.settings = std::make_shared<sestral::FileSettingsStore>(c.dataFolder + "/" +
                                                                  sestral::FileSettingsStore::kFileName);
    if (!c.secrets) c.secrets = std::make_shared<sestral::FileSecretStore>(c.dataFolder);
    if (!c.clock) c.clock = std::make_shared<sestral::SystemClock>();
    // No-op yield and diagnostics let later code call both without checking for empty functions.
    if (!c.yield) c.yield = [] {};
    if (!c.diagnostics) c.diagnostics = [](const std::string&) {};
    return c;
}

// Carries an engine error number beside the text that what() returns.
EngineError::EngineError(int number, const std::string& text) : std::runtime_error(text), m_number(number) {}

EngineError::~EngineError() = default;

Kestrom32::~Kestrom32() = default;

// The base class's defaults: no effect, zero counts and no warnings, for implementations that do
// not override them.
void Kestrom32::setUnendedLastLine(UnendedLastLine) {}

UpdateCounts Kestrom32::lastUpdateCounts() const { return {}; }

std::vector<std::string> Kestrom32::runWarnings() const { return {}; }

// Every std::exception thrown while building the engine leaves as an EngineError. An EngineError
// passes unchanged, bad_alloc becomes kOutOfMemory, and any other std::exception becomes
// kInternalError with its own text.
std::unique_ptr<Kestrom32> createKestrom32(const HostContext& context) {
    try {
        return std::make_unique<Kestrom32Impl>(completeHostContext(context));
    } catch (const EngineError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw EngineError(errors::kOutOfMemory, "Out of memory");
    } catch (const std::exception& e) {
        throw EngineError(errors::kInternalError, e.what());
    }
}

}  // namespace orvasta
