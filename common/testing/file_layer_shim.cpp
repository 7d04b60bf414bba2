/*
 * Puts a pass-through SQLite VFS in front of the default one, so tests can watch file operations
 * and refuse writes. Each shim file is a ShimFile header followed, in the same allocation, by the
 * real layer's file. That is why szOsFile adds the two sizes and why every io method forwards to
 * real(f). Only write, sync, open and delete consult the hooks, and only while active. All state
 * is one static, so at most one shim can be live, and the destructor makes the real layer the
 * default again.
 */
#include "testing/file_layer_shim.h"

#include <sqlite3.h>

#include <stdexcept>
#include <utility>

namespace sestral::test {

namespace {

// A file of the layer: the real file follows it in the same allocation. SQLite keeps the
// name it opened the file by unchanged until the file is closed.
struct ShimFile {
    // Must come first: SQLite hands out a pointer to base, which shim() casts back to the whole
    // ShimFile.
    sqlite3_file base;
    const char* name;
    // this + 1 is the first byte after the header, where szOsFile reserved room for the real file.
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

struct State {
    // The default layer found by the first shim, kept across later shims.
    sqlite3_vfs* real = nullptr;
    sqlite3_vfs vfs{};
    sqlite3_io_methods methods{};
    FileLayerShim::Hooks hooks;
    // Hooks run only while true; the io methods keep forwarding for open connections either way.
    bool active = false;
};

// Static: connections opened through the layer keep pointing at it after it is unregistered.
State g_state;

ShimFile* shim(sqlite3_file* f) { return reinterpret_cast<ShimFile*>(f); }
sqlite3_file* real(sqlite3_file* f) { return shim(f)->real(); }

int shimClose(sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); }
int shimRead(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
    return real(f)->pMethods->xRead(real(f), out, amount, offset);
}
int shimWrite(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
    // A hook result other than SQLITE_OK fails the write with that code, and the real file is not
    // touched.
    if (g_state.active && g_state.hooks.write) {
        const int refused = g_state.hooks.write(shim(f)->name, offset, amount);
        if (refused != SQLITE_OK) return refused;
    }
    return real(f)->pMethods->xWrite(real(f), data, amount, offset);
}
int shimTruncate(sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
int shimSync(sqlite3_file* f, int flags) {
    const int rc = real(f)->pMethods->xSync(real(f), flags);
    // synced is reported only after the real sync succeeded.
    if (rc == SQLITE_OK && g_state.active && g_state.hooks.synced) g_state.hooks.synced(shim(f)->name);
    return rc;
}
int shimFileSize(sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); }
int shimLock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
int shimUnlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
int shimCheckReservedLock(sqlite3_file* f, int* out) {
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int shimFileControl(sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
int shimSectorSize(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int shimDeviceCharacteristics(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
int shimShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
}
int shimShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void shimShmBarrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
int shimShmUnmap(sqlite3_file* f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); }
// No memory-mapped pages: every page goes through xRead and xWrite.
int shimFetch(sqlite3_file*, sqlite3_int64, int, void** out) {
    *out = nullptr;
    return SQLITE_OK;
}
int shimUnfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

int shimOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    ShimFile* file = shim(f);
    // Cleared before the real open, so that if it fails SQLite sees no methods and does not call
    // xClose on this file.
    file->base.pMethods = nullptr;
    file->name = name;
    const int rc = g_state.real->xOpen(g_state.real, name, file->real(), flags, outFlags);
    // The shim's methods are installed only when the real layer set its own.
    if (rc == SQLITE_OK && file->real()->pMethods) file->base.pMethods = &g_state.methods;
    if (rc == SQLITE_OK && g_state.active && g_state.hooks.opened) g_state.hooks.opened(name);
    return rc;
}

int shimDelete(sqlite3_vfs*, const char* name, int syncDir) {
    const int rc = g_state.real->xDelete(g_state.real, name, syncDir);
    if (rc == SQLITE_OK && g_state.active && g_state.hooks.deleted) g_state.hooks.deleted(name);
    return rc;
}
int shimAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
    return g_state.real->xAccess(g_state.real, name, flags, out);
}
int shimFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return g_state.real->xFullPathname(g_state.real, name, size, out);
}

}  // namespace

FileLayerShim::FileLayerShim(Hooks hooks) {
    // The shared static allows one active shim.
    if (g_state.active) throw std::logic_error("only one file layer shim at a time");
    // The real layer is found once: a later shim must not wrap the one a test left behind.
    if (!g_state.real) g_state.real = sqlite3_vfs_find(nullptr);
    g_state.hooks = std::move(hooks);

    sqlite3_vfs& vfs = g_state.vfs;
    // Copies every field of the real layer, then overrides the entries that must pass through the
    // shim.
    vfs = *g_state.real;
    // Room for the header and the real file: on a 64-bit build the header is 16 bytes, two
    // pointers.
    vfs.szOsFile = static_cast<int>(sizeof(ShimFile)) + g_state.real->szOsFile;
    vfs.zName = "sestral-file-layer-shim";
    vfs.pNext = nullptr;
    vfs.xOpen = shimOpen;
    vfs.xDelete = shimDelete;
    vfs.xAccess = shimAccess;
    vfs.xFullPathname = shimFullPathname;

    sqlite3_io_methods& m = g_state.methods;
    m = {};
    // Version 3 makes SQLite use the shared-memory and fetch entries; fetch returning no page
    // keeps every page on xRead and xWrite.
    m.iVersion = 3;
    m.xClose = shimClose;
    m.xRead = shimRead;
    m.xWrite = shimWrite;
    m.xTruncate = shimTruncate;
    m.xSync = shimSync;
    m.xFileSize = shimFileSize;
    m.xLock = shimLock;
    m.xUnlock = shimUnlock;
    m.xCheckReservedLock = shimCheckReservedLock;
    m.xFileControl = shimFileControl;
    m.xSectorSize = shimSectorSize;
    m.xDeviceCharacteristics = shimDeviceCharacteristics;
    m.xShmMap = shimShmMap;
    m.xShmLock = shimShmLock;
    m.xShmBarrier = shimShmBarrier;
    m.xShmUnmap = shimShmUnmap;
    m.xFetch = shimFetch;
    m.xUnfetch = shimUnfetch;

    // The second argument 1 makes the shim the default, so connections opened without a named VFS
    // go through it.
    if (sqlite3_vfs_register(&vfs, 1) != SQLITE_OK) throw std::runtime_error("could not register the file layer shim");
    g_state.active = true;
}

FileLayerShim::~FileLayerShim() {
    // Hooks stop first; files still open keep using the shim's methods, which then only forward.
    g_state.active = false;
    g_state.hooks = {};
    sqlite3_vfs_unregister(&g_state.vfs);
    // The real layer becomes the default again.
    sqlite3_vfs_register(g_state.real, 1);
}

}  // namespace sestral::test
