/*
 * Counts, for each marked file, the bytes written since its last sync; writes are never refused.
 */
#include "testing/power_cut.h"

#include <cstring>

namespace sestral::test {

PowerCut::PowerCut(std::string marker)
    : m_marker(std::move(marker)),
      m_layer({.write =
                   [this](const char* file, std::int64_t, int amount) {
                       // A sync or a delete erases the file's entry, so the count restarts from
                       // zero.
                       if (file && std::strstr(file, m_marker.c_str())) m_unsynced[file] += amount;
                       return 0;
                   },
               .synced = [this](const char* file) { if (file) m_unsynced.erase(file); },
               .deleted = [this](const char* file) { if (file) m_unsynced.erase(file); },
               .opened = {}}) {}

PowerCut::~PowerCut() = default;

}  // namespace sestral::test
