#pragma once
// The files below folders on disks that come and go: what the playlist and
// track searches look through.
//
// Guarantees:
// - Every folder is entered at most once, by its device and inode, so a
//   symbolic link back up the tree (a loop) ends the walk there; symbolic
//   links to files and folders elsewhere are followed. Depth is bounded.
// - Only regular files are reported: FIFOs, devices and sockets are never
//   opened, whatever they are named. Nothing is left out in silence but what
//   is no longer there: a wanted name that is no regular file (a FIFO, a
//   device, a link to nothing or round a loop of links) and a path that
//   cannot be looked at (longer than the system allows) are named in the
//   notes with what they are (Music::FileProblem) and counted in
//   Result::leftOut.
// - A file or folder that vanishes, or cannot be read, during the walk is
//   passed over (a folder that cannot be opened is named in the notes and in
//   Result::unreadable, a root too); the walk goes on with the rest.
// - A file the folder listing says is regular is judged by its name alone:
//   no stat() for the files that are not wanted (only links, folders and
//   entries of unknown type are looked at).
// - Names come in byte order within a folder, a folder's files before its
//   sub-folders; CANCELLED is asked before each folder and ends the walk.
// - Nothing throws but std::bad_alloc (and what the callbacks throw). Any thread.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Music::FolderWalk {

struct Options {
    // Whether a regular file of this name is wanted (all when empty).
    std::function<bool(std::string_view name)> wanted;
    // Asked before each folder; true ends the walk.
    std::function<bool()> cancelled;
    unsigned maxDepth = 64;
    // When set, each wanted file goes here as it is found instead of into
    // Result::files.
    std::function<void(const std::string& path)> found;
};

struct Result {
    std::vector<std::string> files;  // the wanted regular files, as paths
    std::vector<std::string> notes;  // what was passed over, for the log
    // The paths passed over that the notes name "PATH: left out: WHAT".
    std::size_t leftOut = 0;
    // Roots and folders that were there to be walked but could not be read
    // (removed meanwhile, a disk gone, no permission): what lies below them
    // is unknown, not absent.
    std::vector<std::string> unreadable;
    bool cancelled = false;
};

// The wanted regular files among ROOTS (files or folders) and below the folders.
Result findFiles(const std::vector<std::string>& roots, const Options& options);

}  // namespace Music::FolderWalk
