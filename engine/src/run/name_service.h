// The name service a run's look-ups go through: the name of one address and the address of
// one name. The engine object chooses the implementation (the name-resolution library,
// names/name_resolver.h, unless a test or a host puts another in its place).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace orvasta {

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

}  // namespace orvasta
