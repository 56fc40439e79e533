/*
 * Imitates a page engine's load sequence with posts to the main loop. A load passes through
 * startLoad(), which posts the policy question, decideNavigation(), which asks the delegate, and
 * beginLoad(), which posts the outcome. Nothing posted is ever withdrawn: each post carries the
 * number its counter had when it was made, and does nothing if decisionGeneration_ or
 * loadGeneration_ has moved on since. The posts hold the view weakly, so a pending load does not
 * keep it alive.
 */
#include "platform/headless/HeadlessWebView.h"

#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadChecker.h"

namespace platform::ui::headless {

HeadlessWebView::HeadlessWebView(HeadlessWebView* related) : related_(related) {}

std::string HeadlessWebView::userAgent() const {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessWebView");
    const std::string engine = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";
    return appName_.empty() ? engine : engine + " " + appName_;
}

void HeadlessWebView::loadURL(const std::string& url) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessWebView");
    startLoad(url, NavigationType::Other, true);
}

void HeadlessWebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessWebView");
    html_ = html;
    startLoad(baseURL.empty() ? "about:blank" : baseURL, NavigationType::Other, true);
}

void HeadlessWebView::navigate(const std::string& url, NavigationType type) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessWebView");
    startLoad(url, type, false);
}

void HeadlessWebView::startLoad(const std::string& url, NavigationType type, bool fromCode) {
    const unsigned decision = ++decisionGeneration_;  // replaces a navigation still waiting for its answer
    // Built before url_ changes below, so the action still carries the URL shown until now.
    NavigationAction action{url, url_, type, true, !fromCode};
    if (fromCode) {
        // A load from code ends the running one at once: that load's posted outcome no longer
        // matches the number and is dropped, even if the new load is refused later.
        ++loadGeneration_;
        url_ = url;
        loading_ = true;
        codeLoadWaiting_ = true;
        loadedURLs_.push_back(url);
    }
    EventLoop::main().post([weak = weak_from_this(), decision, action = std::move(action), fromCode] {
        // Held for the delegate's call, which may drop the view's last owner.
        auto self = weak.lock();
        if (self && self->decisionGeneration_ == decision) self->decideNavigation(action, fromCode);
    });
}

void HeadlessWebView::decideNavigation(const NavigationAction& action, bool fromCode) {
    // Read before the delegate is asked. If the delegate calls loadURL() while the number is 5, it
    // becomes 6, and the answer to the old question is ignored.
    const unsigned decision = decisionGeneration_;
    const bool allowed = !delegate_ || delegate_->webViewDecidePolicyForNavigation(*this, action);
    if (decisionGeneration_ != decision) return;  // the delegate started another load or stopped
    if (allowed) {
        beginLoad(action.url, fromCode);
    } else if (codeLoadWaiting_) {
        // Also reached when a navigation from the page replaced a waiting load from code and was
        // itself refused: url_ still shows the load from code then, and has to go back too.
        codeLoadWaiting_ = false;
        url_ = startedURL_;
        loading_ = false;
    }
}

void HeadlessWebView::beginLoad(const std::string& url, bool fromCode) {
    const unsigned generation = ++loadGeneration_;
    url_ = startedURL_ = url;
    loading_ = true;
    codeLoadWaiting_ = false;
    // startLoad() has already recorded a load from code; adding it here would list it twice.
    if (!fromCode) loadedURLs_.push_back(url);
    std::optional<Error> failure;
    // The loop runs to the end, so of several matching prefixes the one added last wins. The
    // result is fixed here: a failLoads() call made after this point does not touch this load.
    for (const auto& [prefix, error] : failures_)
        if (url.compare(0, prefix.size(), prefix) == 0) failure = error;
    EventLoop::main().post([weak = weak_from_this(), generation, failure] {
        auto self = weak.lock();
        if (!self || self->loadGeneration_ != generation || !self->loading_) return;
        self->loading_ = false;
        if (!self->delegate_) return;
        if (failure) return self->delegate_->webViewDidFailLoad(*self, *failure, true);
        self->delegate_->webViewDidCommitLoad(*self);
        // The delegate may have removed itself, stopped the view or started a load from code
        // during the commit call; the finish is then not reported. A navigation from the page does
        // not suppress it, as it leaves loadGeneration_ alone until allowed.
        if (self->delegate_ && self->loadGeneration_ == generation) self->delegate_->webViewDidFinishLoad(*self);
    });
}

// Raising both counters voids the waiting policy question as well as the running load's posted
// outcome; the delegate is told of neither.
void HeadlessWebView::stopLoading() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessWebView");
    loading_ = false;
    codeLoadWaiting_ = false;
    ++loadGeneration_;
    ++decisionGeneration_;
}

void HeadlessWebView::evaluateJavaScript(const std::string& script, JavaScriptCompletion completion) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessWebView");
    scripts_.push_back(script);
    // The responder runs inside the call, even without a completion; only the completion waits for
    // a later pass. A responder that gives no value makes the script fail.
    std::optional<std::string> answer = responder_ ? responder_(script) : std::optional<std::string>("null");
    if (!completion) return;
    EventLoop::main().post([completion = std::move(completion), answer] {
        if (answer)
            completion(answer, std::nullopt);
        else
            completion(std::nullopt, Error{"WebKitJavascriptError", 699, "script failed"});
    });
}

void HeadlessWebView::addScriptMessageHandler(const std::string& name, ScriptMessageHandler handler) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessWebView");
    handlers_.emplace_back(name, std::move(handler));
}

std::optional<std::string> HeadlessWebView::callSynchronously(const std::string& name, const std::string& argumentsJSON,
                                                              std::optional<ScriptCaller> caller) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessWebView");
    if (!syncHandler_) return std::nullopt;
    auto handler = syncHandler_;  // the handler may replace itself
    return handler(name, argumentsJSON, caller.value_or(ScriptCaller{url_, true}));
}

bool HeadlessWebView::postScriptMessage(const std::string& name, const std::string& json) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessWebView");
    // When a name was registered twice, the handler added first gets the message.
    for (auto& [n, handler] : handlers_)
        if (n == name) {
            handler(json);
            return true;
        }
    return false;
}

std::shared_ptr<WebView> HeadlessWebView::requestNewWindow(const std::string& url) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessWebView");
    if (!delegate_) return nullptr;
    NavigationAction action{url, url_, NavigationType::Other, true, true};
    auto view = delegate_->webViewCreateWebViewWithRequest(*this, action);
    // The new view asks its own delegate about the URL on a later pass. A null answer, or a view
    // of another kind, is returned without being navigated.
    if (auto headless = std::dynamic_pointer_cast<HeadlessWebView>(view))
        headless->navigate(url, NavigationType::Other);
    return view;
}

void HeadlessWebView::requestShow() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessWebView");
    if (delegate_) delegate_->webViewShow(*this);
}

void HeadlessWebView::requestClose() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessWebView");
    if (delegate_) delegate_->webViewClose(*this);
}

void HeadlessWebView::failLoads(const std::string& prefix, Error error) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessWebView");
    failures_.emplace_back(prefix, std::move(error));
}

}  // namespace platform::ui::headless
