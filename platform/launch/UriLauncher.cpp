/*
 * Asks GIO to open a URI with its default handler and turns a GError into an Error with code 3.
 */
#include "platform/launch/UriLauncher.h"

#include <gio/gio.h>

namespace platform {

Expected<void> openURI(const std::string& uri) {
    GError* gerror = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &gerror)) return {};
    Error error{kLaunchErrorDomain, 3, gerror && gerror->message ? gerror->message : "no handler for " + uri};
    g_clear_error(&gerror);
    return error;
}

}  // namespace platform
