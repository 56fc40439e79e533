// The artwork of a playlist row: one picture below four, the 2x2 mosaic from
// four on, pictures that are not square kept in proportion and centred.
#include "desktop/Music/Sources/UI/Views/KXPlaylistImageView.h"

#include <gtest/gtest.h>

#include "platform/headless/HeadlessDrawingView.h"
#include "tests/desktop/Utils/HeadlessFixture.h"

namespace {

using widgetstest::HeadlessTest;
using PicturePtr = KXPlaylistImageView::PicturePtr;

// An opaque picture of one colour, four bytes to a pixel. Each call makes a new object, even for
// the same size and colour.
PicturePtr solid(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    auto picture = std::make_shared<platform::ui::Picture>();
    picture->width = width;
    picture->height = height;
    for (int i = 0; i < width * height; ++i) picture->rgba.insert(picture->rgba.end(), {r, g, b, 255});
    return picture;
}

// Rows are stored one after another from the top, so a larger y lies lower in the image.
uint32_t at(const std::vector<uint32_t>& pixels, int width, int x, int y) {
    return pixels[static_cast<size_t>(y) * width + x];
}

TEST(KXPlaylistImageView, TileFrames) {
    EXPECT_TRUE(KXPlaylistImageView::tileFrames({40, 40}, 0).empty());
    // Fewer than four pictures share one centred square. Its side is the shorter edge, 40, and its
    // x is (60 - 40) / 2 = 10.
    EXPECT_EQ(KXPlaylistImageView::tileFrames({60, 40}, 3), (std::vector<KXImageFrame>{{10, 0, 40, 40}}));
    // With a side of 41 each tile is 20 wide, which leaves one pixel over. The tiles keep to the
    // left and the bottom, so the spare column is on the right and the spare row at the top.
    EXPECT_EQ(KXPlaylistImageView::tileFrames({41, 41}, 4),
              (std::vector<KXImageFrame>{{0, 21, 20, 20}, {20, 21, 20, 20}, {0, 1, 20, 20}, {20, 1, 20, 20}}))
        << "tiles of floor(s/2); 0 lower left, 1 lower right, 2 upper left, 3 upper right";
    // The 200x100 picture is scaled by 40 / 200 to 40x20 and centred at y = (40 - 20) / 2 = 10.
    // The 50x100 one becomes 10x20 inside a frame starting at 10, so its x is 10 + (20 - 10) / 2 =
    // 15.
    EXPECT_EQ(KXPlaylistImageView::fittedFrame(200, 100, {0, 0, 40, 40}), (KXImageFrame{0, 10, 40, 20}));
    EXPECT_EQ(KXPlaylistImageView::fittedFrame(50, 100, {10, 10, 20, 20}), (KXImageFrame{15, 10, 10, 20}));
    EXPECT_EQ(KXPlaylistImageView::fittedFrame(30, 30, {10, 10, 20, 20}), (KXImageFrame{10, 10, 20, 20}));
}

TEST_F(HeadlessTest, PlaylistImageViewDrawsOnePictureOrTheMosaic) {
    auto view = KXPlaylistImageView::create();
    auto* drawing = static_cast<platform::ui::headless::HeadlessDrawingView*>(view->drawingView().get());
    const auto red = solid(10, 10, 255, 0, 0), green = solid(10, 10, 0, 255, 0), blue = solid(10, 10, 0, 0, 255),
               white = solid(10, 10, 255, 255, 255);
    view->setImages({red, green, blue});
    EXPECT_EQ(drawing->displayRequests(), 1);
    view->setImages({red, green, blue});
    EXPECT_EQ(drawing->displayRequests(), 1) << "the same pictures: no redraw";
    auto pixels = drawing->render({40, 40});
    // Pixels read as alpha, red, green, blue from the highest byte down. The two sampled points
    // lie in opposite quarters, so a mosaic would give them different colours.
    EXPECT_EQ(at(pixels, 40, 5, 5), 0xFFFF0000u) << "three pictures: the first fills the square";
    EXPECT_EQ(at(pixels, 40, 35, 35), 0xFFFF0000u);

    view->setImages({red, green, blue, white});
    pixels = drawing->render({40, 40});
    EXPECT_EQ(at(pixels, 40, 5, 35), 0xFFFF0000u) << "0 lower left";
    EXPECT_EQ(at(pixels, 40, 35, 35), 0xFF00FF00u) << "1 lower right";
    EXPECT_EQ(at(pixels, 40, 5, 5), 0xFF0000FFu) << "2 upper left";
    EXPECT_EQ(at(pixels, 40, 35, 5), 0xFFFFFFFFu) << "3 upper right";

    // The 20x10 picture is drawn as 40x20 in rows 10 to 29. Row 5 is therefore untouched and stays
    // fully transparent, while row 20 is inside the picture.
    view->setImages({solid(20, 10, 255, 0, 0)});
    pixels = drawing->render({40, 40});
    EXPECT_EQ(at(pixels, 40, 20, 5), 0u) << "a wide picture leaves bands above and below";
    EXPECT_EQ(at(pixels, 40, 20, 20), 0xFFFF0000u);
    view->setImages({std::make_shared<platform::ui::Picture>()});
    pixels = drawing->render({40, 40});
    EXPECT_EQ(at(pixels, 40, 20, 20), 0u) << "an invalid picture draws nothing";
}

}  // namespace
