// The exported C entry points. Built without exceptions: nothing here may unwind into a
// caller that reached us through dlsym.
#include "pelvane/pelvane.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "lookup_result.h"

namespace {

// Releases the getaddrinfo list on every path.
struct AddrInfoList {
    addrinfo* head = nullptr;
    ~AddrInfoList() {
        if (head) ::freeaddrinfo(head);
    }
};

}  // namespace

extern "C" {

PELVANE_API int32_t GetHostAddr(const char* name, char* buffer, int16_t* length) noexcept {
    if (!name || !buffer || !length) return PELVANE_INVALID_ARGUMENT;

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    AddrInfoList found;
    if (const int rc = ::getaddrinfo(name, nullptr, &hints, &found.head); rc != 0)
        return pelvane::statusFromResolverError(rc);
    if (!found.head || !found.head->ai_addr || found.head->ai_family != AF_INET) return PELVANE_NO_DATA;

    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(found.head->ai_addr);
    char dotted[INET_ADDRSTRLEN];
    if (!::inet_ntop(AF_INET, &ipv4->sin_addr, dotted, sizeof dotted)) return PELVANE_NO_RECOVERY;
    return pelvane::storeAnswer(dotted, std::strlen(dotted), buffer, length);
}

PELVANE_API int32_t GetHostName(const char* address, char* buffer, int16_t* length) noexcept {
    // inet_aton takes every form inet_addr took; inet_addr could not tell the all-ones
    // address from a failure, so that address is refused as well.
    in_addr parsed{};
    if (!address || ::inet_aton(address, &parsed) == 0 || parsed.s_addr == INADDR_NONE)
        return PELVANE_NOT_AN_ADDRESS;
    if (!buffer || !length) return PELVANE_INVALID_ARGUMENT;

    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr = parsed;
    char host[NI_MAXHOST];
    if (const int rc = ::getnameinfo(reinterpret_cast<const sockaddr*>(&peer), sizeof peer, host, sizeof host,
                                     nullptr, 0, NI_NAMEREQD);
        rc != 0)
        return pelvane::statusFromResolverError(rc);
    return pelvane::storeAnswer(host, std::strlen(host), buffer, length);
}

PELVANE_API char* StrRev(char* text) noexcept {
    if (text) std::reverse(text, text + std::strlen(text));
    return text;
}

}  // extern "C"
