/*
 * Keeps path text in one normalised form and answers questions about it with plain string searches
 * that rely on that form. Text is split into components, filtered and joined again, unless a scan
 * shows that it is normalised already. Parents, names and containment are then found from the
 * position of a slash, with "/" and the empty path treated apart.
 */
#include "common/ClientCommon/WebDAV/Path.h"

namespace WebDav {

namespace {

// Splits TEXT at "/" and adds its components to PARTS: "." and empty ones are
// dropped, ".." removes the last component added after FLOOR (never one
// before it).
void appendComponents(const std::string& text, std::vector<std::string>& parts, size_t floor) {
    size_t start = 0;
    // The bound includes the end of the text, where one last empty component is read and dropped.
    // "a//b/../c" adds a and b, removes b and adds c.
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        std::string component = text.substr(start, end - start);
        if (component == "..") {
            // With a and b already present and a floor of 2, "../c" leaves both in place and gives
            // a, b, c.
            if (parts.size() > floor) parts.pop_back();
        } else if (!component.empty() && component != ".") {
            parts.push_back(std::move(component));
        }
        start = end + 1;
    }
}

std::string join(const std::vector<std::string>& parts) {
    if (parts.empty()) return "/";
    std::string text;
    for (const std::string& part : parts) text += "/" + part;
    return text;
}

// True when TEXT is already "/" or "/" followed by components none of which
// is empty, "." or "..".
bool isNormalised(const std::string& text) {
    if (text == "/") return true;
    if (text.empty() || text.front() != '/' || text.back() == '/') return false;
    size_t start = 1;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        const size_t length = end - start;
        // The lengths are tested along with the dots, so names such as "..." or ".a" pass as
        // ordinary components.
        if (length == 0 || (length == 1 && text[start] == '.') ||
            (length == 2 && text[start] == '.' && text[start + 1] == '.'))
            return false;
        start = end + 1;
    }
    return true;
}

std::vector<std::string> components(const std::string& normalised) {
    std::vector<std::string> parts;
    appendComponents(normalised, parts, 0);
    return parts;
}

}  // namespace

Path::Path(const std::string& text) : path_(makeValidPath(text)) {}

// Text that is already normalised is kept as it came.
Path::Path(std::string&& text) : path_(text.empty() || isNormalised(text) ? std::move(text) : makeValidPath(text)) {}

// A null pointer counts as empty text, since building a std::string from null is undefined.
Path::Path(const char* text) : path_(makeValidPath(text ? text : "")) {}

std::string Path::makeValidPath(const std::string& text) {
    if (text.empty() || isNormalised(text)) return text;
    std::vector<std::string> parts;
    appendComponents(text, parts, 0);
    return join(parts);
}

Path Path::createWithRelativePath(const std::string& text, const Path& base) {
    if (text.empty() || base.empty()) return base;
    if (text.front() == '/') return Path(text);
    Path path = base;
    path += text;
    return path;
}

Path& Path::operator+=(const std::string& part) {
    if (part.empty()) return *this;
    std::vector<std::string> parts = components(path_);
    // Everything already in the path lies under the floor, so PART can only undo its own
    // components. A leading "/" in PART is dropped as an empty component: "/a" plus "/b" gives
    // "/a/b", whereas createWithRelativePath() would give "/b".
    const size_t floor = parts.size();
    appendComponents(part, parts, floor);
    path_ = join(parts);
    return *this;
}

Path Path::getParent() const {
    if (path_.empty() || path_ == "/") return Path();
    const size_t slash = path_.rfind('/');
    if (slash == std::string::npos) return Path();
    // Cutting at position 0 would leave "", which means no path at all, so the root is named
    // explicitly.
    if (slash == 0) return Path("/");
    return Path(path_.substr(0, slash));
}

std::vector<Path> Path::getAllParents() const {
    std::vector<Path> parents;
    // Ends because the parent of "/" is empty: "/a/b/c" yields "/a/b", "/a" and "/".
    for (Path parent = getParent(); !parent.empty(); parent = parent.getParent()) parents.push_back(parent);
    return parents;
}

std::string Path::getFilename() const {
    const size_t slash = path_.rfind('/');
    if (slash == std::string::npos) return std::string();
    return path_.substr(slash + 1);
}

std::string Path::getFileExtension() const {
    const std::string name = getFilename();
    const size_t dot = name.rfind('.');
    // A leading dot counts like any other, so ".profile" has the extension "profile" and an empty
    // name without it.
    if (dot == std::string::npos || dot + 1 == name.size()) return std::string();
    return name.substr(dot + 1);
}

std::string Path::getFilenameWithoutExtension() const {
    const std::string name = getFilename();
    const std::string extension = getFileExtension();
    if (extension.empty()) return name;
    // The extra 1 takes off the dot: "a.tar.gz" has 8 characters, and 8 - 2 - 1 = 5 leaves
    // "a.tar".
    return name.substr(0, name.size() - extension.size() - 1);
}

std::string Path::getRelativePathForBasePath(const Path& base) const {
    if (path_.empty() || path_ == "/" || base.empty() || base.isRoot()) return path_;
    if (path_ == base.path_) return std::string();
    // The extra 1 skips the separator: below "/a", "/a/b/c" is cut at 3 and gives "b/c".
    if (base.isParentOf(*this)) return path_.substr(base.path_.size() + 1);
    return path_;
}

bool Path::isParentOf(const Path& other) const {
    if (path_.empty() || isRoot() || other.empty() || other.isRoot()) return false;
    // Both are normalised, so a prefix ending at a separator is a prefix of
    // whole components.
    return other.path_.size() > path_.size() + 1 && other.path_.compare(0, path_.size(), path_) == 0 &&
           other.path_[path_.size()] == '/';
}

bool Path::isDirectParentOf(const Path& other) const {
    // Unlike isParentOf(), this accepts "/" as the parent of "/a". OTHER being "/" is ruled out
    // because its parent is "", which would make an empty path match.
    return !other.empty() && !other.isRoot() && other.getParent() == *this;
}

}  // namespace WebDav
