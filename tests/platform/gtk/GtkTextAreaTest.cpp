/*
 * Drives two multi-line text areas in one real window, one editable and one read-only, with
 * simulated keys and a paste-like buffer insert, then compares the text each holds with what its
 * delegate was told. Positive checks wait in runUntil, while checks that nothing happens run the
 * loop for a fixed time. The editable area's recorder is never cleared, so the later counts build
 * on the five changes typed first and the steps depend on their order.
 */
#include "platform/gtk/GtkTextArea.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/base/EventLoop.h"
#include "tests/platform/gtk/GtkTestFixture.h"

namespace {

using namespace std::chrono_literals;
using namespace platform::ui;
using gtktest::GtkTest;

// Stores the whole text at each report, so a test can check how many changes were reported as well
// as their order.
struct Recorder : TextAreaDelegate {
    std::vector<std::string> texts;
    void textAreaTextChanged(TextArea& area) override { texts.push_back(area.text()); }
};

// Key presses as the display server delivers them, one per key.
void typeInto(GtkWidget* view, const std::string& text) {
    gtk_widget_grab_focus(view);
    for (char c : text) {
        // Each byte becomes a key of its own, so the text has to be ASCII.
        const guint key = c == '\n' ? GDK_KEY_Return : gdk_unicode_to_keyval(static_cast<unsigned char>(c));
        gtk_test_widget_send_key(view, key, GdkModifierType(0));
    }
}

TEST_F(GtkTest, TextAreaTakesLinesWithinItsLimitOnlyWhenEditable) {
    auto window = backend->createWindow({{70, 70, 320, 220}, "Text areas", true, true});
    auto root = backend->createColorView();
    auto note = backend->createTextArea();
    auto intro = backend->createTextArea();
    intro->setBordered(false);
    intro->setText("Reports help us fix the problem.\r\nThank you.");
    note->setEditable(true);
    Recorder noteRecorder, introRecorder;
    note->setDelegate(&noteRecorder);
    intro->setDelegate(&introRecorder);
    root->addSubview(intro, {10, 10, 300, 50});
    root->addSubview(note, {10, 70, 300, 120});
    window->setContentView(root);
    window->makeKeyAndOrderFront();
    GtkWidget* noteView = static_cast<gtk::GtkTextArea&>(*note).nativeTextView();
    GtkWidget* introView = static_cast<gtk::GtkTextArea&>(*intro).nativeTextView();
    // Simulated keys need a window that is on the screen, so the typing waits for the view to be
    // mapped.
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(noteView); }));
    EXPECT_EQ(intro->text(), "Reports help us fix the problem.\nThank you.");
    EXPECT_EQ(gtk_scrolled_window_get_shadow_type(GTK_SCROLLED_WINDOW(static_cast<gtk::GtkTextArea&>(*intro).widget())),
              GTK_SHADOW_NONE);
    EXPECT_EQ(gtk_scrolled_window_get_shadow_type(GTK_SCROLLED_WINDOW(static_cast<gtk::GtkTextArea&>(*note).widget())),
              GTK_SHADOW_IN);

    typeInto(noteView, "ab\ncd");
    ASSERT_TRUE(runUntil([&] { return note->text() == "ab\ncd"; }, 10s)) << note->text();
    EXPECT_EQ(noteRecorder.texts, (std::vector<std::string>{"a", "ab", "ab\n", "ab\nc", "ab\ncd"}))
        << "Return starts a line, each key one change";

    typeInto(introView, "zz");
    // There is no condition to wait for when nothing should change; the fixed run gives a wrong
    // change time to arrive.
    platform::EventLoop::main().runFor(100ms);
    EXPECT_EQ(intro->text(), "Reports help us fix the problem.\nThank you.") << "a read-only area takes no typing";
    EXPECT_TRUE(introRecorder.texts.empty());

    // A paste past the limit keeps the whole characters that fit.
    note->setMaximumLength(9);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(noteView));
    // The expected result shows that the limit counts UTF-8 bytes and not characters: "ab\ncd"
    // takes 5 of the 9 and each é takes 2, so two fit exactly (5 + 2 + 2 = 9) and a third would
    // make 11.
    gtk_text_buffer_insert_interactive_at_cursor(buffer, "\xC3\xA9\xC3\xA9\xC3\xA9", -1, TRUE);  // three é
    ASSERT_TRUE(runUntil([&] { return noteRecorder.texts.size() == 6; }, 5s));
    EXPECT_EQ(note->text(), "ab\ncd\xC3\xA9\xC3\xA9");
    typeInto(noteView, "x");
    platform::EventLoop::main().runFor(100ms);
    EXPECT_EQ(note->text(), "ab\ncd\xC3\xA9\xC3\xA9") << "a full area refuses keys";
    EXPECT_EQ(noteRecorder.texts.size(), 6u);

    // Text set by the program obeys the same limit, so its first nine bytes, "set by th", are what
    // remains.
    note->setText("set by the program");
    EXPECT_EQ(noteRecorder.texts.size(), 6u) << "only the user's changes are reported";
    EXPECT_EQ(note->text(), "set by th") << "and cut to the limit";
    window->close();
}

}  // namespace
