#pragma once
// A web view as a WebKitWebView (WebKitGTK 4.1) with a user-content manager
// of its own for user scripts and script message handlers.
//
// Gives every guarantee of WebView (see platform/ui/WebView.h). In particular:
// - Main thread only; the engine's signals reach it on the GLib main context
//   that EventLoop::main() drives.
// - A load replaced by a later one, or dropped by the delegate's policy
//   answer, is no failure: only a real failure reaches webViewDidFailLoad(),
//   and a failed load does not also report webViewDidFinishLoad(). The
//   engine's own error page is never shown.
// - The view holds a reference to its WebKitWebView for as long as it lives;
//   a view handed to the engine for a page's new window stays owned by the
//   delegate that made it (the engine only borrows it).
// - Command schemes are registered with the view's web context, once per
//   scheme; the engine hands each such request to the view that shows it,
//   and it is failed there at once (cancelled). A command is the main
//   frame's exactly when the engine then reports the main frame's failure to
//   load that URL; one whose request came with no main-frame load started
//   since it was let go is a sub-frame's.
// - Synchronous calls travel through the product's web-engine extension and
//   GtkWebExtensionChannel; without the extension module the page finds no
//   call function, and nothing else changes.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/MainThreadChecker.h"
#include "platform/gtk/GtkView.h"
#include "platform/ui/WebView.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace platform::ui::gtk {

class GtkWebView : public WebView, public GtkView {
public:
    // RELATED is the view whose page asked for this one (it shares its web
    // process), or null.
    explicit GtkWebView(GtkWebView* related);
    ~GtkWebView() override;

    void setDelegate(WebViewDelegate* delegate) override {
        VELMORA_ASSERT_MAIN_THREAD("GtkWebView");
        delegate_ = delegate;
    }
    void loadURL(const std::string& url) override;
    void loadHTMLString(const std::string& html, const std::string& baseURL) override;
    void stopLoading() override;
    std::string mainFrameURL() const override;
    bool isLoading() const override;
    void setApplicationNameForUserAgent(const std::string& name) override;
    std::string applicationNameForUserAgent() const override { return appName_; }
    std::string userAgent() const override;
    void evaluateJavaScript(const std::string& script, JavaScriptCompletion completion) override;
    void addUserScript(const std::string& source) override;
    void addScriptMessageHandler(const std::string& name, ScriptMessageHandler handler) override;
    void addUserScript(const std::string& source, const std::vector<std::string>& urlPatterns) override;
    void setSynchronousCallHandler(SynchronousCallHandler handler) override {
        VELMORA_ASSERT_MAIN_THREAD("GtkWebView");
        syncHandler_ = std::move(handler);
    }
    void addCommandScheme(const std::string& scheme) override;

    GtkWidget* widget() const override;
    // For tests that act on the real engine.
    WebKitWebView* nativeWebView() const { return view_; }

private:
    struct Handler;
    static int onDecidePolicy(WebKitWebView*, void* decision, int type, void* self);
    static void onLoadChanged(WebKitWebView*, int event, void* self);
    static int onLoadFailed(WebKitWebView*, int event, const char* uri, void* error, void* self);
    static GtkWidget* onCreate(WebKitWebView*, void* action, void* self);
    static void onReadyToShow(WebKitWebView*, void* self);
    static void onClose(WebKitWebView*, void* self);
    // A request of a command scheme, made once the engine placed the navigation in a frame.
    static void onCommandRequest(void* request, void*);
    bool isCommandURL(const std::string& url) const;
    static void onScriptMessage(WebKitUserContentManager*, void* result, void* handler);
    // A synchronous call from the page PAGE_ID, for whichever live view shows it.
    static std::optional<std::string> dispatchSynchronousCall(uint64_t pageId, const std::string& frameURL,
                                                              bool mainFrame, const std::string& name,
                                                              const std::string& argumentsJSON);

    WebKitWebView* view_;
    WebKitUserContentManager* content_;
    WebViewDelegate* delegate_ = nullptr;
    std::string baseUserAgent_;
    std::string appName_;
    bool failed_ = false;
    std::string committedURL_;  // the page the main frame shows
    std::vector<std::string> commandSchemes_;
    // Main-frame loads started so far, and the count when each command URL was let go.
    unsigned long mainLoadsStarted_ = 0;
    std::vector<std::pair<std::string, unsigned long>> commandsLetGo_;
    // Commands the main frame may be navigating to: the main frame's failure to load one tells.
    std::vector<std::string> mainFrameCandidates_;
    void decideCommand(const std::string& url, bool mainFrame);
    std::vector<std::unique_ptr<Handler>> handlers_;
    SynchronousCallHandler syncHandler_;
};

}  // namespace platform::ui::gtk
