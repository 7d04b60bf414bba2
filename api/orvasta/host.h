// What a host hands to the engine: the folders it works in and the services the engine
// reaches the world through. Each service is an interface so that tests can replace it;
// the real implementations live in the shared utilities (common/).
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvasta/value.h"

namespace orvasta {

// The settings store: text values under key paths ("Software\Brellick\SestralEngine\Options").
// Key paths and value names are compared without case. Reads never fail: a missing key or
// value gives the default. Every read sees the latest write of any process.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual std::string read(const std::string& key, const std::string& name,
                             const std::string& defaultValue = {}) const = 0;
    // False when the value could not be stored.
    virtual bool write(const std::string& key, const std::string& name, const std::string& text) = 0;
    // Names of the direct subkeys / of the values of a key, in stored order; empty when the
    // key is missing.
    virtual std::vector<std::string> subkeys(const std::string& key) const = 0;
    virtual std::vector<std::string> valueNames(const std::string& key) const = 0;
};

// Passwords and other secrets, kept apart from the settings and encrypted at rest.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual bool put(const std::string& name, const std::string& secret) = 0;
    virtual std::optional<std::string> get(const std::string& name) const = 0;
    virtual bool remove(const std::string& name) = 0;
};

// "Now" and every wait go through the clock, so tests never wait in real time.
class Clock {
public:
    virtual ~Clock() = default;
    // Local civil time.
    virtual DateTime now() const = 0;
    // Seconds since the epoch, UTC: the reading to compare times by that must hold across a
    // change of the zone offset (daylight saving, processes in other zones). The default takes
    // now() back through the machine's zone rules, as the system clock's civil time was made;
    // a clock that knows its offset gives the reading itself.
    virtual std::int64_t utcSeconds() const {
        const std::time_t civil = static_cast<std::time_t>(now().seconds);
        std::tm fields {};
        if (!::gmtime_r(&civil, &fields)) return now().seconds;
        fields.tm_isdst = -1;
        const std::time_t utc = std::mktime(&fields);
        return utc == static_cast<std::time_t>(-1) ? now().seconds : static_cast<std::int64_t>(utc);
    }
    // Milliseconds of a monotonic clock, for throttling and time limits.
    virtual std::int64_t monotonicMs() const = 0;
    virtual void sleepMs(std::int64_t ms) = 0;
};

struct HostContext {
    // The writable data folder and the read-only shared-data folder; empty means the
    // defaults of the paths module (SESTRAL_HOME, SESTRAL_SHARE).
    std::string dataFolder;
    std::string shareFolder;
    // Null stores are replaced by the file-backed ones of the data folder (the user's own
    // settings and secrets when the data folder is the default one: see createKestrom32).
    std::shared_ptr<SettingsStore> settings;
    std::shared_ptr<SecretStore> secrets;
    std::shared_ptr<Clock> clock;
    // Called during long work so the host's event loop can run (throttled by the engine).
    std::function<void()> yield;
    // Receives diagnostic texts; they are never shown to the user.
    std::function<void(const std::string&)> diagnostics;
};

}  // namespace orvasta
