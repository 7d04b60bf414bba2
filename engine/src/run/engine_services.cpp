#include "run/engine_services.h"

#include <stdexcept>
#include <utility>

#include "mask_secrets.h"
#include "paths.h"
#include "run/diagnostics.h"
#include "text_helpers.h"

namespace orvasta {

namespace {

constexpr std::string_view kDefaultDatabaseName = "SESTRAL.QXD";

}  // namespace

EngineServices::EngineServices(Parts parts) : m_parts(std::move(parts)) {
    const HostContext& h = m_parts.host;
    if (h.dataFolder.empty() || !h.settings || !h.secrets || !h.clock || !m_parts.resolver || !m_parts.progress ||
        !m_parts.results)
        throw std::invalid_argument("engine services without a data folder or a service");
}

std::string EngineServices::inDataFolder(std::string_view name) const {
    return sestral::paths::anchorPath(dataFolder(), std::string(name));
}

std::string EngineServices::databaseFile(std::string_view baseName) const {
    std::string_view name = sestral::trimBlanks(baseName.substr(0, baseName.find('\0')));
    if (name.empty()) name = kDefaultDatabaseName;
    return inDataFolder(name);
}

std::shared_ptr<NameResolver> EngineServices::replaceResolver(std::shared_ptr<NameResolver> resolver) {
    if (!resolver) throw std::invalid_argument("no name service");
    return std::exchange(m_parts.resolver, std::move(resolver));
}

void EngineServices::processHostEvents() const {
    if (!m_parts.host.yield) return;
    if (!m_throttle.due(clock().monotonicMs())) return;
    runHostEvents();
}

void EngineServices::publishStatus(const std::string& text, std::int32_t index, std::int32_t total) const {
    progress().publishStatus(text, index, total);
    m_statusUnseen = true;
    processHostEvents();
}

void EngineServices::showPublishedStatus() const {
    if (!m_statusUnseen || !m_parts.host.yield) return;
    m_throttle.ranAt(clock().monotonicMs());
    runHostEvents();
}

void EngineServices::runHostEvents() const {
    m_statusUnseen = false;
    try {
        m_parts.host.yield();
    } catch (...) {
        // The host's event loop reports nothing to the engine.
    }
}

std::string EngineServices::masked(std::string_view text, const std::vector<std::string>& secrets) const {
    std::vector<std::string> all = secrets;
    if (m_parts.secrets) {
        const std::vector<std::string> own = m_parts.secrets();
        all.insert(all.end(), own.begin(), own.end());
    }
    return sestral::MaskSecrets(text, all);
}

void EngineServices::diagnose(std::string_view where, std::string_view text,
                              const std::vector<std::string>& secrets) const {
    try {
        const std::string full = where.empty() ? std::string(text) : std::string(where) + ": " + std::string(text);
        writeDiagnostic(m_parts.host, masked(full, secrets));
    } catch (...) {
        // Diagnostics must not change what the engine does.
    }
}

}  // namespace orvasta
