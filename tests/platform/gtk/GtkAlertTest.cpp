/*
 * Shows the unsupported-version dialog through its controller and checks its title, text, modality
 * and the answer its update button gives. The call that shows it blocks, so a timer set up
 * beforehand plays the user from inside the dialog's loop: it records what it sees in a shared
 * struct, then clicks. The expectations run once the call has returned.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "desktop/VelmoraClient/VelmoraClient/Sources/ServerStatus/UnsupportedStatusWindowController.h"
#include "platform/base/EventLoop.h"
#include "tests/platform/gtk/GtkTestFixture.h"

namespace {

using namespace std::chrono_literals;
using namespace platform::ui;
using gtktest::GtkTest;

// The window telling that this version is no longer supported: a real modal
// dialog, titled with the service's message, whose buttons answer.
TEST_F(GtkTest, UnsupportedVersionWindowIsARealModalDialog) {
    const std::string message = "This version is no longer supported.";
    struct Seen {
        std::string title, text;
        bool modal = false;
        bool shot = false;
    } seen;
    auto& loop = platform::EventLoop::main();
    // The user's side, while the dialog runs its own loop.
    const auto user = loop.addTimer(20ms, [&] {
        GList* toplevels = gtk_window_list_toplevels();
        GtkWidget* dialog = nullptr;
        // The list also holds toplevels not on screen, so only a mapped message dialog counts;
        // until there is one, the timer returns true to look again.
        for (GList* l = toplevels; l; l = l->next)
            if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
                dialog = GTK_WIDGET(l->data);
        g_list_free(toplevels);
        if (!dialog) return true;
        seen.title = gtk_window_get_title(GTK_WINDOW(dialog)) ? gtk_window_get_title(GTK_WINDOW(dialog)) : "";
        seen.modal = gtk_window_get_modal(GTK_WINDOW(dialog));
        gchar* text = nullptr;
        // Reading a string property this way hands over a new copy, to be freed here.
        g_object_get(dialog, "text", &text, nullptr);
        seen.text = text ? text : "";
        g_free(text);
        if (GdkPixbuf* shot = keepScreenshot("gtk-unsupported-version.png")) {
            seen.shot = true;
            g_object_unref(shot);
        }
        // Found by response id rather than by label; without such a button the dialog stays up
        // until the guard answers it.
        GtkWidget* update = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), kAlertSecondButtonReturn);
        if (update) gtk_button_clicked(GTK_BUTTON(update));
        return false;
    });
    const auto guard = loop.postDelayed(60s, [] {
        // Never left hanging: whatever dialog is up is answered "OK".
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* l = toplevels; l; l = l->next)
            if (GTK_IS_DIALOG(l->data)) gtk_dialog_response(GTK_DIALOG(l->data), kAlertFirstButtonReturn);
        g_list_free(toplevels);
    });
    UnsupportedStatusWindowController controller;
    const int response = controller.showModalWithDetailedTextUpdateButtonTitle(message, "Get the update");
    // The main loop outlives this test: a timer left behind would use the dead locals, and the
    // guard could answer a later test's dialog.
    loop.remove(user);
    loop.remove(guard);
    EXPECT_EQ(response, UnsupportedStatusWindowController::kModalResponseCheckForUpdates);
    EXPECT_EQ(seen.title, message);
    EXPECT_EQ(seen.text, message);
    EXPECT_TRUE(seen.modal);
    EXPECT_TRUE(seen.shot);
}

}  // namespace
