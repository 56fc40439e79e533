/*
 * Checks where an image view places a picture and which pictures it refuses. The placement is
 * tried directly through fittedRect and again through drawnRect; the refusals use made-up PNG
 * headers, so sizes can be tested without real pixel data.
 */
#include "platform/headless/HeadlessImageView.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace platform::ui;
using platform::ui::headless::HeadlessImageView;

// Builds just the PNG signature and the start of the IHDR chunk, ending after width and height.
// PNG stores both with the high byte first, so 640 becomes 0, 0, 2, 128.
std::vector<uint8_t> pngHeader(uint32_t w, uint32_t h) {
    std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (uint32_t v : {w, h})
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(v >> shift));
    return bytes;
}

// Where a picture lies: proportions kept, centred, scaled up only when asked.
TEST(HeadlessImageViewTest, APictureIsFittedToTheView) {
    struct Case {
        int w, h;
        Size view;
        bool up;
        Rect fitted;
    };
    // 400 by 200 is scaled by 0.25 to 100 by 50 and centred at y 25. With scaling up, 50 by 50 in
    // 100 by 80 grows by 1.6, the smaller of the two ratios. 1 by 1000 would come out 0.1 wide but
    // keeps a width of 1, and a picture with no width gives an empty rectangle.
    const std::vector<Case> cases = {
        {400, 200, {100, 100}, false, {0, 25, 100, 50}},
        {50, 50, {100, 100}, false, {25, 25, 50, 50}},
        {50, 50, {100, 80}, true, {10, 0, 80, 80}},
        {1, 1000, {100, 100}, false, {50, 0, 1, 100}},
        {0, 10, {100, 100}, true, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(fittedRect(c.w, c.h, c.view, c.up), c.fitted) << c.w << "x" << c.h;
}

TEST(HeadlessImageViewTest, EncodedBytesAndPicturesAreCheckedBeforeTheyAreShown) {
    HeadlessImageView view;
    EXPECT_TRUE(view.setImageData(pngHeader(640, 480)));
    EXPECT_EQ(view.imageSize(), (Size{640, 480}));
    EXPECT_EQ(view.drawnRect({64, 64}), (Rect{0, 8, 64, 48}));
    EXPECT_FALSE(view.setImageData({'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}));
    EXPECT_FALSE(view.hasImage()) << "a refused picture shows nothing";
    EXPECT_FALSE(view.setImageData(pngHeader(100000, 100000))) << "too many pixels";
    EXPECT_FALSE(view.setImageData(pngHeader(0, 5)));
    // 2 by 2 pixels at four bytes each need 16 bytes, one more than given.
    EXPECT_FALSE(view.setPicture({2, 2, std::vector<uint8_t>(15)})) << "the buffer does not match the size";
    EXPECT_TRUE(view.setPicture({2, 1, std::vector<uint8_t>(8, 255)}));
    EXPECT_EQ(view.imageSize(), (Size{2, 1}));
    view.setCornerRadius(6);
    EXPECT_EQ(view.cornerRadius(), 6);
}

}  // namespace
