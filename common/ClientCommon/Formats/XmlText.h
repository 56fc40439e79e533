#pragma once
// The text pugixml writes, gathered in a string: the one sink of every writer
// of XML text here, and a node's own XML as it stands (no indentation), for
// elements kept as read.
// Header-only. Nothing throws beyond std::bad_alloc.

#include <cstddef>
#include <pugixml.hpp>
#include <string>

namespace KX {

struct XmlStringSink : pugi::xml_writer {
    std::string text;
    void write(const void* data, std::size_t size) override { text.append(static_cast<const char*>(data), size); }
};

inline std::string rawXmlOf(const pugi::xml_node& node) {
    XmlStringSink sink;
    node.print(sink, "", pugi::format_raw);
    return std::move(sink.text);
}

}  // namespace KX
