// Test support: a layer between SQLite and the file system through which a test sees, and may
// refuse, what reaches the files. While a FileLayerShim lives it is SQLite's default layer,
// so every Database opened meanwhile goes through it (and keeps doing so after it is gone,
// with the hooks no longer called). One at a time.
#pragma once

#include <cstdint>
#include <functional>

namespace sestral::test {

class FileLayerShim {
public:
    struct Hooks {
        // Before a write of `amount` bytes at `offset` to `file` (Null for a file without a
        // name): 0 lets it through; any other SQLite result code refuses it with that code.
        std::function<int(const char* file, std::int64_t offset, int amount)> write;
        // After a sync of the file went through.
        std::function<void(const char* file)> synced;
        // After the file was deleted.
        std::function<void(const char* file)> deleted;
        // After the file was opened, before anything is read from it.
        std::function<void(const char* file)> opened;
    };

    explicit FileLayerShim(Hooks hooks);
    ~FileLayerShim();
    FileLayerShim(const FileLayerShim&) = delete;
    FileLayerShim& operator=(const FileLayerShim&) = delete;
};

}  // namespace sestral::test
