// The sign-in pop-ups on their own, on the headless back end: at most one
// pop-up window, with the main window's frame, made only while the window's
// own loads allow it; a pop-up that closes is let go on a later pass.

#include <gtest/gtest.h>

#include <memory>

#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebLoginPopups.h"
#include "platform/base/EventLoop.h"
#include "platform/headless/HeadlessBackend.h"
#include "platform/headless/HeadlessWebView.h"
#include "platform/headless/HeadlessWindow.h"
#include "tests/desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/WebWindowFixtures.h"

namespace {

using namespace platform::ui;
using headless::HeadlessBackend;
using headless::HeadlessWebView;
using headless::HeadlessWindow;

class KXWebLoginPopupsTest : public ::testing::Test {
protected:
    void SetUp() override { Backend::install(std::make_unique<HeadlessBackend>()); }
    // The order matters: the pop-ups go first, then the loop runs what they left for a later pass,
    // and the back end is removed only after that.
    void TearDown() override {
        popups.reset();
        platform::EventLoop::main().drain();
        Backend::install(nullptr);
    }
    // Asks as a page would when it wants a new window; null means the request was refused.
    std::shared_ptr<WebView> ask() {
        return popups->createWebView(*asking, NavigationAction{"https://accounts.example/signin", "", {}, true, true});
    }

    // The window and the asking view are headless objects made directly, because the fixture's
    // members are built before SetUp installs a back end.
    HeadlessWindow window{WindowOptions{{40, 50, 650, 450}, "Main", true, true}};
    std::shared_ptr<HeadlessWebView> asking = std::make_shared<HeadlessWebView>(nullptr);
    // Refers to the window above, so it has to be declared after it.
    std::unique_ptr<KXWebLoginPopups> popups = std::make_unique<KXWebLoginPopups>(window);
};

TEST_F(KXWebLoginPopupsTest, NoPopUpUntilTheWindowsOwnLoadAllowsOne) {
    // A new object starts out refusing, and a refused request leaves no controller behind either.
    EXPECT_EQ(ask(), nullptr);
    EXPECT_EQ(popups->controller(), nullptr);
    popups->allowNew();
    EXPECT_NE(ask(), nullptr);
}

TEST_F(KXWebLoginPopupsTest, AtMostOnePopUpWindowWithTheMainWindowsFrame) {
    popups->allowNew();
    const auto first = ask();
    ASSERT_NE(first, nullptr);
    const auto popup = popups->controller();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->window()->frame(), window.frame());
    // The new view is tied to the very view that asked, compared by address.
    EXPECT_EQ(std::dynamic_pointer_cast<HeadlessWebView>(first)->relatedView(), asking.get());

    const auto second = ask();  // asked again: a new view in the same window
    EXPECT_NE(second, first);
    // The controller stays the same while its view is replaced, so after the second request the
    // first view is no longer the one in the pop-up.
    EXPECT_EQ(popups->controller(), popup);
    EXPECT_EQ(second, popup->webView());

    popups->show();
    EXPECT_TRUE(popup->window()->isVisible());
}

TEST_F(KXWebLoginPopupsTest, ClosingAndRefusingHoldsUntilTheNextOwnLoad) {
    popups->allowNew();
    ASSERT_NE(ask(), nullptr);
    // Kept by its own pointer, since closeAndRefuseNew lets the controller go and the window could
    // not be asked afterwards.
    const auto popupWindow = popups->controller()->window();
    popups->closeAndRefuseNew();
    EXPECT_TRUE(popupWindow->isClosed());
    EXPECT_EQ(popups->controller(), nullptr);
    // The refusal outlasts the close: a page that asks again gets nothing until allowNew is
    // called.
    EXPECT_EQ(ask(), nullptr);
    popups->allowNew();
    EXPECT_NE(ask(), nullptr);
}

TEST_F(KXWebLoginPopupsTest, APopUpThatClosesItselfIsLetGoOnALaterPass) {
    popups->allowNew();
    ASSERT_NE(ask(), nullptr);
    // Weak on purpose: a shared pointer held here would keep the controller alive, and the wait
    // below could never end well.
    std::weak_ptr<PopupLoginWindowController> popup = popups->controller();
    popups->controller()->window()->close();  // its close box
    // The controller is out of reach at once, although the object itself lives on until a later
    // pass of the loop.
    EXPECT_EQ(popups->controller(), nullptr);
    EXPECT_FALSE(popup.expired());  // not inside its own callback
    EXPECT_TRUE(platform::EventLoop::main().runUntil([&] { return popup.expired(); }, std::chrono::seconds(20)));
    popups->allowNew();
    EXPECT_NE(ask(), nullptr);  // a new one may open
}

TEST_F(KXWebLoginPopupsTest, EveryEntryChecksTheMainThread) {
    // The list is written by hand, so a new public method is covered only once it gets its own
    // name and call here.
    webwindowtest::expectEachEntryChecksTheMainThread("KXWebLoginPopups",
                                                      {{"allowNew", [&] { popups->allowNew(); }},
                                                       {"createWebView", [&] { ask(); }},
                                                       {"show", [&] { popups->show(); }},
                                                       {"close", [&] { popups->close(); }},
                                                       {"closeAndRefuseNew", [&] { popups->closeAndRefuseNew(); }},
                                                       {"controller", [&] { popups->controller(); }}});
}

}  // namespace
