#include "platform/base/FileMonitor.h"

#include <gio/gio.h>

#include <filesystem>
#include <system_error>

#include "platform/base/SystemLog.h"

namespace platform {

// One GIO monitor of one file name; its signal is connected while it lives.
struct FileMonitor::Watch {
    GFileMonitor* monitor = nullptr;
    gulong handler = 0;
    ~Watch() {
        if (!monitor) return;
        g_signal_handler_disconnect(monitor, handler);
        g_file_monitor_cancel(monitor);
        g_object_unref(monitor);
    }
};

namespace {

// A change of the file's content or of its being there; not its attributes
// alone, nor a write still under way (its end is told).
bool isChangeOfContent(GFileMonitorEvent event) {
    switch (event) {
        case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
        case G_FILE_MONITOR_EVENT_DELETED:
        case G_FILE_MONITOR_EVENT_CREATED:
        case G_FILE_MONITOR_EVENT_MOVED:
        case G_FILE_MONITOR_EVENT_RENAMED:
        case G_FILE_MONITOR_EVENT_MOVED_IN:
        case G_FILE_MONITOR_EVENT_MOVED_OUT: return true;
        default: return false;
    }
}

void onChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer data) {
    if (!isChangeOfContent(event)) return;
    const auto& changed = *static_cast<const std::function<void()>*>(data);
    if (changed) changed();
}

// The paths to watch for PATH: itself, and the file a symbolic link names.
std::vector<std::string> watchedPaths(const std::string& path) {
    std::vector<std::string> paths = {path};
    std::error_code error;
    if (!std::filesystem::is_symlink(path, error)) return paths;
    const auto target = std::filesystem::weakly_canonical(path, error);
    if (!error && target.string() != path) paths.push_back(target.string());
    return paths;
}

}  // namespace

FileMonitor::FileMonitor(const std::string& path, std::function<void()> changed) : changed_(std::move(changed)) {
    for (const std::string& watched : watchedPaths(path)) {
        GFile* file = g_file_new_for_path(watched.c_str());
        GError* error = nullptr;
        GFileMonitor* monitor = g_file_monitor_file(file, G_FILE_MONITOR_NONE, nullptr, &error);
        g_object_unref(file);
        if (!monitor) {
            systemLogf(SystemLogPriority::Warning, "[FileMonitor] cannot watch %s: %s", watched.c_str(),
                       error ? error->message : "unknown error");
            if (error) g_error_free(error);
            continue;
        }
        auto watch = std::make_unique<Watch>();
        watch->monitor = monitor;
        watch->handler = g_signal_connect(monitor, "changed", G_CALLBACK(onChanged), &changed_);
        watches_.push_back(std::move(watch));
    }
}

FileMonitor::~FileMonitor() = default;

}  // namespace platform
