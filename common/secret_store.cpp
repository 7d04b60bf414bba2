#include "secret_store.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "file_lock.h"
#include "paths.h"
#include "text_helpers.h"

namespace sestral {

// The secrets file is line based:
//
//   #sestral-secrets 1
//   <name, escaped> <base64 of nonce + sealed box>
//   #end
//
// The closing line tells a complete file from a cut one.
namespace {

constexpr std::string_view kHeader = "#sestral-secrets 1\n";
constexpr std::string_view kEnd = "#end\n";
constexpr std::string_view kNameSpecials = " #";

struct Entry {
    std::string name;
    std::string sealed;  // nonce followed by the box (MAC + cipher text)
};

std::string toBase64(const std::string& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

bool fromBase64(std::string_view text, std::string& bytes) {
    bytes.assign(text.size(), '\0');
    std::size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                          nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    bytes.resize(len);
    return true;
}

bool parse(std::string_view bytes, std::vector<Entry>& entries) {
    if (bytes.size() < kHeader.size() + kEnd.size() || bytes.substr(0, kHeader.size()) != kHeader ||
        bytes.substr(bytes.size() - kEnd.size()) != kEnd)
        return false;
    std::string_view body = bytes.substr(kHeader.size(), bytes.size() - kHeader.size() - kEnd.size());
    while (!body.empty()) {
        std::size_t nl = body.find('\n');
        if (nl == std::string_view::npos) return false;
        std::string_view line = body.substr(0, nl);
        body.remove_prefix(nl + 1);
        std::size_t blank = line.find(' ');
        Entry e;
        if (blank == std::string_view::npos || !unescapeBytes(line.substr(0, blank), e.name) ||
            !fromBase64(line.substr(blank + 1), e.sealed))
            return false;
        entries.push_back(std::move(e));
    }
    return true;
}

std::string serialize(const std::vector<Entry>& entries) {
    std::string out(kHeader);
    for (const auto& e : entries) out += escapeBytes(e.name, kNameSpecials) + ' ' + toBase64(e.sealed) + '\n';
    out += kEnd;
    return out;
}

// Key material wiped from memory when it goes.
struct Key {
    unsigned char bytes[crypto_secretbox_KEYBYTES];
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() { sodium_memzero(bytes, sizeof bytes); }
};

enum class KeyStatus { Ok, Missing, Damaged, Failed };

KeyStatus readKey(const std::string& path, Key& key) {
    std::string raw;
    switch (readWholeFile(path, raw)) {
        case ReadStatus::Missing:
            return KeyStatus::Missing;
        case ReadStatus::Failed:
            return KeyStatus::Failed;
        case ReadStatus::Ok:
            break;
    }
    KeyStatus status = KeyStatus::Damaged;
    if (raw.size() == sizeof key.bytes) {
        std::memcpy(key.bytes, raw.data(), sizeof key.bytes);
        status = KeyStatus::Ok;
    }
    sodium_memzero(raw.data(), raw.size());
    return status;
}

// Makes the key file with a fresh key. Creation is exclusive: when another process made
// the file first, its key is the one read and used.
KeyStatus createKey(const std::string& path, Key& key) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno == EEXIST ? readKey(path, key) : KeyStatus::Failed;
    randombytes_buf(key.bytes, sizeof key.bytes);
    std::size_t done = 0;
    while (done < sizeof key.bytes) {
        ssize_t n = ::write(fd, key.bytes + done, sizeof key.bytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    bool ok = done == sizeof key.bytes && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(path.c_str());
        return KeyStatus::Failed;
    }
    return KeyStatus::Ok;
}

// The text that is sealed: the folded name (length first) and then the secret, so a value
// copied under another name does not open.
std::string boundText(const std::string& name, const std::string& secret) {
    std::string folded = asciiLowerText(name);
    auto n = static_cast<std::uint32_t>(folded.size());
    std::string out;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    out += folded;
    out += secret;
    return out;
}

std::string seal(const Key& key, const std::string& name, const std::string& secret) {
    std::string plain = boundText(name, secret);
    std::string sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                          plain.size(), nonce, key.bytes);
    sodium_memzero(plain.data(), plain.size());
    return sealed;
}

std::optional<std::string> unseal(const Key& key, const std::string& name, const std::string& sealed) {
    if (sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
    const std::size_t boxSize = sealed.size() - crypto_secretbox_NONCEBYTES;
    std::string plain(boxSize - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                   boxSize, nonce, key.bytes) != 0)
        return std::nullopt;
    std::string prefix = boundText(name, {});
    std::optional<std::string> secret;
    if (plain.size() >= prefix.size() && plain.compare(0, prefix.size(), prefix) == 0) secret = plain.substr(prefix.size());
    sodium_memzero(plain.data(), plain.size());
    return secret;
}

}  // namespace

FileSecretStore::FileSecretStore(std::string folder) : m_folder(std::move(folder)), m_ready(sodium_init() >= 0) {}

bool FileSecretStore::put(const std::string& name, const std::string& secret) {
    if (!m_ready || !paths::makeFolders(m_folder, 0700)) return false;
    FileLock lock(file(kLockFileName), FileLock::Mode::Exclusive, FileLock::Wait::UntilFree);
    if (!lock.held()) return false;

    const std::string path = file(kFileName);
    std::string bytes;
    ReadStatus status = readWholeFile(path, bytes);
    if (status == ReadStatus::Failed) return false;
    std::vector<Entry> entries;
    const bool damaged = status == ReadStatus::Ok && !parse(bytes, entries);
    if (damaged) entries.clear();

    const std::string keyPath = file(kKeyFileName);
    Key key;
    KeyStatus keyStatus = readKey(keyPath, key);
    if (keyStatus == KeyStatus::Damaged) {
        // Values sealed under the lost key stay in the file; they read as no value.
        if (keepCopyAside(keyPath).empty() || ::unlink(keyPath.c_str()) != 0) return false;
        keyStatus = KeyStatus::Missing;
    }
    if (keyStatus == KeyStatus::Missing) keyStatus = createKey(keyPath, key);
    if (keyStatus != KeyStatus::Ok) return false;

    Entry fresh{name, seal(key, name, secret)};
    bool replaced = false;
    for (auto& e : entries) {
        if (equalsNoCase(e.name, name)) {
            e = std::move(fresh);
            replaced = true;
            break;
        }
    }
    if (!replaced) entries.push_back(std::move(fresh));
    if (damaged && keepCopyAside(path).empty()) return false;
    return replaceFile(path, serialize(entries), 0600);
}

std::optional<std::string> FileSecretStore::get(const std::string& name) const {
    if (!m_ready) return std::nullopt;
    std::string bytes;
    std::vector<Entry> entries;
    if (readWholeFile(file(kFileName), bytes) != ReadStatus::Ok || !parse(bytes, entries)) return std::nullopt;
    for (const auto& e : entries) {
        if (!equalsNoCase(e.name, name)) continue;
        Key key;
        if (readKey(file(kKeyFileName), key) != KeyStatus::Ok) return std::nullopt;
        return unseal(key, name, e.sealed);
    }
    return std::nullopt;
}

bool FileSecretStore::remove(const std::string& name) {
    const std::string path = file(kFileName);
    if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) return true;
    FileLock lock(file(kLockFileName), FileLock::Mode::Exclusive, FileLock::Wait::UntilFree);
    if (!lock.held()) return false;
    std::string bytes;
    std::vector<Entry> entries;
    switch (readWholeFile(path, bytes)) {
        case ReadStatus::Missing:
            return true;
        case ReadStatus::Failed:
            return false;
        case ReadStatus::Ok:
            break;
    }
    // A damaged file holds no value that could be read; it is left for the next put to
    // keep aside.
    if (!parse(bytes, entries)) return true;
    auto removed = std::erase_if(entries, [&](const Entry& e) { return equalsNoCase(e.name, name); });
    return removed == 0 || replaceFile(path, serialize(entries), 0600);
}

}  // namespace sestral
