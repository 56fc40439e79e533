#pragma once
// The text of a playlist file written by any program, as UTF-8.
//
// The order of decoding: a byte-order mark decides first and is stripped
// (UTF-8, UTF-16 and UTF-32 in either byte order). UTF-8's mark changes
// nothing but the mark: the bytes after it are read as a text without one.
// Without a mark, a text whose NUL bytes fall at every other byte (what
// UTF-16 makes of ASCII: at the odd offsets in little-endian order, at the
// even ones in big-endian) is read as UTF-16 in that order
// (unmarkedUTF16).
// Without a mark the text is read line by line ("\r\n", "\n" and "\r" alone,
// as classic Mac OS wrote, each end a line): a line that is valid UTF-8
// stays as it is, so one stray byte never sends the valid lines through
// another decoding. The lines that are not UTF-8 are all read in one
// single-byte encoding: Windows-1251, Latin-1, Windows-1252, or the Windows
// code page the user's locale names:
// 1. A caller that can tell a good reading of a line (LineFits: an entry
//    that names a file on disk) lets the lines decide first: the reading
//    with the most fitting lines is taken.
// 2. Between equals (and without LineFits, where all are equal) the user's
//    locale decides: LC_ALL, else LC_CTYPE, else LANG. A Cyrillic locale
//    (Russian, Ukrainian, Belarusian, Bulgarian, Serbian, Macedonian, ... or
//    a codeset of Cyrillic) prefers Windows-1251; one whose language or
//    codeset Windows writes in another code page prefers that one, then
//    Windows-1252 and Latin-1: Windows-1250 (Central European: Polish,
//    Czech, Slovak, Hungarian, Slovenian, Croatian, Bosnian, Romanian,
//    Albanian, Serbian in Latin letters), 1253 (Greek), 1254 (Turkish,
//    Azerbaijani), 1255 (Hebrew, Yiddish), 1256 (Arabic, Persian, Urdu),
//    1257 (Lithuanian, Latvian, Estonian), 1258 (Vietnamese), 874 (Thai);
//    any other prefers Windows-1252, then Latin-1 (which reads Latin-1 text
//    the same).
// 3. Then the order Windows-1251, Latin-1, Windows-1252.
// An encoding that cannot read every such line (most Windows code pages
// leave a few bytes undefined) is never taken; Latin-1 reads every byte.
// Conversions go through iconv.
//
// Guarantees: nothing throws but std::bad_alloc; any thread; the answer is
// valid UTF-8 (a text marked as UTF-16 or UTF-32, or told as UTF-16 by its
// NUL bytes, that does not decode in that encoding is an error, never a
// guess). Without a byte-order mark, or
// with UTF-8's, the text has the bytes' lines one for one: its line N is
// line N of the bytes after the mark, decoded. LineFits is called only for
// lines that are not UTF-8, at most once per line and candidate encoding.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Expected.h"

namespace KX::PlaylistText {

inline constexpr const char* kErrorDomain = "KX.PlaylistText";
enum Code {
    kBadMarkedText = 1,    // a mark of UTF-16 or UTF-32, but the text is not in that encoding
    kNoConverter = 2,      // iconv lacks the encoding
    kBadUnmarkedText = 3,  // told as UTF-16 by its NUL bytes, but not text in it
};

enum class Encoding {
    UTF8,
    UTF16LE,
    UTF16BE,
    UTF32LE,
    UTF32BE,
    Windows1251,
    Latin1,
    Windows1252,
    Windows1250,
    Windows1253,
    Windows1254,
    Windows1255,
    Windows1256,
    Windows1257,
    Windows1258,
    Windows874,
};

struct Decoded {
    std::string text;   // UTF-8, without the byte-order mark
    Encoding encoding;  // what the lines that are not UTF-8 were read as (UTF8: every line is)
    bool hadByteOrderMark = false;
    // Where the text's lines begin in the bytes (0, or after UTF-8's mark),
    // one for one with them; unset for UTF-16 and UTF-32, whose lines are
    // other bytes.
    std::optional<std::size_t> linesStart = 0;
};

// Whether LINE, one reading of a line that is not UTF-8, fits what the text
// describes.
using LineFits = std::function<bool(std::string_view line)>;

// The line of TEXT that begins at START (at most text.size()), without its
// end: "\r\n", "\n" and "\r" each end a line, and so does "\r\r\n" (what a
// Windows program writing "\r\n" in text mode leaves). NEXT receives where the
// following line begins: text.size() + 1 after the last line, so that
// "for (std::size_t at = 0; at <= text.size();) lineAt(text, at, at);" visits
// every line once ("a\n" is the lines "a" and "").
std::string_view lineAt(std::string_view text, std::size_t start, std::size_t& next);

// UTF16LE or UTF16BE when BYTES, a text without a byte-order mark, is UTF-16
// as its NUL bytes tell: among its first kUnmarkedSampleBytes, at least half
// the 2-byte units have a NUL high byte and few have a NUL low byte. Nothing
// otherwise (no UTF-8 text of a list holds so many NUL bytes).
inline constexpr std::size_t kUnmarkedSampleBytes = 4096;
std::optional<Encoding> unmarkedUTF16(std::string_view bytes);

platform::Expected<Decoded> decode(std::string_view bytes, const LineFits& fits = nullptr);

// BYTES converted from the iconv encoding FROM to UTF-8; an error when they
// are not text of that encoding.
platform::Expected<std::string> convertToUTF8(std::string_view bytes, const char* from);

}  // namespace KX::PlaylistText
