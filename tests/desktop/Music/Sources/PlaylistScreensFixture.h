#pragma once
// The playlist screens over a real music context's view models (selection,
// settings, refresh and sync managers, errors controller, the user-made
// playlists manager over a store of the test's own, the artwork provider),
// with the headless back end installed, playlists of every sync state, and
// the usage events the screens record.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "desktop/Music/Sources/Library/KXInternalPlaylistStore.h"
#include "desktop/Music/Sources/Model/KXAllPlaylistsInfo.h"
#include "desktop/Music/Sources/Model/KXPlaylistItem.h"
#include "desktop/Music/Sources/UI/Analytics/KXMusicAnalytics.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicScreenModels.h"
#include "platform/base/EventLoop.h"
#include "platform/headless/HeadlessButton.h"
#include "tests/desktop/Music/Sources/Model/ModelTestData.h"
#include "tests/desktop/Music/Sources/MusicContextFixture.h"
#include "tests/desktop/Utils/HeadlessFixture.h"
#include "tests/support/TestEnvironment.h"

namespace screenstest {

// What the row models read of the models above.
struct ScreenEnvironment : KXPlaylistItemEnvironment {
    KXPlaylistsSelection* selection = nullptr;
    KXMusicErrorsController* errors = nullptr;
    KXPlaylistsSyncManager* sync = nullptr;
    bool connected = true;

    KXPlaylistsSelection& playlistsSelection() override { return *selection; }
    bool isDeviceConnected() const override { return connected; }
    bool hasMusicError() const override { return errors->hasError(); }
    bool isStorageFullError() const override { return errors->currentError() == KXMusicErrorStorageFull; }
    bool hasConnectionError() const override { return errors->hasConnectionError(); }
    Music::SyncServiceOperationPtr currentSyncOperation() const override { return sync->currentOperation(); }
    void cancelUploadOfPlaylist(const std::string& playlistId) override { sync->cancelUploadOfPlaylist(playlistId); }
};

// Playlists by the sync state their row shows (with no marks).
enum class Kind { Unusable, New, Uploading, Deleting, InSync, Modified, Incomplete, WatchOnly };

inline KXUniversalPlaylistPtr playlistOf(Kind kind, const std::string& id, const std::string& title = "",
                                         int sourceType = Music::ITUNES_SOURCE) {
    using namespace modeltest;
    const auto watch = watchPlaylist(id, {"a", "b"}, kMachine, title);
    auto wrap = [](const Music::LocalPlaylistPtr& local, const Music::RemotePlaylistPtr& remote, int operation = 0) {
        return KXUniversalPlaylist::playlistWithMergedPlaylistIsVerifiedOperation(
            Music::MergedPlaylist::create(local, remote), true,
            operation ? KXUniversalPlaylistSyncOperation::operationWithTypeOperationStatus(operation, {}) : nullptr);
    };
    auto disk = [&](const std::vector<DiskEntry>& entries) { return diskPlaylist(id, entries, title, sourceType); };
    switch (kind) {
        case Kind::Unusable: return wrap(disk({{"a", 1}}), nullptr);
        case Kind::New: return wrap(disk({{"a"}, {"b"}}), nullptr);
        case Kind::Uploading: return wrap(disk({{"a"}}), watch, 1);
        case Kind::Deleting: return wrap(nullptr, watch, 2);
        case Kind::InSync: return wrap(disk({{"a"}, {"b"}}), watch);
        case Kind::Modified: return wrap(disk({{"a"}, {"b"}, {"c"}}), watch);
        case Kind::Incomplete:
            return wrap(
                disk({{"a"}}),
                remotePlaylist(title.empty() ? id : title, identity(id, kMachine), "/personal/" + id + "/playlist.jspf",
                               {{"a", remoteTrack(meta("a", 60), "Ha", "/personal/" + id + "/Ha.sbc", 0, false)}}));
        case Kind::WatchOnly: return wrap(nullptr, watch);
    }
    return nullptr;
}

// A music context of the test's own (settings, user-made store and library
// files in a folder of its own; nobody logged in), the screens' models taken
// from it, and what its row models read through.
struct ScreenRig {
    ScreenRig() : dir(testsupport::makeTempDir("screens")), store(dir + "/playlists.db") {
        std::filesystem::create_directories(music());
        KXMusicContext::Options options;
        options.libraryXmlPaths = {dir + "/Library.xml"};
        options.playlistStore = &store;
        context = musictest::makeContext(std::move(options), dir + "/settings.plist");
        models = KXMusicScreenModels::ofContext(context);
        settings = models.settings;
        selection = models.playlistsSelection;
        refresh = models.refreshManager;
        artworks = models.artworksProvider;
        environment->selection = selection;
        environment->errors = models.errorsController;
        environment->sync = models.playlistsSyncManager;
        KXMusicAnalytics::setSink([this](const KXMusicAnalyticsEvent& event) { events.push_back(event); });
    }
    ~ScreenRig() { KXMusicAnalytics::setSink(nullptr); }

    // Where the test's music files go.
    std::string music() const { return dir + "/music"; }
    KXMusicErrorsController& errors() { return context->errorsController(); }

    // A snapshot of PLAYLISTS in that order, with a watch of 1 GB.
    KXAllPlaylistsInfoPtr infoOf(const std::vector<KXUniversalPlaylistPtr>& playlists) {
        KXAllPlaylistsPlan plan;
        plan.storageInfo = Music::StorageInfo::createPtr(1 << 30, {});
        for (const auto& playlist : playlists) {
            plan.playlistsMap[playlist->playlistId()] = playlist;
            plan.allPlaylists.push_back(playlist);
        }
        return std::make_shared<KXAllPlaylistsInfo>(context, std::move(plan), environment);
    }
    // Runs the main loop until DONE holds.
    static bool runUntil(const std::function<bool()>& done) {
        return platform::EventLoop::main().runUntil(done, std::chrono::minutes(3));
    }

    std::string dir;
    KXInternalPlaylistStore store;
    std::shared_ptr<KXMusicContext> context;
    KXMusicScreenModels models;
    KXMusicSettings* settings = nullptr;
    KXPlaylistsSelection* selection = nullptr;
    KXMusicRefreshManager* refresh = nullptr;
    std::shared_ptr<KXArtworksProvider> artworks;
    std::shared_ptr<ScreenEnvironment> environment = std::make_shared<ScreenEnvironment>();
    std::vector<KXMusicAnalyticsEvent> events;
};

class PlaylistScreensTest : public widgetstest::HeadlessTest, public ScreenRig {
protected:
    static bool press(const std::shared_ptr<KXButton>& button) {
        return static_cast<platform::ui::headless::HeadlessButton&>(*button->platformButton()).press();
    }
};

}  // namespace screenstest
