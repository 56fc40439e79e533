/*
 * Turns absolute paths into file URLs and file URLs back into paths. Both ways back start in
 * writtenPath, which checks the scheme and host and hands on a view into the caller's URL, and
 * both pass the part they choose to decoded, which undoes the escapes. toPath works on the text
 * alone, while toLocalPath builds several readings and asks the disk, through namesFile, which of
 * them exists.
 */
#include "common/ClientCommon/Formats/FileURL.h"

#include <sys/stat.h>

#include <vector>

namespace KX::FileURL {
namespace {

// ASCII only, whatever the locale says.
bool isLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isLetterOrDigit(unsigned char c) { return isLetter(c) || (c >= '0' && c <= '9'); }
char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// "%" is not in the list, so a percent sign in a name becomes "%25" and cannot be taken for an
// escape on the way back.
bool keptAsIs(unsigned char c) {
    return isLetterOrDigit(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == '+';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

platform::Error failure(Code code, std::string message) { return {kErrorDomain, code, std::move(message)}; }

}  // namespace

platform::Expected<std::string> fromPath(std::string_view path) {
    if (path.empty() || path.front() != '/') return failure(kNotAbsolutePath, "not an absolute path");
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    // Three characters per byte is the worst case, so the loop never has to reallocate.
    url.reserve(url.size() + path.size() * 3);
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (keptAsIs(byte)) {
            url += c;
        } else {
            // A space, byte 0x20, gives the digits 2 and 0: "%20".
            url += '%';
            url += kHex[byte >> 4];
            url += kHex[byte & 15];
        }
    }
    return url;
}

std::string schemeOf(std::string_view text) {
    const auto colon = text.find(':');
    // The colon is tested first, so text[0] exists by the time it is read.
    if (colon == std::string_view::npos || colon < 2 || !isLetter(static_cast<unsigned char>(text[0]))) return {};
    std::string scheme;
    for (const char c : text.substr(0, colon)) {
        const auto byte = static_cast<unsigned char>(c);
        if (!isLetterOrDigit(byte) && c != '+' && c != '-' && c != '.') return {};
        scheme += lowered(c);
    }
    return scheme;
}

bool isKnownScheme(std::string_view scheme) {
    static constexpr std::string_view kKnown[] = {
        "file", "http", "https", "ftp",  "ftps",  "sftp", "rtsp",    "rtsps", "rtmp", "rtmps",
        "rtp",  "mms",  "mmsh",  "mmst", "udp",   "tcp",  "srt",     "smb",   "nfs",  "afp",
        "dav",  "davs", "icy",   "itpc", "pcast", "feed", "podcast", "data",
    };
    for (const std::string_view known : kKnown)
        if (scheme == known) return true;
    return false;
}

namespace {

// The path of file URL URL as written, its query and fragment included.
platform::Expected<std::string_view> writtenPath(std::string_view url) {
    const std::string scheme = schemeOf(url);
    if (scheme != "file")
        return failure(kNotFileURL, scheme.empty() ? "not a URL" : "a URL of the scheme \"" + scheme + "\"");
    // schemeOf found "file" before the first colon, so these five characters are there in whatever
    // case they were written.
    std::string_view rest = url.substr(5);
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        const std::string_view host = rest.substr(0, slash);
        std::string lowerHost;
        for (const char c : host) lowerHost += lowered(c);
        if (!host.empty() && lowerHost != "localhost") return failure(kRemoteHost, "a file on another host");
        if (slash == std::string_view::npos) return failure(kBadPath, "no path");
        rest.remove_prefix(slash);
    }
    // For "file:a.mp3" this is "a.mp3", which decoded refuses because it lacks the leading "/".
    return rest;
}

// WRITTEN, a path of a URL without its query and fragment, with its escapes
// decoded.
platform::Expected<std::string> decoded(std::string_view written) {
    if (written.empty() || written.front() != '/') return failure(kBadPath, "no absolute path");
    std::string path;
    path.reserve(written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (written[i] != '%') {
            path += written[i];
            continue;
        }
        // Both digits must lie inside the text, so a "%" or "%4" at the very end counts as broken.
        const int high = i + 2 < written.size() ? hexValue(written[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(written[i + 2]) : -1;
        if (low < 0) return failure(kBadPath, "a \"%\" without two hex digits");
        // A NUL would end the path early in C calls such as stat().
        if (high == 0 && low == 0) return failure(kBadPath, "an encoded NUL byte");
        path += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return path;
}

// Whether PATH names something on disk other than a folder.
bool namesFile(const std::string& path) {
    struct stat info {};
    // An unescaped NUL gets past decoded; c_str() would end there and stat() would test a shorter
    // name.
    return path.find('\0') == std::string::npos && ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

}  // namespace

platform::Expected<std::string> toPath(std::string_view url) {
    auto written = writtenPath(url);
    if (!written) return written.error();
    // The cut comes before decoding, so an escaped "%23" or "%3F" stays part of the name.
    return decoded(written->substr(0, written->find_first_of("?#")));
}

platform::Expected<std::string> toLocalPath(std::string_view url) {
    auto written = writtenPath(url);
    if (!written) return written.error();
    // Where the readings end: the whole path, then before each "?" or "#",
    // the last first, the first always kept.
    std::vector<std::size_t> ends = {written->size()};
    const std::size_t first = written->find_first_of("?#");
    if (first != std::string_view::npos) {
        // The limit counts the whole path already in ends, so at most seven cuts are added here
        // and the first one makes eight. "/a#1?x#2" gives the ends 8, 6, 4 and 2.
        for (std::size_t at = written->size() - 1; at > first && ends.size() < kMaxCuts; --at)
            if ((*written)[at] == '?' || (*written)[at] == '#') ends.push_back(at);
        ends.push_back(first);
    }
    // Each reading as written, then, for a path written on Windows
    // ("/C:/Users/..."), without its drive.
    std::vector<std::size_t> starts = {0};
    // The drive's length is what stripping removes: 3 for "/C:/Users/a.mp3".
    if (const std::size_t drive = written->size() - withoutDriveLetter(*written).size(); drive > 0)
        starts.push_back(drive);
    for (const std::size_t start : starts) {
        for (const std::size_t end : ends) {
            // No cut falls inside the drive, whose letter and colon are neither "?" nor "#", so
            // end - start cannot wrap.
            const std::string_view part = written->substr(start, end - start);
            auto path = decoded(part);
            if (path && namesFile(*path)) return path;
            // Without a "%" this would repeat the decoded reading. The "/" is checked here because
            // decoded is bypassed, and a relative name would be looked up in the working
            // directory.
            if (part.find('%') != std::string_view::npos && part.starts_with('/') && namesFile(std::string(part)))
                return std::string(part);
        }
    }
    // This fails for "/a.mp3#50%", whose fragment holds a broken escape; toPath then still answers
    // "/a.mp3".
    if (auto whole = decoded(*written)) return whole;
    return toPath(url);
}

std::string_view withoutDriveLetter(std::string_view path) {
    const std::size_t at = path.starts_with('/') ? 1 : 0;
    if (path.size() < at + 2 || path[at + 1] != ':' || !isLetter(static_cast<unsigned char>(path[at]))) return path;
    const std::string_view rest = path.substr(at + 2);
    // "/C:notes" may be an ordinary name in the root folder, so it is kept whole.
    if (at == 1 && !rest.empty() && rest.front() != '/' && rest.front() != '\\') return path;
    return rest;
}

}  // namespace KX::FileURL
