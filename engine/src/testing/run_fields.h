// Test support: the run's copy of a property, read by the property's name, for tests that go
// over the whole property table.
#pragma once

#include <optional>
#include <string_view>

#include "orvasta/value.h"
#include "run/properties.h"
#include "run/run_settings.h"

namespace orvasta::test {

// The run's copy of a property, by name without case; nullopt when the name is not a
// property or the run keeps no copy of it.
inline std::optional<Value> runPropertyField(const RunSettings& run, std::string_view name) {
    const PropertyInfo* info = findProperty(name);
    if (!info) return std::nullopt;
#define ORVASTA_FIELD_copy(Name) \
    if (info->name == #Name) return Value(run.Name);
#define ORVASTA_FIELD_force(Name) ORVASTA_FIELD_copy(Name)
#define ORVASTA_FIELD_skip(Name) ORVASTA_FIELD_copy(Name)
#define ORVASTA_FIELD_none(Name)
#define ORVASTA_PROPERTY(Name, Type, Default, Run, Element, Reset, Set) ORVASTA_FIELD_##Run(Name)
#include "orvasta/properties.def"
#undef ORVASTA_PROPERTY
#undef ORVASTA_FIELD_copy
#undef ORVASTA_FIELD_force
#undef ORVASTA_FIELD_skip
#undef ORVASTA_FIELD_none
    return std::nullopt;
}

}  // namespace orvasta::test
