// The crash dialog as a person sees it: the real window under Xvfb, typed
// into and answered with real key events. Keeps a screenshot.

#include "desktop/VelmoraClient/ClientMenubarShared/CrashReporting/CrashDumpUIController.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/base/EventLoop.h"
#include "platform/gtk/GtkButton.h"
#include "platform/gtk/GtkCheckBox.h"
#include "platform/gtk/GtkTextArea.h"
#include "platform/gtk/GtkTextField.h"
#include "tests/platform/gtk/GtkTestFixture.h"

using namespace std::chrono_literals;
namespace gtkui = platform::ui::gtk;

namespace {

// Key presses as the display server delivers them, one per key.
void typeInto(GtkWidget* widget, const std::string& text) {
    gtk_widget_grab_focus(widget);
    if (GTK_IS_ENTRY(widget)) gtk_editable_set_position(GTK_EDITABLE(widget), -1);
    for (char c : text) {
        const guint key = c == '\n' ? GDK_KEY_Return : gdk_unicode_to_keyval(static_cast<unsigned char>(c));
        gtk_test_widget_send_key(widget, key, GdkModifierType(0));
    }
}

void pressSpace(GtkWidget* button) {
    gtk_widget_grab_focus(button);
    gtk_test_widget_send_key(button, GDK_KEY_space, GdkModifierType(0));
}

class CrashDialogGtkTest : public gtktest::GtkTest, public CrashDumpUIControllerDelegate {
protected:
    void userSubmittedCrashDumps(CrashDumpUIController&, bool remember) override { submitted = remember; }
    void userCanceledCrashDumps(CrashDumpUIController&, bool remember) override { cancelled = remember; }
    void showDialog() {
        dialog = std::make_unique<CrashDumpUIController>();
        dialog->setDelegate(this);
        dialog->showWindow();
        ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(button(dialog->submitButton())); }));
    }
    static GtkWidget* entry(platform::ui::TextField& field) {
        return static_cast<gtkui::GtkTextField&>(field).nativeEditor();
    }
    static GtkWidget* view(platform::ui::TextArea& area) {
        return static_cast<gtkui::GtkTextArea&>(area).nativeTextView();
    }
    static GtkWidget* button(platform::ui::Button& b) { return static_cast<gtkui::GtkUiButton&>(b).widget(); }
    static GtkWidget* box(platform::ui::CheckBox& b) { return static_cast<gtkui::GtkUiCheckBox&>(b).nativeButton(); }

    std::unique_ptr<CrashDumpUIController> dialog;
    std::optional<bool> submitted, cancelled;
};

TEST_F(CrashDialogGtkTest, SendWithRememberReachesTheDelegateWithTheTexts) {
    showDialog();
    // Keys reach the focused widget once the loop runs: one field at a time.
    typeInto(entry(dialog->nameTextField()), "Ann");
    ASSERT_TRUE(runUntil([&] { return dialog->nameTextField().text() == "Ann"; }, 10s));
    typeInto(entry(dialog->emailTextField()), "ann@example.org");
    ASSERT_TRUE(runUntil([&] { return dialog->emailTextField().text() == "ann@example.org"; }, 10s));
    typeInto(view(dialog->descriptionTextField()), "It crashed\nwhile syncing");
    ASSERT_TRUE(runUntil([&] { return dialog->descriptionTextField().text() == "It crashed\nwhile syncing"; }, 20s));
    EXPECT_FALSE(submitted) << "Return in the comments adds a line";
    pressSpace(box(dialog->rememberChoice()));
    ASSERT_TRUE(runUntil([&] { return dialog->rememberChoice().isOn(); }, 60s));
    platform::EventLoop::main().runFor(300ms);  // let it paint
    GdkPixbuf* shot = keepScreenshot("crash-dialog.png");
    ASSERT_NE(shot, nullptr);
    g_object_unref(shot);
    pressSpace(button(dialog->submitButton()));
    ASSERT_TRUE(runUntil([&] { return submitted.has_value(); }, 10s));
    EXPECT_TRUE(*submitted);
    EXPECT_EQ(dialog->userName(), "Ann");
    EXPECT_EQ(dialog->userEmail(), "ann@example.org");
    EXPECT_EQ(dialog->descriptionText(), std::optional<std::string>("It crashed\nwhile syncing"));
    EXPECT_TRUE(dialog->window()->isClosed()) << "the window closes before the answer";
}

