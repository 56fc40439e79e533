/*
 * Drives two check boxes in a real window, one with the plain look and one with the disclosure
 * look, by sending the space key to their native buttons. Each box has its own recorder, so the
 * test can tell the user's toggles, which are reported, from states set by the program, which are
 * not. It then checks that a disabled box ignores activation and that a change of look keeps title
 * and state.
 */
#include "platform/gtk/GtkCheckBox.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <vector>

#include "platform/base/EventLoop.h"
#include "tests/platform/gtk/GtkTestFixture.h"

namespace {

using namespace std::chrono_literals;
using namespace platform::ui;
using gtktest::GtkTest;

// Reads the state inside the callback, so the test also proves that the box has already changed
// when its delegate hears of it.
struct Recorder : CheckBoxDelegate {
    std::vector<bool> states;
    void checkBoxToggled(CheckBox& box) override { states.push_back(box.isOn()); }
};

// The space key on the focused button, as the display server delivers it.
void pressSpace(GtkWidget* button) {
    // A key goes to the widget with the focus, so the focus has to be moved before the key is
    // sent.
    gtk_widget_grab_focus(button);
    gtk_test_widget_send_key(button, GDK_KEY_space, GdkModifierType(0));
}

// The name belongs to the image and is not freed here; an image without an icon name gives an
// empty string.
std::string iconName(GtkWidget* image) {
    const gchar* name = nullptr;
    gtk_image_get_icon_name(GTK_IMAGE(image), &name, nullptr);
    return name ? name : "";
}

TEST_F(GtkTest, CheckBoxReportsTheUsersTogglesInBothLooks) {
    auto window = backend->createWindow({{60, 60, 260, 120}, "Check boxes", true, true});
    auto root = backend->createColorView();
    auto check = backend->createCheckBox();
    auto disclosure = backend->createCheckBox();
    check->setTitle("Remember my choice");
    disclosure->setLook(CheckBoxLook::Disclosure);
    disclosure->setTitle("Details");
    Recorder checkRecorder, disclosureRecorder;
    check->setDelegate(&checkRecorder);
    disclosure->setDelegate(&disclosureRecorder);
    root->addSubview(check, {10, 10, 220, 26});
    root->addSubview(disclosure, {10, 50, 220, 26});
    window->setContentView(root);
    window->makeKeyAndOrderFront();
    auto& nativeCheck = static_cast<gtk::GtkUiCheckBox&>(*check);
    auto& nativeDisclosure = static_cast<gtk::GtkUiCheckBox&>(*disclosure);
    // A GtkCheckButton is a toggle button too, so the toggle test alone would pass for both looks;
    // the negative check is what tells them apart.
    ASSERT_TRUE(GTK_IS_CHECK_BUTTON(nativeCheck.nativeButton()));
    ASSERT_TRUE(GTK_IS_TOGGLE_BUTTON(nativeDisclosure.nativeButton()));
    EXPECT_FALSE(GTK_IS_CHECK_BUTTON(nativeDisclosure.nativeButton()));
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(nativeDisclosure.nativeButton()); }));

    pressSpace(nativeCheck.nativeButton());
    ASSERT_TRUE(runUntil([&] { return !checkRecorder.states.empty(); }, 5s));
    // Sent after the first toggle was reported, so the two presses give true and then false as
    // separate reports.
    pressSpace(nativeCheck.nativeButton());
    ASSERT_TRUE(runUntil([&] { return checkRecorder.states.size() == 2; }, 5s));
    EXPECT_EQ(checkRecorder.states, (std::vector<bool>{true, false}));

    EXPECT_EQ(iconName(nativeDisclosure.nativeArrow()), "pan-end-symbolic") << "closed points right";
    pressSpace(nativeDisclosure.nativeButton());
    ASSERT_TRUE(runUntil([&] { return !disclosureRecorder.states.empty(); }, 5s));
    EXPECT_EQ(disclosureRecorder.states, std::vector<bool>{true});
    EXPECT_EQ(iconName(nativeDisclosure.nativeArrow()), "pan-down-symbolic") << "open points down";

    // Both calls are real changes: the disclosure was left open by one press and the check box off
    // by two. Setting a state they already had would prove nothing about reports.
    disclosure->setOn(false);
    check->setOn(true);
    platform::EventLoop::main().runFor(100ms);
    EXPECT_EQ(iconName(nativeDisclosure.nativeArrow()), "pan-end-symbolic");
    EXPECT_EQ(disclosureRecorder.states.size(), 1u) << "what the program sets is never reported";
    EXPECT_EQ(checkRecorder.states.size(), 2u);

    check->setEnabled(false);
    EXPECT_FALSE(check->isEnabled());
    // The box was set on just above, so an activation that got through would turn it off and add a
    // third report.
    gtk_widget_activate(nativeCheck.nativeButton());  // what a click or the space key would do
    platform::EventLoop::main().runFor(100ms);
    EXPECT_TRUE(check->isOn());
    EXPECT_EQ(checkRecorder.states.size(), 2u) << "a disabled box takes nothing";

    disclosure->setLook(CheckBoxLook::Check);  // made anew, state and title kept
    // The reference is to the wrapper, which stays while its native widget is replaced, so
    // nativeButton() is asked again and no earlier result may be reused.
    EXPECT_TRUE(GTK_IS_CHECK_BUTTON(nativeDisclosure.nativeButton()));
    EXPECT_EQ(disclosure->title(), "Details");
    EXPECT_FALSE(disclosure->isOn());
    window->close();
}

}  // namespace
