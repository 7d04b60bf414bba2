/* libpelvane.so: blocking host-name look-ups for the engine, loaded by name with dlopen.
 *
 * Exported entry points (plain C names, looked up with dlsym):
 *   "GetHostAddr"  host name -> its first IPv4 address as dotted text
 *   "GetHostName"  dotted IPv4 address -> the host's name (reverse look-up)
 *   "StrRev"       reverses a NUL-terminated text in place (kept for callers that bind it;
 *                  nothing in the system calls it)
 * No other symbol is exported, and the library depends on nothing but the C library.
 *
 * Answer buffer contract (both look-ups): the caller passes a buffer and, in *length, its
 * capacity C. On success the answer of N bytes is stored as follows:
 *   - the first min(N, C) bytes of the answer go into the buffer;
 *   - when N < C the remaining C - N bytes are set to zero; when N >= C no terminating
 *     zero is written (the answer is the first min(*length, C) bytes);
 *   - bytes at buffer[C] and beyond are never touched;
 *   - *length is set to N, which may exceed C.
 * A capacity of 0 (or a negative one, taken as 0) writes nothing and only reports N, so a
 * caller may ask for the size first. On any non-zero status the buffer and *length are left
 * as they were.
 *
 * Statuses (signed 32-bit): 0 success; -1 only from GetHostName, for a text that is not an
 * IPv4 address; every other failure is a positive PELVANE_* code below. Callers should
 * tell only 0, -1 and "any other value" apart; the positive codes are for diagnostics.
 *
 * Each call blocks until the system's name service answers or gives up; the library adds
 * no time limit of its own. The functions keep no state and may be called from any thread.
 */
#ifndef PELVANE_PELVANE_H
#define PELVANE_PELVANE_H

#include <stdint.h>

#if defined(PELVANE_BUILDING)
#define PELVANE_API __attribute__((visibility("default")))
#else
#define PELVANE_API
#endif

#ifdef __cplusplus
#define PELVANE_NOEXCEPT noexcept
extern "C" {
#else
#define PELVANE_NOEXCEPT
#endif

/* File name the engine passes to dlopen; the build target is named "pelvane". */
#define PELVANE_LIBRARY_NAME "libpelvane.so"
#define PELVANE_SYMBOL_GET_HOST_ADDR "GetHostAddr"
#define PELVANE_SYMBOL_GET_HOST_NAME "GetHostName"
#define PELVANE_SYMBOL_STR_REV "StrRev"

enum {
    PELVANE_OK = 0,
    /* GetHostName: the text is not an IPv4 address (the classic inet_addr forms are
     * accepted: 1 to 4 parts, decimal, octal with a leading 0, hexadecimal with 0x), or it
     * is the all-ones address 255.255.255.255 in any of those forms. */
    PELVANE_NOT_AN_ADDRESS = -1,
    /* A null text, buffer or length pointer. */
    PELVANE_INVALID_ARGUMENT = 10022,
    /* The name service has no such host, or no name for the address. */
    PELVANE_HOST_NOT_FOUND = 11001,
    /* The name service could not be reached or did not answer in time; try again later. */
    PELVANE_TRY_AGAIN = 11002,
    /* Any other failure: the name service failed for good, out of memory, an answer too
     * long to report in a 16-bit length. */
    PELVANE_NO_RECOVERY = 11003,
    /* The host exists but has no IPv4 address. */
    PELVANE_NO_DATA = 11004
};

typedef int32_t (*PelvaneLookupFn)(const char* text, char* buffer, int16_t* length);
typedef char* (*PelvaneStrRevFn)(char* text);

/* The first IPv4 address of the host `name` (a name or an address text) as dotted
 * decimal text. Never returns -1. */
PELVANE_API int32_t GetHostAddr(const char* name, char* buffer, int16_t* length) PELVANE_NOEXCEPT;

/* The name of the host at `address` (dotted IPv4 text). Returns -1, touching nothing and
 * asking no name service, when the text is not an address. */
PELVANE_API int32_t GetHostName(const char* address, char* buffer, int16_t* length) PELVANE_NOEXCEPT;

/* Reverses the bytes of `text` in place (first with last, moving inwards) and returns
 * `text`; a null pointer is returned as it is. Multi-byte characters are not kept whole. */
PELVANE_API char* StrRev(char* text) PELVANE_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
