// A playlists row's artwork from the real artwork provider over track files
// with embedded covers that ffmpeg makes in the run: the mosaic from four
// distinct covers, one picture below that, the placeholder without any, and
// a row reused before its update returned keeps its new playlist's pictures.
#include "desktop/Music/Sources/UI/Views/KXPlaylistCellView.h"

#include <filesystem>

#include "tests/desktop/Music/Sources/Artwork/ArtworkFixtures.h"
#include "tests/desktop/Music/Sources/PlaylistScreensFixture.h"

namespace {

using namespace screenstest;

class PlaylistRowArtworkTest : public PlaylistScreensTest {
protected:
    void SetUp() override {
        PlaylistScreensTest::SetUp();
        dir = music() + "/covers";
        std::filesystem::create_directories(dir);
    }
    // A track file NAME whose cover is one COLOUR ("" for none), large enough to be shown.
    std::string track(const std::string& name, const std::string& colour) {
        const std::string path = dir + "/" + name + ".mp3";
        std::string cover;
        if (!colour.empty()) {
            cover = dir + "/" + colour + ".jpg";
            if (!std::filesystem::exists(cover)) {
                EXPECT_TRUE(artworktest::makePicture(cover, 200, 200, colour));
            }
        }
        EXPECT_TRUE(artworktest::makeTrack(path, cover));
        return path;
    }
    std::shared_ptr<KXPlaylistItem> itemOf(const std::string& id, const std::vector<std::string>& files) {
        std::vector<enginetest::LocalEntry> entries;
        for (const auto& file : files)
            entries.push_back({file, enginetest::localTrack(enginetest::meta(file), "H" + file, 1000, 0, file)});
        auto local = enginetest::localPlaylist(id, enginetest::identity(id, modeltest::kMachine), entries);
        auto playlist = KXUniversalPlaylist::playlistWithMergedPlaylistIsVerifiedOperation(
            Music::MergedPlaylist::create(local, nullptr), true, nullptr);
        return infoOf({playlist})->itemForPlaylistWithId(playlist->playlistId());
    }
    // The red, green and blue of the first pixel of the row's picture I.
    static std::vector<int> colourOf(const KXPlaylistCellView& cell, size_t i = 0) {
        const auto& rgba = cell.artworkView()->images().at(i)->rgba;
        return {rgba[0] > 128, rgba[1] > 128, rgba[2] > 128};
    }
    bool settled(const KXPlaylistCellView& cell, size_t count) {
        return runUntil([&] {
            return cell.artworkView()->images().size() == count &&
                   cell.artworkView()->images().front() != KXPlaylistCellView::defaultArtworkImage();
        });
    }

    std::string dir;
};

TEST_F(PlaylistRowArtworkTest, MosaicFromFourCoversOnePictureBelow) {
    auto cell = KXPlaylistCellView::create();
    cell->setArtworksProvider(artworks);
    cell->setupWithItem(
        itemOf("four", {track("a", "red"), track("b", "lime"), track("c", "blue"), track("d", "white")}));
    ASSERT_TRUE(settled(*cell, 4));
    EXPECT_EQ(colourOf(*cell, 0), (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(colourOf(*cell, 3), (std::vector<int>{1, 1, 1}));

    cell->setupWithItem(
        itemOf("three", {track("a", "red"), track("b", "lime"), track("e", "red"), track("c", "blue")}));
    ASSERT_TRUE(settled(*cell, 3)) << "three distinct covers";

    cell->setupWithItem(itemOf("none", {track("n", "")}));
    ASSERT_TRUE(runUntil([&] {
        return cell->artworkView()->images() ==
               std::vector<KXPlaylistImageView::PicturePtr>{KXPlaylistCellView::defaultArtworkImage()};
    })) << "no cover: the placeholder";
}

TEST_F(PlaylistRowArtworkTest, AReusedRowKeepsItsNewPlaylistsPictures) {
    auto cell = KXPlaylistCellView::create();
    cell->setArtworksProvider(artworks);
    const auto first = itemOf("first", {track("r", "red")});
    const auto second = itemOf("second", {track("b", "blue")});
    bool cached = false;
    artworks->updateArtworksForPlaylist(second->playlist(), [&](const KXArtworkInfoPtr&) { cached = true; });
    ASSERT_TRUE(runUntil([&] { return cached; }));
    const auto readBefore = artworks->filesRead();
    cell->setupWithItem(first);   // its update is queued
    cell->setupWithItem(second);  // answered from the cache at once
    EXPECT_EQ(colourOf(*cell), (std::vector<int>{0, 0, 1}));
    ASSERT_TRUE(runUntil([&] { return artworks->filesRead() > readBefore; })) << "the first update ran";
    bool drained = false;
    artworks->updateArtworksForPlaylist(first->playlist(), [&](const KXArtworkInfoPtr&) { drained = true; });
    ASSERT_TRUE(runUntil([&] { return drained; }));
    EXPECT_EQ(colourOf(*cell), (std::vector<int>{0, 0, 1})) << "the first playlist's late pictures are not shown";
    EXPECT_EQ(cell->playlistNameLabel()->stringValue(), "second");
}

}  // namespace
