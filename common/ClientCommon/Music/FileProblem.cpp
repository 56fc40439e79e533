/*
 * Finds out why a path can't be used as a regular file and words the answer for a person.
 * FileProblem::of first refuses paths that can't be passed to the system faithfully, then lets
 * stat() sort the rest by file type or error code. Only "no such file" is looked into further,
 * first as a dangling link and then as a plain missing file, for which hintFor looks for a similar
 * name in the same folder. Names found on disk are passed through replacingInvalidUTF8 before they
 * go into a message, while the raw bytes are used for the file system calls.
 */
#include "common/ClientCommon/Music/FileProblem.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

#include "common/ClientCommon/Util/HexDigits.h"
#include "common/ClientCommon/Util/UTF8.h"

namespace Music {
namespace {

// The longest path the system takes (PATH_MAX less its terminating zero).
constexpr std::size_t kMaxPathBytes = PATH_MAX - 1;

FileProblem problem(FileProblem::Kind kind, std::string what) { return {kind, std::move(what), {}}; }

// Changes ASCII letters only and ignores the locale, so the bytes of multi-byte characters compare
// exactly.
char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowered(a[i]) != lowered(b[i])) return false;
    return true;
}

// NAME with its "%" escapes decoded; NAME itself when it has none, or one
// names a NUL byte or a "/".
std::string percentDecoded(std::string_view name) {
    std::string decoded;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const int byte = KX::percentEscapeValue(name, i);
        // A decoded "/" would point into another folder, and a decoded NUL would cut the path
        // short in c_str(), so one such escape drops the whole decoding.
        if (byte == 0 || byte == '/') return std::string(name);
        if (byte < 0) {
            decoded += name[i];
        } else {
            decoded += static_cast<char>(byte);
            // Together with the loop's own step this passes the three characters of the escape: in
            // "a%20b" the escape starts at 1, i becomes 3, and the next turn reads "b" at 4.
            i += 2;
        }
    }
    return decoded;
}

// A name in FOLDER that differs from NAME only in letter case (ASCII), among
// the first kMaxNamesCompared names of one listing; "" when none.
std::string sameButCase(const std::string& folder, std::string_view name) {
    // The folder is empty when the path's only slash is its first character, as in "/name", and
    // then the root is meant.
    DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str());
    if (!dir) return "";
    std::string found;
    std::size_t compared = 0;
    while (const dirent* entry = ::readdir(dir)) {
        // "." and ".." count towards the limit too. Since readdir() promises no order, a match in
        // a larger folder may go unseen and the hint is then just left out.
        if (++compared > FileProblem::kMaxNamesCompared) break;
        if (name != entry->d_name && equalIgnoringCase(name, entry->d_name)) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// A missing file's hint: a name beside it that is what was meant.
std::string hintFor(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    const std::string folder = path.substr(0, slash);
    const std::string_view name = std::string_view(path).substr(slash + 1);
    if (name.empty()) return "";
    if (name.find('%') != std::string_view::npos) {
        const std::string decoded = percentDecoded(name);
        struct stat info {};
        // Comparing with the original name skips decodings that changed nothing, such as a "%"
        // that starts no valid escape.
        if (decoded != name && ::stat((folder + "/" + decoded).c_str(), &info) == 0 && S_ISREG(info.st_mode))
            return "the name looks percent-encoded; " + KX::replacingInvalidUTF8(decoded) + " exists";
    }
    const std::string other = sameButCase(folder, name);
    if (!other.empty()) return "a file differs only in case: " + KX::replacingInvalidUTF8(other);
    return "";
}

std::string linkTarget(const std::string& path) {
    char target[PATH_MAX];
    // readlink() writes no terminating zero, so the string has to be built from the returned
    // length.
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    if (length <= 0) return "";
    return KX::replacingInvalidUTF8(std::string(target, static_cast<std::size_t>(length)));
}

}  // namespace

std::optional<FileProblem> FileProblem::of(const std::string& path) {
    if (path.size() > kMaxPathBytes)
        return problem(PathTooLong, "has a path too long (" + std::to_string(path.size()) +
                                        " bytes; the system allows at most " + std::to_string(kMaxPathBytes) + ")");
    // c_str() would end at the NUL, and stat() would then describe a different, shorter path.
    if (path.find('\0') != std::string::npos)
        return problem(Unreachable, "cannot be looked at (a NUL byte in its path)");
    struct stat info {};
    // stat() follows symbolic links, so a link that leads to a regular file is no problem.
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISREG(info.st_mode)) return std::nullopt;
        if (S_ISDIR(info.st_mode)) return problem(Folder, "is a folder");
        const char* kind = S_ISFIFO(info.st_mode)                           ? "a FIFO"
                           : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? "a device"
                           : S_ISSOCK(info.st_mode)                         ? "a socket"
                                                                            : "of an unknown kind";
        return problem(NotRegular, std::string("is not a regular file (") + kind + ")");
    }
    // Saved at once, because later library calls may overwrite errno.
    const int error = errno;
    switch (error) {
        case ELOOP: return problem(LinkLoop, "is a loop of symbolic links");
        case ENAMETOOLONG:
            return problem(PathTooLong, "has a path too long (a name in it is longer than the system allows)");
        case ENOENT: break;
        default: return problem(Unreachable, std::string("cannot be looked at (") + std::strerror(error) + ")");
    }
    struct stat link {};
    // stat() found nothing, but lstat() looks at the link itself: if that exists, its target is
    // what's missing. The message shows the text of this first link, even when the break is
    // further along a chain.
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
        return problem(DanglingLink, "is a symbolic link to a missing file: " + linkTarget(path));
    FileProblem missing = problem(Missing, "file missing");
    missing.hint = hintFor(path);
    return missing;
}

}  // namespace Music
