#pragma once
// UUID text in the standard upper-case form.

#include <string>

class KXUUID {
public:
    // A new random UUID: 36 characters, upper case, with dashes.
    static std::string generatedUUID();
};
