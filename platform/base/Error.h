#pragma once
// A failure reported by the desktop layer: a per-library domain, a small
// integer code within it, and a text for people (never for parsing).

#include <string>

namespace platform {

struct Error {
    std::string domain;
    int code = 0;
    std::string message;

    bool operator==(const Error&) const = default;
};

}  // namespace platform
