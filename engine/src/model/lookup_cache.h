// The import's caches in front of the lookup tables: per kind the last value with its id,
// the id of an absent value and a ring of the 20 values looked up last (compared exactly,
// letter case counting); for URLs the same with each entry's attributes. They hold ids of
// one log database only and are emptied whenever an update opens its database, and when an
// update rolls back work whose ids they may hold.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "model/log_request.h"

namespace orvasta {

constexpr int kLookupRingSize = 20;

// A ring of the last 20 entries: slots fill 1..20, then the oldest is overwritten.
template <class Entry>
struct LookupRing {
    std::array<Entry, kLookupRingSize + 1> slots{};  // 1-based; slot 0 unused
    std::int16_t RingCount = 0;
    std::int16_t RingPosition = 0;  // the slot written last

    // Stores an entry and returns its slot.
    int store(Entry entry) {
        if (RingCount < kLookupRingSize) {
            ++RingCount;
            RingPosition = RingCount;
        } else {
            RingPosition = static_cast<std::int16_t>(RingPosition % kLookupRingSize + 1);
        }
        slots[static_cast<std::size_t>(RingPosition)] = std::move(entry);
        return RingPosition;
    }

    // The slot whose entry matches, searched newest first; 0 when none does.
    template <class Match>
    int find(Match&& match) const {
        for (int i = RingPosition; i >= 1; --i)
            if (match(slots[static_cast<std::size_t>(i)])) return i;
        for (int i = RingCount; i > RingPosition; --i)
            if (match(slots[static_cast<std::size_t>(i)])) return i;
        return 0;
    }

    void clear() { *this = LookupRing(); }
};

inline std::size_t lookupHash(std::string_view s) {
    return std::hash<std::string_view>{}(s);
}

struct LookupSlot {
    OptText value;
    std::size_t hash = 0;
    std::int32_t id = 0;
};

struct KindCache {
    OptText LastValue;
    std::int32_t LastID = 0;
    std::int32_t NullID = 0;  // id of an absent value; 0 = not known yet
    LookupRing<LookupSlot> ring;
};

struct UrlCacheEntry {
    std::int32_t id = 0;
    OptText given;   // the URL as it was looked up
    std::size_t hash = 0;
    OptText cutUrl;  // the URL after the query or "//" part was cut off
    std::optional<std::int32_t> DirectoryID = -1, ObjectTypeID = -1, ApplicationID = -1;
    bool IsRedirect = false;
};

struct UrlCache {
    // The current entry is a ring slot (1..20), kAbsentEntry, or 0 for none.
    static constexpr int kAbsentEntry = -1;
    int current = 0;
    bool hasAbsent = false;
    UrlCacheEntry absent;
    LookupRing<UrlCacheEntry> ring;
};

struct LookupCache {
    std::array<KindCache, 22> kinds;  // by kind 1..21; element 0 unused
    UrlCache urls;

    void clear() {
        for (auto& k : kinds) k = KindCache();
        urls = UrlCache();
    }
};

}  // namespace orvasta
