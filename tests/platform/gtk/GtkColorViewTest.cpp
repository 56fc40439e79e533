/*
 * Lays a half-transparent colour view over a button and clicks the same point twice, once with the
 * overlay shown and once with it hidden. One object is the delegate of both and counts their
 * clicks apart, which shows who took each press.
 */
#include "platform/gtk/GtkColorView.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/base/EventLoop.h"
#include "platform/gtk/GtkButton.h"
#include "platform/gtk/GtkWindow.h"
#include "tests/platform/gtk/GtkTestFixture.h"

namespace {

using namespace std::chrono_literals;
using namespace platform::ui;
using gtktest::GtkTest;

// Separate counters, since the test must see both that one control got the click and that the
// other did not.
struct Clicks : ColorViewDelegate, ButtonDelegate {
    int overlay = 0, button = 0;
    void colorViewClicked(ColorView&) override { ++overlay; }
    void buttonClicked(Button&) override { ++button; }
};

// A real press, routed by the X server to whatever lies on top at (X, Y) of WINDOW.
void clickAt(GtkWidget* window, int x, int y) {
    GdkWindow* w = gtk_widget_get_window(window);
    gdk_test_simulate_button(w, x, y, 1, GdkModifierType(0), GDK_BUTTON_PRESS);
    gdk_test_simulate_button(w, x, y, 1, GdkModifierType(0), GDK_BUTTON_RELEASE);
}

// A capturing view takes every press in its area; nothing beneath hears it.
// Hidden, it lets the press through.
TEST_F(GtkTest, CapturingColorViewTakesThePressesOverItsArea) {
    auto window = backend->createWindow({{30, 30, 300, 200}, "Overlay", true, true});
    auto root = backend->createColorView();
    root->setBackgroundColor(Color{1, 1, 1, 1});
    auto button = backend->createButton();
    button->setTitle("Beneath");
    auto overlay = backend->createColorView();
    overlay->setBackgroundColor(Color{0, 0, 0, 0.5});
    overlay->setCapturesClicks(true);
    Clicks clicks;
    overlay->setDelegate(&clicks);
    button->setDelegate(&clicks);
    root->addSubview(button, {40, 40, 120, 40});
    // Added after the button and so on top of it. The point clicked below, (100, 60), is the
    // centre of the button (x 40 to 160, y 40 to 80) and also lies inside the overlay.
    root->addSubview(overlay, {0, 0, 300, 200});
    window->setContentView(root);
    window->makeKeyAndOrderFront();
    GtkWidget* native = GTK_WIDGET(static_cast<gtk::GtkUiWindow*>(window.get())->nativeWindow());
    ASSERT_TRUE(
        runUntil([&] { return gtk_widget_get_mapped(static_cast<gtk::GtkUiButton*>(button.get())->widget()); }));
    platform::EventLoop::main().runFor(200ms);

    clickAt(native, 100, 60);
    ASSERT_TRUE(runUntil([&] { return clicks.overlay > 0; }, 5s));
    EXPECT_EQ(clicks.button, 0);

    overlay->setHidden(true);
    // The display server routes the press by the windows it knows, so the hiding has to reach it
    // before the second click is sent.
    platform::EventLoop::main().runFor(100ms);
    clickAt(native, 100, 60);
    ASSERT_TRUE(runUntil([&] { return clicks.button > 0; }, 5s));
    // Still one: the first press and release counted as a single click, and the second click added
    // none.
    EXPECT_EQ(clicks.overlay, 1);
    // The delegates are plain pointers to a local that is destroyed before the views, so they are
    // cleared first.
    overlay->setDelegate(nullptr);
    button->setDelegate(nullptr);
    window->close();
}

}  // namespace
