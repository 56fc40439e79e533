/*
 * Checks that a check box reports the user's clicks to its delegate but not the program's own
 * changes, and that it refuses clicks while disabled or hidden. Recorder stands in for the owner:
 * it logs the state it finds at the call and can drop the last reference to the box from inside
 * it.
 */
#include "platform/headless/HeadlessCheckBox.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/headless/HeadlessBackend.h"

namespace {

using platform::ui::CheckBox;
using platform::ui::CheckBoxDelegate;
using platform::ui::CheckBoxLook;
using platform::ui::headless::HeadlessBackend;
using platform::ui::headless::HeadlessCheckBox;

struct Recorder : CheckBoxDelegate {
    std::vector<bool> states;
    // When set, points at the owner's reference, which the delegate call then releases.
    std::shared_ptr<CheckBox>* dropOnToggle = nullptr;
    void checkBoxToggled(CheckBox& box) override {
        // The state is read before the reset below, since that may release the last owning
        // reference to the box.
        states.push_back(box.isOn());
        if (dropOnToggle) dropOnToggle->reset();
    }
};

TEST(HeadlessCheckBoxTest, AClickTurnsTheBoxOverAndReportsTheNewState) {
    auto box = std::make_shared<HeadlessCheckBox>();
    Recorder recorder;
    box->setDelegate(&recorder);
    EXPECT_FALSE(box->isOn()) << "off after creation";
    EXPECT_EQ(box->look(), CheckBoxLook::Check);
    EXPECT_TRUE(box->click());
    EXPECT_TRUE(box->click());
    EXPECT_TRUE(box->click());
    EXPECT_EQ(recorder.states, (std::vector<bool>{true, false, true}));
    box->setOn(false);
    box->setLook(CheckBoxLook::Disclosure);
    box->setTitle("Details");
    EXPECT_EQ(recorder.states.size(), 3u) << "what the program sets is never reported";
    EXPECT_FALSE(box->isOn());
}

TEST(HeadlessCheckBoxTest, ADisabledOrHiddenBoxTakesNoClick) {
    for (const bool hidden : {false, true}) {
        auto box = std::make_shared<HeadlessCheckBox>();
        Recorder recorder;
        box->setDelegate(&recorder);
        // The one flag drives both cases: false gives a disabled but shown box, true an enabled
        // but hidden one, so each condition is tried alone.
        box->setEnabled(hidden);
        box->setHidden(hidden);
        EXPECT_FALSE(box->click());
        EXPECT_FALSE(box->isOn());
        EXPECT_TRUE(recorder.states.empty());
    }
}

TEST(HeadlessCheckBoxTest, TheBoxMayBeDroppedInsideItsDelegateCall) {
    std::shared_ptr<CheckBox> owner = std::make_shared<HeadlessCheckBox>();
    // A raw pointer, so that owner stays the only strong reference here and the reset inside the
    // call really drops the box.
    auto* box = static_cast<HeadlessCheckBox*>(owner.get());
    std::weak_ptr<CheckBox> watch = owner;
    Recorder recorder;
    recorder.dropOnToggle = &owner;
    box->setDelegate(&recorder);
    EXPECT_TRUE(box->click());
    EXPECT_EQ(recorder.states, std::vector<bool>{true});
    EXPECT_TRUE(watch.expired());
}

TEST(HeadlessCheckBoxTest, TheBackEndRemembersTheBoxesItMade) {
    HeadlessBackend backend;
    auto made = backend.createCheckBox();
    ASSERT_EQ(backend.views<HeadlessCheckBox>().size(), 1u);
    EXPECT_EQ(backend.views<HeadlessCheckBox>()[0], made);
    // The back end's record must not own the box: once the caller lets go, the box leaves the
    // list.
    made.reset();
    EXPECT_TRUE(backend.views<HeadlessCheckBox>().empty());
}

}  // namespace
