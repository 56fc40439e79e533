#pragma once
// The watch's pre-shared key as our WebDAV tools take it on the command line.

#include <optional>
#include <string>

namespace tools {

// TEXT as the key in lower-case hex, or nothing when it is not whole pairs of
// hex digits.
std::optional<std::string> pskFromArgument(const std::string& text);

// The key held by the file PATH as hex text (white space around it ignored,
// at most 4 KiB read), in lower-case hex; nothing, with ERROR for people,
// when the file cannot be read or holds no such key. The key is never put
// into ERROR.
std::optional<std::string> pskFromFile(const std::string& path, std::string& error);

}  // namespace tools
