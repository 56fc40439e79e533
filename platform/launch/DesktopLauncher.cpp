#include "platform/launch/DesktopLauncher.h"

#include <gio/gdesktopappinfo.h>

namespace platform {

bool launchDesktopApplication(const std::string& desktopId, Error* error) {
    const std::string suffix = ".desktop";
    std::string id = desktopId;
    if (id.size() < suffix.size() || id.compare(id.size() - suffix.size(), suffix.size(), suffix) != 0) id += suffix;
    // A desktop-file id is a file name, never a path.
    GDesktopAppInfo* info =
        id.find('/') == std::string::npos ? g_desktop_app_info_new(id.c_str()) : nullptr;
    if (!info) {
        if (error) *error = Error{"platform.Launch", 1, "no application is installed as " + id};
        return false;
    }
    GError* gerror = nullptr;
    const bool ok = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &gerror);
    if (!ok && error) *error = Error{"platform.Launch", 2, gerror ? gerror->message : "launch failed"};
    if (gerror) g_error_free(gerror);
    g_object_unref(info);
    return ok;
}

}  // namespace platform
