#pragma once
// The product's version, as the build names it (e.g. "1.0.0"): what a
// program reports as its own version.

#include <string>

namespace platform {

std::string productVersion();

}  // namespace platform
