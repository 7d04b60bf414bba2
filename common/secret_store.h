// Passwords and other secrets, encrypted at rest, shared by every process of the system.
//
// Two files in one folder (the data folder): "secrets.dat" holds each name in clear with
// its value encrypted (XSalsa20-Poly1305, a fresh random nonce per value, the name bound
// into the sealed text so values cannot be swapped between names), "secrets.key" holds the
// key. Both are mode 0600; the key file is created on the first put. Changes follow the
// settings store's rule: an exclusive lock on "secrets.lock", a complete new copy renamed
// into place; reads take no lock and always see one whole version.
//
// Names are compared without case (ASCII). A value that cannot be opened (damaged file,
// wrong or damaged key) reads as no value, never as garbage. A damaged secrets or key file
// is kept under a "<file>.bad-<n>" name before a fresh one replaces it; a file that cannot
// be read at all is never replaced.
#pragma once

#include <optional>
#include <string>

#include "orvasta/host.h"

namespace sestral {

class FileSecretStore : public orvasta::SecretStore {
public:
    static constexpr const char* kFileName = "secrets.dat";
    static constexpr const char* kKeyFileName = "secrets.key";
    static constexpr const char* kLockFileName = "secrets.lock";

    // The store in the given folder (normally paths::dataFolder()); the folder is created
    // (mode 0700) by the first put.
    explicit FileSecretStore(std::string folder);

    // False when the value could not be stored.
    bool put(const std::string& name, const std::string& secret) override;
    std::optional<std::string> get(const std::string& name) const override;
    // True when the store holds no value under the name afterwards (also when it held
    // none); false when the file could not be changed.
    bool remove(const std::string& name) override;

private:
    std::string file(const char* name) const { return m_folder + "/" + name; }

    std::string m_folder;
    bool m_ready = false;  // the cryptography library initialised
};

}  // namespace sestral
