// The exported entry points of the engine library live here.
#include "engine_factory.h"

#include <map>
#include <new>
#include <optional>
#include <string>
#include <vector>
#include <utility>

#include "clock.h"
#include "kestrom32.h"
#include "paths.h"

namespace orvasta {

namespace {

// Lower-cases ASCII only, so that keys and value names compare without case; any other byte, UTF-8
// included, stays as it is and keeps the length unchanged.
std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// TEMPORARY: stand-ins used only when a host passes no stores, until the file-backed
// settings and secret stores of the shared utilities are linked in. They start empty and
// keep nothing beyond the engine object.
class InMemorySettingsStore final : public SettingsStore {
public:
    std::string read(const std::string& key, const std::string& name,
                     const std::string& defaultValue) const override {
        auto k = m_keys.find(lowerAscii(key));
        if (k == m_keys.end()) return defaultValue;
        for (const auto& [valueName, text] : k->second.values)
            if (lowerAscii(valueName) == lowerAscii(name)) return text;
        return defaultValue;
    }

    bool write(const std::string& key, const std::string& name, const std::string& text) override {
        // The first write to a key creates it and keeps that spelling as its name. A value whose
        // name matches without case is overwritten in place, keeping its first spelling; otherwise
        // it is appended. Every write reports success.
        Key& k = m_keys[lowerAscii(key)];
        if (k.name.empty()) k.name = key;
        for (auto& [valueName, stored] : k.values)
            if (lowerAscii(valueName) == lowerAscii(name)) {
                stored = text;
                return true;
            }
        k.values.emplace_back(name, text);
        return true;
    }

    std::vector<std::string> subkeys(const std::string& key) const override {
        // Gives direct children only: for each stored key under the prefix, the part of its stored
        // spelling up to the next backslash, once per name ignoring case. E.g. stored keys A\B\C
        // and a\b\D, asked for A, give B once. Keys appear only through keys that were written.
        const std::string prefix = lowerAscii(key) + "\\";
        std::vector<std::string> out;
        for (const auto& [lowered, k] : m_keys) {
            if (lowered.compare(0, prefix.size(), prefix) != 0) continue;
            std::string rest = k.name.substr(prefix.size());
            rest = rest.substr(0, rest.find('\\'));
            bool seen = false;
            for (const auto& s : out) seen = seen || lowerAscii(s) == lowerAscii(rest);
            if (!seen) out.push_back(rest);
        }
        return out;
    }

    std::vector<std::string> valueNames(const std::string& key) const override {
        // Gives names in insertion order, spelled as first written; an unknown key gives an empty
        // list.
        std::vector<std::string> out;
        auto k = m_keys.find(lowerAscii(key));
        if (k != m_keys.end())
            for (const auto& value : k->second.values) out.push_back(value.first);
        return out;
    }

private:
    struct Key {
        std::string name;
        std::vector<std::pair<std::string, std::string>> values;
    };
    // The map key is the lower-cased path; Key.name keeps the spelling of the key's first write.
    std::map<std::string, Key> m_keys;  // by lower-cased path
};

// TEMPORARY: see InMemorySettingsStore.
class InMemorySecretStore final : public SecretStore {
public:
    // A name already present is overwritten. Names here are case-sensitive, unlike the settings
    // keys.
    bool put(const std::string& name, const std::string& secret) override {
        m_secrets[name] = secret;
        return true;
    }
    std::optional<std::string> get(const std::string& name) const override {
        auto it = m_secrets.find(name);
        if (it == m_secrets.end()) return std::nullopt;
        return it->second;
    }
    // True only when a secret of that name was there and is now gone.
    bool remove(const std::string& name) override { return m_secrets.erase(name) > 0; }

private:
    std::map<std::string, std::string> m_secrets;
};

}  // namespace

// Copies the given context and gives each empty member a default: the program's data and share
// folders, in-memory stores that start empty, the system clock, and do-nothing yield and
// diagnostics callbacks. Members the host set are kept as given.
HostContext completeHostContext(const HostContext& given) {
    HostContext c = given;
    if (c.dataFolder.empty()) c.dataFolder = sestral::paths::dataFolder();
    if (c.shareFolder.empty()) c.shareFolder = sestral::paths::shareFolder();
    if (!c.settings) c.settings = std::make_shared<InMemorySettingsStore>();
    if (!c.secrets) c.secrets = std::make_shared<InMemorySecretStore>();
    if (!c.clock) c.clock = std::make_shared<sestral::SystemClock>();
    if (!c.yield) c.yield = [] {};
    if (!c.diagnostics) c.diagnostics = [](const std::string&) {};
    return c;
}

EngineError::EngineError(int number, const std::string& text) : std::runtime_error(text), m_number(number) {}

EngineError::~EngineError() = default;

Kestrom32::~Kestrom32() = default;

// Construction failures surface as EngineError. Engine errors pass unchanged, an allocation
// failure becomes kOutOfMemory, and any other std::exception becomes kInternalError with its text.
// Exceptions not derived from std::exception are not caught.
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
