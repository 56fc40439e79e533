#pragma once
// The private channel between the UI process and the web-engine extension
// (webextension/VelmoraWebExtension.cpp) that carries a page's synchronous
// calls: a peer-to-peer D-Bus server on a Unix socket in a folder of the
// user's runtime folder that only the user can enter (0700), accepting peers
// of this user only.
//
// Guarantees:
// - prepare() readies the default web context once per process, before its
//   first web process starts: the extension folder (platform::Paths::
//   webExtensionDir()) and the channel's address. Later calls do nothing.
// - A call reaches the handler of the live GtkWebView whose page it came
//   from, on the main loop; a call for no live view, or one that breaks the
//   size bounds, is answered "no answer". The web process waits for the
//   answer at most kCallTimeoutMs.
// - Main thread only. The server lives until the process ends.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform::ui::gtk::WebExtensionChannel {

inline constexpr int kCallTimeoutMs = 10000;
inline constexpr size_t kMaxNameLength = 256;
inline constexpr size_t kMaxArgumentsLength = 8 * 1024 * 1024;
inline constexpr const char* kObjectPath = "/com/korvex/Velmora/WebBridge";
inline constexpr const char* kInterface = "com.korvex.Velmora.WebBridge";

// Finds the handler for a call from the page PAGE_ID: answers the handler's
// answer, or no value.
using Dispatcher =
    std::function<std::optional<std::string>(uint64_t pageId, const std::string& frameURL, bool mainFrame,
                                             const std::string& name, const std::string& argumentsJSON)>;

void prepare(Dispatcher dispatcher);
// The server's address ("" before prepare() or when it could not start).
const std::string& address();

}  // namespace platform::ui::gtk::WebExtensionChannel
