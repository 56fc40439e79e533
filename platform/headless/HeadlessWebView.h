#pragma once
// A web view without a page engine, for tests. Main thread only.
//
// Pages are not rendered: a load its delegate allows finishes on a later pass
// of the main loop (or fails, when the test asked so with failLoads), and
// scripts are answered by the test's responder ("null" without one), their
// completions also on a later pass. As in the GTK view, the navigation
// policy is asked on a later pass of the main loop, never inside the call
// that starts the load; a newer navigation or stopLoading() before then drops
// the waiting one unasked. As with the engine, a load from code shows its URL
// and replaces the running load from the call on, and a refusal takes it back
// to the page it was on; a navigation from the page leaves the running load
// alone until the delegate allows it. A test acts as the page and the user through the
// operations below (follow a link, open a window, post a script message);
// except for the navigation policy, those call the delegate or handler at once.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/MainThreadChecker.h"
#include "platform/ui/WebView.h"

namespace platform::ui::headless {

class HeadlessWebView : public WebView, public std::enable_shared_from_this<HeadlessWebView> {
public:
    // RELATED is the view whose page asked for this one, or null.
    explicit HeadlessWebView(HeadlessWebView* related);

    void setDelegate(WebViewDelegate* delegate) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessWebView");
        delegate_ = delegate;
    }
    void loadURL(const std::string& url) override;
    void loadHTMLString(const std::string& html, const std::string& baseURL) override;
    void stopLoading() override;
    std::string mainFrameURL() const override { return url_; }
    bool isLoading() const override { return loading_; }
    void setApplicationNameForUserAgent(const std::string& name) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessWebView");
        appName_ = name;
    }
    std::string applicationNameForUserAgent() const override { return appName_; }
    std::string userAgent() const override;
    void evaluateJavaScript(const std::string& script, JavaScriptCompletion completion) override;
    void addUserScript(const std::string& source) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessWebView");
        userScripts_.push_back(source);
        userScriptPatterns_.emplace_back();
    }
    void addScriptMessageHandler(const std::string& name, ScriptMessageHandler handler) override;
    void addUserScript(const std::string& source, const std::vector<std::string>& urlPatterns) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessWebView");
        userScripts_.push_back(source);
        userScriptPatterns_.push_back(urlPatterns);
    }
    void setSynchronousCallHandler(SynchronousCallHandler handler) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessWebView");
        syncHandler_ = std::move(handler);
    }
    // Only kept: a test's navigate() says itself which frame navigates.
    void addCommandScheme(const std::string& scheme) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessWebView");
        commandSchemes_.push_back(scheme);
    }
    const std::vector<std::string>& commandSchemes() const { return commandSchemes_; }

    // The page's and the user's side.
    // A link or script in the page navigates to URL: the delegate decides on a
    // later pass, then it loads.
    void navigate(const std::string& url, NavigationType type = NavigationType::LinkClicked);
    // The page opens a new window for URL (window.open or a link with a target).
    // Answers the view the delegate gave, after handing it the navigation.
    std::shared_ptr<WebView> requestNewWindow(const std::string& url);
    void requestShow();
    void requestClose();
    // The page posts JSON to the handler NAME; false when none is registered.
    bool postScriptMessage(const std::string& name, const std::string& json);
    // The page calls the synchronous function: the handler's answer, or no
    // value without a handler. CALLER defaults to the main frame of the
    // page now shown.
    std::optional<std::string> callSynchronously(const std::string& name, const std::string& argumentsJSON,
                                                 std::optional<ScriptCaller> caller = std::nullopt);
    // Loads of URLs starting with PREFIX fail (provisionally) with ERROR.
    void failLoads(const std::string& prefix, Error error);
    // Answers evaluateJavaScript(); without one every script answers "null".
    void setJavaScriptResponder(std::function<std::optional<std::string>(const std::string& script)> responder) {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessWebView");
        responder_ = std::move(responder);
    }

    // Every load asked for from code (from the call on, refused or not) and
    // every navigation from the page that the delegate let start, in order.
    const std::vector<std::string>& loadedURLs() const { return loadedURLs_; }
    const std::string& lastHTML() const { return html_; }
    const std::vector<std::string>& executedScripts() const { return scripts_; }
    const std::vector<std::string>& userScripts() const { return userScripts_; }
    // The URL patterns each user script was limited to (empty: every page).
    const std::vector<std::vector<std::string>>& userScriptPatterns() const { return userScriptPatterns_; }
    HeadlessWebView* relatedView() const { return related_; }
    WebViewDelegate* delegate() const { return delegate_; }

private:
    void startLoad(const std::string& url, NavigationType type, bool fromCode);
    void decideNavigation(const NavigationAction& action, bool fromCode);
    void beginLoad(const std::string& url, bool fromCode);

    WebViewDelegate* delegate_ = nullptr;
    HeadlessWebView* related_;
    std::vector<std::string> commandSchemes_;
    std::string url_;
    std::string startedURL_;  // the last load the policy let start
    std::string html_;
    std::string appName_;
    bool loading_ = false;
    bool codeLoadWaiting_ = false;     // url_ and loading_ show a load from code not yet answered
    unsigned loadGeneration_ = 0;      // the running load
    unsigned decisionGeneration_ = 0;  // the navigation waiting for the delegate's answer
    std::vector<std::string> loadedURLs_;
    std::vector<std::string> scripts_;
    std::vector<std::string> userScripts_;
    std::vector<std::vector<std::string>> userScriptPatterns_;
    SynchronousCallHandler syncHandler_;
    std::vector<std::pair<std::string, ScriptMessageHandler>> handlers_;
    std::vector<std::pair<std::string, Error>> failures_;
    std::function<std::optional<std::string>(const std::string&)> responder_;
};

}  // namespace platform::ui::headless
