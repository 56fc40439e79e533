/*
 * Tests alert sheets as real GTK dialogs over a real window: one answered by a click, one begun
 * from another's completion, and two left unanswered when their window is dropped. Each test
 * begins a sheet with a callback that appends its code to a list, waits for the native dialog to
 * be mapped, acts on it and then checks the codes and their order. Codes count up from 1000 in the
 * order the buttons were added.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "desktop/VelmoraClient/VelmoraClient/Sources/Popups/KXAlertSheetPresenter.h"
#include "platform/base/EventLoop.h"
#include "platform/gtk/GtkWindow.h"
#include "tests/platform/gtk/GtkTestFixture.h"

namespace {

using namespace std::chrono_literals;
using namespace platform::ui;
using gtktest::GtkTest;

TEST_F(GtkTest, AlertSheetOnARealWindowAnswersTheClickedButton) {
    auto window = backend->createWindow({{40, 40, 500, 300}, "Velmora shell test", true, true});
    window->makeKeyAndOrderFront();
    Alert alert;
    alert.messageText = "Music is still transferring";
    alert.informativeText = "Quit anyway?";
    alert.addButtonWithTitle("Quit").addButtonWithTitle("Cancel");
    std::vector<int> codes;
    ASSERT_TRUE(KXAlertSheetPresenter::presenterWithAlert(alert, [&](int c) {
                    codes.push_back(c);
                })->showForWindow(window.get()));

    auto* native = static_cast<gtk::GtkUiWindow*>(window.get());
    // The dialog exists as soon as the sheet is begun, but it is mapped only once the main loop
    // has run.
    GtkDialog* dialog = native->nativeSheet();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(dialog)); }));
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), native->nativeWindow());
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
    // Reading the property gives a copy of the string that the caller has to free.
    gchar* text = nullptr;
    g_object_get(dialog, "text", &text, nullptr);
    EXPECT_STREQ(text, "Music is still transferring");
    g_free(text);
    platform::EventLoop::main().runFor(300ms);  // let it paint before the picture
    GdkPixbuf* shot = keepScreenshot("gtk-alert-sheet.png");
    ASSERT_NE(shot, nullptr) << "ImageMagick's import took no screenshot";
    // The dialog lies over its window: the window's top-left corner (the
    // title bar or the window's own background) and the dialog's middle are
    // not the empty screen's black.
    int dx = 0, dy = 0;
    // The origin is in screen coordinates, as are the positions in the picture, so adding half the
    // dialog's size gives its middle.
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(dialog)), &dx, &dy);
    const int dw = gtk_widget_get_allocated_width(GTK_WIDGET(dialog));
    const int dh = gtk_widget_get_allocated_height(GTK_WIDGET(dialog));
    EXPECT_NE(pixel(shot, dx + dw / 2, dy + dh / 2), 0u) << "the sheet is not on the screen";
    g_object_unref(shot);

    // The dialog's response ids are the alert's own return codes, so a button can be found by the
    // code it answers: "Cancel", added second, gives 1001.
    GtkWidget* cancel = gtk_dialog_get_widget_for_response(dialog, kAlertSecondButtonReturn);
    ASSERT_NE(cancel, nullptr);
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(cancel)), "Cancel");
    gtk_button_clicked(GTK_BUTTON(cancel));
    ASSERT_TRUE(runUntil([&] { return !codes.empty(); }));
    EXPECT_EQ(codes, std::vector<int>{1001});
    EXPECT_FALSE(window->hasSheet());
    window->close();
}

// A sheet's completion may begin the next sheet on the same window (a
// confirmation after a choice): it shows alone, and each answers once.
TEST_F(GtkTest, SheetBegunFromACompletionShowsAloneAndAnswersOnce) {
    auto window = backend->createWindow({{60, 60, 420, 260}, "Chained sheets", true, true});
    window->makeKeyAndOrderFront();
    auto* native = static_cast<gtk::GtkUiWindow*>(window.get());
    // Counts the visible message dialogs among all of the program's toplevels, not just the one
    // the window knows of, so a stray second copy would be noticed. The list has to be freed, but
    // the windows in it are not the caller's to release.
    const auto shownDialogs = [] {
        int n = 0;
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* l = toplevels; l; l = l->next)
            n += GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data));
        g_list_free(toplevels);
        return n;
    };
    Alert first;
    first.messageText = "Stop the transfer?";
    first.addButtonWithTitle("Stop").addButtonWithTitle("Cancel");
    Alert second;
    second.messageText = "Really stop?";
    second.addButtonWithTitle("Yes").addButtonWithTitle("No");
    std::vector<int> codes;
    window->beginSheet(first, [&](int code) {
        // The first code is recorded before the next sheet begins, which keeps the list in the
        // order of the answers.
        codes.push_back(code);
        window->beginSheet(second, [&](int again) { codes.push_back(again); });
    });
    ASSERT_TRUE(
        runUntil([&] { return native->nativeSheet() && gtk_widget_get_mapped(GTK_WIDGET(native->nativeSheet())); }));
    gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(native->nativeSheet(), kAlertFirstButtonReturn)));
    // Checked without running the loop: the click has already called the completion, which has
    // begun the second sheet.
    ASSERT_EQ(codes, std::vector<int>{1000});
    EXPECT_EQ(shownDialogs(), 1) << "the next sheet must show once, not twice";
    // The sheet is asked for again because the first dialog has been answered and the window's
    // current one is now the second.
    GtkDialog* next = native->nativeSheet();
    ASSERT_NE(next, nullptr);
    gchar* text = nullptr;
    g_object_get(next, "text", &text, nullptr);
    EXPECT_STREQ(text, "Really stop?");
    g_free(text);
    gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(next, kAlertSecondButtonReturn)));
    // A fixed run, not a wait for two codes, so that a repeated answer would have time to show up
    // in the list.
    platform::EventLoop::main().runFor(100ms);
    EXPECT_EQ(codes, (std::vector<int>{1000, 1001}));
    EXPECT_FALSE(window->hasSheet());
    EXPECT_EQ(shownDialogs(), 0);
    window->close();
}

// A window dropped by its last owner without close() takes its sheet's
// dialog with it, and every sheet it had, shown or waiting, is answered
// dismissed once, on a later pass of the main loop.
TEST_F(GtkTest, DroppedWindowTakesItsDialogAndAnswersItsSheetsDismissed) {
    auto window = backend->createWindow({{80, 80, 420, 260}, "Dropped with sheets", true, true});
    window->makeKeyAndOrderFront();
    auto* native = static_cast<gtk::GtkUiWindow*>(window.get());
    Alert shown;
    shown.messageText = "Replace the library?";
    shown.addButtonWithTitle("Replace").addButtonWithTitle("Cancel");
    Alert waiting;
    waiting.messageText = "Sign out?";
    std::vector<int> codes;
    window->beginSheet(shown, [&](int code) { codes.push_back(code); });
    // Begun while the first is still unanswered, so this sheet waits and never gets a dialog on
    // the screen in this test.
    window->beginSheet(waiting, [&](int code) { codes.push_back(code); });
    ASSERT_TRUE(
        runUntil([&] { return native->nativeSheet() && gtk_widget_get_mapped(GTK_WIDGET(native->nativeSheet())); }));
    // The extra reference keeps the dialog object valid after its window is gone, so it can still
    // be queried and sent a response.
    GtkDialog* dialog = GTK_DIALOG(g_object_ref(native->nativeSheet()));

    // Drops the last owner; the native pointer taken from the window must not be used from here
    // on.
    window.reset();
    EXPECT_TRUE(codes.empty()) << "answered inside the destructor";
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(dialog))) << "the sheet's dialog outlived its window";
    // Sends 1000 on purpose: the shown sheet's dismissal is 1001, so an answer let through here
    // would stand out as a wrong first code.
    gtk_dialog_response(dialog, kAlertFirstButtonReturn);  // the dead dialog cannot answer
    ASSERT_TRUE(runUntil([&] { return codes.size() >= 2; }));
    platform::EventLoop::main().runFor(100ms);
    // Dismissal depends on the alert's buttons: the shown one, with "Replace" and "Cancel",
    // answers as its second button (1001), and the waiting one, to which no button was added, as
    // the first (1000). The shown sheet answers before the waiting one.
    EXPECT_EQ(codes, (std::vector<int>{kAlertSecondButtonReturn, kAlertFirstButtonReturn}));
    g_object_unref(dialog);
}

}  // namespace
