/*
 * Tests text fields at two levels: directly through the backend for measuring, padding and
 * accessibility, and through KXTextField for typing and keys. A field shows a label while it is
 * read-only and has a native editor while it is editable, an entry for one line or a text view
 * when it wraps. The typing tests take that editor once the window is set up, send keys to it and
 * follow the text back to the field's handlers, string value and height. Editors belong to the
 * editable state, so they have to be fetched after it is set.
 */
#include "platform/gtk/GtkTextField.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <string>

#include "desktop/Utils/Views/KXTextField.h"
#include "desktop/Utils/Views/KXViewDescription.h"
#include "platform/base/EventLoop.h"
#include "platform/gtk/GtkView.h"
#include "platform/gtk/GtkWindow.h"
#include "tests/platform/gtk/GtkTestFixture.h"

namespace {

using namespace std::chrono_literals;
using namespace platform::ui;
using gtktest::GtkTest;

// The two fields differ so that both kinds of editor are covered: "line" does not wrap and gets an
// entry, "note" wraps and gets a text view whose height follows its text. The colour and padding
// of "line" are checked on its entry later.
const char* const kForm = R"(
<view class="KXColoredView" frame="0 0 320 200" __backgroundClr="#ffffff">
  <view class="KXTextField" id="line" frame="10 10 200 24" editable="YES" textColor="#d0312d" leftPadding="6"/>
  <view class="KXTextField" id="note" frame="10 50 120 20" editable="YES" wraps="YES" autoHeight="YES"/>
</view>)";

// Key presses as the display server delivers them, one per character, at
// the end of the text (an entry selects all of it when it takes the focus).
void typeInto(GtkWidget* editor, const std::string& text) {
    gtk_widget_grab_focus(editor);
    // Position -1 means after the last character. Without this the first key would replace the
    // selection, and " 42" typed into "Mix" would leave " 42" instead of "Mix 42".
    if (GTK_IS_ENTRY(editor)) gtk_editable_set_position(GTK_EDITABLE(editor), -1);
    for (char c : text)
        gtk_test_widget_send_key(editor, gdk_unicode_to_keyval(static_cast<unsigned char>(c)), GdkModifierType(0));
}

// A screen reader's bridge keeps the accessible objects it has handed out
// for a while, and reads their states on every later read: a text whose
// field has gone answers a state set that says so, never none.
TEST_F(GtkTest, AGoneTextsAccessibleStillAnswersItsStates) {
    auto field = backend->createTextField();
    field->setText("Logged in as");
    const auto faces = dynamic_cast<gtk::GtkView&>(*field).accessibleWidgets();
    ASSERT_FALSE(faces.empty());
    ASSERT_TRUE(GTK_IS_LABEL(faces.front()));
    // A reference of the test's own keeps the accessible object alive after its label is
    // destroyed, as a screen reader's bridge would.
    AtkObject* held = ATK_OBJECT(g_object_ref(gtk_widget_get_accessible(faces.front())));
    field.reset();
    // GTK clears an accessible's widget pointer when the widget goes, so null here proves that the
    // label is gone and that the state set below is asked of a defunct object.
    ASSERT_EQ(gtk_accessible_get_widget(GTK_ACCESSIBLE(held)), nullptr) << "the text outlived its field";
    // This call returns a new reference, which is why the set is released below when there is one.
    AtkStateSet* states = atk_object_ref_state_set(held);
    EXPECT_TRUE(states && atk_state_set_contains_state(states, ATK_STATE_DEFUNCT));
    if (states) g_object_unref(states);
    g_object_unref(held);
}

TEST_F(GtkTest, TextFieldMeasuresInItsFontAndWraps) {
    auto field = backend->createTextField();
    field->setText("Transferring twelve playlists to the watch");
    field->setFont({"sans-serif", 400, 13});
    // Without a width limit the text is measured as a single line; this size is the baseline for
    // the wrapped and the larger measurements.
    const Size line = field->measure(std::nullopt);
    EXPECT_GT(line.width, 150);
    EXPECT_GT(line.height, 10);
    // 100 is well below the single line's width, which was just found to be over 150, so the text
    // needs two lines or more.
    const Size wrapped = field->measure(100.0);
    EXPECT_LE(wrapped.width, 100);
    EXPECT_GE(wrapped.height, 2 * line.height);
    // The size doubles from 13 to 26 and the weight rises too; asking for only 1.5 times the width
    // leaves room for differences between fonts.
    field->setFont({"sans-serif", 700, 26});
    EXPECT_GT(field->measure(std::nullopt).width, line.width * 1.5) << "a larger font measures larger";

    field->setPadding(6, 4);
    GtkWidget* label = static_cast<gtk::GtkTextField*>(field.get())->nativeLabel();
    EXPECT_EQ(gtk_widget_get_margin_start(label), 6);
    EXPECT_EQ(gtk_widget_get_margin_end(label), 4);
    field->setWraps(true);
    EXPECT_TRUE(gtk_label_get_line_wrap(GTK_LABEL(label)));
    field->setVerticallyCentered(true);
    EXPECT_EQ(gtk_widget_get_valign(label), GTK_ALIGN_CENTER);
}

