#include <gtest/gtest.h>

#include "desktop/VelmoraClient/VelmoraClient/Sources/Popups/KXAlertSheetPresenter.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/Popups/PopupLoginWindowController.h"
#include "platform/base/EventLoop.h"
#include "platform/headless/HeadlessBackend.h"

namespace {

using namespace platform::ui;
using headless::HeadlessBackend;
using headless::HeadlessWebView;
using headless::HeadlessWindow;

class HeadlessTest : public ::testing::Test, public PopupLoginWindowControllerProtocol {
protected:
    void SetUp() override {
        Backend::install(std::make_unique<HeadlessBackend>());
        backend = HeadlessBackend::installedInstance();
    }
    void TearDown() override { Backend::install(nullptr); }
    void settle() { platform::EventLoop::main().drain(); }

    void windowWillClosePoupWindowController(PopupLoginWindowController& controller) override {
        closedControllers.push_back(&controller);
        popup.reset();  // the owner drops the controller here, inside the call
    }

    HeadlessBackend* backend = nullptr;
    std::shared_ptr<PopupLoginWindowController> popup;
    std::vector<PopupLoginWindowController*> closedControllers;
};

TEST_F(HeadlessTest, SheetCompletionGetsTheChosenButtonsCode) {
    auto window = backend->createWindow({});
    Alert alert;
    alert.messageText = "Quit while music is transferring?";
    alert.addButtonWithTitle("Quit").addButtonWithTitle("Cancel");

    for (size_t button : {0u, 1u}) {
        std::vector<int> codes;
        {
            auto presenter = KXAlertSheetPresenter::presenterWithAlert(alert, [&](int code) { codes.push_back(code); });
            ASSERT_TRUE(presenter->showForWindow(window.get()));
        }  // dropped by the caller: the showing sheet keeps it alive
        auto* w = static_cast<HeadlessWindow*>(window.get());
        ASSERT_NE(w->currentSheet(), nullptr);
        EXPECT_EQ(w->currentSheet()->messageText, alert.messageText);
        EXPECT_TRUE(codes.empty());
        ASSERT_TRUE(w->pressSheetButton(button));
        EXPECT_EQ(codes, std::vector<int>{1000 + static_cast<int>(button)});
        EXPECT_FALSE(w->hasSheet());
    }
}

TEST_F(HeadlessTest, PresenterWithoutWindowOrAlertShowsNothing) {
    int calls = 0;
    auto presenter = KXAlertSheetPresenter::presenterWithAlert(Alert{}, [&](int) { ++calls; });
    EXPECT_FALSE(presenter->showForWindow(nullptr));
    auto window = backend->createWindow({});
    EXPECT_FALSE(KXAlertSheetPresenter::presenterWithAlert(std::nullopt, [&](int) { ++calls; })
                     ->showForWindow(window.get()));
    EXPECT_FALSE(window->hasSheet());
    settle();
    EXPECT_EQ(calls, 0);
}

TEST_F(HeadlessTest, ClosingAWindowEndsItsSheetsOnce) {
    auto window = backend->createWindow({});
    std::vector<int> codes;
    Alert a;
    a.addButtonWithTitle("OK").addButtonWithTitle("Cancel");
    KXAlertSheetPresenter::presenterWithAlert(a, [&](int c) { codes.push_back(c); })->showForWindow(window.get());
    KXAlertSheetPresenter::presenterWithAlert(Alert{}, [&](int c) { codes.push_back(c); })->showForWindow(window.get());
    window->close();
    EXPECT_EQ(codes, (std::vector<int>{1001, 1000}));  // "Cancel", then the lone "OK"
    settle();
    EXPECT_EQ(codes.size(), 2u);
}

// The owner may drop a window inside its close and sheet callbacks; the window
// lives until its own call is done, then goes.
TEST_F(HeadlessTest, WindowMayLoseItsOwnerInsideItsCallbacks) {
    struct Dropper : WindowDelegate {
        std::shared_ptr<Window> owned;
        void windowWillClose(Window&) override { owned.reset(); }
    } dropper;
    dropper.owned = backend->createWindow({});
    std::weak_ptr<Window> weak = dropper.owned;
    dropper.owned->setDelegate(&dropper);
    dropper.owned->close();
    EXPECT_TRUE(weak.expired());

    auto owner = std::make_shared<std::shared_ptr<Window>>(backend->createWindow({}));
    weak = *owner;
    int code = 0;
    (*owner)->beginSheet(Alert{}, [&, owner](int c) {
        code = c;
        owner->reset();
    });
    auto* w = static_cast<HeadlessWindow*>(weak.lock().get());
    owner.reset();
    ASSERT_TRUE(w->pressSheetButton(0));
    EXPECT_EQ(code, 1000);
    EXPECT_TRUE(weak.expired());
}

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

TEST(BrowserURL, OnlyWebAddressesGoToTheBrowser) {
    const std::pair<const char*, bool> cases[] = {
        {"https://a.example/", true}, {"http://a", true},         {"HtTpS://a", true},
        {"ftp://a", false},           {"file:///etc", false},     {"javascript:x", false},
        {"https:a", false},           {"https://", false},        {"", false},
        {"https://a\nb", false},      {"mailto:a@b", false},      {"smb://host/share", false},
    };
    for (const auto& [url, ok] : cases) EXPECT_EQ(BlockWebWindowController::isBrowserURL(url), ok) << url;
}

}  // namespace
