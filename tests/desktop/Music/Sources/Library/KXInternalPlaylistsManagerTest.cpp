/*
 * Drives KXInternalPlaylistsManager over a real store file in a temporary folder. Calls such as
 * adding tracks or reloading only begin the work; it completes, and listeners are told, while the
 * main event loop runs, so the tests run that loop until a condition holds and only then look at
 * the playlists. The fixture's listener writes down what it hears. A second manager or store on
 * the same file plays the next start of the program or another program that changes it.
 */
#include "desktop/Music/Sources/Library/KXInternalPlaylistsManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "common/ClientCommon/Music/Library/PlaylistStoreFile.h"
#include "platform/base/EventLoop.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Records notices in the order they arrive, so tests can check both what was said and when. It
// takes no action of its own on the manager.
struct Listener : KXInternalPlaylistsManagerListener {
    int changes = 0;
    std::vector<std::string> started, finished;
    std::vector<std::pair<KXInternalPlaylistsManagerState, KXInternalPlaylistsManagerState>> states;
    void internalPlaylistsManagerDidChangePlaylists(KXInternalPlaylistsManager&) override { ++changes; }
    void internalPlaylistsManagerStartAddingTracksPlaylistId(KXInternalPlaylistsManager&,
                                                             const std::string& id) override {
        started.push_back(id);
    }
    void internalPlaylistsManagerFinishAddingTracksPlaylistId(KXInternalPlaylistsManager&,
                                                              const std::string& id) override {
        finished.push_back(id);
    }
    void internalPlaylistsManagerDidChangeStateFromTo(KXInternalPlaylistsManager&, KXInternalPlaylistsManagerState from,
                                                      KXInternalPlaylistsManagerState to) override {
        states.emplace_back(from, to);
    }
};

class KXInternalPlaylistsManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testsupport::makeTempDir("manager");
        std::filesystem::create_directories(dir_ + "/music/album");
        // The contents are not audio, and that is enough here: the three files with audio
        // extensions are accepted as tracks and the .txt file is left out.
        for (const char* name : {"music/a.mp3", "music/album/b.mp3", "music/album/c.wav", "music/notes.txt"})
            testsupport::writeFile(dir_ + "/" + name, "not audio");
        store_ = std::make_unique<KXInternalPlaylistStore>(dir_ + "/playlists.db");
        manager_ = KXInternalPlaylistsManager::create(*store_);
        manager_->registerListener(&listener_);
    }
    // The listener is registered by its address and, as the last member, is destroyed before the
    // manager, so it has to be taken off first.
    void TearDown() override { manager_->unregisterListener(&listener_); }

    // Runs the main loop until nothing of the manager runs for the playlist.
    void settle(const std::string& id) {
        // Waits for both conditions, as a playlist may be idle while a reload still runs. A failed
        // ASSERT here leaves only this helper, so the test that called it goes on to its next
        // line.
        ASSERT_TRUE(platform::EventLoop::main().runUntil(
            [&] { return manager_->statusForPlaylist(id) == 0 && !manager_->isLoading(); }, std::chrono::seconds(60)));
    }

    // Gives track paths relative to the test folder, in playlist order. The id must belong to a
    // playlist the manager has, since the lookup result is used without a check.
    std::vector<std::string> paths(const std::string& id) {
        std::vector<std::string> out;
        for (const auto& item : manager_->playlists().getPlaylistWithId(id)->getContent().getItems())
            out.push_back(item->track->getSourceInfo().filePath.substr(dir_.size()));
        return out;
    }

    std::string dir_;
    // Declared before manager_, which is created from it, so it is destroyed after it.
    std::unique_ptr<KXInternalPlaylistStore> store_;
    std::shared_ptr<KXInternalPlaylistsManager> manager_;
    Listener listener_;
};

