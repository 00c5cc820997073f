#pragma once
// Bridges between channel values and the JSON the library keeps (hotkey map,
// preferences). Key order and the integer/double distinction survive both ways.

#include "app/support/Json.h"
#include "channel/EncodableValue.h"

namespace inkfold {

EncodableValue toEncodable(const Json &json);
// Byte lists become lists of integers.
Json toJson(const EncodableValue &value);

// The name of a value's kind for error messages: "null", "bool", "int", "double",
// "string", "bytes", "list" or "map".
const char *kindName(const EncodableValue &value);

} // namespace inkfold
