// Test support: what a power cut would take away. While a PowerCut lives, it keeps for every
// database file (journals included) with the marker in its name the bytes written to it since
// its last sync: those are only in the system's cache, and a power cut loses them. A file
// that is deleted has nothing more to lose. One at a time, and not beside a FullDisk: both
// are the one file layer shim.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "testing/file_layer_shim.h"

namespace sestral::test {

class PowerCut {
public:
    explicit PowerCut(std::string marker);
    ~PowerCut();
    PowerCut(const PowerCut&) = delete;
    PowerCut& operator=(const PowerCut&) = delete;

    // Each file that a power cut now would leave short of what was written to it, with the
    // bytes written to it since its last sync.
    const std::map<std::string, std::int64_t>& unsynced() const { return m_unsynced; }

private:
    std::string m_marker;
    std::map<std::string, std::int64_t> m_unsynced;
    FileLayerShim m_layer;  // last: it calls back into the members above
};

}  // namespace sestral::test
