#pragma once
// The main window's JavaScript bridge: who it serves, window.external's
// methods, the requests the client answers itself and those it forwards to
// the sync service, and the scripts it runs in the page.
//
// Guarantees:
// - Main thread only (checked at every entry in debug and test builds). The
//   web view and the window's side (KXWebViewBridgeWindow) it is made with
//   outlive it.
// - Serves only the main frame of a page of the configured site's origin
//   (scheme, host and port of mainPageURL) or one of the program's own local
//   pages; any other caller is refused and logged. A page script reaches only
//   such a page.
// - The per-user store keys beginning with "music." are out of the pages' reach.
// - Outside input never ends the program: requests are bounded
//   (kMaxRequestLength, KX::kMaxJsonDepth), numbers clamped, unknown methods
//   refused.

#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "common/ClientCommon/Site/OAuth.h"
#include "platform/ui/WebView.h"

// What the pages may ask of the window through the bridge.
class KXWebViewBridgeWindow {
public:
    virtual ~KXWebViewBridgeWindow() = default;
    // "LoadURL": a web address or one of the program's pages, already checked.
    virtual void loadURLWithString(const std::string& url) = 0;
    // "SetClientWindowSize"; a side below 1 keeps the window's own.
    virtual void setWidthHeight(int width, int height) = 0;
    // "PreventClose" and "AllowClose".
    virtual void setProtectedMode(bool on, const std::optional<std::string>& title,
                                  const std::optional<std::string>& message) = 0;
    virtual bool isCapsLockOn() const = 0;
    virtual void disableAppNap(bool disable) = 0;
    virtual void disableSleep(bool disable) = 0;
    // The music sign-in's side: whether a music-capable watch is signed in,
    // a page's "UpdateOAuthTokens" and its "FinishMusicSetup".
    virtual bool hasDeviceWithMusicSupport() const = 0;
    virtual void takeMusicTokens(Site::OAuth tokens) = 0;
    virtual void finishMusicSetupForPage() = 0;
    // Sends a page's request (a serialized client message) to the sync service.
    virtual void sendToService(std::string payload) = 0;
};

class KXWebViewBridge {
public:
    static constexpr size_t kMaxRequestLength = 4 * 1024 * 1024;

    KXWebViewBridge(platform::ui::WebView& webView, KXWebViewBridgeWindow& window)
        : webView_(webView), window_(window) {}
    KXWebViewBridge(const KXWebViewBridge&) = delete;
    KXWebViewBridge& operator=(const KXWebViewBridge&) = delete;

    // Whether the bridge serves a page at URL.
    static bool isAllowedForURL(const std::string& url);
    // The URL patterns the set-up script that makes window.external is limited to.
    static std::vector<std::string> urlPatterns();

    // The web view's synchronous call: NAME with ARGUMENTS_JSON (an array)
    // from CALLER; the answer's JSON text, none for no answer or a refusal.
    std::optional<std::string> handleScriptCall(const std::string& name, const std::string& argumentsJSON,
                                                const platform::ui::ScriptCaller& caller);
    // The result of the script method NAME with ARGS; no value for "none".
    std::optional<Json::Value> callScriptMethod(const std::string& name, const Json::Value& args);

    // A page's request (JSON text): answered here when the client can,
    // else sent to the sync service. "OK" or "Error".
    std::string invokeNativeMethod(const std::string& request);
    // Whether the client answers REQUEST itself (and does so).
    bool canHandleCommand(const std::string& request);
    // Hands the service's event or answer TEXT (JSON) to the page.
    void javascriptInvokeMethod(const std::string& text);
    // Runs SCRIPT in the page when the bridge serves it.
    void runScript(const std::string& script);

    static std::string configFileOptionLocale();
    static long long configFileOptionTimezone();
    static std::string bleStatus();

private:
    bool canHandleParsed(const Json::Value& request);
    void sendAnswer(const Json::Value& id, const Json::Value& result);

    platform::ui::WebView& webView_;
    KXWebViewBridgeWindow& window_;
};
