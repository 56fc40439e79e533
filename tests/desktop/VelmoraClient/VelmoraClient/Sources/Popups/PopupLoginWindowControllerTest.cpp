#include "desktop/VelmoraClient/VelmoraClient/Sources/Popups/PopupLoginWindowController.h"

#include <gtest/gtest.h>

#include "tests/desktop/VelmoraClient/VelmoraClient/Sources/Popups/HeadlessPopupTest.h"

namespace {

using namespace platform::ui;
using headless::HeadlessBackend;
using headless::HeadlessWebView;
using headless::HeadlessWindow;
using popuptest::HeadlessTest;

TEST_F(HeadlessTest, PopupFollowsItsPageAndHandsFurtherWindowsToTheBrowser) {
    auto window = backend->createWindow({{10, 20, 800, 600}, "Sign in", true, true});
    popup = PopupLoginWindowController::create(window);
    popup->setDelegate(this);
    // Held here so that the view can still be looked at once the controller is gone.
    auto heldView = std::static_pointer_cast<HeadlessWebView>(popup->webView());
    auto* view = heldView.get();
    EXPECT_EQ(window->contentView(), popup->webView());
    EXPECT_EQ(view->applicationNameForUserAgent(), "Version/3.0.2 Safari");

    view->loadURL("https://id.example.com/login");
    view->navigate("https://id.example.com/next");  // every navigation is followed
    settle();
    EXPECT_EQ(popup->getCurrentURL(), "https://id.example.com/next");

    // The provider's page opens further windows: none is shown, web addresses go to the browser.
    const size_t windowsBefore = backend->windows().size();
    for (const char* url : {"https://help.example.com/a?b=c", "javascript:alert(1)", "file:///etc/passwd",
                            "HTTP://upper.example.com/", "korvex-connect://main", "http://", "https://x y"}) {
        auto caught = view->requestNewWindow(url);
        ASSERT_NE(caught, nullptr) << url;
        EXPECT_NE(caught, popup->webView());
        settle();  // a load would start on a later pass: look after it
        EXPECT_TRUE(static_cast<HeadlessWebView*>(caught.get())->loadedURLs().empty()) << url;
    }
    EXPECT_EQ(backend->openedURLs(),
              (std::vector<std::string>{"https://help.example.com/a?b=c", "HTTP://upper.example.com/"}));
    EXPECT_EQ(backend->windows().size(), windowsBefore);

    // The page asks to be shown: the window comes to the front.
    view->requestShow();
    EXPECT_TRUE(window->isVisible());

    // The close box: the page is cleared and the delegate told; the main window may open a new pop-up next.
    window->performClose();
    ASSERT_EQ(closedControllers.size(), 1u);
    EXPECT_EQ(popup, nullptr);
    EXPECT_EQ(view->loadedURLs().back(), "about:blank");
    EXPECT_TRUE(window->isClosed());

    auto next = PopupLoginWindowController::create(backend->createWindow({}));
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next->webView().get(), view);
}

// The provider's page ends the sign-in with window.close(): the pop-up goes
// as by its close box, and the view outlives the call it made.
TEST_F(HeadlessTest, PageClosingItselfClosesThePopup) {
    auto window = backend->createWindow({});
    popup = PopupLoginWindowController::create(window);
    popup->setDelegate(this);
    window->makeKeyAndOrderFront();
    std::weak_ptr<WebView> weakView = popup->webView();
    auto* view = static_cast<HeadlessWebView*>(popup->webView().get());
    view->loadURL("https://id.example.com/done");
    settle();
    view->requestClose();
    EXPECT_TRUE(window->isClosed());
    ASSERT_EQ(closedControllers.size(), 1u);
    EXPECT_EQ(popup, nullptr);
    EXPECT_EQ(view->loadedURLs().back(), "about:blank");
    view->requestClose();  // its delegate is gone: nothing more happens
    EXPECT_EQ(closedControllers.size(), 1u);
    settle();
    EXPECT_TRUE(weakView.expired());
}

TEST_F(HeadlessTest, PopupUsesTheInstalledBrowserVersion) {
    PopupLoginWindowController::setBrowserVersionProvider([] { return std::string("17.4"); });
    auto controller = PopupLoginWindowController::create(backend->createWindow({}));
    EXPECT_EQ(controller->webView()->applicationNameForUserAgent(), "Version/17.4 Safari");
    EXPECT_NE(controller->webView()->userAgent().find(" Version/17.4 Safari"), std::string::npos);
    PopupLoginWindowController::setBrowserVersionProvider(nullptr);
    EXPECT_EQ(PopupLoginWindowController::create(nullptr), nullptr);
}

}  // namespace
