#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebLoginPopups.h"

#include "desktop/VelmoraClient/ClientMenubarShared/ServerStatus/KXURLConnection.h"
#include "common/Logging/KXLog.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebViewWindowController.h"
#include "platform/base/EventLoop.h"
#include "platform/ui/Backend.h"

KXWebLoginPopups::~KXWebLoginPopups() {
    if (controller_) controller_->setDelegate(nullptr);
}

std::shared_ptr<platform::ui::WebView> KXWebLoginPopups::createWebView(platform::ui::WebView& asking,
                                                                      const platform::ui::NavigationAction& action) {
    KXLogInfo("%s: creating popup webview with request %s", "webViewCreateWebViewWithRequest",
              KXURLConnection::loggableAddress(action.url).c_str());
    // The engine takes only a view made for this request, related to the
    // asking page: an open pop-up keeps its window and gets a new view.
    if (controller_) {
        controller_->setupWebView(&asking);
    } else if (enabled_) {
        platform::ui::WindowOptions options;
        options.frame = owner_.window()->frame();
        options.resizable = false;
        auto popupWindow = platform::ui::Backend::current().createWindow(options);
        controller_ = PopupLoginWindowController::create(std::move(popupWindow), &asking);
        if (controller_) controller_->setDelegate(&owner_);
    }
    return controller_ ? controller_->webView() : nullptr;
}

void KXWebLoginPopups::show() {
    if (controller_) controller_->window()->makeKeyAndOrderFront();
}

void KXWebLoginPopups::popupWillClose() {
    if (controller_) platform::deleteSoon(std::move(controller_));
}

void KXWebLoginPopups::close() {
    if (!controller_) return;
    auto popup = std::move(controller_);
    popup->setDelegate(nullptr);
    if (!popup->window()->isClosed()) popup->window()->close();
    platform::deleteSoon(std::move(popup));
}

void KXWebLoginPopups::closeAndRefuseNew() {
    enabled_ = false;
    close();
}
