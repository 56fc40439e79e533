#pragma once
// Hands a URI to the user's default handler for its scheme, the way a
// desktop does (g_app_info_launch_default_for_uri: the handler registered for
// x-scheme-handler/SCHEME in the XDG application folders and mimeapps.list).
//
// Guarantees:
// - Returns once the handler was started; never waits for it, never runs a
//   shell. An error (domain "platform.Launch") when no handler is installed
//   for the scheme or it could not be started.
// - Callable from any thread; nothing throws.

#include <string>

#include "platform/base/Expected.h"
#include "platform/launch/LaunchError.h"

namespace platform {

Expected<void> openURI(const std::string& uri);

}  // namespace platform
