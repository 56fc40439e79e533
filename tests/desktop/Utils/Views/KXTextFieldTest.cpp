#include "desktop/Utils/Views/KXTextField.h"

#include <gtest/gtest.h>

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
    EXPECT_DOUBLE_EQ(field->intrinsicContentSize().width, 9 * 7.8);
    field->setLeftPadding(6);
    field->setRightPadding(4);
    EXPECT_EQ(field->intrinsicSizeInvalidations(), 2);
    field->setLeftPadding(6);
    EXPECT_EQ(field->intrinsicSizeInvalidations(), 2) << "unchanged values invalidate nothing";
    EXPECT_DOUBLE_EQ(field->intrinsicContentSize().width, 9 * 7.8 + 10);
    EXPECT_DOUBLE_EQ(field->intrinsicContentSize().height, 17);
    auto& native = static_cast<headless::HeadlessTextField&>(*field->platformField());
    EXPECT_EQ(native.leftPadding(), 6);
    EXPECT_EQ(native.rightPadding(), 4);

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
    field->setFrame({0, 0, 80, 10});  // 10 characters a line
    field->setLeftPadding(5);
    const Size size = field->intrinsicContentSize();
    EXPECT_EQ(size.width, 85);
    EXPECT_EQ(size.height, 4 * 17);
}

TEST_F(KXTextFieldTest, AutoHeightGrowsWhileTyping) {
    auto field = KXTextField::create();
    field->textDidChange();
    EXPECT_EQ(field->intrinsicSizeInvalidations(), 0);
    field->setAutoHeight(true);
    field->textDidChange();
    EXPECT_EQ(field->intrinsicSizeInvalidations(), 2);
}

TEST_F(KXTextFieldTest, CellAttributesGoThroughTheField) {
    auto field = KXTextField::create(std::make_unique<KXTextFieldCell>());
    ASSERT_TRUE(field->setAttribute("__vertCentered", "YES"));
    EXPECT_TRUE(static_cast<headless::HeadlessTextField&>(*field->platformField()).isVerticallyCentered());
    EXPECT_EQ(field->attribute("__vertCentered"), "YES");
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
    EXPECT_TRUE(native.click()) << "the click is used up";
    field->setLinkURL("javascript:alert(1)");
    field->mouseDown();
    EXPECT_EQ(backend->openedURLs(), std::vector<std::string>{"https://example.com/help"});
    field->setLinkURL(std::nullopt);
    EXPECT_FALSE(native.showsLinkCursor());
}

}  // namespace
