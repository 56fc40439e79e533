/*
 * Turns an application name into a desktop-file id, looks it up through GIO and launches it
 * without files or a launch context, reporting a failed lookup as code 1 and a failed launch as
 * code 2.
 */
#include "platform/launch/DesktopLauncher.h"

#include <gio/gdesktopappinfo.h>

namespace platform {

Expected<void> launchDesktopApplication(const std::string& desktopId) {
    const std::string suffix = ".desktop";
    std::string id = desktopId;
    // The size test comes first because the subtraction would wrap for an id shorter than the
    // suffix.
    if (id.size() < suffix.size() || id.compare(id.size() - suffix.size(), suffix.size(), suffix) != 0) id += suffix;
    // A desktop-file id is a file name, never a path.
    GDesktopAppInfo* info = id.find('/') == std::string::npos ? g_desktop_app_info_new(id.c_str()) : nullptr;
    if (!info) return Error{kLaunchErrorDomain, 1, "no application is installed as " + id};
    GError* gerror = nullptr;
    const bool ok = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &gerror);
    g_object_unref(info);
    if (ok) return {};
    Error error{kLaunchErrorDomain, 2, gerror && gerror->message ? gerror->message : "launch failed"};
    g_clear_error(&gerror);
    return error;
}

}  // namespace platform
