// The lookup tables of the log database by kind number, and the constants the import takes
// when an engine object is made.
//
// Kinds 1..21: each lookup table of the log database has a number; a Stats row refers to its
// values by the tables' ID columns. Kinds 18..21 (the parameter tables) receive no rows from
// the import.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace orvasta {

enum LookupKind : int {
    kApplication = 1,
    kApplicationArgument = 2,
    kClient = 3,
    kDateInfo = 4,
    kDirectory = 5,
    kDomain = 6,
    kEmailName = 7,
    kHour = 8,
    kIP = 9,
    kObjectType = 10,
    kRealm = 11,
    kRedirect = 12,
    kRequestType = 13,
    kSource = 14,
    kURL = 15,
    kUserName = 16,
    kCookie = 17,
    kParameterNames = 18,
    kParameters = 19,
    kSourceParameterNames = 20,
    kSourceParameters = 21,
};

// The highest kind; arrays per kind are indexed by the kind itself, element 0 unused.
constexpr int kLookupKinds = 21;

struct LookupTableInfo {
    std::string_view table;     // LookupTableNames
    std::string_view keyColumn; // LookupKeyNames
    std::string_view idColumn;  // "" where the table has no ID column of its own
};

// Element 0 is unused; kinds 1..21 as above.
const std::array<LookupTableInfo, 22>& lookupTables();

// The most characters the key column of a kind holds (its Text(n) size); 0 for an unknown kind.
int lookupKeySize(int kind);

// Values the engine object fixes when it is made.
struct ImportConstants {
    // Minutes to add to a UTC time to get the machine's local time at that moment.
    std::int16_t TimeBias = 0;
};

// The import's constants as they are now; an engine object takes them once, when it is made.
ImportConstants InitTables();

}  // namespace orvasta
