#pragma once
// A web view. All calls belong to the main thread, and every delegate call and
// completion arrives on the main loop, never inside the call that caused it.
//
// Guarantees:
// - The delegate is never retained.
// - Every main-frame load started by loadURL()/loadHTMLString() ends in
//   exactly one of webViewDidFinishLoad() or webViewDidFailLoad(), unless a
//   later load replaces it first.
// - A navigation (link, script, redirect, load from code) is offered to
//   webViewDecidePolicyForNavigation() before it starts; answering false drops it.
// - A navigation to a URL of a command scheme (addCommandScheme()) is never
//   loaded, and reaches webViewDecidePolicyForNavigation() only once the
//   engine has placed it in a frame: with mainFrame true exactly when the
//   engine reports that the main frame navigated to it, and sourceURL the
//   page the main frame shows. A sub-frame's command comes with mainFrame
//   false, or not at all (while a main-frame load runs); it never comes as
//   the main frame's. Answering true reports the main frame's command as an
//   unsupported-scheme load failure. For other navigations mainFrame is a
//   best guess.
// - webViewDidCommitLoad() comes when the main frame shows a new page (not a
//   navigation inside the page, not a command): from then on scripts run in
//   the new page.
// - A failed load shows nothing of the engine's own: what the page shows
//   then is the delegate's to decide (webViewDidFailLoad()).
// - A page's request for a new window (window.open, a link with a target) goes
//   to webViewCreateWebViewWithRequest(); the answer must be a view made inside
//   that call with Backend::createWebView(related = the asking view), and is
//   good for that one window only; it then receives the new window's
//   navigation. Answering null blocks it.
// - Script messages: a page calls window.webkit.messageHandlers.NAME.postMessage(v)
//   after addScriptMessageHandler(NAME, ...); the handler gets v as JSON text.
// - evaluateJavaScript() hands its completion the result as JSON text
//   ("null" for undefined) or an error.
// - Synchronous calls: every frame's window holds the function
//   kSynchronousCallFunction(name, argumentsJSON); the page's script waits
//   while the handler set with setSynchronousCallHandler() runs on the main
//   loop, and receives its answer as a string (null for none, for no handler,
//   or when the handler is not reached within about ten seconds). The handler
//   learns the calling frame's URL and whether it is the main frame, as the
//   engine reports them; it decides itself whom it answers.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/ui/View.h"

namespace platform::ui {

enum class NavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

struct NavigationAction {
    std::string url;        // where the navigation goes
    std::string sourceURL;  // the page it started from ("" when unknown)
    NavigationType type = NavigationType::Other;
    bool mainFrame = true;
    bool userGesture = false;
};

// Who made a synchronous call.
struct ScriptCaller {
    std::string frameURL;   // the calling frame's URL
    bool mainFrame = true;  // false for a frame inside the page (iframe)
};

class WebView;

class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    virtual bool webViewDecidePolicyForNavigation(WebView&, const NavigationAction&) { return true; }
    virtual void webViewDidCommitLoad(WebView&) {}
    virtual void webViewDidFinishLoad(WebView&) {}
    // PROVISIONAL is true when the load failed before any content arrived.
    virtual void webViewDidFailLoad(WebView&, const Error&, bool /*provisional*/) {}
    virtual std::shared_ptr<WebView> webViewCreateWebViewWithRequest(WebView&, const NavigationAction&) {
        return nullptr;
    }
    // The new window's page is ready to be shown / asks to be closed.
    virtual void webViewShow(WebView&) {}
    virtual void webViewClose(WebView&) {}
};

class WebView : public View {
public:
    using JavaScriptCompletion = std::function<void(std::optional<std::string> json, std::optional<Error> error)>;
    using ScriptMessageHandler = std::function<void(const std::string& json)>;
    using SynchronousCallHandler = std::function<std::optional<std::string>(
        const std::string& name, const std::string& argumentsJSON, const ScriptCaller& caller)>;
    // The name of the synchronous call function on every frame's window.
    static constexpr const char* kSynchronousCallFunction = "__velmoraNativeCall";

    virtual void setDelegate(WebViewDelegate* delegate) = 0;

    virtual void loadURL(const std::string& url) = 0;
    virtual void loadHTMLString(const std::string& html, const std::string& baseURL) = 0;
    virtual void stopLoading() = 0;
    // The main frame's URL: "" before the first load.
    virtual std::string mainFrameURL() const = 0;
    virtual bool isLoading() const = 0;

    // The user agent becomes the engine's own followed by " " and NAME.
    virtual void setApplicationNameForUserAgent(const std::string& name) = 0;
    virtual std::string applicationNameForUserAgent() const = 0;
    virtual std::string userAgent() const = 0;

    virtual void evaluateJavaScript(const std::string& script, JavaScriptCompletion completion = {}) = 0;
    // SOURCE runs in every page's main frame before the page's own scripts.
    virtual void addUserScript(const std::string& source) = 0;
    virtual void addScriptMessageHandler(const std::string& name, ScriptMessageHandler handler) = 0;
    // As addUserScript(SOURCE), only in pages whose URL matches one of
    // URL_PATTERNS ("scheme://host[:port]/path*", "*" matching any run of
    // characters in the path); none given: no page.
    virtual void addUserScript(const std::string& source, const std::vector<std::string>& urlPatterns) = 0;
    // Replaces the handler of the page's synchronous calls (null: none).
    virtual void setSynchronousCallHandler(SynchronousCallHandler handler) = 0;
    // Makes SCHEME (lower case, no colon) one of this view's command schemes (see above).
    virtual void addCommandScheme(const std::string& scheme) = 0;
};

}  // namespace platform::ui
