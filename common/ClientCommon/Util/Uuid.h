#pragma once
// Random identifiers.

#include <string>

namespace KX {

class Uuid {
public:
    // A new random (version 4) UUID: 36 characters, lower case, dashes after
    // the 8th, 12th, 16th and 20th hex digit. Drawn from the kernel's random
    // source; never throws.
    static std::string generate();
};

}  // namespace KX
