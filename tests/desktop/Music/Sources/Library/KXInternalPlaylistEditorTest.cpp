/*
 * Runs playlist edits through the editor and checks their effect in the store it works on and, for
 * track order, in the database file. The editor holds no list of its own that the tests rely on:
 * playlists are found by identifier in the shared store, which is loaded before the editor is
 * built. Failed edits are checked by their error codes.
 */
#include "desktop/Music/Sources/Library/KXInternalPlaylistEditor.h"

#include <gtest/gtest.h>

#include "tests/support/TestEnvironment.h"

namespace {

constexpr const char* kMachineId = "2b3c4d5e6f708192a3b4c5d6e7f80910";

class KXInternalPlaylistEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The path is kept because order() opens the same file again through a second store.
        path_ = testsupport::makeTempDir("editor") + "/playlists.db";
        store_ = std::make_unique<KXInternalPlaylistStore>(path_);
        store_->readPlaylists();
        editor_ = std::make_unique<KXInternalPlaylistEditor>(*store_);
    }

    // A playlist of tracks "/0.mp3" to "/N-1.mp3".
    std::string playlistOf(int count) {
        auto made = editor_->createPlaylist("Mix", kMachineId, 4102444800LL);
        EXPECT_TRUE(made);
        std::vector<Music::LocalTrackInfo> tracks(count);
        // The tracks are told apart by file path, which the tests later use to move and delete
        // them.
        for (int i = 0; i < count; ++i) tracks[i].sourceInfo.filePath = "/" + std::to_string(i) + ".mp3";
        EXPECT_EQ(*editor_->addTracks(made->description.identity.uniqueIdentifier_, tracks), std::size_t(count));
        return made->description.identity.uniqueIdentifier_;
    }

    // The track order as read back from the file.
    std::string order() {
        // A separate store reads the file from scratch, so a change that was made in memory but
        // not saved would show up here.
        KXInternalPlaylistStore reader(path_);
        reader.readPlaylists();
        std::string out;
        // Takes the one character after the slash, so the result is readable for up to ten tracks,
        // "/0.mp3" to "/9.mp3".
        for (const auto& track : reader.playlists().at(0).tracksInfo) out += track.sourceInfo.filePath.substr(1, 1);
        return out;
    }

    std::string path_;
    std::unique_ptr<KXInternalPlaylistStore> store_;
    std::unique_ptr<KXInternalPlaylistEditor> editor_;
};

TEST_F(KXInternalPlaylistEditorTest, MoveTakesAnInsertionIndexCountedBeforeTheMove) {
    // The position counts gaps in the old order. Moving track 0 to position 3 puts it before track
    // 3; taking it out shifts the others down, so it lands at index 2, giving "12034". Moving
    // toward the front needs no such shift.
    const struct {
        int from;
        std::size_t position;
        std::size_t landed;
        const char* order;
    } cases[] = {
        {0, 3, 2, "12034"},
        {4, 1, 1, "04123"},
        {1, 5, 4, "02341"},
        {2, 2, 2, "01234"},
    };
    for (const auto& c : cases) {
        // Clears the playlist of the previous case so that the new one is at index 0, where
        // order() looks. In the first round there is none, and an empty description is passed
        // instead.
        store_->removePlaylist(store_->playlists().empty() ? Music::LocalPlaylistInfo{} : store_->playlists().at(0));
        const std::string id = playlistOf(5);
        // The extension is in upper case although the track was added as ".mp3", so the path must
        // match regardless of case.
        auto landed = editor_->moveTrack(id, "/" + std::to_string(c.from) + ".MP3", c.position);
        ASSERT_TRUE(landed) << landed.error().message;
        EXPECT_EQ(*landed, c.landed);
        EXPECT_EQ(order(), c.order) << c.from << " to " << c.position;
    }
    const std::string id = store_->playlists().at(0).description.identity.uniqueIdentifier_;
    // With five tracks, position 5 means the end and is valid, as the third case shows; 6 is the
    // first one out of range.
    EXPECT_EQ(editor_->moveTrack(id, "/0.mp3", 6).error().code, KXInternalPlaylistEditor::kBadPosition);
    EXPECT_EQ(editor_->moveTrack(id, "/9.mp3", 1).error().code, KXInternalPlaylistEditor::kNoTrack);
}

TEST_F(KXInternalPlaylistEditorTest, EditsByIdIgnoringCase) {
    const std::string id = playlistOf(3);
    EXPECT_EQ(id.substr(0, std::string(kMachineId).size() + 1), std::string(kMachineId) + ":");
    EXPECT_EQ(id.substr(id.size() - 9), ":database");
    std::string upper = id;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_TRUE(editor_->renamePlaylist(upper, "Run"));
    EXPECT_EQ(store_->playlists().at(0).description.name, "Run");
    ASSERT_TRUE(editor_->deleteTrack(id, "/1.mp3"));
    EXPECT_EQ(order(), "02");
    // Adding tracks that are already in the playlist succeeds with a count of 0 rather than
    // failing or storing duplicates.
    EXPECT_EQ(*editor_->addTracks(id, store_->playlists().at(0).tracksInfo), 0u) << "already there";
    EXPECT_EQ(editor_->renamePlaylist(id, "").error().code, KXInternalPlaylistEditor::kEmptyName);
    EXPECT_EQ(editor_->deletePlaylist("nope").error().code, KXInternalPlaylistEditor::kNoPlaylist);
    ASSERT_TRUE(editor_->deletePlaylist(upper));
    EXPECT_TRUE(store_->playlists().empty());
}

}  // namespace
