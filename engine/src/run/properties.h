// The engine object's property values and name-based access to them, both generated from
// the one property table (orvasta/properties.def).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "orvasta/property_table.h"
#include "orvasta/value.h"

namespace orvasta {

// Every property with its value; a default-constructed object holds the defaults of a new
// engine object.
struct Properties {
#define ORVASTA_PROPERTY(Name, Type, Default, Run, Element, Reset, Set) \
    ORVASTA_PROPERTY_TYPE_##Type Name = Default;
#include "orvasta/properties.def"
#undef ORVASTA_PROPERTY
};

enum class PropertyType : char { Boolean = 'B', Text = 'S', Int16 = 'I', Int32 = 'L', Variant = 'V' };

// How taking the report's properties into a run treats a property.
enum class RunCopy { Copy, Force, Skip, None };
// How taking an element's properties into a run treats it.
enum class ElementCopy { Copy, Force, No };

struct PropertyInfo {
    std::string_view name;  // as the table spells it
    PropertyType type;
    RunCopy run;
    ElementCopy element;
    bool resetByElement;  // starting an element resets the run's copy
    Value (*get)(const Properties&);
    // Converts as assigning a variant to a typed property would; throws EngineError.
    void (*set)(Properties&, const Value&);
};

// All properties in table order.
std::span<const PropertyInfo> propertyTable();

// The property of that name, compared without ASCII case; nullptr when there is none.
const PropertyInfo* findProperty(std::string_view name);

// Name-based access; an unknown name throws EngineError 438.
Value getProperty(const Properties& props, std::string_view name);
void setProperty(Properties& props, std::string_view name, const Value& value);

// The conversions of a variant assignment to each property type. Empty gives False, 0 or "";
// Null throws 94, a value that is not a number (or Boolean text) throws 13, a number out of
// range throws 6. Numbers are rounded half to even; dates count as days since 1899-12-30.
bool letBoolean(const Value& v);
std::int16_t letInt16(const Value& v);
std::int32_t letInt32(const Value& v);
std::string letText(const Value& v);

}  // namespace orvasta
