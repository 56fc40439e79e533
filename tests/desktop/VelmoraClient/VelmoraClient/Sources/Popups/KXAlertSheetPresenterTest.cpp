/*
 * Checks how an alert becomes a sheet on a headless window and how its answer comes back as a
 * code, 1000 plus the button's index. A presenter is made with an alert and a completion, then
 * shown for a window; pressing a button or closing the window runs the completion. The last test
 * leaves the presenter aside and checks the window's own lifetime when callbacks drop its owner.
 */
#include "desktop/VelmoraClient/VelmoraClient/Sources/Popups/KXAlertSheetPresenter.h"

#include <gtest/gtest.h>

#include "tests/desktop/VelmoraClient/VelmoraClient/Sources/Popups/HeadlessPopupTest.h"

namespace {

using namespace platform::ui;
using headless::HeadlessBackend;
using headless::HeadlessWebView;
using headless::HeadlessWindow;
using popuptest::HeadlessTest;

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
        // The completion runs within the press itself, without a pass of the loop: button 0 gives
        // 1000, button 1 gives 1001.
        EXPECT_EQ(codes, std::vector<int>{1000 + static_cast<int>(button)});
        EXPECT_FALSE(w->hasSheet());
    }
}

TEST_F(HeadlessTest, PresenterWithoutWindowOrAlertShowsNothing) {
    int calls = 0;
    auto presenter = KXAlertSheetPresenter::presenterWithAlert(Alert{}, [&](int) { ++calls; });
    EXPECT_FALSE(presenter->showForWindow(nullptr));
    auto window = backend->createWindow({});
    EXPECT_FALSE(
        KXAlertSheetPresenter::presenterWithAlert(std::nullopt, [&](int) { ++calls; })->showForWindow(window.get()));
    EXPECT_FALSE(window->hasSheet());
    // A completion that was merely queued would run here and be counted.
    settle();
    EXPECT_EQ(calls, 0);
}

TEST_F(HeadlessTest, ClosingAWindowEndsItsSheetsOnce) {
    auto window = backend->createWindow({});
    std::vector<int> codes;
    Alert a;
    a.addButtonWithTitle("OK").addButtonWithTitle("Cancel");
    // The presenter is a temporary, so from here on only the showing sheet keeps it.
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
    // Watches the window without owning it, so expiry shows that nothing holds it after close()
    // returns.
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
    // Now only the sheet's callback holds the owner, and the window holds that callback; the reset
    // inside the callback breaks this ring.
    owner.reset();
    ASSERT_TRUE(w->pressSheetButton(0));
    EXPECT_EQ(code, 1000);
    EXPECT_TRUE(weak.expired());
}

}  // namespace
