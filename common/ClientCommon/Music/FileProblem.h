#pragma once
// Why a path a playlist names is no file that can be sent, as it is: missing,
// a folder, a FIFO or device, a loop of symbolic links, a link to nothing, a
// path longer than the system allows; for a missing file, a hint when a name
// beside it is what was meant (one that differs only in letter case, or the
// entry's name decoded from percent escapes). The entry is not loaded from
// the hinted name: a file system here tells letter case apart, and a plain
// entry is a path, where "%20" may be part of a real name, so the hint says
// what exists and leaves the choice to the person.
//
// Guarantees: bounded work: a stat() and an lstat() of the path, one stat()
// of the decoded name, and one listing of the path's folder of at most
// kMaxNamesCompared names; nothing is opened but that folder. Nothing throws
// but std::bad_alloc. Any thread.

#include <cstddef>
#include <optional>
#include <string>

namespace Music {

struct FileProblem {
    enum Kind { Missing, Folder, NotRegular, LinkLoop, DanglingLink, PathTooLong, Unreachable };

    // The names of a folder the letter-case hint compares at most.
    static constexpr std::size_t kMaxNamesCompared = 10000;

    Kind kind = Missing;
    // What the path is: "file missing", "is a folder", "is not a regular file
    // (a FIFO)", "is a loop of symbolic links", "is a symbolic link to a
    // missing file: TARGET", "has a path too long (N bytes; ...)".
    std::string what;
    // Missing only: "a file differs only in case: NAME", "the name looks
    // percent-encoded; NAME exists"; else empty.
    std::string hint;

    // WHAT, then "; " and the hint when there is one.
    std::string text() const { return hint.empty() ? what : what + "; " + hint; }
    bool operator==(const FileProblem&) const = default;

    // What is wrong with PATH; nothing when it names a regular file.
    static std::optional<FileProblem> of(const std::string& path);
};

}  // namespace Music
