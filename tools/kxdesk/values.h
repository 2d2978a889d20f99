// Values given on the command line (range bounds, Locate values, SQL parameters) turned into
// typed values, and the field type names kxdesk shows and reads ("string", "integer", "bcd", ...).
#pragma once

#include <string>

#include "platform/db/dbtypes.h"
#include "platform/rtl/variant.h"

namespace kxdesk {

// "ftString" -> "string": the framework's type name without its prefix, in lower case.
std::string FieldTypeText(host::TFieldType Type);
// The type of that name (ignoring case); a usage error naming Option for an unknown one.
host::TFieldType ParseFieldType(const std::string& Text, const std::string& Option);

// Text as a value of Type: whole numbers, decimals with '.', Booleans true/false (also 1/0,
// yes/no), dates "YYYY-MM-DD", times "HH:MM[:SS]", time stamps "YYYY-MM-DD HH:MM[:SS]"; any
// other type takes the text as it is. A value that does not fit is a usage error naming Option.
host::Variant ParseValue(host::TFieldType Type, const std::string& Text, const std::string& Option);

}  // namespace kxdesk
