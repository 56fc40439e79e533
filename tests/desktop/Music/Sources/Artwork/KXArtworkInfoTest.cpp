// What a playlist's set of pictures takes and refuses.

#include "desktop/Music/Sources/Artwork/KXArtworkInfo.h"

#include <gtest/gtest.h>

namespace {

// One opaque white pixel, four RGBA bytes, is picture enough here. Each call makes a new object,
// so two images with one identifier share nothing else.
KXArtworkImagePtr image(const std::string& identifier) {
    auto picture = std::make_shared<platform::ui::Picture>();
    picture->width = picture->height = 1;
    picture->rgba.assign(4, 0xFF);
    return KXArtworkImage::create(picture, identifier);
}

// The refusals come first on purpose: if a null, an image without a picture or a repeated "A" took
// a place, "D" would no longer fit. "E" is new and has a picture, so a full set is the one reason
// left to refuse it.
TEST(KXArtworkInfoTest, TakesUpToFourDistinctPicturesInOrder) {
    KXArtworkInfo info(nullptr);
    EXPECT_EQ(info.capacity(), 4u);
    EXPECT_FALSE(info.isUpdateNeeded());
    EXPECT_FALSE(info.addArtworkImage(nullptr));
    EXPECT_FALSE(info.addArtworkImage(std::make_shared<const KXArtworkImage>(nullptr, "NOPICTURE")));
    EXPECT_TRUE(info.addArtworkImage(image("A")));
    EXPECT_FALSE(info.addArtworkImage(image("A")));  // another object, the same picture
    for (const char* id : {"B", "C", "D"}) EXPECT_TRUE(info.addArtworkImage(image(id)));
    EXPECT_TRUE(info.isFull());
    EXPECT_FALSE(info.addArtworkImage(image("E")));
    ASSERT_EQ(info.images().size(), 4u);
    std::string order;
    for (const auto& held : info.artworkImages()) order += held->identifier();
    EXPECT_EQ(order, "ABCD");
    EXPECT_EQ(info.images()[1], info.artworkImages()[1]->image());
}

}  // namespace
