#pragma once
// A path on the watch's WebDAV server.
//
// Guarantees:
// - A Path is always normalised: it is empty, or "/", or "/" followed by
//   components joined by single "/" characters, none of them empty, "." or
//   "..". Every way of making or changing a path normalises: "." components
//   and repeated or trailing "/" are dropped, and ".." removes the component
//   before it but never climbs above the start of the text it came with
//   (above "/" for an absolute text, above the path appended to for a
//   relative part). A path built from a base and text from the watch
//   therefore never leaves that base.
// - "Below" means below component by component: "/a" is the parent of
//   "/a/b" but not of "/abc".
// - Paths compare (equality and ordering) by their text, byte by byte.
// - Value type, no shared state; nothing here throws except std::bad_alloc.

#include <compare>
#include <string>
#include <vector>

namespace WebDav {

class Path {
public:
    Path() = default;
    // TEXT normalised by makeValidPath.
    Path(const std::string& text);
    Path(std::string&& text);
    Path(const char* text);

    // "" stays ""; otherwise "/" + the normalised components (see above),
    // "/" when none is left: "a/b/" gives "/a/b", "//" gives "/".
    static std::string makeValidPath(const std::string& text);
    // An empty TEXT or an empty BASE gives BASE; a TEXT beginning with "/" is
    // taken on its own; any other TEXT is appended to BASE.
    static Path createWithRelativePath(const std::string& text, const Path& base);

    // Appends PART as components below this path ("" changes nothing; ".."
    // inside PART never climbs above this path).
    Path& operator+=(const std::string& part);

    const std::string& toString() const { return path_; }
    bool empty() const { return path_.empty(); }
    bool isRoot() const { return path_ == "/"; }

    // "" for "/" and for ""; "/" for "/a"; "/a" for "/a/b".
    Path getParent() const;
    // The parent, its parent ... up to and including "/", nearest first.
    std::vector<Path> getAllParents() const;
    // The last component ("" for "/" and "").
    std::string getFilename() const;
    // After the file name's last "." ("" without one or when it ends in ".").
    std::string getFileExtension() const;
    std::string getFilenameWithoutExtension() const;
    // The text below BASE ("" when equal to it) when this path lies at or
    // below BASE and neither is "/" or ""; else this path's text unchanged.
    std::string getRelativePathForBasePath(const Path& base) const;
    // True when OTHER lies strictly below this path; false when either is ""
    // or "/".
    bool isParentOf(const Path& other) const;
    // True when OTHER is a child of this path, one level down.
    bool isDirectParentOf(const Path& other) const;

    bool operator==(const Path& other) const = default;
    std::strong_ordering operator<=>(const Path& other) const = default;

private:
    std::string path_;
};

}  // namespace WebDav
