#include "desktop/VelmoraClient/VelmoraClient/Sources/Popups/PopupLoginWindowController.h"

#include "common/Logging/KXLog.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXPreferences.h"
#include "desktop/VelmoraClient/ClientMenubarShared/ServerStatus/KXURLConnection.h"
#include "platform/base/EventLoop.h"
#include "platform/ui/Backend.h"

namespace {

std::function<std::string()>& browserVersionProvider() {
    static std::function<std::string()> provider;
    return provider;
}

}  // namespace

void PopupLoginWindowController::setBrowserVersionProvider(std::function<std::string()> provider) {
    browserVersionProvider() = std::move(provider);
}

std::shared_ptr<PopupLoginWindowController> PopupLoginWindowController::create(
    std::shared_ptr<platform::ui::Window> window, platform::ui::WebView* related) {
    if (!window) return nullptr;
    return std::shared_ptr<PopupLoginWindowController>(new PopupLoginWindowController(std::move(window), related));
}

PopupLoginWindowController::PopupLoginWindowController(std::shared_ptr<platform::ui::Window> window,
                                                       platform::ui::WebView* related)
    : window_(std::move(window)) {
    setupWebView(related);
    window_->setDelegate(this);
}

PopupLoginWindowController::~PopupLoginWindowController() {
    window_->setDelegate(nullptr);
    if (helperWebView_) helperWebView_->setDelegate(nullptr);
}

void PopupLoginWindowController::setupWebView(platform::ui::WebView* related) {
    if (helperWebView_) {
        // The old view may be the one whose call this is: it goes on a later pass.
        helperWebView_->setDelegate(nullptr);
        platform::deleteSoon(std::move(helperWebView_));
    }
    helperWebView_ = platform::ui::Backend::current().createWebView(related);
    std::string version = browserVersionProvider() ? browserVersionProvider()()
                                                   : KXPreferences::getSafariVersion().value_or(std::string());
    if (version.empty()) version = kFallbackBrowserVersion;
    helperWebView_->setApplicationNameForUserAgent("Version/" + version + " Safari");
    helperWebView_->setDelegate(this);
    if (!window_->isClosed()) window_->setContentView(helperWebView_);
}

void PopupLoginWindowController::makeBlockController(platform::ui::WebView& asking) {
    // The engine takes a hidden view for one new window only, made while it
    // asks; the previous one goes on a later pass, never inside the engine's call.
    if (newWebWindowController_) platform::deleteSoon(std::move(newWebWindowController_));
    newWebWindowController_ = BlockWebWindowController::create(platform::ui::Backend::current().createWebView(&asking));
}

std::optional<std::string> PopupLoginWindowController::getCurrentURL() const {
    if (!helperWebView_) return std::nullopt;
    return helperWebView_->mainFrameURL();
}

bool PopupLoginWindowController::webViewDecidePolicyForNavigation(platform::ui::WebView&,
                                                                  const platform::ui::NavigationAction&) {
    return true;
}

void PopupLoginWindowController::webViewDidFinishLoad(platform::ui::WebView& view) {
    KXLogExtended("%s: finished loading frame %s.", __func__,
                  KXURLConnection::loggableAddress(view.mainFrameURL()).c_str());
}

void PopupLoginWindowController::webViewDidFailLoad(platform::ui::WebView& view, const platform::Error& error, bool) {
    KXLogError("%s: error loading frame %s. Error: %s", __func__,
               KXURLConnection::loggableAddress(view.mainFrameURL()).c_str(), error.message.c_str());
}

std::shared_ptr<platform::ui::WebView> PopupLoginWindowController::webViewCreateWebViewWithRequest(
    platform::ui::WebView& view, const platform::ui::NavigationAction& action) {
    KXLogInfo("%s: block creating popup webview with request %s", __func__,
              KXURLConnection::loggableAddress(action.url).c_str());
    makeBlockController(view);
    return newWebWindowController_ ? newWebWindowController_->webView() : nullptr;
}

void PopupLoginWindowController::webViewShow(platform::ui::WebView&) { window_->makeKeyAndOrderFront(); }

void PopupLoginWindowController::webViewClose(platform::ui::WebView& view) {
    if (&view != helperWebView_.get() || window_->isClosed()) return;
    // The delegate drops this controller inside close(): the view, whose
    // call this is, goes on a later pass; nothing here is touched afterwards.
    platform::deleteSoon(helperWebView_);
    const std::shared_ptr<platform::ui::Window> window = window_;
    window->close();
}

void PopupLoginWindowController::windowWillClose(platform::ui::Window&) {
    // The delegate usually drops this controller, and with it maybe the last
    // reference to the window that is still closing: keep the window to a later pass.
    platform::deleteSoon(std::shared_ptr<platform::ui::Window>(window_));
    if (helperWebView_) helperWebView_->loadURL("about:blank");
    if (delegate_) delegate_->windowWillClosePoupWindowController(*this);
}
