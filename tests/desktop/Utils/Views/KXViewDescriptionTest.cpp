/*
 * Checks the loader that turns an XML description into a tree of views. A good description yields
 * the root and lets the views be found by id and class; their attributes go on to the view or its
 * cell. A bad one yields an error with a domain and a code that tells broken structure, unknown
 * classes, bad attributes and excess size apart. The tests load one full screen, then a table of
 * faulty ones, then inputs beyond the limits.
 */
#include "desktop/Utils/Views/KXViewDescription.h"

#include <gtest/gtest.h>

#include "desktop/Utils/Controls/KXButton.h"
#include "desktop/Utils/Controls/KXRoundedButtonCell.h"
#include "desktop/Utils/Views/KXGradientView.h"
#include "desktop/Utils/Views/KXOverlayView.h"
#include "desktop/Utils/Views/KXTextFieldWithLink.h"
#include "desktop/Utils/Views/KXVerticalSeparatorView.h"
#include "tests/desktop/Utils/HeadlessFixture.h"

namespace {

using namespace platform::ui;
using widgetstest::HeadlessTest;
using KXViewDescriptionTest = HeadlessTest;

TEST_F(KXViewDescriptionTest, BuildsTheTreeAndForwardsTheAttributes) {
    const auto tree = KXViewDescription::load(R"(
      <view class="KXColoredView" id="root" frame="0 0 400 300" __backgroundClr="#f0f0f0">
        <view class="KXGradientView" id="band" frame="0 0 400 60" __startClr="#2a6ef0" __endClr="#6a2af0" __angleFlt="-45"/>
        <view class="KXVerticalSeparatorView" id="line" frame="200 70 9 100" __spacing="4" __lineColor="#cccccc"/>
        <view class="KXButton" cell="KXRoundedButtonCell" id="go" frame="20 80 120 32" title="Connect"
              __proximaStyle="bold" __proximaSize="0" __titleClr="#ffffff" __backgroundClr="#2a6ef0" __horPadding="16"/>
        <view class="KXTextFieldWithLink" id="help" frame="20 130 200 20" text="Help" link="https://example.com"
              cell="KXProximaTextFieldCell" __proximaStyle="Light" __proximaSize="12"/>
        <view class="KXOverlayView" id="shade" frame="0 0 400 300" hidden="YES" __backgroundClr="#80000000"/>
      </view>)",
                                              "/res");
    ASSERT_TRUE(tree) << tree.error().message;
    EXPECT_EQ(tree->root->subviews().size(), 5u);
    EXPECT_EQ(tree->viewWithId<KXGradientView>("band")->angle(), -45);
    // The spacing of 4 has reached the view: 2 × 4 + 1 = 9.
    EXPECT_EQ(tree->viewWithId<KXVerticalSeparatorView>("line")->intrinsicContentSize().width, 9);
    auto go = tree->viewWithId<KXButton>("go");
    ASSERT_TRUE(go);
    // The cast to a reference throws if the button was built with another cell class than the one
    // named in its cell attribute.
    auto& cell = dynamic_cast<KXRoundedButtonCell&>(go->cell());
    // The style is given by name and kept as a number; "bold" reads as 3.
    EXPECT_EQ(cell.proximaFontStyle(), 3u);
    EXPECT_EQ(cell.proximaFontSize(), 13) << "size 0 becomes the system font size";
    EXPECT_EQ(go->frame(), (Rect{20, 80, 120, 32}));
    EXPECT_EQ(go->attribute("__titleClr"), "#ffffff");
    EXPECT_EQ(tree->viewWithId<KXTextFieldWithLink>("help")->linkURL(), "https://example.com");
    EXPECT_TRUE(tree->viewWithId<KXOverlayView>("shade")->isHidden());
    // The id exists but names a gradient view, so a lookup by the wrong class gives null instead
    // of a wrongly typed pointer.
    EXPECT_EQ(tree->viewWithId<KXButton>("band"), nullptr) << "an id of another class";
}

TEST_F(KXViewDescriptionTest, RefusesWhatDoesNotRead) {
    // Each text is paired with the code it must give. A cell has to suit its view: a button takes
    // no text field cell and a gradient view takes no button cell. A frame needs exactly four
    // numbers, a spacing must be finite, and a key the class does not know is an error, not
    // something to skip. An id may occur once in a tree, and a gradient view holds no children.
    const std::pair<const char*, int> cases[] = {
        {"<view class=", KXViewDescription::Malformed},
        {"", KXViewDescription::Malformed},
        {R"(<view class="NSWindow"/>)", KXViewDescription::UnknownClass},
        {R"(<view class="KXButton" cell="KXTextFieldCell"/>)", KXViewDescription::UnknownClass},
        {R"(<view class="KXGradientView" cell="KXButtonCell"/>)", KXViewDescription::UnknownClass},
        {R"(<view class="KXView" frame="1 2 3"/>)", KXViewDescription::BadAttribute},
        {R"(<view class="KXView" frame="1 2 3 4 5"/>)", KXViewDescription::BadAttribute},
        {R"(<view class="KXView" __spacing="4"/>)", KXViewDescription::BadAttribute},
        {R"(<view class="KXVerticalSeparatorView" __spacing="nan"/>)", KXViewDescription::BadAttribute},
        {R"(<view class="KXView" onclick="x"/>)", KXViewDescription::BadAttribute},
        {R"(<view class="KXView"><view class="KXView" id="a"/><view class="KXView" id="a"/></view>)",
         KXViewDescription::BadAttribute},
        {R"(<view class="KXGradientView"><view class="KXView"/></view>)", KXViewDescription::Malformed},
        {R"(<view class="KXView"><button/></view>)", KXViewDescription::Malformed},
    };
    for (const auto& [xml, code] : cases) {
        const auto tree = KXViewDescription::load(xml, "");
        // Stops at the first text that loads after all, as there would be no error to read below.
        ASSERT_FALSE(tree) << xml;
        EXPECT_EQ(tree.error().domain, kKXViewDescriptionErrorDomain);
        EXPECT_EQ(tree.error().code, code) << xml << ": " << tree.error().message;
    }
}

TEST_F(KXViewDescriptionTest, BoundsDepthCountAndSize) {
    // The nesting is well formed, 40 views deep, so only its depth can be the reason for the
    // refusal.
    std::string deep;
    for (int i = 0; i < 40; ++i) deep += R"(<view class="KXView">)";
    for (int i = 0; i < 40; ++i) deep += "</view>";
    EXPECT_EQ(KXViewDescription::load(deep, "").error().code, KXViewDescription::TooLarge);
    std::string many = R"(<view class="KXView">)";
    // These lie side by side at a depth of two, which leaves their number as the only thing over a
    // limit.
    for (int i = 0; i < 2100; ++i) many += R"(<view class="KXView"/>)";
    many += "</view>";
    EXPECT_EQ(KXViewDescription::load(many, "").error().code, KXViewDescription::TooLarge);
    // 2 << 20 is 2,097,152 blanks. They hold no view, yet the answer is TooLarge and not the
    // Malformed that an empty text gets.
    EXPECT_EQ(KXViewDescription::load(std::string(2 << 20, ' '), "").error().code, KXViewDescription::TooLarge);
    EXPECT_EQ(KXViewDescription::loadFile("/nonexistent/screen.xml").error().code, KXViewDescription::Unreadable);
}

}  // namespace
