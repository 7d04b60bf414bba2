// How a look-up's outcome reaches the caller: the answer into the caller's buffer, and the
// resolver's own error codes onto the library's positive statuses.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelvane {

// Stores an answer of n bytes under the buffer contract of pelvane.h and returns
// PELVANE_OK, or PELVANE_NO_RECOVERY (touching nothing) when n does not fit in *length.
// buffer and length must not be null.
std::int32_t storeAnswer(const char* answer, std::size_t n, char* buffer, std::int16_t* length) noexcept;

// Maps a non-zero getaddrinfo/getnameinfo result (EAI_*) onto a positive status, so that
// none of the resolver's negative codes (EAI_BADFLAGS is -1) can be taken for "not an
// address".
std::int32_t statusFromResolverError(int eaiError) noexcept;

}  // namespace pelvane
