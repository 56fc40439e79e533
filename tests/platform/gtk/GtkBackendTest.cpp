#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "desktop/VelmoraClient/VelmoraClient/Sources/Popups/PopupLoginWindowController.h"
#include "platform/base/EventLoop.h"
#include "tests/platform/gtk/GtkTestFixture.h"

namespace {

using namespace std::chrono_literals;
using namespace platform::ui;
using gtktest::GtkTest;

// The back end's own part: a page's new window is made related to its page,
// and a web address it opens is handed to the browser.
TEST_F(GtkTest, PopupOpenedFromASignInPageGoesToTheBrowser) {
    auto window = backend->createWindow({{0, 0, 500, 400}, "Sign in", true, true});
    auto popup = PopupLoginWindowController::create(window);
    window->makeKeyAndOrderFront();
    EXPECT_NE(popup->webView()->userAgent().find("Version/3.0.2 Safari"), std::string::npos);
    popup->webView()->loadHTMLString(
        "<html><body><script>window.open('https://help.example.invalid/page?x=1');"
        "window.open('file:///etc/passwd');</script></body></html>",
        "https://id.example.invalid/");
    ASSERT_TRUE(runUntil([&] { return !backend->opened.empty(); }));
    platform::EventLoop::main().runFor(300ms);
    EXPECT_EQ(backend->opened, std::vector<std::string>{"https://help.example.invalid/page?x=1"});
    window->close();
}

// The plain back end (the menu-bar program's) links no web engine and makes no
// web view; the web back end makes them.
TEST_F(GtkTest, OnlyTheWebBackendMakesWebViews) {
    auto plain = platform::ui::gtk::GtkBackend::create();
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->createWebView(nullptr), nullptr);
    EXPECT_NE(backend->createWebView(nullptr), nullptr);
}

}  // namespace