TEST_F(KXInternalPlaylistsManagerTest, MakeFillEditAndReload) {
    store_->readPlaylists();
    const Music::LocalPlaylistPtr made = manager_->createPlaylist("Mix");
    ASSERT_TRUE(made);
    const std::string id = made->getId();
    manager_->addTracksToPlaylist(id, {dir_ + "/music/a.mp3", dir_ + "/music/album", dir_ + "/music/notes.txt"});
    // The status changes within the call itself, before the loop has run; otherwise settle could
    // return at once with nothing added.
    EXPECT_EQ(manager_->statusForPlaylist(id), 1);
    settle(id);
    EXPECT_EQ(listener_.started, std::vector<std::string>{id});
    // The status may be back at 0 before the notice is delivered, so the notice needs a wait of
    // its own after settle.
    ASSERT_TRUE(
        platform::EventLoop::main().runUntil([&] { return !listener_.finished.empty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(listener_.finished.back(), id);
    EXPECT_TRUE(platform::EventLoop::main().runUntil([&] { return listener_.changes > 0; }, std::chrono::seconds(60)));
    // The folder is replaced by its audio files in name order, at its place in the given list, and
    // notes.txt is dropped.
    EXPECT_EQ(paths(id), (std::vector<std::string>{"/music/a.mp3", "/music/album/b.mp3", "/music/album/c.wav"}));

    // Position 3 in a list of three is the place behind the last track: a, b, c becomes b, c, a.
    manager_->moveTrackInPlaylist(id, dir_ + "/music/a.mp3", 3);
    settle(id);
    EXPECT_EQ(paths(id), (std::vector<std::string>{"/music/album/b.mp3", "/music/album/c.wav", "/music/a.mp3"}));
    manager_->deleteTrackFromPlaylist(id, dir_ + "/MUSIC/album/b.mp3");  // a track id in another case
    // Asked for without waiting for the delete before it; both changes must be there after one
    // settle.
    manager_->renamePlaylist(id, "Run");
    settle(id);
    EXPECT_EQ(paths(id), (std::vector<std::string>{"/music/album/c.wav", "/music/a.mp3"}));
    EXPECT_EQ(manager_->playlists().getPlaylistWithId(id)->getDescription().name, "Run");
    manager_->createPlaylist("Second");
    manager_->createPlaylist("Third");

    // A second manager reads the store as the next start of the program would.
    auto next = KXInternalPlaylistsManager::create(*store_);
    next->reload();
    // The store has playlists to load, so the reload is still under way when the call returns.
    EXPECT_TRUE(next->isLoading());
    ASSERT_TRUE(platform::EventLoop::main().runUntil([&] { return !next->isLoading(); }, std::chrono::seconds(60)));
    EXPECT_EQ(next->playlists().size(), 3u);
    EXPECT_EQ(next->playlists().getPlaylistWithId(id)->getContent().getItems().size(), 2u);
    // Three playlists give number 4, and the last test gets number 1 from none.
    EXPECT_EQ(next->generatePlaylistName(), "New Playlist #4");

    manager_->deletePlaylist(id);
    // Deleting takes effect inside the call: the loop is not run between the two lines.
    EXPECT_FALSE(manager_->playlists().getPlaylistWithId(id));
    store_->readPlaylists();
    EXPECT_EQ(store_->playlists().size(), 2u);
}

// Listeners hear nothing inside the manager's calls: each notice comes on a
// later pass of the main loop, in the order given, to the listeners still there.
TEST_F(KXInternalPlaylistsManagerTest, ListenersHearOnTheMainLoopInOrder) {
    store_->readPlaylists();
    const std::string id = manager_->createPlaylist("Mix")->getId();
    manager_->reload();
    ASSERT_TRUE(manager_->isLoading());
    // The manager is already loading, yet the listener has heard nothing, because the notice waits
    // for the loop.
    EXPECT_TRUE(listener_.states.empty());
    ASSERT_TRUE(
        platform::EventLoop::main().runUntil([&] { return listener_.states.size() >= 2u; }, std::chrono::seconds(60)));
    using State = KXInternalPlaylistsManagerState;
    // The comparison is exact, so creating the playlist must not have reported a change of state,
    // and the two changes must come in this order.
    EXPECT_EQ(listener_.states, (std::vector<std::pair<State, State>>{{State::Idle, State::LoadingTracks},
                                                                      {State::LoadingTracks, State::Idle}}));

    Listener gone;
    manager_->registerListener(&gone);
    manager_->addTracksToPlaylist(id, {dir_ + "/music/a.mp3"});
    EXPECT_TRUE(listener_.started.empty());
    // Taken off after the start notice was given but before the loop could deliver it. Who hears a
    // notice is thus decided at delivery, which also lets this local object go away without being
    // called later.
    manager_->unregisterListener(&gone);
    settle(id);
    ASSERT_TRUE(
        platform::EventLoop::main().runUntil([&] { return !listener_.finished.empty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(listener_.started, std::vector<std::string>{id});
    EXPECT_EQ(listener_.finished.back(), id);
    EXPECT_TRUE(gone.started.empty() && gone.finished.empty());
}

TEST_F(KXInternalPlaylistsManagerTest, ACancelledReloadNeverPublishesMissingTracks) {
    store_->readPlaylists();
    const std::string id = manager_->createPlaylist("Mix")->getId();
    manager_->addTracksToPlaylist(id, {dir_ + "/music"});
    settle(id);

    auto next = KXInternalPlaylistsManager::create(*store_);
    next->reload();
    // Cancels before the loop has had a turn, so the load is stopped at its earliest point.
    next->cancelReload();
    ASSERT_TRUE(platform::EventLoop::main().runUntil([&] { return !next->isLoading(); }, std::chrono::seconds(60)));
    // The playlist may or may not be shown after a cancel; both are accepted. If it is shown, its
    // tracks must not be marked as missing, because the files are there and a check that was cut
    // short proves nothing about them.
    if (auto playlist = next->playlists().getPlaylistWithId(id)) {
        for (const auto& item : playlist->getContent().getItems())
            EXPECT_NE(item->track->getError(), Music::LocalTrack::NO_FILE) << item->track->getSourceInfo().filePath;
    }
}

// A reload shows the store as it is now: what another program deleted goes
// (the last playlist too), what it kept stays.
TEST_F(KXInternalPlaylistsManagerTest, AReloadDropsWhatAnotherProgramDeleted) {
    store_->readPlaylists();
    const std::string kept = manager_->createPlaylist("Kept")->getId();
    const std::string gone = manager_->createPlaylist("Gone")->getId();
    // Makes the list come from a load before the outside change, so the later reloads have to
    // remove playlists that an earlier one published.
    manager_->reload();
    ASSERT_TRUE(platform::EventLoop::main().runUntil([&] { return !manager_->isLoading(); }, std::chrono::seconds(60)));
    ASSERT_EQ(manager_->playlists().size(), 2u);

    KXInternalPlaylistStore other(store_->getPlaylistsFilePath());  // as the tool would
    other.readPlaylists();
    ASSERT_TRUE(KXInternalPlaylistEditor(other).deletePlaylist(gone));
    manager_->reload();
    ASSERT_TRUE(platform::EventLoop::main().runUntil([&] { return !manager_->isLoading(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(manager_->playlists().getPlaylistWithId(gone));
    EXPECT_TRUE(manager_->playlists().getPlaylistWithId(kept));

    // Now the store becomes empty. A reload with nothing to load must still clear the list, not
    // leave the last playlist standing.
    ASSERT_TRUE(KXInternalPlaylistEditor(other).deletePlaylist(kept));
    manager_->reload();
    ASSERT_TRUE(platform::EventLoop::main().runUntil([&] { return !manager_->isLoading(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(manager_->playlists().empty());
}

// Two records with one id (an old copy, a hand edit): both are shown, each
// under an id of its own, and an edit of either changes that one alone.
TEST_F(KXInternalPlaylistsManagerTest, TwoRecordsWithOneIdAreShownAndEditedEachAsItself) {
    // The two records differ in name only; all three parts of the identity are equal, so their
    // identifiers are too.
    std::vector<Music::LocalPlaylistInfo> records(2);
    for (std::size_t i = 0; i < records.size(); ++i) {
        Music::PlaylistIdentity& identity = records[i].description.identity;
        identity.sourceDevice_ = "4e1f0a2b3c4d5e6f708192a3b4c5d6e7";
        identity.sourceId_ = "5D1E7A2C-0B4F-4C8E-9A61-3F2B7C8D9E01";
        identity.sourceLocation_ = "database";
        identity.buildUniqueIdentifier();
        records[i].description.name = i == 0 ? "Older copy" : "Newer copy";
        records[i].description.sourceType = Music::INTERNAL_SOURCE;
    }
    const std::string id = records[0].description.identity.uniqueIdentifier_;
    testsupport::writeFile(store_->getPlaylistsFilePath(), Music::PlaylistStoreFile::serialize(records));

    // Nothing has read the store in this test, so reload has to read the file itself, and that
    // read gives the second record its new id.
    manager_->reload();
    ASSERT_TRUE(platform::EventLoop::main().runUntil([&] { return !manager_->isLoading(); }, std::chrono::seconds(60)));
    ASSERT_EQ(manager_->playlists().size(), 2u);
    // The manager's list is keyed by id, and the new id is not known in advance, so it is turned
    // round to look the ids up by name.
    std::map<std::string, std::string> shown;  // name -> id
    for (const auto& [shownId, playlist] : manager_->playlists()) shown[playlist->getDescription().name] = shownId;
    ASSERT_EQ(shown.size(), 2u);
    // The first record in the file keeps the shared id; the later one gets the new one.
    EXPECT_EQ(shown["Older copy"], id);
    const std::string newer = shown["Newer copy"];
    EXPECT_NE(newer, id);

    manager_->renamePlaylist(newer, "Newer, renamed");
    settle(newer);
    EXPECT_EQ(manager_->playlists().getPlaylistWithId(newer)->getDescription().name, "Newer, renamed");
    EXPECT_EQ(manager_->playlists().getPlaylistWithId(id)->getDescription().name, "Older copy");
    manager_->deletePlaylist(id);
    // A separate reader shows that the deletion and the rename each reached their own record in
    // the file, and that the new id was saved with it.
    KXInternalPlaylistStore reader(store_->getPlaylistsFilePath());
    reader.readPlaylists();
    ASSERT_EQ(reader.playlists().size(), 1u);
    EXPECT_EQ(reader.playlists()[0].description.name, "Newer, renamed");
    EXPECT_EQ(reader.playlists()[0].description.identity.uniqueIdentifier_, newer);
}

TEST_F(KXInternalPlaylistsManagerTest, EditsOfWhatIsNotThereDoNothing) {
    store_->readPlaylists();
    // Each of these calls names an id the manager does not have; they must return quietly and must
    // not create anything.
    manager_->renamePlaylist("nope", "x");
    manager_->deletePlaylist("nope");
    manager_->moveTrackInPlaylist("nope", "/a.mp3", 0);
    manager_->reload();
    // Unlike a reload with playlists in the store, this one is over before the loop runs.
    EXPECT_FALSE(manager_->isLoading()) << "an empty store loads at once";
    EXPECT_TRUE(manager_->playlists().empty());
    EXPECT_EQ(manager_->generatePlaylistName(), "New Playlist #1");
}

}  // namespace
