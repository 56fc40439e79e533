#pragma once
// Text from outside (file names, playlist names, tags) made safe to print on
// a terminal: what our command-line tools put in their messages.
//
// Guarantees: valid UTF-8 printable text comes back as it is; every control
// byte (C0, DEL), every C1 control character (U+0080..U+009F) and every byte
// that starts no valid UTF-8 sequence is written as "\xNN" (each byte of a
// C1 character so), and a backslash as "\\", so the result holds no control
// byte and tells every original byte apart. Any thread; nothing throws but
// std::bad_alloc.

#include <string>
#include <string_view>

namespace tools {

std::string printable(std::string_view text);

}  // namespace tools
