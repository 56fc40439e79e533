#pragma once
// File URLs of file-system paths (RFC 8089) and back: the one codec between
// the byte-string paths of the engine and the URLs that playlists, libraries
// and the desktop hand around.
//
// The form written: "file://" and the path, every byte outside the
// unreserved set (letters, digits, "-", ".", "_", "~") written as "%" and two
// upper-case hex digits, except the separator "/" and "+", which stay as
// they are. Bytes that are not UTF-8 are encoded like any other, so every
// path comes back byte for byte.
//
// Guarantees: total functions, nothing throws but std::bad_alloc, any thread.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/base/Expected.h"

namespace KX::FileURL {

inline constexpr const char* kErrorDomain = "KX.FileURL";
enum Code {
    kNotAbsolutePath = 1,  // the path is empty or does not begin with "/"
    kNotFileURL = 2,       // no "file:" scheme (the message names the scheme found)
    kRemoteHost = 3,       // a host other than "" or "localhost"
    kBadPath = 4,          // a broken escape, an encoded NUL, or no path
};

// The file URL of the absolute PATH.
platform::Expected<std::string> fromPath(std::string_view path);

// The path of a file URL: "file:///p", "file://localhost/p" or "file:/p"
// (the scheme in any case). Escapes are decoded to their bytes; "+" stays
// "+"; a query or fragment ends the path.
platform::Expected<std::string> toPath(std::string_view url);

// The path on this computer of a file URL that another program wrote
// (playlists, libraries). Many write names as they stand, "#", "?" and "%"
// unescaped ("file:///m/Album #1/track?.mp3"), so the path the URL's whole
// text names comes first: the first of these readings that names something
// other than a folder is the answer, each decoded, then as written (a "%"
// that is part of the name):
//   1. the whole path, query and fragment included;
//   2. the path cut before each "?" or "#", the last first, down to the
//      first one (toPath's reading); at most kMaxCuts cuts, the first
//      always among them;
//   3. for a path that begins with a Windows drive ("/C:/Users/a.mp3", as
//      a library written on Windows holds), 1 and 2 without the drive
//      ("/Users/a.mp3"; withoutDriveLetter).
// So a file other than the one the whole text names is never taken when
// that one exists. When none names a file: the whole path decoded, which
// names what is missing as the URL spells it, else toPath's answer (or
// error).
// One stat() per reading, at most 4 * (kMaxCuts + 1).
inline constexpr std::size_t kMaxCuts = 8;
platform::Expected<std::string> toLocalPath(std::string_view url);

// PATH without the Windows drive it begins with: "C:" ("C:\Music\a.mp3",
// "C:a.mp3") or "/C:" before a separator or the end ("/C:/Users/a.mp3", a
// file URL's path). A path without one is answered as it is. The one rule
// by which the readers of other programs' lists and libraries try a path
// written on Windows on this computer.
std::string_view withoutDriveLetter(std::string_view path);

// The scheme of TEXT when it begins like a URL ("letter *(letter / digit /
// "+" / "-" / ".") ':'" with at least two characters before the colon, so
// that a drive letter such as "C:" is no scheme), lower-cased; else "".
std::string schemeOf(std::string_view text);

// Whether SCHEME (lower case, as schemeOf answers it) is one that playlists
// and libraries use for what they name: "file" and the schemes of streams
// and network shares ("http", "https", "ftp", "rtsp", "smb", ...). Text
// before a colon that is no such scheme is part of a name ("Re:Zero.mp3",
// "Prelude: Also sprach.mp3").
bool isKnownScheme(std::string_view scheme);

}  // namespace KX::FileURL
