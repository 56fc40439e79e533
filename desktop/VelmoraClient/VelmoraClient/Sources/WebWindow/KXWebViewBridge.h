#pragma once
// The main window's JavaScript bridge: who it serves, window.external's
// methods, the requests the client answers itself and those it forwards to
// the sync service, and the scripts it runs in the page.
//
// Guarantees:
// - Main thread only; owned by its KXWebViewWindowController, which outlives it.
// - Serves only the main frame of a page of the configured site's origin
//   (scheme, host and port of mainPageURL) or one of the program's own local
//   pages; any other caller is refused and logged. A page script reaches only
//   such a page.
// - The per-user store keys beginning with "music." are out of the pages' reach.
// - Outside input never ends the program: requests are bounded
//   (KXWebViewWindowController::kMaxRequestLength, KX::kMaxJsonDepth), numbers
//   clamped, unknown methods refused.

#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "platform/ui/WebView.h"

class KXWebViewWindowController;

class KXWebViewBridge {
public:
    explicit KXWebViewBridge(KXWebViewWindowController& owner) : owner_(owner) {}
    KXWebViewBridge(const KXWebViewBridge&) = delete;
    KXWebViewBridge& operator=(const KXWebViewBridge&) = delete;

    // Whether the bridge serves a page at URL.
    bool isAllowedForURL(const std::string& url) const;
    // The URL patterns the set-up script that makes window.external is limited to.
    std::vector<std::string> urlPatterns() const;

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

    KXWebViewWindowController& owner_;
};
