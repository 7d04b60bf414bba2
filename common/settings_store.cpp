/*
 * Stores settings as text in one file of keys and named values laid out like registry paths, and
 * wraps any SettingsStore in the Reg and Enum helpers, which turn exceptions into defaults. Every
 * read goes through load(), which reads the whole file each time and reuses the parsed Model while
 * its bytes are unchanged. write() takes an exclusive lock file, reads the file again, changes one
 * value and replaces the whole file. Key paths and value names match regardless of ASCII case and
 * keep the spelling first written. A missing, unreadable or damaged file reads as empty, and a
 * write over a damaged file first keeps a copy aside.
 */
#include "settings_store.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>

#include "file_lock.h"
#include "paths.h"
#include "text_helpers.h"

namespace sestral {

// The file is line based and plain text:
//
//   #sestral-settings 1
//   [Software\Brellick\SestralEngine\Options]
//   Name=value
//   #end
//
// Key paths, names and values are escaped with escapeBytes(), so no line break, "[", "]",
// "=" or "#" of the data can be taken for structure. The closing "#end" line tells a
// complete file from a cut one. Other lines starting with "#" are comments.
namespace {

// parse wants exactly this at the very start and a newline right after it, so a file with another
// header, or none, reads as damaged.
constexpr std::string_view kHeader = "#sestral-settings 1";
constexpr std::string_view kEnd = "#end";
// These are escaped in key paths and names only. A value line is split at its first "=", and the
// name before it keeps the line from starting with "[" or "#", so values are escaped without this
// set.
constexpr std::string_view kStructural = "[]=#";

// Empty components are dropped. For example, "A\\\\B\\" gives {"A", "B"} and "" gives {}. The loop
// runs while start <= size, so a final component that has no backslash after it is still taken.
std::vector<std::string> splitKeyPath(const std::string& key) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= key.size()) {
        std::size_t end = key.find('\\', start);
        if (end == std::string::npos) end = key.size();
        if (end > start) parts.push_back(key.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Joins the first count parts; count must not exceed parts.size().
std::string joinKeyPath(const std::vector<std::string>& parts, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i) out.push_back('\\');
        out += parts[i];
    }
    return out;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// LocalMachine has no prefix, so its keys are stored under the key path as given, while the other
// hives put their name in front. The return after the switch covers a value outside the
// enumeration.
const char* rootName(RegistryRoot root) {
    switch (root) {
        case RegistryRoot::LocalMachine:
            return "";
        case RegistryRoot::CurrentUser:
            return "HKEY_CURRENT_USER";
        case RegistryRoot::ClassesRoot:
            return "HKEY_CLASSES_ROOT";
        case RegistryRoot::Users:
            return "HKEY_USERS";
        case RegistryRoot::CurrentConfig:
            return "HKEY_CURRENT_CONFIG";
    }
    return "";
}

std::string underRoot(RegistryRoot root, const std::string& key) {
    std::string prefix = rootName(root);
    return prefix.empty() ? key : prefix + "\\" + key;
}

}  // namespace

// keys is indexed by folded path, values keep the order in which names were first set, and index
// maps each folded name to its position in values, so one name is held only once.
struct FileSettingsStore::Model {
    struct Key {
        std::string path;  // as first written
        std::vector<std::pair<std::string, std::string>> values;
        std::map<std::string, std::size_t> index;  // folded name -> place in values
    };
    // By folded key path, so files are written in a stable order.
    std::map<std::string, Key> keys;

    // Splitting and joining before lowercasing makes "a\\\\B\\" and "A\\b" the same key.
    static std::string fold(const std::vector<std::string>& parts) { return asciiLowerText(joinKeyPath(parts, parts.size())); }

    const Key* find(const std::string& keyPath) const {
        auto it = keys.find(fold(splitKeyPath(keyPath)));
        return it == keys.end() ? nullptr : &it->second;
    }

    // The spelling already in use for the first n levels of the path, so that a new key
    // below an existing one does not bring a second spelling of its parents.
    std::string existingSpelling(const std::vector<std::string>& parts, std::size_t n) const {
        // Uses the exact key if it exists; otherwise lower_bound of folded + "\\" finds the first
        // key below it, if any. For example, with "Software\\Brellick\\X" stored and n = 2,
        // "software\\brellick" has no key of its own, but the key below it gives the spelling
        // "Software\\Brellick". The result is empty when nothing matches.
        std::string folded = asciiLowerText(joinKeyPath(parts, n));
        auto it = keys.find(folded);
        if (it == keys.end()) {
            it = keys.lower_bound(folded + "\\");
            if (it == keys.end() || !startsWith(it->first, folded + "\\")) return {};
        }
        return joinKeyPath(splitKeyPath(it->second.path), n);
    }

