// The settings store: text values under "\"-separated key paths, kept in one file in the
// data folder and shared by every process of the system (the interactive designer, its
// scheduler, the engine).
//
// Key paths and value names are compared without case (ASCII); the spelling first written
// is kept. Values are texts of any length and any bytes (line breaks, NUL) and read back
// exactly as written. Empty pieces of a key path are ignored ("\a\\b\" is "a\b").
//
// Every change re-reads the file and writes a complete new copy under an exclusive lock on
// "<file>.lock", renaming it into place; every read re-reads the file, so each process sees
// the other's latest write. A damaged file reads as empty; the next write first keeps it
// under a "<file>.bad-<n>" name, then writes a fresh file. A file that cannot be read at
// all (no permission, an I/O error) is never replaced: writes fail until it is mended.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orvasta/host.h"

namespace sestral {

class FileSettingsStore : public orvasta::SettingsStore {
public:
    static constexpr const char* kFileName = "settings.conf";

    // The store kept in the given file; the file, its folder and the lock file are created
    // (modes 0600 / 0700) by the first write.
    explicit FileSettingsStore(std::string path);
    ~FileSettingsStore() override;

    // <data folder>/settings.conf. Throws std::runtime_error when the data folder cannot
    // be created (see paths::dataFolder()).
    static std::string defaultPath();

    const std::string& path() const { return m_path; }

    std::string read(const std::string& key, const std::string& name,
                     const std::string& defaultValue = {}) const override;
    bool write(const std::string& key, const std::string& name, const std::string& text) override;
    // Direct subkeys in alphabetical order (ASCII case folded); a key exists when it or any
    // key below it holds a value.
    std::vector<std::string> subkeys(const std::string& key) const override;
    // Value names in the order they were first written.
    std::vector<std::string> valueNames(const std::string& key) const override;

private:
    struct Model;
    // The file's current content, parsed; the parse is reused while the bytes are unchanged.
    std::shared_ptr<const Model> load() const;

    std::string m_path;
    mutable std::mutex m_mutex;
    mutable std::string m_cachedBytes;
    mutable std::shared_ptr<const Model> m_cached;
};

// The root a key path lives under. The store's own key space (the SettingsStore interface)
// is LocalMachine; the keys of another root are kept below a top-level key named after it
// ("HKEY_CURRENT_USER\...").
enum class RegistryRoot { LocalMachine, CurrentUser, ClassesRoot, Users, CurrentConfig };

// The value as text; the default when the key or value is missing. Never throws.
std::string RegReadString(const orvasta::SettingsStore& store, const std::string& key, const std::string& name,
                          const std::string& defaultValue = {}, RegistryRoot root = RegistryRoot::LocalMachine);

// Stores the text, creating missing key levels. With keepExisting a value that is present
// and not empty is left alone (and the result is true). False when nothing could be
// stored. Never throws. The keepExisting check and the write are two steps: another process
// may write in between.
bool RegWriteString(orvasta::SettingsStore& store, const std::string& key, const std::string& name,
                    const std::string& text, bool keepExisting = false,
                    RegistryRoot root = RegistryRoot::LocalMachine);

// Names of the direct subkeys of a local-machine key; empty when it has none or is missing.
std::vector<std::string> EnumRegistrySubkeys(const orvasta::SettingsStore& store, const std::string& key);

}  // namespace sestral
