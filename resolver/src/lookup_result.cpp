/*
 * Puts a look-up's answer into the caller's buffer under the contract in pelvane.h, and turns
 * getaddrinfo/getnameinfo errors into the library's positive statuses.
 */
#include "lookup_result.h"

#include <netdb.h>

#include <cstring>
#include <limits>

#include "pelvane/pelvane.h"

namespace pelvane {

std::int32_t storeAnswer(const char* answer, std::size_t n, char* buffer, std::int16_t* length) noexcept {
    // This check comes first so that a refused answer leaves the buffer and *length as they were.
    // 32767 is the largest length an int16_t can report.
    if (n > static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max())) return PELVANE_NO_RECOVERY;
    const std::size_t capacity = *length > 0 ? static_cast<std::size_t>(*length) : 0;
    const std::size_t copied = n < capacity ? n : capacity;
    std::memcpy(buffer, answer, copied);
    std::memset(buffer + copied, 0, capacity - copied);
    *length = static_cast<std::int16_t>(n);
    return PELVANE_OK;
}

std::int32_t statusFromResolverError(int eaiError) noexcept {
    switch (eaiError) {
    case EAI_NONAME:
        return PELVANE_HOST_NOT_FOUND;
    case EAI_AGAIN:
        return PELVANE_TRY_AGAIN;
#ifdef EAI_NODATA
    case EAI_NODATA:
        return PELVANE_NO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
        return PELVANE_NO_DATA;
#endif
    default:
        // EAI_FAIL, EAI_MEMORY, EAI_SYSTEM, EAI_OVERFLOW and the codes that only a wrong
        // call could produce: nothing a retry would mend.
        return PELVANE_NO_RECOVERY;
    }
}

}  // namespace pelvane
