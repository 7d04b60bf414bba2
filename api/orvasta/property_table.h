// The engine's properties are described once, in properties.def, one row per property in
// their fixed order:
//
//   ORVASTA_PROPERTY(Name, Type, Default, Run, Element, Reset, Set)
//
//   Name     the property's name (name-based access compares it without case)
//   Type     B Boolean, S text, I 16-bit integer, L 32-bit integer, V variant (Value)
//   Default  the value of a new engine object
//   Run      what taking a report's properties into a run does with it:
//              copy   copied into the run field of the same name
//              force  the run field is set to Set instead
//              skip   never copied; the run field keeps what the fresh record holds
//              none   the run has no such field (status outputs, Cancel, unused values)
//   Element  what taking an element's properties into a run does with it: copy, force
//            (to Set) or no
//   Reset    reset: starting an element sets the run field to Set; keep: it does not
//   Set      the value that force and reset write ({} is False, 0 or "")
//
// A file that includes properties.def defines ORVASTA_PROPERTY first and undefines it after.
#pragma once

#include <cstdint>
#include <string>

#include "orvasta/value.h"

#define ORVASTA_PROPERTY_TYPE_B bool
#define ORVASTA_PROPERTY_TYPE_S std::string
#define ORVASTA_PROPERTY_TYPE_I std::int16_t
#define ORVASTA_PROPERTY_TYPE_L std::int32_t
#define ORVASTA_PROPERTY_TYPE_V ::orvasta::Value

#define ORVASTA_PROPERTY_ARG_B bool
#define ORVASTA_PROPERTY_ARG_S const std::string&
#define ORVASTA_PROPERTY_ARG_I std::int16_t
#define ORVASTA_PROPERTY_ARG_L std::int32_t
#define ORVASTA_PROPERTY_ARG_V const ::orvasta::Value&
