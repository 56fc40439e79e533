#pragma once
// The text of a playlist file written by any program, as UTF-8.
//
// The order of decoding: a byte-order mark decides first and is stripped
// (UTF-8, UTF-16 and UTF-32 in either byte order); without one the bytes are
// taken as UTF-8 when they are valid UTF-8, else as Windows-1251, else (the
// bytes Windows-1251 leaves undefined) as Latin-1, which reads every byte.
// Conversions go through iconv.
//
// Guarantees: nothing throws but std::bad_alloc; any thread; the answer is
// valid UTF-8 (a marked text that does not decode in its marked encoding is
// an error, never a guess).

#include <string>
#include <string_view>

#include "platform/base/Expected.h"

namespace KX::PlaylistText {

inline constexpr const char* kErrorDomain = "KX.PlaylistText";
enum Code {
    kBadMarkedText = 1,  // a byte-order mark, but the text is not in that encoding
    kNoConverter = 2,    // iconv lacks the encoding
};

enum class Encoding { UTF8, UTF16LE, UTF16BE, UTF32LE, UTF32BE, Windows1251, Latin1 };

struct Decoded {
    std::string text;   // UTF-8, without the byte-order mark
    Encoding encoding;  // what the bytes were read as
    bool hadByteOrderMark = false;
};

platform::Expected<Decoded> decode(std::string_view bytes);

// BYTES converted from the iconv encoding FROM to UTF-8; an error when they
// are not text of that encoding.
platform::Expected<std::string> convertToUTF8(std::string_view bytes, const char* from);

}  // namespace KX::PlaylistText
