// Test support: the engine of the engine's tests. An engine object on a private data folder,
// with a manual clock that never waits and the diagnostics it receives, and runs made by it.
// Fixtures that need more (a log database, output files, a shared folder of their own)
// build on it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "object/engine_factory.h"
#include "object/kestrom32.h"
#include "settings_keys.h"
#include "text_helpers.h"
#include "testing/manual_clock.h"
#include "testing/temp_dir.h"

namespace orvasta::test {

// A settings store that answers a root of the web servers' configuration while it holds none,
// without writing it (so the data folder holds only what the engine writes there).
class WithServerConfigRoot : public SettingsStore {
public:
    WithServerConfigRoot(std::shared_ptr<SettingsStore> settings, std::string root)
        : m_settings(std::move(settings)), m_root(std::move(root)) {}
    std::string read(const std::string& key, const std::string& name,
                     const std::string& defaultValue = {}) const override {
        std::string value = m_settings->read(key, name, defaultValue);
        if (value.empty() && sestral::equalsNoCase(key, sestral::keys::kEngineGeneralKey) &&
            sestral::equalsNoCase(name, sestral::keys::kServerConfigRootValue))
            return m_root;
        return value;
    }
    bool write(const std::string& key, const std::string& name, const std::string& text) override {
        return m_settings->write(key, name, text);
    }
    std::vector<std::string> subkeys(const std::string& key) const override { return m_settings->subkeys(key); }
    std::vector<std::string> valueNames(const std::string& key) const override {
        return m_settings->valueNames(key);
    }

private:
    std::shared_ptr<SettingsStore> m_settings;
    std::string m_root;
};

class TestEngine {
public:
    // The host context is completed: an empty data folder becomes the private one, a missing
    // clock the manual one (its "now" at start), a missing diagnostics sink the recording
    // one; the rest as for any host (completeHostContext). The web servers' configuration is
    // looked for under "machine" in the engine's temporary folder (nothing is there until a
    // test puts it), never in this machine's /etc, unless the settings name a root already.
    explicit TestEngine(HostContext given = {}, DateTime start = {})
        : clock(std::make_shared<sestral::test::ManualClock>(start)), object(complete(std::move(given))) {}
    explicit TestEngine(DateTime start) : TestEngine(HostContext{}, start) {}

    // The engine object itself.
    Kestrom32Impl* operator->() { return &object; }
    const Kestrom32Impl* operator->() const { return &object; }
    Kestrom32Impl& operator*() { return object; }

    EngineServices& services() { return object.services(); }
    std::unique_ptr<ReportRun> newRun() { return object.newLocalRun(); }

    // Whether a diagnostic text begins with the prefix.
    bool diagnosed(const std::string& prefix) const {
        for (const auto& d : diagnostics)
            if (d.rfind(prefix, 0) == 0) return true;
        return false;
    }

    sestral::test::TempDir data;
    std::shared_ptr<sestral::test::ManualClock> clock;
    std::vector<std::string> diagnostics;
    Kestrom32Impl object;

private:
    HostContext complete(HostContext c) {
        if (c.dataFolder.empty()) c.dataFolder = data.path();
        if (!c.clock) c.clock = clock;
        if (!c.diagnostics) c.diagnostics = [this](const std::string& text) { diagnostics.push_back(text); };
        c = completeHostContext(c);
        c.settings = std::make_shared<WithServerConfigRoot>(c.settings, data.file("machine"));
        return c;
    }
};

// A run on an engine of its own, for tests that need nothing else of the engine.
struct LoneRun {
    TestEngine engine;
    ReportRun run{engine.services()};
};

}  // namespace orvasta::test
