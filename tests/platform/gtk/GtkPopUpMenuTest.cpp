/*
 * Pops one menu up twice, first under a button and then at a point, and compares the screen
 * position of its window with the place asked for. Closes and item actions write to one shared
 * log, so the log's order proves that an action follows its close. The first pop-up is dismissed
 * and must be unmapped before the second begins; the second ends by activating an item.
 */
#include "platform/gtk/GtkPopUpMenu.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/base/EventLoop.h"
#include "tests/platform/gtk/GtkKitTestSupport.h"

namespace {

using namespace std::chrono_literals;
using namespace platform::ui;
using gtktest::GtkTest;

// The log has to be set before the menu first closes, since the callback writes through it
// unchecked.
struct Closes : PopUpMenuDelegate {
    std::vector<std::string>* log = nullptr;
    void popUpMenuDidClose(PopUpMenu&) override { log->push_back("closed"); }
};

// GTK shows a menu in a popup window of its own, and that window's origin gives the menu's place
// on the screen.
GtkWidget* menuToplevel(GtkWidget* menu) { return gtk_widget_get_toplevel(menu); }

// Popped up under a button the menu's top left sits at the button's lower
// left; at a point, at that point. A chosen item runs after the close.
TEST_F(GtkTest, PopUpMenuOpensUnderAViewOrAtAPointAndRunsTheChosenItem) {
    auto button = backend->createButton();
    button->setTitle("Playlist");
    auto shown = gtktest::showView(*backend, button, {30, 30, 120, 30}, 300, 200);
    GtkWidget* buttonWidget = gtk::widgetOf(button.get());
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(buttonWidget); }));
    platform::EventLoop::main().runFor(200ms);
    std::vector<std::string> log;
    auto menu = backend->createPopUpMenu();
    Closes closes;
    closes.log = &log;
    menu->setDelegate(&closes);
    // The separator counts as a child of the native menu, so Delete sits at index 2.
    menu->setItems({{1, "Rename", true, false, [&] { log.push_back("rename"); }},
                    {-1, "", true, true, nullptr},
                    {2, "Delete", true, false, [&] { log.push_back("delete"); }}});
    GtkWidget* native = static_cast<gtk::GtkPopUpMenu*>(menu.get())->nativeMenu();

    menu->popUpUnderView(*button);
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(native); }, 5s));
    platform::EventLoop::main().runFor(200ms);
    const GdkPoint anchor = gtktest::screenOrigin(buttonWidget);
    int mx = 0, my = 0;
    gdk_window_get_origin(gtk_widget_get_window(menuToplevel(native)), &mx, &my);
    EXPECT_NEAR(mx, anchor.x, 2);
    EXPECT_NEAR(my, anchor.y + gtk_widget_get_allocated_height(buttonWidget), 2);
    if (GdkPixbuf* shot = keepScreenshot("pop-up-menu.png")) g_object_unref(shot);
    menu->dismiss();
    ASSERT_TRUE(runUntil([&] { return !gtk_widget_get_mapped(native); }, 5s));

    // The point is in the root view's coordinates, so the expected screen position is the root's
    // origin plus 100 and 120.
    menu->popUpAtPoint(*shown.root, {100, 120});
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(native); }, 5s));
    platform::EventLoop::main().runFor(100ms);
    const GdkPoint root = gtktest::screenOrigin(gtk::widgetOf(shown.root.get()));
    gdk_window_get_origin(gtk_widget_get_window(menuToplevel(native)), &mx, &my);
    EXPECT_NEAR(mx, root.x + 100, 2);
    EXPECT_NEAR(my, root.y + 120, 2);
    GList* children = gtk_container_get_children(GTK_CONTAINER(native));
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(native), GTK_WIDGET(g_list_nth_data(children, 2)), TRUE);
    g_list_free(children);
    // Three entries are due: the close from dismiss, the close from the activation, then the
    // action.
    ASSERT_TRUE(runUntil([&] { return log.size() >= 3; }, 5s));
    EXPECT_EQ(log, (std::vector<std::string>{"closed", "closed", "delete"}))
        << "one close per pop-up, the action after it";
    EXPECT_FALSE(menu->isOpen());
    shown.window->close();
}

}  // namespace
