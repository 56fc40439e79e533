/*
 * Holds the main window's one sign-in pop-up and decides when it may be made. allowNew permits a
 * pop-up, createWebView answers a page's request with a view in a new or already open window, and
 * closeAndRefuseNew withdraws the permission. Whether the window closes by itself or through
 * close, controller_ is emptied first and the object goes to deleteSoon, so it is still whole
 * while its own callback runs.
 */
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebLoginPopups.h"

#include "desktop/VelmoraClient/ClientMenubarShared/ServerStatus/KXURLConnection.h"
#include "common/Logging/KXLog.h"
#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/ui/Backend.h"

KXWebLoginPopups::~KXWebLoginPopups() {
    // Other owners of the shared controller may keep it alive longer than this object, so it must
    // not go on pointing here.
    if (controller_) controller_->setDelegate(nullptr);
}

void KXWebLoginPopups::allowNew() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebLoginPopups");
    enabled_ = true;
}

const std::shared_ptr<PopupLoginWindowController>& KXWebLoginPopups::controller() const {
    VELMORA_ASSERT_MAIN_THREAD("KXWebLoginPopups");
    return controller_;
}

std::shared_ptr<platform::ui::WebView> KXWebLoginPopups::createWebView(platform::ui::WebView& asking,
                                                                       const platform::ui::NavigationAction& action) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebLoginPopups");
    KXLogInfo("%s: creating popup webview with request %s", "webViewCreateWebViewWithRequest",
              KXURLConnection::loggableAddress(action.url).c_str());
    // The engine takes only a view made for this request, related to the
    // asking page: an open pop-up keeps its window and gets a new view.
    if (controller_) {
        controller_->setupWebView(&asking);
    } else if (enabled_) {
        platform::ui::WindowOptions options;
        options.frame = window_.frame();
        options.resizable = false;
        auto popupWindow = platform::ui::Backend::current().createWindow(options);
        controller_ = PopupLoginWindowController::create(std::move(popupWindow), &asking);
        if (controller_) controller_->setDelegate(this);
    }
    return controller_ ? controller_->webView() : nullptr;
}

void KXWebLoginPopups::show() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebLoginPopups");
    if (controller_) controller_->window()->makeKeyAndOrderFront();
}

void KXWebLoginPopups::windowWillClosePoupWindowController(PopupLoginWindowController&) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebLoginPopups");
    if (controller_) platform::deleteSoon(std::move(controller_));
}

void KXWebLoginPopups::close() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebLoginPopups");
    if (!controller_) return;
    auto popup = std::move(controller_);
    // Cleared before the window closes, so that the closing does not come back through
    // windowWillClosePoupWindowController. deleteSoon below is then the one place that lets this
    // pop-up go.
    popup->setDelegate(nullptr);
    if (!popup->window()->isClosed()) popup->window()->close();
    platform::deleteSoon(std::move(popup));
}

void KXWebLoginPopups::closeAndRefuseNew() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebLoginPopups");
    enabled_ = false;
    close();
}
