// The preferences window on real WebKitGTK under Xvfb, run from the build
// tree (whose resource folder is reached through "..") with the stand-in
// service: the window shows its own page with both boxes, and a person's
// click on each box reaches the preferences. Keeps a screenshot.

#include <gtest/gtest.h>

#include "desktop/VelmoraClient/VelmoraClient/Sources/Preferences/KXPreferencesController.h"
#include "platform/base/EventLoop.h"
#include "platform/gtk/GtkWebView.h"
#include "tests/platform/gtk/GtkTestFixture.h"
#include "tests/support/standin/StandInService.h"

namespace {

using namespace std::chrono_literals;

class PreferencesWindowGtkTest : public gtktest::GtkTest {
protected:
    void SetUp() override {
        GtkTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(service.start());
    }
    void TearDown() override {
        controller.reset();
        platform::EventLoop::main().runFor(100ms);
        GtkTest::TearDown();
    }
    std::string evaluate(const std::string& script) { return GtkTest::evaluate(*controller->webView(), script); }
    // The box ID's centre in the web view, as "x,y".
    std::pair<int, int> centreOf(const std::string& id) {
        int x = -1, y = -1;
        std::sscanf(evaluate("(function () { var r = document.getElementById('" + id +
                             "').getBoundingClientRect(); return Math.round(r.left + r.width / 2) + ',' +"
                             " Math.round(r.top + r.height / 2); })()")
                        .c_str(),
                    "\"%d,%d\"", &x, &y);
        return {x, y};
    }
    GtkWidget* webWidget() { return dynamic_cast<platform::ui::gtk::GtkWebView&>(*controller->webView()).widget(); }

    testsupport::StandInService service;
    std::shared_ptr<KXPreferencesController> controller;
};

TEST_F(PreferencesWindowGtkTest, TheWindowShowsItsBoxesAndEachClickReachesThePreferences) {
    KXPreferences* preferences = KXPreferences::sharedPreferences();
    preferences->setKeepMenubarHelperRunning(true);
    controller = KXPreferencesController::create();
    controller->showWindow();
    // The page came, and the service's log setting reached it.
    ASSERT_TRUE(runUntilEvery(
        100ms,
        [&] {
            return !controller->webView()->isLoading() &&
                   evaluate(
                       "document.getElementById('keepLog') ? !document.getElementById('keepLog').disabled : false") ==
                       "true";
        },
        20s))
        << controller->webView()->mainFrameURL();
    EXPECT_EQ(evaluate("document.getElementById('showIcon').checked"), "true");

    // The boxes are on the screen: inside each, pixels other than the page's background.
    platform::EventLoop::main().runFor(300ms);
    GdkPixbuf* shot = keepScreenshot("preferences-window.png");
    ASSERT_NE(shot, nullptr);
    gint ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(webWidget()), &ox, &oy);
    if (!gtk_widget_get_has_window(webWidget())) {
        GtkAllocation a;
        gtk_widget_get_allocation(webWidget(), &a);
        ox += a.x, oy += a.y;
    }
    const guint32 background = pixel(shot, ox + 2, oy + 2);
    for (const char* id : {"showIcon", "keepLog"}) {
        const auto [x, y] = centreOf(id);
        ASSERT_GE(x, 0) << id;
        int differing = 0;
        for (int dy = -5; dy <= 5; ++dy)
            for (int dx = -5; dx <= 5; ++dx) differing += pixel(shot, ox + x + dx, oy + y + dy) != background;
        EXPECT_GT(differing, 10) << id;
    }
    g_object_unref(shot);

    // A click on the show-icon box clears the wish to keep the menu-bar program.
    const auto [ix, iy] = centreOf("showIcon");
    click(webWidget(), ix, iy);
    EXPECT_TRUE(runUntil([&] { return !preferences->keepMenubarHelperRunning(); }, 10s));
    EXPECT_EQ(evaluate("document.getElementById('showIcon').checked"), "false");

    // A click on the keep-log box goes to the service on the log-settings session.
    const size_t sent = service.received("log-settings").size();
    const auto [lx, ly] = centreOf("keepLog");
    click(webWidget(), lx, ly);
    EXPECT_TRUE(service.waitForReceived("log-settings", sent + 1, 10s));
}

}  // namespace
