#include "platform/headless/HeadlessBackend.h"

#include "platform/base/EventLoop.h"

namespace platform::ui::headless {

// ---- HeadlessWindow ----

HeadlessWindow::HeadlessWindow(const WindowOptions& options)
    : options_(options), title_(options.title), frame_(options.frame) {}

void HeadlessWindow::makeKeyAndOrderFront() {
    if (closed_) return;
    visible_ = true;
    ++orderFrontCount_;
}

void HeadlessWindow::performClose() {
    if (closed_) return;
    if (delegate_ && !delegate_->windowShouldClose(*this)) return;
    close();
}

void HeadlessWindow::close() {
    if (closed_) return;
    const auto keep = weak_from_this().lock();  // the delegate may drop the window's owner
    closed_ = true;
    visible_ = false;
    sheets_.dismissAll();
    if (delegate_) delegate_->windowWillClose(*this);
    content_.reset();
}

void HeadlessWindow::beginSheet(const Alert& alert, SheetCompletion completion) {
    if (closed_)
        SheetQueue::answerDismissedLater(alert, std::move(completion));
    else
        sheets_.push(alert, std::move(completion));
}

bool HeadlessWindow::pressSheetButton(size_t index) {
    if (sheets_.empty() || index >= sheets_.front()->effectiveButtons().size()) return false;
    const auto keep = weak_from_this().lock();  // the completion may drop the window's owner
    return sheets_.finish(kAlertFirstButtonReturn + static_cast<int>(index));
}

bool HeadlessWindow::pressSheetButton(const std::string& title) {
    if (sheets_.empty()) return false;
    const auto buttons = sheets_.front()->effectiveButtons();
    for (size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i] == title) return pressSheetButton(i);
    return false;
}

// ---- HeadlessWebView ----

HeadlessWebView::HeadlessWebView(HeadlessWebView* related) : related_(related) {}

std::string HeadlessWebView::userAgent() const {
    const std::string engine = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";
    return appName_.empty() ? engine : engine + " " + appName_;
}

void HeadlessWebView::loadURL(const std::string& url) { startLoad(url, NavigationType::Other, true); }

void HeadlessWebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
    html_ = html;
    startLoad(baseURL.empty() ? "about:blank" : baseURL, NavigationType::Other, true);
}

void HeadlessWebView::navigate(const std::string& url, NavigationType type) { startLoad(url, type, false); }

void HeadlessWebView::startLoad(const std::string& url, NavigationType type, bool fromCode) {
    NavigationAction action{url, url_, type, true, !fromCode};
    if (delegate_ && !delegate_->webViewDecidePolicyForNavigation(*this, action)) return;
    const unsigned generation = ++loadGeneration_;
    url_ = url;
    loading_ = true;
    loadedURLs_.push_back(url);
    std::optional<Error> failure;
    for (const auto& [prefix, error] : failures_)
        if (url.compare(0, prefix.size(), prefix) == 0) failure = error;
    EventLoop::main().post([weak = weak_from_this(), generation, failure] {
        auto self = weak.lock();
        if (!self || self->loadGeneration_ != generation || !self->loading_) return;
        self->loading_ = false;
        if (!self->delegate_) return;
        if (failure)
            self->delegate_->webViewDidFailLoad(*self, *failure, true);
        else
            self->delegate_->webViewDidFinishLoad(*self);
    });
}

void HeadlessWebView::stopLoading() {
    loading_ = false;
    ++loadGeneration_;
}

void HeadlessWebView::evaluateJavaScript(const std::string& script, JavaScriptCompletion completion) {
    scripts_.push_back(script);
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
    handlers_.emplace_back(name, std::move(handler));
}

bool HeadlessWebView::postScriptMessage(const std::string& name, const std::string& json) {
    for (auto& [n, handler] : handlers_)
        if (n == name) {
            handler(json);
            return true;
        }
    return false;
}

std::shared_ptr<WebView> HeadlessWebView::requestNewWindow(const std::string& url) {
    if (!delegate_) return nullptr;
    NavigationAction action{url, url_, NavigationType::Other, true, true};
    auto view = delegate_->webViewCreateWebViewWithRequest(*this, action);
    if (auto headless = std::dynamic_pointer_cast<HeadlessWebView>(view)) headless->navigate(url, NavigationType::Other);
    return view;
}

void HeadlessWebView::requestShow() {
    if (delegate_) delegate_->webViewShow(*this);
}

void HeadlessWebView::requestClose() {
    if (delegate_) delegate_->webViewClose(*this);
}

void HeadlessWebView::failLoads(const std::string& prefix, Error error) {
    failures_.emplace_back(prefix, std::move(error));
}

// ---- HeadlessBackend ----

HeadlessBackend* HeadlessBackend::installedInstance() {
    return Backend::installed() ? dynamic_cast<HeadlessBackend*>(&Backend::current()) : nullptr;
}

std::shared_ptr<Window> HeadlessBackend::createWindow(const WindowOptions& options) {
    auto window = std::make_shared<HeadlessWindow>(options);
    windows_.push_back(window);
    return window;
}

std::shared_ptr<WebView> HeadlessBackend::createWebView(WebView* related) {
    auto view = std::make_shared<HeadlessWebView>(dynamic_cast<HeadlessWebView*>(related));
    webViews_.push_back(view);
    return view;
}

int HeadlessBackend::runModalAlert(const Alert& alert) {
    modalAlerts_.push_back(alert);
    return alert.returnCodeFor(modalResponder_ ? modalResponder_(alert) : kAlertFirstButtonReturn);
}

bool HeadlessBackend::openURL(const std::string& url) {
    openedURLs_.push_back(url);
    return true;
}

template <class T>
static std::vector<std::shared_ptr<T>> alive(const std::vector<std::weak_ptr<T>>& list) {
    std::vector<std::shared_ptr<T>> out;
    for (const auto& weak : list)
        if (auto strong = weak.lock()) out.push_back(std::move(strong));
    return out;
}

std::vector<std::shared_ptr<HeadlessWindow>> HeadlessBackend::windows() const { return alive(windows_); }
std::vector<std::shared_ptr<HeadlessWebView>> HeadlessBackend::webViews() const { return alive(webViews_); }

}  // namespace platform::ui::headless
