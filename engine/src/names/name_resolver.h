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
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace orvasta {

class Kestrom32Impl;
struct ReportRun;

// The file name the engine asks dlopen for.
inline constexpr const char* kNameLibraryFile = "libpelvane.so";

// Statuses the engine tells apart; any other value is a failure whose number only the
// diagnostics care about.
inline constexpr std::int32_t kLookupOk = 0;
inline constexpr std::int32_t kLookupNotAnAddress = -1;

// The engine's answer buffer: 255 characters, as every caller passes it.
inline constexpr int kLookupBufferSize = 255;

struct LookupResult {
    std::int32_t status = kLookupOk;
    std::string text;  // the answer when status is kLookupOk, at most kLookupBufferSize bytes
};

// The library, or one of its entry points, cannot be found.
class NameResolverUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class NameResolver {
public:
    virtual ~NameResolver() = default;
    // The host name of a dotted IPv4 address (the library's GetHostName). Status -1 when the
    // text is not an address.
    virtual LookupResult hostName(const std::string& address) = 0;
    // The first IPv4 address of a host name, as dotted text (the library's GetHostAddr).
    virtual LookupResult hostAddress(const std::string& name) = 0;
};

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

// The resolver the look-ups of a run use: the one set for the run's engine object
// (ScopedNameResolver), else the library, shared by the whole process.
NameResolver& nameResolverOf(const ReportRun& run);

// Puts a resolver in place of the library for the runs of one engine object, for as long as
// this object lives; the resolver that was in place before comes back when it goes. Scopes
// for one engine end in the reverse order of their start. The engine must outlive them.
class ScopedNameResolver {
public:
    ScopedNameResolver(const Kestrom32Impl& engine, std::shared_ptr<NameResolver> resolver);
    ~ScopedNameResolver();
    ScopedNameResolver(const ScopedNameResolver&) = delete;
    ScopedNameResolver& operator=(const ScopedNameResolver&) = delete;

private:
    const Kestrom32Impl* m_engine;
    std::shared_ptr<NameResolver> m_previous;  // null: the library
};

}  // namespace orvasta
