#pragma once
// The watch's pre-shared key as our WebDAV tools take it on the command line.

#include <optional>
#include <string>

namespace tools {

// TEXT as the key in lower-case hex, or nothing when it is not whole pairs of
// hex digits.
std::optional<std::string> pskFromArgument(const std::string& text);

}  // namespace tools