TEST_F(GtkTest, TypingChangesTheTextReachesTheFieldAndGrowsIt) {
    auto tree = KXViewDescription::load(kForm, "");
    ASSERT_TRUE(tree) << tree.error().message;
    auto line = tree->viewWithId<KXTextField>("line");
    auto note = tree->viewWithId<KXTextField>("note");
    // The screen's layout: a field's height follows its intrinsic height.
    note->setIntrinsicSizeObserver([](KXBaseView& view) {
        auto frame = view.frame();
        // The frame's height is a whole number while the intrinsic height may have a fraction, so
        // it is rounded to the nearest.
        frame.height = static_cast<int>(std::lround(view.intrinsicContentSize().height));
        view.setFrame(frame);
    });
    std::vector<std::string> lineTexts, noteTexts;
    line->setTextDidChangeHandler([&](KXTextField& f) { lineTexts.push_back(f.stringValue()); });
    note->setTextDidChangeHandler([&](KXTextField& f) { noteTexts.push_back(f.stringValue()); });
    // Set after the handlers are in place: the exact list of three texts expected further down
    // also proves that this call reported nothing.
    line->setStringValue("Mix");

    auto window = backend->createWindow({{40, 40, 320, 200}, "Typing", true, true});
    window->setContentView(tree->root->platformView());
    window->makeKeyAndOrderFront();
    auto& lineField = static_cast<gtk::GtkTextField&>(*line->platformField());
    auto& noteField = static_cast<gtk::GtkTextField&>(*note->platformField());
    GtkWidget* entry = lineField.nativeEditor();
    GtkWidget* view = noteField.nativeEditor();
    ASSERT_TRUE(entry && GTK_IS_ENTRY(entry));
    ASSERT_TRUE(view && GTK_IS_TEXT_VIEW(view));
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(view); }));
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "Mix") << "the editor starts from the field's text";
    EXPECT_EQ(gtk_widget_get_margin_start(entry), 6) << "the padding of the read-only face";
    GdkRGBA color;
    gtk_style_context_get_color(gtk_widget_get_style_context(entry), gtk_widget_get_state_flags(entry), &color);
    // The form's #d0312d gives a red of 208/255, about 0.82, and a blue of 45/255, about 0.18, so
    // both bounds hold only if the field's colour reached the entry.
    EXPECT_GT(color.red, 0.8) << "and its colour";
    EXPECT_LT(color.blue, 0.3);

    typeInto(entry, " 42");
    ASSERT_TRUE(runUntil([&] { return line->stringValue() == "Mix 42"; }, 10s));
    EXPECT_EQ(lineTexts, (std::vector<std::string>{"Mix ", "Mix 4", "Mix 42"}));
    EXPECT_EQ(line->stringValue(), "Mix 42");

    // Both the widget's allocation and the field's frame are noted before typing, because the
    // growth of each is checked separately.
    GtkAllocation before;
    gtk_widget_get_allocation(view, &before);
    const int heightBefore = note->frame().height;
    const std::string typed = "transferring twelve playlists to the watch";
    typeInto(view, typed);
    ASSERT_TRUE(runUntil([&] { return note->stringValue() == typed; }, 20s));
    EXPECT_EQ(noteTexts.size(), typed.size()) << "one change a key";
    EXPECT_EQ(note->stringValue(), typed);
    // A lower bound, since the size may also be invalidated for reasons other than a key.
    EXPECT_GE(note->intrinsicSizeInvalidations(), static_cast<int>(typed.size())) << "auto height at every change";
    EXPECT_GT(note->frame().height, 2 * heightBefore) << "the field grew while the user typed";
    // GTK hands out the new allocation in a later layout pass, so the widget's height is waited
    // for and not read straight after the frame's.
    ASSERT_TRUE(runUntil(
        [&] {
            GtkAllocation now;
            gtk_widget_get_allocation(view, &now);
            return now.height > 2 * before.height;
        },
        5s))
        << "and so did its widget";
    platform::EventLoop::main().runFor(200ms);  // let it paint before the picture
    if (GdkPixbuf* shot = keepScreenshot("text-field-typing.png")) g_object_unref(shot);

    line->setStringValue("set by the program");
    EXPECT_EQ(lineTexts.size(), 3u) << "only the user's changes are reported";
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "set by the program");
    // This takes the editor away, so the entry pointer fetched earlier is not used after this
    // line.
    line->setEditable(false);
    EXPECT_EQ(lineField.nativeEditor(), nullptr) << "back to the read-only face";
    EXPECT_EQ(gtk_widget_get_parent(lineField.nativeLabel()), lineField.widget());
    window->close();
}

}  // namespace

namespace {

// Return ends a one-line edit as the field's action; Escape as its cancel.
TEST_F(GtkTest, ReturnAndEscapeReachTheField) {
    // Counts cancels through the overridden method, while Return is counted through the action
    // handler, so the two keys cannot be mistaken for each other.
    struct Field : KXTextField {
        Field() : KXTextField(nullptr) {}
        int cancels = 0;
        void cancelOperation() override { ++cancels; }
    };
    auto field = std::make_shared<Field>();
    int actions = 0;
    field->setActionHandler([&](KXTextField&) { ++actions; });
    field->setFrame({10, 10, 200, 24});
    field->setEditable(true);
    field->setStringValue("Mix");
    auto window = backend->createWindow({{40, 40, 320, 100}, "Keys", true, true});
    window->setContentView(field->platformView());
    window->makeKeyAndOrderFront();
    GtkWidget* entry = static_cast<gtk::GtkTextField&>(*field->platformField()).nativeEditor();
    ASSERT_TRUE(entry && GTK_IS_ENTRY(entry));
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(entry); }));
    typeInto(entry, " 2");
    gtk_test_widget_send_key(entry, GDK_KEY_Return, GdkModifierType(0));
    gtk_test_widget_send_key(entry, GDK_KEY_Escape, GdkModifierType(0));
    // Both keys are sent before the loop is run here, so the wait covers both counters; each has
    // to stand at exactly one.
    EXPECT_TRUE(runUntil([&] { return actions == 1 && field->cancels == 1; }));
    EXPECT_EQ(field->stringValue(), "Mix 2") << "the text stays as typed";
    window->close();
}

}  // namespace