    // True when something changed.
    bool set(const std::string& keyPath, const std::string& name, const std::string& text) {
        std::vector<std::string> parts = splitKeyPath(keyPath);
        std::string folded = fold(parts);
        auto it = keys.find(folded);
        if (it == keys.end()) {
            std::string spelling;
            // Walks back from the full depth to the longest prefix that is already spelt; if known
            // reaches 0, every component keeps the caller's spelling. So setting
            // "SOFTWARE\\brellick\\Y" next to the key above stores "Software\\Brellick\\Y".
            std::size_t known = parts.size();
            while (known > 0 && (spelling = existingSpelling(parts, known)).empty()) --known;
            std::vector<std::string> spelled = splitKeyPath(spelling);
            for (std::size_t i = known; i < parts.size(); ++i) spelled.push_back(parts[i]);
            it = keys.emplace(folded, Key{joinKeyPath(spelled, spelled.size()), {}, {}}).first;
        }
        // By index, so a key with many values reads in n log n, not n squared.
        Key& k = it->second;
        // A new name takes the next position in values. A name already present keeps its first
        // spelling, and only its value changes.
        const auto [place, added] = k.index.try_emplace(asciiLowerText(name), k.values.size());
        if (added) {
            k.values.emplace_back(name, text);
            return true;
        }
        std::string& v = k.values[place->second].second;
        // Returns false when the value is unchanged, so write() can skip rewriting the file.
        if (v == text) return false;
        v = text;
        return true;
    }

    // The backslash added to prefix stops a sibling such as "ab" from matching "a". Children are
    // deduplicated and sorted regardless of case. An empty key path gives the top components of
    // every key.
    std::vector<std::string> subkeys(const std::string& keyPath) const {
        std::vector<std::string> parts = splitKeyPath(keyPath);
        std::string prefix = fold(parts);
        if (!prefix.empty()) prefix.push_back('\\');
        std::vector<std::string> names;
        std::set<std::string> seen;
        for (auto it = keys.lower_bound(prefix); it != keys.end() && startsWith(it->first, prefix); ++it) {
            std::vector<std::string> below = splitKeyPath(it->second.path);
            if (below.size() <= parts.size()) continue;  // the key itself (root only)
            const std::string& child = below[parts.size()];
            if (seen.insert(asciiLowerText(child)).second) names.push_back(child);
        }
        std::sort(names.begin(), names.end(),
                  [](const std::string& a, const std::string& b) { return asciiLowerText(a) < asciiLowerText(b); });
        return names;
    }

    // Keys are written in folded order and values in their set order, so the same settings always
    // give the same bytes, which is what load() compares against its cache.
    std::string serialize() const {
        std::string out(kHeader);
        out.push_back('\n');
        for (const auto& [folded, key] : keys) {
            out += '[' + escapeBytes(key.path, kStructural) + "]\n";
            for (const auto& [name, value] : key.values)
                out += escapeBytes(name, kStructural) + '=' + escapeBytes(value) + '\n';
        }
        out += kEnd;
        out.push_back('\n');
        return out;
    }

    // False for anything but a complete file of this form.
    static bool parse(std::string_view bytes, Model& model) {
        // The file must start with the header followed at once by a newline, and must end with
        // "#end\n"; a header followed directly by the end line is a valid empty store.
        const std::string end = std::string(kEnd) + "\n";
        if (!startsWith(bytes, kHeader) || bytes.size() < end.size() ||
            bytes.substr(bytes.size() - end.size()) != end)
            return false;
        std::size_t pos = kHeader.size();
        if (pos >= bytes.size() || bytes[pos] != '\n') return false;
        ++pos;
        const std::size_t bodyEnd = bytes.size() - end.size();
        if (pos > bodyEnd) return false;
        std::string keyPath;
        bool inKey = false;
        std::string name, value;
        while (pos < bodyEnd) {
            std::size_t nl = bytes.find('\n', pos);
            // Every body line needs its own newline before the end line. For example, a file
            // ending "x=1#end\n" fails here instead of reading x as "1#end".
            if (nl == std::string_view::npos || nl >= bodyEnd) return false;
            std::string_view line = bytes.substr(pos, nl - pos);
            pos = nl + 1;
            if (line.empty() || line[0] == '#') continue;
            if (line[0] == '[') {
                // A "[" line must end in "]" and unescape. "[]" gives the empty key path.
                if (line.back() != ']' || !unescapeBytes(line.substr(1, line.size() - 2), keyPath)) return false;
                inKey = true;
                std::vector<std::string> parts = splitKeyPath(keyPath);
                // A repeated key header joins the key already read and keeps its first spelling.
                model.keys.try_emplace(fold(parts), Key{joinKeyPath(parts, parts.size()), {}, {}});
                continue;
            }
            std::size_t eq = line.find('=');
            if (!inKey || eq == std::string_view::npos || !unescapeBytes(line.substr(0, eq), name) ||
                !unescapeBytes(line.substr(eq + 1), value))
                return false;
            // A name repeated under one key keeps the last value read.
            model.set(keyPath, name, value);
        }
        return true;
    }
};

FileSettingsStore::FileSettingsStore(std::string path) : m_path(std::move(path)) {}

FileSettingsStore::~FileSettingsStore() = default;

std::string FileSettingsStore::defaultPath() {
    return paths::dataFolder() + "/" + kFileName;
}

// The file is read outside the mutex, and only the comparison with the cached bytes and the cache
// update happen under it. Callers get a const snapshot that stays valid even after another call
// replaces the cache.
std::shared_ptr<const FileSettingsStore::Model> FileSettingsStore::load() const {
    std::string bytes;
    ReadStatus status = readWholeFile(m_path, bytes);
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_cached && status == ReadStatus::Ok && bytes == m_cachedBytes) return m_cached;
    auto model = std::make_shared<Model>();
    // parse may have filled part of the model before failing, so a fresh empty model takes its
    // place.
    if (status != ReadStatus::Ok || !Model::parse(bytes, *model)) {
        // Missing, unreadable and damaged files all read as an empty store.
        model = std::make_shared<Model>();
    }
    // Only successful reads are cached, including a damaged file parsed as empty, so a failed read
    // leaves the earlier cache in place.
    if (status == ReadStatus::Ok) {
        m_cachedBytes = std::move(bytes);
        m_cached = model;
    }
    return model;
}

