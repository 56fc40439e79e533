#include "platform/launch/UriLauncher.h"

#include <gio/gio.h>

namespace platform {

bool openURI(const std::string& uri, Error* error) {
    GError* gerror = nullptr;
    const bool ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &gerror);
    if (!ok && error) *error = Error{"platform.Launch", 3, gerror ? gerror->message : "no handler for " + uri};
    g_clear_error(&gerror);
    return ok;
}

}  // namespace platform
