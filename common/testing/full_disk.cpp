/*
 * A write hook on the file layer shim refuses, with SQLITE_FULL, writes to marked files that would
 * end past m_room, and counts each one it refuses.
 */
#include "testing/full_disk.h"

#include <sqlite3.h>

#include <cstring>

namespace sestral::test {

FullDisk::FullDisk(std::string marker, std::int64_t room)
    : m_marker(std::move(marker)),
      m_room(room),
      m_layer({.write =
                   [this](const char* file, std::int64_t offset, int amount) {
                       // With room 4096, 1024 bytes at offset 3072 end at 4096 and pass. Files
                       // without a name always pass.
                       if (!file || !std::strstr(file, m_marker.c_str()) || offset + amount <= m_room) return SQLITE_OK;
                       ++m_refusals;
                       return SQLITE_FULL;
                   },
               .synced = {},
               .deleted = {},
               .opened = {}}) {}

FullDisk::~FullDisk() = default;

int FullDisk::refusals() const { return m_refusals; }

}  // namespace sestral::test
