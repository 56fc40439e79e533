#pragma once
// The text of a playlist file written by any program, as UTF-8.
//
// The order of decoding: a byte-order mark decides first and is stripped
// (UTF-8, UTF-16 and UTF-32 in either byte order). Without one the text is
// read line by line (lines end at "\n"): a line that is valid UTF-8 stays as
// it is, so one stray byte never sends the valid lines through another
// decoding. The lines that are not UTF-8 are all read in one single-byte
// encoding: Windows-1251, else (a byte Windows-1251 leaves undefined)
// Latin-1, which reads every byte. A caller that can tell a good reading of a
// line (LineFits: an entry that names a file on disk) lets the lines decide
// first: among Windows-1251, Latin-1 and Windows-1252, the reading with the
// most fitting lines is taken, the order above deciding between equals.
// Conversions go through iconv.
//
// Guarantees: nothing throws but std::bad_alloc; any thread; the answer is
// valid UTF-8 (a marked text that does not decode in its marked encoding is
// an error, never a guess). Without a byte-order mark the text has the
// bytes' lines one for one: its line N is line N of the bytes, decoded.
// LineFits is called only for lines that are not UTF-8, at most once per
// line and candidate encoding.

#include <functional>
#include <string>
#include <string_view>

#include "platform/base/Expected.h"

namespace KX::PlaylistText {

inline constexpr const char* kErrorDomain = "KX.PlaylistText";
enum Code {
    kBadMarkedText = 1,  // a byte-order mark, but the text is not in that encoding
    kNoConverter = 2,    // iconv lacks the encoding
};

enum class Encoding { UTF8, UTF16LE, UTF16BE, UTF32LE, UTF32BE, Windows1251, Latin1, Windows1252 };

struct Decoded {
    std::string text;   // UTF-8, without the byte-order mark
    Encoding encoding;  // what the lines that are not UTF-8 were read as (UTF8: every line is)
    bool hadByteOrderMark = false;
};

// Whether LINE, one reading of a line that is not UTF-8, fits what the text
// describes.
using LineFits = std::function<bool(std::string_view line)>;

platform::Expected<Decoded> decode(std::string_view bytes, const LineFits& fits = nullptr);

// BYTES converted from the iconv encoding FROM to UTF-8; an error when they
// are not text of that encoding.
platform::Expected<std::string> convertToUTF8(std::string_view bytes, const char* from);

}  // namespace KX::PlaylistText