std::string FileSettingsStore::read(const std::string& key, const std::string& name,
                                    const std::string& defaultValue) const {
    auto model = load();
    // The name is matched without regard to case; a key or name that is not there gives
    // defaultValue.
    if (const Model::Key* k = model->find(key)) {
        for (const auto& [n, v] : k->values)
            if (equalsNoCase(n, name)) return v;
    }
    return defaultValue;
}

bool FileSettingsStore::write(const std::string& key, const std::string& name, const std::string& text) {
    std::string folder = PathFolder(m_path);
    // The settings folder is created with mode 0700 before the lock file can be made beside the
    // settings file.
    if (!folder.empty() && !paths::makeFolders(folder, 0700)) return false;
    // The lock waits until it is free, so writers in other processes take turns, and the file is
    // read again under the lock so that another writer's change is not lost.
    FileLock lock(m_path + ".lock", FileLock::Mode::Exclusive, FileLock::Wait::UntilFree);
    if (!lock.held()) return false;

    std::string bytes;
    ReadStatus status = readWholeFile(m_path, bytes);
    // A missing file starts from an empty model, while any other failed read gives up without
    // writing.
    if (status == ReadStatus::Failed) return false;
    Model model;
    bool damaged = status == ReadStatus::Ok && !Model::parse(bytes, model);
    if (damaged) model = Model{};
    // An unchanged value in an intact file succeeds without writing. A damaged file is always
    // rewritten, since set on a fresh model always adds.
    if (!model.set(key, name, text) && !damaged) return true;
    // The damaged bytes are kept aside first, and if that fails the file stays as it is and the
    // write reports failure.
    if (damaged && keepCopyAside(m_path).empty()) return false;
    // The whole file is replaced with mode 0600.
    return replaceFile(m_path, model.serialize(), 0600);
}

std::vector<std::string> FileSettingsStore::subkeys(const std::string& key) const {
    return load()->subkeys(key);
}

// Names come in the order they were first set, with their first spelling.
std::vector<std::string> FileSettingsStore::valueNames(const std::string& key) const {
    std::vector<std::string> names;
    auto model = load();
    if (const Model::Key* k = model->find(key))
        for (const auto& [n, v] : k->values) names.push_back(n);
    return names;
}

// Every root but LocalMachine puts its hive name in front of the key. Any exception from the store
// becomes defaultValue.
std::string RegReadString(const orvasta::SettingsStore& store, const std::string& key, const std::string& name,
                          const std::string& defaultValue, RegistryRoot root) {
    try {
        return store.read(underRoot(root, key), name, defaultValue);
    } catch (const std::exception&) {
        return defaultValue;
    }
}

bool RegWriteString(orvasta::SettingsStore& store, const std::string& key, const std::string& name,
                    const std::string& text, bool keepExisting, RegistryRoot root) {
    try {
        std::string path = underRoot(root, key);
        // With keepExisting, a non-empty value already there is left alone and counts as success;
        // an empty value counts as absent and is written.
        if (keepExisting && !store.read(path, name).empty()) return true;
        return store.write(path, name, text);
    } catch (const std::exception&) {
        return false;
    }
}

// If the store throws, this gives an empty list, the same as a key with no subkeys.
std::vector<std::string> EnumRegistrySubkeys(const orvasta::SettingsStore& store, const std::string& key) {
    try {
        return store.subkeys(key);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace sestral
