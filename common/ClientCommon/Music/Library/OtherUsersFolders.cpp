/*
 * Gathers the home folders of other accounts and tells which one, if any, holds a given path.
 * Stored folders and queried paths pass through the same textual normalization, so a lookup is a
 * prefix test on whole segments. No method changes the list once the object is built, so lookups
 * take no lock; only the walk through the password database does.
 */
#include "common/ClientCommon/Music/Library/OtherUsersFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace Music {
namespace {

// The character after the prefix must be a slash: "/home/ann" holds "/home/ann/x.mp3" but not
// "/home/anna/x.mp3".
bool holds(const std::string& folder, const std::string& path) {
    if (folder.empty() || folder == "/") return false;
    return path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

std::string currentHome() {
    if (const char* home = std::getenv("HOME"); home && *home) return OtherUsersFolders::normalized(home);
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return OtherUsersFolders::normalized(entry->pw_dir);
    return {};
}

}  // namespace

OtherUsersFolders::OtherUsersFolders(std::vector<std::string> folders) {
    for (const std::string& folder : folders)
        if (std::string clean = normalized(folder); clean != "/" && !clean.empty())
            folders_.push_back(std::move(clean));
}

OtherUsersFolders OtherUsersFolders::ofThisComputer() {
    static std::mutex database;  // getpwent walks one process-wide cursor
    std::lock_guard<std::mutex> lock(database);
    // Taken before the walk starts, because getpwuid may answer in the same static storage as
    // getpwent.
    const std::string home = currentHome();
    const uid_t self = ::getuid();
    std::vector<std::string> folders;
    ::setpwent();
    while (const passwd* entry = ::getpwent()) {
        if (entry->pw_uid == self || !entry->pw_dir) continue;
        const std::string folder = normalized(entry->pw_dir);
        struct stat info {};
        if (folder == "/" || folder == home || holds(folder, home)) continue;
        // The owner must match the entry, so an account whose home is a directory owned by root is
        // passed over.
        if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != entry->pw_uid) continue;
        folders.push_back(folder);
    }
    ::endpwent();
    return OtherUsersFolders(std::move(folders));
}

std::string OtherUsersFolders::folderHolding(const std::string& path) const {
    const std::string clean = normalized(path);
    for (const std::string& folder : folders_)
        if (holds(folder, clean)) return folder;
    return {};
}

// "/a/./b//../c" becomes "/a/c". A ".." at the top is dropped, and an empty path becomes "/".
std::string OtherUsersFolders::normalized(const std::string& path) {
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string segment = path.substr(start, end - start);
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string& segment : segments) out += "/" + segment;
    return out.empty() ? "/" : out;
}

}  // namespace Music
