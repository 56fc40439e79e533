#pragma once
// The watch's pre-shared key as our WebDAV tools take it on the command line,
// and the errors our tools' argument checks answer.

#include <optional>
#include <string>

#include "platform/base/Expected.h"

namespace tools {

// What a person gave on a tool's command line, or a file it names, is refused:
// the message says what is wrong, for the tool's usage error.
inline constexpr const char* kArgumentErrorDomain = "tools.Arguments";
enum ArgumentErrorCode : int { kBadArgument = 1, kUnreadableFile = 2 };

inline platform::Error argumentError(std::string message, int code = kBadArgument) {
    return platform::Error{kArgumentErrorDomain, code, std::move(message)};
}

// TEXT as the key in lower-case hex, or nothing when it is not whole pairs of
// hex digits.
std::optional<std::string> pskFromArgument(const std::string& text);

// The key held by the file PATH as hex text (white space around it ignored,
// at most 4 KiB read), in lower-case hex; an error for people when the file
// cannot be read or holds no such key. The key is never put into the error.
platform::Expected<std::string> pskFromFile(const std::string& path);

}  // namespace tools
