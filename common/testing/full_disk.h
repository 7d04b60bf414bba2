// Test support: a disk that fills up. While a FullDisk lives, every database file that SQLite
// opens (through the default file system layer, as every Database does) with the marker in
// its name refuses writes that would reach beyond `room` bytes with SQLITE_FULL, which the
// database layer reports as 3026; other files work as usual. One at a time.
#pragma once

#include <cstdint>
#include <string>

#include "testing/file_layer_shim.h"

namespace sestral::test {

class FullDisk {
public:
    explicit FullDisk(std::string marker, std::int64_t room = 0);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // Writes refused so far.
    int refusals() const;

private:
    std::string m_marker;
    std::int64_t m_room;
    int m_refusals = 0;
    FileLayerShim m_layer;  // last: it calls back into the members above
};

}  // namespace sestral::test
