#pragma once
// The property-list readers' one conversion of a value that holds no other
// values (the tree reader and the stream share it). The rules of
// PropertyList.h apply.

#include <string>
#include <string_view>

#include "common/ClientCommon/Formats/PropertyList.h"

namespace KX::PropertyList {

// The value of the element NAME (string, integer, real, true, false, date,
// data) holding TEXT; kBadValue naming the element for text that does not
// parse and for any other name.
platform::Expected<Value> scalarOf(std::string_view name, const std::string& text);

}  // namespace KX::PropertyList
