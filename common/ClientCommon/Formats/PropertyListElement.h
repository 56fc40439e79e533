#pragma once
// The property-list reader's conversion of one element of a document that the
// caller parsed with pugixml itself (the user defaults keep their document to
// write unknown values back as they were). The rules and guarantees of
// PropertyList.h apply.

#include <optional>
#include <string>

#include <pugixml.hpp>

#include "common/ClientCommon/Formats/PropertyList.h"

namespace KX::PropertyList {

// The value of ELEMENT (<dict>, <array>, <string>, ...).
platform::Expected<Value> valueOfElement(const pugi::xml_node& element, const Limits& limits = {});
// The character data of ELEMENT; nothing when it holds elements.
std::optional<std::string> textOfElement(const pugi::xml_node& element);

}  // namespace KX::PropertyList
