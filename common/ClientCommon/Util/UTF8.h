#pragma once
// UTF-8 checks and repairs for text that comes from outside (tags of music
// files, the watch's playlist files) before the core keeps it.
//
// Guarantees: free functions without state, any thread; nothing throws
// except std::bad_alloc. "Valid" is the strict form: no overlong forms, no
// surrogates, nothing above U+10FFFF, no sequence cut short.

#include <cstddef>
#include <string>
#include <string_view>

namespace KX {

// The length (1 to 4) of the valid UTF-8 sequence at the start of BYTES;
// 0 when BYTES is empty or starts with no valid sequence.
size_t validUTF8SequenceLength(std::string_view bytes);
bool isValidUTF8(std::string_view bytes);
// BYTES with every byte that starts no valid sequence replaced by U+FFFD;
// valid text comes back unchanged.
std::string replacingInvalidUTF8(std::string_view bytes);
// BYTES read as ISO 8859-1 (every byte is the code point of its value).
std::string latin1ToUTF8(std::string_view bytes);
// BYTES as they are when they are valid UTF-8, else read as ISO 8859-1: the
// text of a tag whose encoding its format does not say.
std::string utf8OrLatin1(std::string_view bytes);

}  // namespace KX
