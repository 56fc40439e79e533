#pragma once
// A record that writes itself as one line of compact JSON and reads itself
// back. Reading never fails loudly: text that does not read leaves the record
// empty, and callers judge the empty fields. Nothing throws.

#include <string>

namespace Site {

class Serializable {
public:
    virtual ~Serializable() = default;
    virtual std::string serialize() const = 0;
    virtual void deserialize(const std::string& text) = 0;
};

}  // namespace Site
