/*
 * Checks how a text area edits, limits and cleans its text, and which changes it reports. Typing,
 * pasting and deleting play the user and reach Recorder, while setText does not. The length limit
 * counts bytes of UTF-8 but never splits a character, and normalizedText is also tried directly
 * with broken input.
 */
#include "platform/headless/HeadlessTextArea.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/headless/HeadlessBackend.h"

namespace {

using platform::ui::TextArea;
using platform::ui::TextAreaDelegate;
using platform::ui::headless::HeadlessBackend;
using platform::ui::headless::HeadlessTextArea;

struct Recorder : TextAreaDelegate {
    std::vector<std::string> texts;
    std::shared_ptr<TextArea>* dropOnChange = nullptr;
    void textAreaTextChanged(TextArea& area) override {
        texts.push_back(area.text());
        // Comes after the text is read, and may run again on later characters, when the pointer it
        // resets is already empty.
        if (dropOnChange) dropOnChange->reset();
    }
};

TEST(HeadlessTextAreaTest, EachTypedCharacterIsOneChangeAndReturnStartsALine) {
    auto area = std::make_shared<HeadlessTextArea>();
    Recorder recorder;
    area->setDelegate(&recorder);
    area->setEditable(true);
    area->setText("It");
    EXPECT_TRUE(recorder.texts.empty()) << "what the program sets is never reported";
    EXPECT_TRUE(area->type(" ä\r\nb"));
    // Typed keys are taken one by one, so the carriage return and the newline each start a line.
    // The paste below turns the same pair into a single newline.
    EXPECT_EQ(recorder.texts, (std::vector<std::string>{"It ", "It ä", "It ä\n", "It ä\n\n", "It ä\n\nb"}));
    EXPECT_TRUE(area->deleteBackward());
    EXPECT_TRUE(area->deleteBackward());
    EXPECT_EQ(area->text(), "It ä\n");
    EXPECT_TRUE(area->paste("one\r\ntwo"));
    EXPECT_EQ(recorder.texts.back(), "It ä\none\ntwo") << "a paste is one change";
    // Five typed characters, two deletions and one paste.
    EXPECT_EQ(recorder.texts.size(), 8u);
}

TEST(HeadlessTextAreaTest, OnlyAShownEditableAreaTakesKeys) {
    struct Case {
        const char* name;
        bool editable, hidden;
    };
    // Each case breaks one condition: the first is shown but not editable, the second editable but
    // hidden.
    for (const Case& c : {Case{"read-only", false, false}, Case{"hidden", true, true}}) {
        SCOPED_TRACE(c.name);
        auto area = std::make_shared<HeadlessTextArea>();
        Recorder recorder;
        area->setDelegate(&recorder);
        area->setText("ab");
        area->setEditable(c.editable);
        area->setHidden(c.hidden);
        EXPECT_FALSE(area->type("c"));
        EXPECT_FALSE(area->paste("c"));
        EXPECT_FALSE(area->deleteBackward());
        EXPECT_EQ(area->text(), "ab");
        EXPECT_TRUE(recorder.texts.empty());
    }
}

TEST(HeadlessTextAreaTest, TheLimitCutsAtTheLastWholeCharacter) {
    auto area = std::make_shared<HeadlessTextArea>();
    Recorder recorder;
    area->setDelegate(&recorder);
    area->setEditable(true);
    EXPECT_EQ(area->maximumLength(), TextArea::kDefaultMaximumLength);
    area->setMaximumLength(6);
    area->setText("abcdefgh");
    EXPECT_EQ(area->text(), "abcdef");
    area->setText("abcd");
    // Four bytes plus two fill the limit of 6, so one change is reported for two typed characters.
    area->type("éz");  // é is two bytes: it fits, z does not
    EXPECT_EQ(area->text(), "abcdé");
    EXPECT_EQ(recorder.texts.size(), 1u) << "a refused key is no change";
    area->setText("abcde");
    area->paste("€");  // three bytes, one left: nothing fits
    EXPECT_EQ(area->text(), "abcde");
    area->setMaximumLength(3);
    EXPECT_EQ(area->text(), "abc") << "a shorter limit cuts the text now";
}

TEST(HeadlessTextAreaTest, TextIsNormalisedToValidUtf8WithNewlines) {
    struct Case {
        std::string in;
        size_t maximum;
        std::string out;
    };
    const Case cases[] = {
        {"a\r\nb\rc\n", 100, "a\nb\nc\n"},
        {std::string("a\0b", 3), 100, "ab"},
        {"x\xC3(y", 100, "x(y"},                        // a lead byte without its continuation
        {"\xC0\xAF|\xE0\x80\xAF|", 100, "||"},          // overlong forms
        {"\xED\xA0\x80|\xF4\x90\x80\x80|", 100, "||"},  // a surrogate, past U+10FFFF
        {"\xF0\x9F\x98\x80!", 4, "\xF0\x9F\x98\x80"},   // a four-byte character kept whole
        {"\xF0\x9F\x98\x80!", 3, ""},
        {"ab\r\n", 3, "ab\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(TextArea::normalizedText(c.in, c.maximum), c.out);
    }
}

TEST(HeadlessTextAreaTest, TheAreaMayBeDroppedInsideItsDelegateCall) {
    std::shared_ptr<TextArea> owner = std::make_shared<HeadlessTextArea>();
    auto* area = static_cast<HeadlessTextArea*>(owner.get());
    std::weak_ptr<TextArea> watch = owner;
    Recorder recorder;
    recorder.dropOnChange = &owner;
    area->setDelegate(&recorder);
    area->setEditable(true);
    // The first character already releases the owner's reference, yet all three are typed and
    // reported, so the area must keep itself alive until type returns.
    EXPECT_TRUE(area->type("xyz"));
    EXPECT_EQ(recorder.texts, (std::vector<std::string>{"x", "xy", "xyz"})) << "the call ends on a live area";
    EXPECT_TRUE(watch.expired());
}

TEST(HeadlessTextAreaTest, TheBackEndRemembersTheAreasItMade) {
    HeadlessBackend backend;
    auto made = backend.createTextArea();
    ASSERT_EQ(backend.views<HeadlessTextArea>().size(), 1u);
    EXPECT_EQ(backend.views<HeadlessTextArea>()[0], made);
}

}  // namespace
