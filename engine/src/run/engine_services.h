// What the workers of a run reach the world through, in place of the engine object that made
// the run: the host's services and folders, the name service, the import's constants, the
// silent diagnostics, the progress and cancel channel and the results a run hands back.
//
// The engine object makes one for itself (object/) and every run it makes refers to it; the
// tests make one on a private folder (testing/). Everything here runs on the engine's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/lookup_tables.h"
#include "orvasta/host.h"
#include "orvasta/unended_line.h"
#include "orvasta/update_counts.h"
#include "run/name_service.h"
#include "run/yield_throttle.h"

namespace orvasta {

// Where a run publishes its progress while it works, and where it learns that the host asked
// it to stop. The engine object publishes into its status properties and reads its Cancel.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    // The progress the host may read during its yield: text, position and total.
    virtual void publishStatus(const std::string& text, std::int32_t index, std::int32_t total) = 0;
    virtual void clearStatus() = 0;
    // Set by the host, only read by the engine.
    virtual bool cancelRequested() const = 0;
};

// What a run hands back to the engine object for the host to read after the call.
class RunResults {
public:
    virtual ~RunResults() = default;
    // The full path of the HTML page the run wrote (LastOutputHTMLFile).
    virtual void htmlPageWritten(const std::string& path) = 0;
    // The folder the run's graph pictures go to (GIFDir).
    virtual void graphFolderChosen(const std::string& folder) = 0;
    // What an update that ended made of the lines it read (lastUpdateCounts).
    virtual void updateCounted(const UpdateCounts& counts) = 0;
    // Something the run could not do and went on without, for the user (runWarnings).
    virtual void warned(const std::string& text) = 0;
};

class EngineServices {
public:
    struct Parts {
        HostContext host;  // complete: every service and both folders set
        std::shared_ptr<NameResolver> resolver;
        ImportConstants importConstants;
        ProgressSink* progress = nullptr;  // borrowed; must outlive the services
        RunResults* results = nullptr;     // borrowed; must outlive the services
        // Further passwords masked in every diagnostic (the engine object's own).
        std::function<std::vector<std::string>()> secrets;
    };

    // Throws std::invalid_argument when a part is missing.
    explicit EngineServices(Parts parts);
    EngineServices(const EngineServices&) = delete;
    EngineServices& operator=(const EngineServices&) = delete;

    const HostContext& host() const { return m_parts.host; }
    Clock& clock() const { return *m_parts.host.clock; }
    SettingsStore& settings() const { return *m_parts.host.settings; }
    SecretStore& secrets() const { return *m_parts.host.secrets; }

    // The writable data folder, where every relative name of a setting is anchored, and the
    // read-only shared-data folder.
    const std::string& dataFolder() const { return m_parts.host.dataFolder; }
    const std::string& shareFolder() const { return m_parts.host.shareFolder; }
    // A name anchored in the data folder (an absolute one stands as it is).
    std::string inDataFolder(std::string_view name) const;
    // The full path of a log database named by a setting (GetDBFileName): text after a NUL and
    // blanks around the name dropped, "SESTRAL.QXD" when nothing is left, anchored in the
    // data folder.
    std::string databaseFile(std::string_view baseName) const;

    // Lets the host's event loop run, throttled to one call per kYieldIntervalMs of the
    // clock's monotonic reading. For long loops; a throwing host is ignored.
    void processHostEvents() const;
    // Publishes progress through the progress sink, then lets the host's event loop run
    // (throttled): a status published between two runs of the loop is never read.
    void publishStatus(const std::string& text, std::int32_t index, std::int32_t total) const;
    // Lets the host's event loop run now, whatever the throttle says, when a status was
    // published since it last ran; nothing otherwise.
    void showPublishedStatus() const;

    NameResolver& resolver() const { return *m_parts.resolver; }
    // Puts another name service in place of the one in use and gives back the one it
    // replaced (tests, hosts with a name service of their own).
    std::shared_ptr<NameResolver> replaceResolver(std::shared_ptr<NameResolver> resolver);
    const ImportConstants& importConstants() const { return m_parts.importConstants; }
    ProgressSink& progress() const { return *m_parts.progress; }
    RunResults& results() const { return *m_parts.results; }

    // How updates read a log file's last line without its line end, as the host chose it.
    UnendedLastLine unendedLastLine() const { return m_unendedLastLine; }
    void setUnendedLastLine(UnendedLastLine rule) { m_unendedLastLine = rule; }

    // Hands a trapped error's text, with every known password masked, to the host's
    // diagnostics sink and the diagnostics log: "<where>: <text>", or the text alone when
    // where is empty. Never throws.
    void diagnose(std::string_view where, std::string_view text, const std::vector<std::string>& secrets = {}) const;
    // The text with every known password masked, as diagnose writes it.
    std::string masked(std::string_view text, const std::vector<std::string>& secrets = {}) const;

private:
    void runHostEvents() const;

    Parts m_parts;
    mutable YieldThrottle m_throttle;
    mutable bool m_statusUnseen = false;  // published since the host's loop last ran
    UnendedLastLine m_unendedLastLine = UnendedLastLine::Wait;
};

}  // namespace orvasta
