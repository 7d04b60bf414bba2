#include "db/jet_like.h"

#include <cstdint>
#include <cstring>

namespace sestral::db {

namespace {

using Byte = unsigned char;

// Code points past Unicode's end stand for the bytes that are not valid UTF-8, so that
// each counts as one character and never equals a real one.
constexpr char32_t kStrayByteBase = 0x110000;

// Reads one character at p (p < end) and moves p past it.
char32_t nextChar(const Byte*& p, const Byte* end) {
    Byte b = *p;
    if (b < 0x80) {
        ++p;
        return b;
    }
    int length;
    char32_t c;
    char32_t minimum;
    if ((b & 0xE0) == 0xC0) {
        length = 2, c = b & 0x1F, minimum = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3, c = b & 0x0F, minimum = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4, c = b & 0x07, minimum = 0x10000;
    } else {
        ++p;
        return kStrayByteBase + b;
    }
    if (end - p < length) {
        ++p;
        return kStrayByteBase + b;
    }
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            ++p;
            return kStrayByteBase + b;
        }
        c = (c << 6) | (p[i] & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++p;
        return kStrayByteBase + b;
    }
    p += length;
    return c;
}

char32_t lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
char32_t upper(char32_t c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

// An ASCII character that stands for itself in a pattern, or -1.
int plainAscii(Byte b) {
    if (b >= 0x80 || b == '*' || b == '?' || b == '#' || b == '[') return -1;
    return static_cast<int>(lower(b));
}

// The first place at or after t holding the (lower-case) ASCII character c in either case.
// ASCII bytes never occur inside a UTF-8 sequence, so a byte search finds characters.
const Byte* findAscii(const Byte* t, const Byte* end, int c) {
    auto search = [&](int b) { return static_cast<const Byte*>(std::memchr(t, b, static_cast<std::size_t>(end - t))); };
    const Byte* found = search(c);
    if (c >= 'a' && c <= 'z') {
        const Byte* other = search(c - ('a' - 'A'));
        if (!found || (other && other < found)) found = other;
    }
    return found;
}

enum class ListResult { Match, NoMatch, Invalid };

// Reads a bracketed list whose '[' is just before p, leaving p after its ']'. With a
// character, tells whether it matches; with none, only checks the list. `empty` is set for
// "[]", which matches no character but the empty text.
ListResult readList(const Byte*& p, const Byte* end, const char32_t* c, bool& empty) {
    bool negate = false;
    if (p < end && *p == '!' && p + 1 < end && p[1] != ']') {
        negate = true;
        ++p;
    }
    empty = p < end && *p == ']';
    bool found = false;
    while (p < end && *p != ']') {
        char32_t lo = nextChar(p, end);
        if (p + 1 < end && *p == '-' && p[1] != ']') {
            ++p;
            char32_t hi = nextChar(p, end);
            if (hi < lo) return ListResult::Invalid;
            if (c && !found) {
                auto in = [&](char32_t x) { return x >= lo && x <= hi; };
                found = in(*c) || in(lower(*c)) || in(upper(*c));
            }
        } else if (c && !found) {
            found = lower(*c) == lower(lo);
        }
    }
    if (p >= end) return ListResult::Invalid;
    ++p;
    return found != negate ? ListResult::Match : ListResult::NoMatch;
}

}  // namespace

bool jetLike(std::string_view textView, std::string_view patternView) {
    const Byte* t = reinterpret_cast<const Byte*>(textView.data());
    const Byte* tEnd = t + textView.size();
    const Byte* p = reinterpret_cast<const Byte*>(patternView.data());
    const Byte* pEnd = p + patternView.size();

    // Every element but '*' and "[]" takes exactly one character, so remembering the last
    // star and letting it swallow one more character on a mismatch finds a match whenever
    // one exists (the usual wildcard algorithm, no recursion).
    const Byte* starP = nullptr;
    const Byte* starT = nullptr;
    // When the star is followed by a plain character, only places holding that character
    // can continue the match: jump from one to the next instead of trying every place.
    int starNext = -1;
    while (true) {
        bool matched = false;
        if (p < pEnd) {
            Byte pc = *p;
            if (pc == '*') {
                while (p < pEnd && *p == '*') ++p;
                if (p == pEnd) return true;
                starP = p;
                starNext = plainAscii(*p);
                if (starNext >= 0 && !(t = findAscii(t, tEnd, starNext))) return false;
                starT = t;
                continue;
            }
            if (pc == '[') {
                const Byte* q = p + 1;
                bool empty = false;
                char32_t c = 0;
                const Byte* tNext = t;
                if (t < tEnd) c = nextChar(tNext, tEnd);
                ListResult r = readList(q, pEnd, t < tEnd ? &c : nullptr, empty);
                if (r == ListResult::Invalid) return false;
                if (empty) {
                    p = q;
                    continue;
                }
                if (t < tEnd && r == ListResult::Match) {
                    p = q;
                    t = tNext;
                    matched = true;
                }
            } else if (t < tEnd) {
                const Byte* pNext = p;
                char32_t want = nextChar(pNext, pEnd);
                const Byte* tNext = t;
                char32_t c = nextChar(tNext, tEnd);
                if (pc == '?' || (pc == '#' ? (c >= '0' && c <= '9') : lower(c) == lower(want))) {
                    p = pNext;
                    t = tNext;
                    matched = true;
                }
            }
        } else if (t == tEnd) {
            return true;
        }
        if (matched) continue;
        if (!starP || starT >= tEnd) return false;
        nextChar(starT, tEnd);
        if (starNext >= 0 && !(starT = findAscii(starT, tEnd, starNext))) return false;
        t = starT;
        p = starP;
    }
}

bool isValidJetPattern(std::string_view patternView) {
    const Byte* p = reinterpret_cast<const Byte*>(patternView.data());
    const Byte* end = p + patternView.size();
    while (p < end) {
        if (*p++ != '[') continue;
        bool empty = false;
        if (readList(p, end, nullptr, empty) == ListResult::Invalid) return false;
    }
    return true;
}

}  // namespace sestral::db
