/*
 * Drives a headless text field as a user would, with typed characters, backspace, Return and
 * Escape, and checks both the text and what the delegate hears. Each test builds its own field and
 * attaches a delegate that counts or records calls. User edits go through type() and
 * deleteBackward() and are reported; setText() changes the text without a report. The boolean each
 * key call returns tells whether the field took the key.
 */
#include "platform/headless/HeadlessTextField.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::ui::TextField;
using platform::ui::TextFieldDelegate;
using platform::ui::headless::HeadlessTextField;

// Keeps the field's whole text at each report, so a test can check the number of changes and every
// state in between. onChange runs after the text is stored and lets a test alter the field from
// inside the report.
struct Recorder : TextFieldDelegate {
    std::vector<std::string> texts;
    std::function<void(TextField&)> onChange;
    void textFieldTextChanged(TextField& field) override {
        texts.push_back(field.text());
        if (onChange) onChange(field);
    }
};

TEST(HeadlessTextFieldTest, OnlyAShownEditableFieldThatIsNoLinkTakesKeys) {
    struct Case {
        const char* name;
        bool editable, hidden, link, takes;
    };
    // Each row after the first flips one condition of the editable row, so a refusal can be put
    // down to that condition alone.
    for (const Case& c : {Case{"editable", true, false, false, true}, Case{"read-only", false, false, false, false},
                          Case{"hidden", true, true, false, false}, Case{"a link", true, false, true, false}}) {
        SCOPED_TRACE(c.name);
        auto field = std::make_shared<HeadlessTextField>();
        Recorder recorder;
        field->setDelegate(&recorder);
        field->setText("ab");
        field->setEditable(c.editable);
        field->setHidden(c.hidden);
        field->setShowsLinkCursor(c.link);
        EXPECT_EQ(field->type("c"), c.takes);
        EXPECT_EQ(field->deleteBackward(), c.takes);
        // A field that takes keys reports "abc" and then "ab", two entries; one that refuses
        // reports nothing. The setText() above adds no entry in either case, and the text ends as
        // "ab" both ways.
        EXPECT_EQ(recorder.texts.size(), c.takes ? 2u : 0u);
        EXPECT_EQ(field->text(), "ab");
    }
}

TEST(HeadlessTextFieldTest, KeysAreWholeCharactersAndStopWhenEditingEnds) {
    auto field = std::make_shared<HeadlessTextField>();
    Recorder recorder;
    field->setDelegate(&recorder);
    field->setEditable(true);
    ASSERT_TRUE(field->type("ü♪"));
    // Two characters in five UTF-8 bytes give two reports, one per character, never one per byte.
    EXPECT_EQ(recorder.texts, (std::vector<std::string>{"ü", "ü♪"}));
    ASSERT_TRUE(field->deleteBackward());
    EXPECT_EQ(field->text(), "ü") << "backspace erases a whole character";
    ASSERT_TRUE(field->deleteBackward());
    EXPECT_FALSE(field->deleteBackward()) << "nothing left to erase";

    recorder.texts.clear();
    // The report for "x" ends editing, so type() stops before "y". It still returns true because
    // one character was taken.
    recorder.onChange = [](TextField& f) { f.setEditable(false); };
    EXPECT_TRUE(field->type("xyz"));
    EXPECT_EQ(recorder.texts, std::vector<std::string>{"x"});
    field->setText("set by the program");
    EXPECT_EQ(recorder.texts.size(), 1u) << "only the user's changes are reported";
}

}  // namespace

TEST(HeadlessTextFieldTest, ReturnAndEscapeEndAOneLineEdit) {
    struct Ends : TextFieldDelegate {
        int activated = 0, cancelled = 0;
        void textFieldActivated(TextField&) override { ++activated; }
        void textFieldCancelled(TextField&) override { ++cancelled; }
    } ends;
    auto made = std::make_shared<HeadlessTextField>();
    HeadlessTextField& field = *made;
    field.setDelegate(&ends);
    EXPECT_FALSE(field.pressReturn()) << "not editable";
    field.setEditable(true);
    field.type("x");
    EXPECT_TRUE(field.pressReturn());
    EXPECT_TRUE(field.pressEscape());
    // One each: the Return refused while the field was read-only must not have reached the
    // delegate.
    EXPECT_EQ(ends.activated, 1);
    EXPECT_EQ(ends.cancelled, 1);
    EXPECT_EQ(field.text(), "x") << "the text stays as typed";
    field.setWraps(true);
    EXPECT_FALSE(field.pressReturn()) << "a wrapping field takes Return as text";
}
