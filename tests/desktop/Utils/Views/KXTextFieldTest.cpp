/*
 * Checks how a text field measures itself, passes attributes to its cell, follows links and
 * reports typing. The tests drive the headless native field behind each KXTextField, so clicks and
 * keys take the path from the native side up to the field. Changes that affect layout show up as a
 * count of intrinsic size invalidations, which the tests compare before and after a step. The last
 * tests combine the two: typed characters reach textDidChange(), which with auto height on
 * invalidates the size and lets an observer resize the frame.
 */
#include "desktop/Utils/Views/KXTextField.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include "desktop/Utils/Controls/KXTextFieldCell.h"
#include "desktop/Utils/Views/KXTextFieldWithLink.h"
#include "tests/desktop/Utils/HeadlessFixture.h"

namespace {

using namespace platform::ui;
using widgetstest::HeadlessTest;
using KXTextFieldTest = HeadlessTest;

// Headless text: 0.6 × 13 = 7.8 points a character, lines ceil(1.25 × 13) = 17 high.
TEST_F(KXTextFieldTest, IntrinsicSizeAddsPaddingAndIsZeroWhileHidden) {
    auto field = KXTextField::create();
    field->setStringValue("Playlists");  // 9 characters
    field->setFrame({0, 0, 200, 40});
    // The width comes from the text, 9 × 7.8 = 70.2, and not from the frame's 200.
    EXPECT_DOUBLE_EQ(field->intrinsicContentSize().width, 9 * 7.8);
    field->setLeftPadding(6);
    field->setRightPadding(4);
    // One for each padding; setting the text and the frame before them counted nothing.
    EXPECT_EQ(field->intrinsicSizeInvalidations(), 2);
    field->setLeftPadding(6);
    EXPECT_EQ(field->intrinsicSizeInvalidations(), 2) << "unchanged values invalidate nothing";
    EXPECT_DOUBLE_EQ(field->intrinsicContentSize().width, 9 * 7.8 + 10);
    EXPECT_DOUBLE_EQ(field->intrinsicContentSize().height, 17);
    auto& native = static_cast<headless::HeadlessTextField&>(*field->platformField());
    EXPECT_EQ(native.leftPadding(), 6);
    EXPECT_EQ(native.rightPadding(), 4);

    // Hiding changes the size to zero, so it counts as an invalidation too, the third.
    field->setHidden(true);
    EXPECT_EQ(field->intrinsicContentSize(), (Size{0, 0}));
    EXPECT_EQ(field->intrinsicSizeInvalidations(), 3);
    field->setHidden(false);
    EXPECT_EQ(field->intrinsicSizeInvalidations(), 4) << "showing it again invalidates the layout";
}

TEST_F(KXTextFieldTest, AWrappingCellTakesTheFrameWidthAndTheHeightItNeeds) {
    auto field = KXTextField::create();
    field->cell().setWraps(true);
    field->setStringValue("one two three four five six seven");
    // 80 / 7.8 is about 10.3, so ten whole characters fit. The text breaks into "one two", "three
    // four", "five six" and "seven": four lines of 17, or 68, whatever the frame's height of 10.
    // The left padding is added to the frame's width, 80 + 5 = 85.
    field->setFrame({0, 0, 80, 10});  // 10 characters a line
    field->setLeftPadding(5);
    const Size size = field->intrinsicContentSize();
    EXPECT_EQ(size.width, 85);
    EXPECT_EQ(size.height, 4 * 17);
}

TEST_F(KXTextFieldTest, AutoHeightGrowsWhileTyping) {
    auto field = KXTextField::create();
    // With auto height off, a change of text leaves the layout alone.
    field->textDidChange();
    EXPECT_EQ(field->intrinsicSizeInvalidations(), 0);
    field->setAutoHeight(true);
    field->textDidChange();
    // Turning auto height on and the change of text after it make two invalidations between them.
    EXPECT_EQ(field->intrinsicSizeInvalidations(), 2);
}

TEST_F(KXTextFieldTest, CellAttributesGoThroughTheField) {
    auto field = KXTextField::create(std::make_unique<KXTextFieldCell>());
    ASSERT_TRUE(field->setAttribute("__vertCentered", "YES"));
    EXPECT_TRUE(static_cast<headless::HeadlessTextField&>(*field->platformField()).isVerticallyCentered());
    EXPECT_EQ(field->attribute("__vertCentered"), "YES");
    // A value that does not read as a yes or no is refused, and so is a key that this field and
    // its cell do not have.
    EXPECT_FALSE(field->setAttribute("__vertCentered", "maybe"));
    EXPECT_FALSE(field->setAttribute("__titleClr", "#ffffff"));
}

TEST_F(KXTextFieldTest, ALinkOpensWithTheDefaultHandlerOnlyForWebAndMail) {
    auto field = KXTextFieldWithLink::create();
    auto& native = static_cast<headless::HeadlessTextField&>(*field->platformField());
    EXPECT_FALSE(native.click()) << "without a link it is a plain field";
    field->setLinkURL("https://example.com/help");
    EXPECT_TRUE(native.showsLinkCursor());
    ASSERT_TRUE(native.click());
    field->setLinkURL("file:///etc/passwd");
    // A link that may not be opened still swallows the press, so a true result here does not mean
    // that something was opened.
    EXPECT_TRUE(native.click()) << "the click is used up";
    field->setLinkURL("javascript:alert(1)");
    field->mouseDown();
    // Three presses were made on links, one of them straight through mouseDown(), and only the
    // https address reached the back end.
    EXPECT_EQ(backend->openedURLs(), std::vector<std::string>{"https://example.com/help"});
    field->setLinkURL(std::nullopt);
    EXPECT_FALSE(native.showsLinkCursor());
}

// The user's typing reaches textDidChange() of both kinds of field, once a
// character; text the program sets and a field that is not editable report
// nothing; a link takes the presses, so its field takes no keys.
TEST_F(KXTextFieldTest, TypingReachesTextDidChange) {
    using Make = std::function<std::shared_ptr<KXTextField>()>;
    // Both kinds go through the same script, so the link field has to behave as a plain one until
    // it gets a link.
    const std::vector<Make> kinds{[] { return KXTextField::create(); }, [] { return KXTextFieldWithLink::create(); }};
    for (const auto& make : kinds) {
        auto field = make();
        auto& native = static_cast<headless::HeadlessTextField&>(*field->platformField());
        std::vector<std::string> seen;
        field->setTextDidChangeHandler([&](KXTextField& f) { seen.push_back(f.stringValue()); });
        EXPECT_FALSE(native.type("x")) << "not editable after creation";
        field->setEditable(true);
        EXPECT_TRUE(native.isEditable());
        field->setStringValue("Mix");
        // Three characters give three reports although é takes two bytes in UTF-8; the deletion
        // adds the fourth. Setting "Mix" from the program added none.
        ASSERT_TRUE(native.type(" é!"));
        ASSERT_TRUE(native.deleteBackward());
        EXPECT_EQ(seen, (std::vector<std::string>{"Mix ", "Mix é", "Mix é!", "Mix é"}));
        EXPECT_EQ(field->stringValue(), "Mix é");
        if (auto* link = dynamic_cast<KXTextFieldWithLink*>(field.get())) {
            link->setLinkURL("https://example.com/help");
            EXPECT_FALSE(native.type("x")) << "a link takes the presses, not keys";
            EXPECT_TRUE(native.click());
        }
        field->setEditable(false);
        EXPECT_FALSE(native.type("x"));
        EXPECT_EQ(seen.size(), 4u);
    }
}

TEST_F(KXTextFieldTest, AFieldDroppedInsideItsChangeStopsHearingTheKeys) {
    auto field = KXTextField::create();
    field->setEditable(true);
    field->setAutoHeight(true);
    // This reference keeps the native field alive after its owner is gone, so the test can go on
    // typing into it and read its text.
    const auto native = std::static_pointer_cast<headless::HeadlessTextField>(field->platformField());
    int changes = 0;
    field->setTextDidChangeHandler([&](KXTextField&) {
        ++changes;
        field.reset();  // the owner lets go while the user types
    });
    // The handler runs for "a" and drops the field; "b" and "c" then reach the native text only,
    // which leaves one change but all three letters.
    EXPECT_TRUE(native->type("abc"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(native->text(), "abc");
}

// The layout of a screen: the field's height follows its intrinsic height.
struct AutoHeightCase {
    bool autoHeight;
    std::set<int> heights;  // the frame heights seen while typing
    int invalidations;
};

TEST_F(KXTextFieldTest, AutoHeightGrowsWithTheLinesTyped) {
    const std::string typed = "one two three four five six";  // 10 characters a line: 3 lines
    // The 27 characters wrap into "one two", "three four" and "five six", so the height passes
    // through 17, 34 and 51 with one invalidation a character. Without auto height the frame stays
    // at 17 and nothing is invalidated.
    for (const AutoHeightCase& c :
         {AutoHeightCase{true, {17, 34, 51}, static_cast<int>(typed.size())}, AutoHeightCase{false, {17}, 0}}) {
        SCOPED_TRACE(c.autoHeight ? "auto height" : "fixed height");
        auto field = KXTextField::create();
        field->cell().setWraps(true);
        field->setEditable(true);
        field->setFrame({0, 0, 80, 17});
        field->setAutoHeight(c.autoHeight);
        // Taken after setAutoHeight(), whose own invalidation would otherwise be counted with the
        // typing.
        const int before = field->intrinsicSizeInvalidations();
        std::set<int> heights{field->frame().height};
        // Stands in for the layout pass. It sets the frame from inside the notification, so
        // setFrame() must not invalidate the size again, or the count would exceed one a
        // character.
        field->setIntrinsicSizeObserver([&](KXBaseView& view) {
            auto frame = view.frame();
            frame.height = static_cast<int>(std::lround(view.intrinsicContentSize().height));
            view.setFrame(frame);
            heights.insert(frame.height);
        });
        ASSERT_TRUE(static_cast<headless::HeadlessTextField&>(*field->platformField()).type(typed));
        EXPECT_EQ(heights, c.heights);
        EXPECT_EQ(field->intrinsicSizeInvalidations() - before, c.invalidations);
        EXPECT_EQ(field->intrinsicContentSize().height, 51) << "the size is there to read either way";
    }
}

}  // namespace
