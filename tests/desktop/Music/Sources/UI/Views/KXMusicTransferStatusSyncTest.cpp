// The transfer status line read from a real sync manager through a whole
// sync against the WebDAV server over TLS-PSK (the web API stand-in booking
// the storage): the texts as each notice of the manager arrives.

#include "desktop/Music/Sources/UI/Views/KXMusicTransferStatusLine.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "desktop/Music/Sources/Managers/KXPlaylistsSyncManager.h"
#include "tests/common/ClientCommon/Music/Engine/EngineTestData.h"
#include "tests/common/ClientCommon/Music/Engine/FakeSender.h"
#include "tests/common/ClientCommon/Music/Engine/ServicePeers.h"
#include "tests/common/ClientCommon/Music/Engine/WatchFolder.h"
#include "tests/desktop/Music/Sources/Managers/ManagersTestSupport.h"

namespace {

using Texts = KXMusicTransferStatusTexts;

// The name is handed to the status line with every reading and comes back in the text shown after
// the sync, "Tracker 2 Storage".
constexpr const char* kDevice = "Tracker 2";

// The line's texts, read from the manager inside each of its notices.
struct StatusRecorder : KXPlaylistsSyncManagerListener {
    // Looks up a playlist's name from its id. It has to be set before the sync starts, because
    // each notice passes it on to the status line.
    KXMusicTransferStatusLine::PlaylistNames names;
    std::vector<std::pair<std::string, Texts>> seen;

    // The texts are worked out while the manager is still inside its callback, so each entry keeps
    // the state of that moment. Reading them after the sync would give only the final state.
    void record(const std::string& when, KXPlaylistsSyncManager& manager) {
        const auto inputs = KXMusicTransferStatusLine::inputsFromSyncManager(manager, names, kDevice);
        seen.emplace_back(when, KXMusicTransferStatusLine::textsForInputs(inputs));
    }
    void playlistsSyncManagerDidStartOperation(KXPlaylistsSyncManager& manager, const OperationPtr& op) override {
        record("start " + op->getPlaylistId(), manager);
    }
    void playlistsSyncManagerDidFinishSyncWithResult(KXPlaylistsSyncManager& manager, const ResultPtr&) override {
        record("finished", manager);
    }
};

class KXMusicTransferStatusSyncTest : public enginetest::ServicePeersSuite {
protected:
    // The recorder is unregistered first, so letting go of the device can add no further entries.
    // The device is then released before the base class tears down its own part.
    void TearDown() override {
        manager_.unregisterListener(&recorder_);
        manager_.bindToDevice(nullptr);
        ServicePeersSuite::TearDown();
    }
    // Builds a local playlist whose tracks differ only by title. For playlist("A", 2) the titles
    // are A0 and A1; A0 gets the path /music/A0, a reader made from "HA0" and 2000, and the entry
    // key sA0.
    static Music::LocalPlaylistPtr playlist(const std::string& id, int tracks) {
        std::vector<enginetest::LocalEntry> entries;
        for (int i = 0; i < tracks; ++i) {
            const std::string title = id + std::to_string(i);
            Music::LocalTrack::Builder builder;
            builder.setLocalInfo(
                Music::LocalTrackInfo{enginetest::meta(title), Music::TrackSourceInfo{"/music/" + title, ""}});
            builder.setReader(std::make_shared<enginetest::PatternReader>("H" + title, 2000));
            entries.push_back({"s" + title, builder.buildLocalTrack()});
        }
        return enginetest::localPlaylist("List " + id, enginetest::identity(id), entries);
    }

    // Members are destroyed in reverse order, so the recorder goes before the manager that was
    // given its plain pointer. That is why TearDown has to unregister it.
    KXPlaylistsSyncManager manager_;
    StatusRecorder recorder_;
};

}  // namespace

// A removal and two uploads: the removal names its playlist alone; each
// upload gives its position among the uploads and its name; the end shows
// the watch's storage again.
TEST_F(KXMusicTransferStatusSyncTest, TextsFollowTheSyncThroughARemovalAndTwoUploads) {
    // The old playlist is put on the server before the device is bound, so the sync has something
    // to remove.
    const auto old = enginetest::watchPlaylist("old", "Old Mix", "C", 2);
    enginetest::putPlaylist(server(), old);
    const auto a = playlist("A", 2);
    const auto b = playlist("B", 1);
    std::map<std::string, std::string> names = {
        {old->getId(), "Old Mix"}, {a->getId(), "List A"}, {b->getId(), "List B"}};
    recorder_.names = [names](const std::string& id) -> std::optional<std::string> {
        const auto found = names.find(id);
        if (found == names.end()) return std::nullopt;
        return found->second;
    };
    manager_.registerListener(&recorder_);
    manager_.setIsActive(true);
    manager_.bindToDevice(makeDevice());

    // The first list holds what to remove and the second what to upload. The sync is already
    // running when this call returns.
    manager_.updateParams({{old}, {a, b}});
    ASSERT_TRUE(manager_.isSyncing());
    ASSERT_TRUE(managerstest::runUntil([&] { return !manager_.isSyncing(); }));
    ASSERT_TRUE(manager_.lastResult());
    ASSERT_EQ(manager_.lastResult()->getType(), Music::ServiceResult::SUCCESS);

    // One removal, two uploads and one finish make four entries. The check is an ASSERT because
    // the lines below index into the vector.
    ASSERT_EQ(recorder_.seen.size(), 4u);
    EXPECT_EQ(recorder_.seen[0].first, "start " + old->getId());
    EXPECT_EQ(recorder_.seen[0].second, (Texts{"Removing Playlist Old Mix", {}, {}}));
    EXPECT_EQ(recorder_.seen[1].first, "start " + a->getId());
    // The count covers uploads alone: three operations run, yet the total reads 2 and the first
    // upload is number 1.
    EXPECT_EQ(recorder_.seen[1].second.middle, "Playlist 1/2");
    EXPECT_EQ(recorder_.seen[1].second.right, "List A");
    EXPECT_EQ(recorder_.seen[2].first, "start " + b->getId());
    EXPECT_EQ(recorder_.seen[2].second.middle, "Playlist 2/2");
    EXPECT_EQ(recorder_.seen[2].second.right, "List B");
    // The left text depends on whether an estimate exists yet, so either form passes. The rfind
    // call with position 0 tests for a prefix, and a missing text becomes "" and fails both.
    for (size_t i : {1, 2}) {
        const std::string left = recorder_.seen[i].second.left.value_or("");
        EXPECT_TRUE(left == "Determining Estimated Sync Time" || left.rfind("Estimated Transfer Time ", 0) == 0)
            << left;
    }
    EXPECT_EQ(recorder_.seen[3].second, (Texts{"Tracker 2 Storage", {}, {}}));
}