TEST_F(CrashDialogGtkTest, DontSendWithoutRemember) {
    showDialog();
    pressSpace(button(dialog->cancelButton()));
    ASSERT_TRUE(runUntil([&] { return cancelled.has_value(); }, 10s));
    EXPECT_FALSE(*cancelled);
    EXPECT_FALSE(submitted);
}

// The disclosure button closes the comments: the window is 105 points lower
// with its top edge where it was, and grows back when they open.
TEST_F(CrashDialogGtkTest, TheDisclosureButtonClosesAndOpensTheComments) {
    showDialog();
    GtkWidget* comments = view(dialog->descriptionTextField());
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(comments); }));
    const auto open = dialog->window()->frame();
    pressSpace(box(dialog->disclosureButton()));
    ASSERT_TRUE(runUntil([&] { return !dialog->showComments(); }, 60s));
    // The window server applies the new size on a later pass.
    EXPECT_TRUE(runUntil(
        [&] { return dialog->window()->frame().height == open.height - CrashDumpUIController::kCommentsHeight; }, 60s))
        << dialog->window()->frame().height;
    EXPECT_EQ(dialog->window()->frame().y, open.y);
    ASSERT_TRUE(runUntil([&] { return !gtk_widget_get_mapped(comments); }, 60s));
    platform::EventLoop::main().runFor(300ms);
    if (GdkPixbuf* shot = keepScreenshot("crash-dialog-comments-closed.png")) g_object_unref(shot);
    pressSpace(box(dialog->disclosureButton()));
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(comments); }, 60s));
    EXPECT_TRUE(runUntil([&] { return dialog->window()->frame().height == open.height; }, 60s))
        << dialog->window()->frame().height;
}

// Every text and mark of the dialog stands out from what lies behind it,
// read from the screen in the default and both high-contrast themes (4.5:1
// for small text, 3:1 for large text and marks): its heading, introduction,
// titles, buttons and "Remember my choice" with its box empty and ticked,
// and the name, e-mail and comments filled in, with the comments open and
// closed by the disclosure button.
TEST_F(CrashDialogGtkTest, TheDialogReadsInEveryTheme) {
    showDialog();
    dialog->nameTextField().setText("Ann");
    dialog->emailTextField().setText("ann@example.org");
    dialog->descriptionTextField().setText("It crashed while syncing");
    struct Look {
        bool comments, remember;
        const char* screen;
    };
    for (const Look look : {Look{true, false, "crash-dialog"}, Look{false, true, "crash-dialog-comments-closed"}}) {
        // One key at a time (a key reaches the widget focused when the loop
        // runs); the disclosure last, so that the box's focus frame is not read as its box.
        if (dialog->rememberChoice().isOn() != look.remember) pressSpace(box(dialog->rememberChoice()));
        ASSERT_TRUE(runUntil([&] { return dialog->rememberChoice().isOn() == look.remember; }, 60s))
            << look.screen << ": the box did not take the key";
        if (dialog->showComments() != look.comments) pressSpace(box(dialog->disclosureButton()));
        ASSERT_TRUE(
            runUntil([&] { return gtk_widget_get_mapped(view(dialog->descriptionTextField())) == look.comments; }, 60s))
            << look.screen << ": the disclosure button did not take the key";
        expectReadableInEveryTheme(*dialog->window(), look.screen);
    }
}

}  // namespace
