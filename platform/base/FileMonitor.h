#pragma once
// Hears of changes to one file made by any program, this one included: the
// file written, replaced whole (a rename over it), made, or removed.
//
// Guarantees:
// - The callback runs on the loop of the thread that made the monitor (the
//   main loop for the main thread), never inside the constructor, and never
//   once the monitor is destroyed (destroy it on that same thread).
// - Each change is told at least once after it happened, while the monitor
//   lives; changes close together may be told once. Nothing is said about
//   what changed: the listener reads the file again.
// - The folder holding PATH is watched, so the file may come and go. When
//   PATH is a symbolic link at creation, the folder of the file it names is
//   watched too (a link into another folder whose target another program
//   replaces).
// - A path that cannot be watched (its folder missing, no watches left)
//   gives a monitor that never calls: isWatching() answers false.
// Nothing is thrown beyond std::bad_alloc.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class FileMonitor {
public:
    FileMonitor(const std::string& path, std::function<void()> changed);
    ~FileMonitor();
    FileMonitor(const FileMonitor&) = delete;
    FileMonitor& operator=(const FileMonitor&) = delete;

    bool isWatching() const { return !watches_.empty(); }

private:
    struct Watch;
    std::function<void()> changed_;
    std::vector<std::unique_ptr<Watch>> watches_;
};

}  // namespace platform
