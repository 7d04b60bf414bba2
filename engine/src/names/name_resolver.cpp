/*
 * Loads the name-resolution library on first use with dlopen and calls its two look-up entry
 * points. entryPoint opens the file and resolves one symbol while holding one mutex. It keeps each
 * function pointer in its own member, so later calls skip dlsym. call then runs the function
 * outside the lock and turns its status and filled buffer into a LookupResult. The handle stays
 * open until the object is destroyed.
 */
#include "names/name_resolver.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "logdb/log_db_run.h"
#include "run/engine_services.h"

namespace orvasta {

namespace {

// The library's entry points (plain C names).
constexpr const char* kGetHostNameSymbol = "GetHostName";
constexpr const char* kGetHostAddrSymbol = "GetHostAddr";

std::string dlErrorText(const std::string& fallback) {
    const char* text = ::dlerror();
    return text ? std::string(text) : fallback;
}

}  // namespace

LibraryNameResolver::LibraryNameResolver(std::string libraryFile) : m_file(std::move(libraryFile)) {}

LibraryNameResolver::~LibraryNameResolver() {
    if (m_handle) ::dlclose(m_handle);
}

LibraryNameResolver::LookupFn LibraryNameResolver::entryPoint(const char* symbol, LookupFn& cached) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (cached) return cached;
    // dlerror is cleared first, so a failure reports this call's error text and not one left from
    // an earlier call.
    if (!m_handle) {
        ::dlerror();
        m_handle = ::dlopen(m_file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m_handle) throw NameResolverUnavailable(dlErrorText("cannot load " + m_file));
    }
    ::dlerror();
    void* address = ::dlsym(m_handle, symbol);
    if (!address) throw NameResolverUnavailable(dlErrorText(m_file + ": no entry point " + symbol));
    // Only a pointer that was found is cached. A failure has already thrown, so the next call
    // tries dlopen or dlsym again.
    cached = reinterpret_cast<LookupFn>(address);
    return cached;
}

LookupResult LibraryNameResolver::call(LookupFn fn, const std::string& text) {
    // The buffer the library fills: blanks, capacity in the length argument. On success the
    // answer is the first `length` bytes, or the whole buffer when the answer was longer.
    char buffer[kLookupBufferSize];
    std::memset(buffer, ' ', sizeof buffer);
    std::int16_t length = kLookupBufferSize;
    LookupResult result;
    result.status = fn(text.c_str(), buffer, &length);
    if (result.status == kLookupOk) {
        // The clamp keeps the copy inside the buffer whatever length the library reports: a
        // negative length copies nothing, and a length past the capacity copies the whole buffer.
        const int n = std::clamp<int>(length, 0, kLookupBufferSize);
        result.text.assign(buffer, static_cast<std::size_t>(n));
    }
    return result;
}

LookupResult LibraryNameResolver::hostName(const std::string& address) {
    return call(entryPoint(kGetHostNameSymbol, m_getHostName), address);
}

LookupResult LibraryNameResolver::hostAddress(const std::string& name) {
    return call(entryPoint(kGetHostAddrSymbol, m_getHostAddr), name);
}

}  // namespace orvasta
