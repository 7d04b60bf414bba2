// The run's copies of the engine's properties: one field per property that a run keeps,
// named like the property. Which properties are copied, forced or never copied is the
// property table's business (orvasta/property_table.h); a fresh record holds False, 0, "" and
// Empty.
#pragma once

#include <cstdint>
#include <string>

#include "orvasta/property_table.h"
#include "orvasta/value.h"

namespace orvasta {

struct RunSettings {
#define ORVASTA_RUN_FIELD_copy(T, Name) T Name{};
#define ORVASTA_RUN_FIELD_force(T, Name) T Name{};
#define ORVASTA_RUN_FIELD_skip(T, Name) T Name{};
#define ORVASTA_RUN_FIELD_none(T, Name)
#define ORVASTA_PROPERTY(Name, Type, Default, Run, Element, Reset, Set) \
    ORVASTA_RUN_FIELD_##Run(ORVASTA_PROPERTY_TYPE_##Type, Name)
#include "orvasta/properties.def"
#undef ORVASTA_PROPERTY
#undef ORVASTA_RUN_FIELD_copy
#undef ORVASTA_RUN_FIELD_force
#undef ORVASTA_RUN_FIELD_skip
#undef ORVASTA_RUN_FIELD_none
};

}  // namespace orvasta
