/*
 * Shows one button in a real window, checks its colours and sizes, then sends it a mouse press and
 * release through the display server. The button's reports come back through the main loop into a
 * Recorder, so the test waits for the press to be reported before it sends the release. At the end
 * the button is disabled and clicked once more, and must stay silent.
 */
#include "platform/gtk/GtkButton.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/base/EventLoop.h"
#include "platform/gtk/GtkWindow.h"
#include "tests/platform/gtk/GtkTestFixture.h"

namespace {

using namespace std::chrono_literals;
using namespace platform::ui;
using gtktest::GtkTest;

// Keeps the reports as words in the order they came, hover included, so one comparison shows a
// wrong order as well as a report that should not be there.
struct Recorder : ButtonDelegate {
    std::vector<std::string> events;
    void buttonClicked(Button&) override { events.push_back("clicked"); }
    void buttonHighlightChanged(Button&, bool on) override { events.push_back(on ? "down" : "up"); }
    void buttonHoverChanged(Button&, bool in) override { events.push_back(in ? "enter" : "leave"); }
};

TEST_F(GtkTest, ButtonReportsPressReleaseAndClickAndShowsItsColours) {
    auto window = backend->createWindow({{50, 50, 240, 120}, "Button", true, true});
    auto root = backend->createColorView();
    auto button = backend->createButton();
    button->setTitle("Connect");
    button->setFace(ButtonFace::Rounded);
    button->setFaceColor(Color{0, 0, 1, 1});
    button->setTitleColor(Color{1, 1, 1, 1});
    button->setFont({"sans-serif", 700, 14});
    Recorder recorder;
    button->setDelegate(&recorder);
    root->addSubview(button, {20, 20, 160, 40});
    window->setContentView(root);
    window->makeKeyAndOrderFront();
    GtkWidget* native = static_cast<gtk::GtkUiButton*>(button.get())->widget();
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(native); }));
    platform::EventLoop::main().runFor(200ms);

    GdkRGBA color;
    gtk_style_context_get_color(
        gtk_widget_get_style_context(static_cast<gtk::GtkUiButton*>(button.get())->nativeLabel()),
        gtk_widget_get_state_flags(native), &color);
    EXPECT_DOUBLE_EQ(color.red, 1.0);
    EXPECT_DOUBLE_EQ(color.blue, 1.0);
    EXPECT_GT(button->naturalSize().width, button->titleSize().width) << "the padding is part of it";

    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(native), &x, &y);
    GtkAllocation a;
    gtk_widget_get_allocation(native, &a);
    // Eight pixels in from the left edge at half height, where a capsule's rounded end reaches
    // furthest out, so the sample lands on the face.
    const guint32 face = screenPixel(x + a.x + 8, y + a.y + a.height / 2);
    EXPECT_EQ(face, 0x0000FFu) << "the capsule's colour";

    // The simulated events take coordinates of the top-level window: the button covers x 20 to 180
    // and y 20 to 60, so (100, 40) is its centre.
    GdkWindow* top = gtk_widget_get_window(GTK_WIDGET(static_cast<gtk::GtkUiWindow*>(window.get())->nativeWindow()));
    gdk_test_simulate_button(top, 100, 40, 1, GdkModifierType(0), GDK_BUTTON_PRESS);
    ASSERT_TRUE(runUntil([&] { return !recorder.events.empty(); }, 5s));
    gdk_test_simulate_button(top, 100, 40, 1, GdkModifierType(0), GDK_BUTTON_RELEASE);
    ASSERT_TRUE(runUntil([&] { return recorder.events.size() >= 3; }, 5s));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"down", "up", "clicked"})) << "no hover without tracking";

    button->setEnabled(false);
    // Emits the signal directly and at once, without the mouse, so the count can be checked on the
    // next line with no wait.
    gtk_button_clicked(GTK_BUTTON(native));
    EXPECT_EQ(recorder.events.size(), 3u) << "a disabled button reports nothing";
    // The delegate is a plain pointer, and the recorder, declared after the button, is destroyed
    // before it.
    button->setDelegate(nullptr);
    window->close();
}

}  // namespace
