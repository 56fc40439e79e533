#pragma once
// A failure: a per-library domain, a small integer code within it, and a
// text for people (never for parsing, never holding a secret).
//
// Header-only and free of GLib: the portable core may use it as well as the
// desktop layer (it comes with the library velmora_platform_file). The rule
// for reporting failures is stated once, in platform/base/Expected.h.

#include <string>

namespace platform {

struct Error {
    std::string domain;
    int code = 0;
    std::string message;

    bool operator==(const Error&) const = default;
};

}  // namespace platform
