// Single host-name look-ups: the name of one address and the address of one name, through the
// name-resolution library libpelvane.so (its contract: resolver/include/pelvane/pelvane.h).
// The batch pass of reverse look-ups does not come here (reverse_dns.h).
//
// The engine reaches the library only through NameResolver, so that a test (or a host with a
// name service of its own) can put another implementation in its place for one engine object.
// The library is opened with dlopen by its file name at the first look-up: the search runs
// through the RUNPATH of the engine library ($ORIGIN), which finds it in the engine's own
// folder. A library or entry point that cannot be found is an error of the procedure that
// asked for the look-up (NameResolverUnavailable), never a crash.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "run/name_service.h"

namespace orvasta {

// The library itself. The file is opened at the first look-up and each entry point looked up
// at the first call of its function; a failure to do either is not remembered, so a later
// call tries again. Calls block until the system's name service answers or gives up. Safe to
// share between threads.
class LibraryNameResolver final : public NameResolver {
public:
    explicit LibraryNameResolver(std::string libraryFile = kNameLibraryFile);
    ~LibraryNameResolver() override;
    LibraryNameResolver(const LibraryNameResolver&) = delete;
    LibraryNameResolver& operator=(const LibraryNameResolver&) = delete;

    // Throw NameResolverUnavailable when the library or the entry point cannot be had.
    LookupResult hostName(const std::string& address) override;
    LookupResult hostAddress(const std::string& name) override;

private:
    using LookupFn = std::int32_t (*)(const char*, char*, std::int16_t*);
    LookupFn entryPoint(const char* symbol, LookupFn& cached);
    LookupResult call(LookupFn fn, const std::string& text);

    std::string m_file;
    std::mutex m_mutex;
    void* m_handle = nullptr;
    LookupFn m_getHostName = nullptr;
    LookupFn m_getHostAddr = nullptr;
};

}  // namespace orvasta
