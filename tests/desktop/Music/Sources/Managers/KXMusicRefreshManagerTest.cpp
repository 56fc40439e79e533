// The refresh manager and its watch reload with a real local playlists
// manager over a music folder of the test's own and real engine devices
// against the WebDAV server and the web API stand-in. A device-list request
// that the stand-in leaves unanswered holds a watch reload for as long as a
// test needs it.

#include "desktop/Music/Sources/Managers/KXMusicRefreshManager.h"

#include <gtest/gtest.h>

#include "tests/common/ClientCommon/Music/Engine/ServicePeers.h"
#include "tests/common/ClientCommon/Music/Engine/WatchFolder.h"
#include "tests/desktop/Music/Sources/Managers/ManagersTestSupport.h"

namespace {

using managerstest::runUntil;
using ScanState = KXLocalPlaylistsScanState;

struct RefreshListener : KXMusicRefreshManagerListener {
    KXMusicRefreshManager* manager = nullptr;
    int begins = 0;
    int ends = 0;
    void refreshManagerDidBeginRefresh(KXMusicRefreshManager& sender) override {
        EXPECT_EQ(&sender, manager);
        EXPECT_TRUE(sender.isRefreshing());
        EXPECT_EQ(begins, ends);
        ++begins;
    }
    void refreshManagerDidEndRefresh(KXMusicRefreshManager& sender) override {
        EXPECT_EQ(&sender, manager);
        EXPECT_FALSE(sender.isRefreshing());
        ++ends;
        EXPECT_EQ(begins, ends);
    }
};

struct LoaderDelegate : KXRemotePlaylistsLoaderDelegate {
    int starts = 0;
    std::vector<std::shared_ptr<const Music::RefreshServiceResult>> results;
    void remotePlaylistsLoaderDidStart(KXRemotePlaylistsLoader&) override { ++starts; }
    void remotePlaylistsLoaderDidFinishWithResult(
        KXRemotePlaylistsLoader& loader, const std::shared_ptr<const Music::RefreshServiceResult>& r) override {
        EXPECT_FALSE(loader.isInProgress());
        results.push_back(r);
    }
};

class KXMusicRefreshManagerTest : public enginetest::ServicePeersSuite {
protected:
    void SetUp() override {
        ServicePeersSuite::SetUp();
        if (IsSkipped()) return;
        dataProvider_ = std::make_shared<KXMusicDataProvider>();
        manager_ = std::make_unique<KXMusicRefreshManager>(dataProvider_, library_.manager());
        listener_.manager = manager_.get();
        manager_->registerListener(&listener_);
        dataProvider_->setIsActive(true);
        manager_->setIsActive(true);
    }
    void TearDown() override {
        if (manager_) {
            manager_->unregisterListener(&listener_);
            manager_->bindToDevice(nullptr);
            dataProvider_->bindToDevice(nullptr);
            manager_.reset();
        }
        ServicePeersSuite::TearDown();
        library_.manager()->cancelScan();
        library_.settle();
    }

    void bind(const KXMusicDeviceService::Device& device) {
        dataProvider_->bindToDevice(device);
        manager_->bindToDevice(device);
    }
    // One playlist of one track on the watch.
    void putWatch() {
        const auto playlist = enginetest::watchPlaylist("a", "Alpha", "1", 1);
        enginetest::putPlaylist(server(), playlist);
        server().putFile("/personal/playlists.jspf", enginetest::masterText({playlist}));
        server().putFile("/personal/playlist.jspf", enginetest::allTracksText({playlist}));
    }
    // The next watch reload waits for the web service until it is cancelled.
    void holdWatchReloads() { silenceDeviceList(); }
    // The read under way (held by holdWatchReloads()) is ended: the refresh
    // then ends after exactly one more read of the watch, a successful one.
    void expectOneMoreReadOnceTheReadUnderWayEnds(Music::KorvexMusicDevice& device) {
        device.getRefreshService()->cancel();
        ASSERT_TRUE(runUntil([&] { return listener_.ends == 1; }));
        EXPECT_EQ(log_.count("[KXRemotePlaylistsLoader] Result: SUCCESS"), 1u) << "the watch was not read again";
        EXPECT_FALSE(manager_->isRefreshing());
    }
    // Runs the main loop until the scan loads tracks of a playlist it shows.
    void waitForTrackLoads() {
        ASSERT_TRUE(runUntil([&] {
            return library_.manager()->scanState() == ScanState::LoadingTracks && library_.showsAPartialPlaylist();
        }));
    }

    managerstest::LogLines log_;
    managerstest::LocalLibrary library_;
    std::shared_ptr<KXMusicDataProvider> dataProvider_;
    std::unique_ptr<KXMusicRefreshManager> manager_;
    RefreshListener listener_;
};

TEST_F(KXMusicRefreshManagerTest, RefreshTypes) {
    putWatch();
    library_.addM3U("Local", 3);
    library_.useMusicFolder();
    const auto device = makeDevice();
    struct Case {
        unsigned type;
        bool bound;
        bool watchReload;
    } cases[] = {{KXMusicRefreshTypeLocal, true, false},
                 {KXMusicRefreshTypeFull, true, true},
                 {7, true, true},
                 {KXMusicRefreshTypeFull, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + (c.bound ? " bound" : " unbound"));
        bind(c.bound ? device : nullptr);
        listener_.begins = listener_.ends = 0;
        const size_t invalid = log_.count("[KXRemotePlaylistsLoader] Invalid service");
        const size_t reloads = log_.count("[KXRemotePlaylistsLoader] Result: SUCCESS");
        const auto before = dataProvider_->currentData();

        manager_->refreshWithType(c.type);
        EXPECT_TRUE(manager_->isRefreshing());
        EXPECT_EQ(manager_->remoteDataBeforeRefresh(), before);
        EXPECT_EQ(library_.manager()->scanState(), ScanState::SearchingPlaylists);
        EXPECT_EQ(manager_->remotePlaylistsLoader() != nullptr, c.watchReload);
        EXPECT_EQ(log_.count("[KXRemotePlaylistsLoader] Invalid service"), invalid + (c.bound ? 0 : 1));
        ASSERT_TRUE(runUntil([&] { return listener_.ends == 1; }));
        EXPECT_EQ(listener_.begins, 1);  // also when both sides started
        EXPECT_FALSE(library_.manager()->isScanning());
        EXPECT_EQ(manager_->remotePlaylistsLoader(), nullptr);
        EXPECT_EQ(manager_->remoteDataBeforeRefresh(), nullptr);
        EXPECT_EQ(log_.count("[KXRemotePlaylistsLoader] Result: SUCCESS"), reloads + (c.watchReload ? 1 : 0));
    }
    // The watch reloads reached the data provider.
    ASSERT_TRUE(runUntil([&] { return dataProvider_->currentData() != nullptr; }));
    EXPECT_EQ(dataProvider_->currentData()->getPlaylists().size(), 1u);
    EXPECT_EQ(library_.manager()->playlists().size(), 1u);

    // No refresh at all: no scan, no notice, no log line.
    const size_t lines = log_.of("KXMusicRefreshManager").size();
    manager_->refreshWithType(KXMusicRefreshTypeNone);
    EXPECT_FALSE(manager_->isRefreshing());
    EXPECT_FALSE(library_.manager()->isScanning());
    EXPECT_EQ(log_.of("KXMusicRefreshManager").size(), lines);
    manager_->setIsActive(false);
    manager_->refreshWithType(KXMusicRefreshTypeFull);
    EXPECT_FALSE(library_.manager()->isScanning());
    EXPECT_EQ(listener_.begins, 1);
}

// Bound, the manager logs the watch's address; the refresh begins with the
// watch data then current.
TEST_F(KXMusicRefreshManagerTest, ARefreshRemembersTheWatchDataItBeganWith) {
    putWatch();
    const auto device = makeDevice();
    ASSERT_NE(refresh(device), nullptr);
    bind(device);
    const auto held = dataProvider_->currentData();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(log_.count("[KXMusicRefreshManager] Bound to " + server().httpsURL()), 1u);

    manager_->refreshWithType(KXMusicRefreshTypeFull);  // no local settings: the watch side alone
    ASSERT_TRUE(manager_->isRefreshing());
    EXPECT_EQ(manager_->remoteDataBeforeRefresh(), held);
    ASSERT_TRUE(runUntil([&] { return listener_.ends == 1; }));
    ASSERT_TRUE(runUntil([&] { return dataProvider_->currentData() != held; }));
    EXPECT_EQ(listener_.begins, 1);
}

// Cancelling while the scan only finishes its track loads: with the watch
// side done the refresh ends inside the call; with a watch reload running it
// ends as soon as the reload does, whatever the loads do.
TEST_F(KXMusicRefreshManagerTest, CancelWhileTracksLoadEndsOnceTheWatchSideIsDone) {
    library_.addM3U("Big", 2000);
    library_.useMusicFolder();
    manager_->refreshWithType(KXMusicRefreshTypeLocal);
    waitForTrackLoads();
    manager_->canceRefresh();
    EXPECT_EQ(library_.manager()->scanState(), ScanState::LoadingTracks);
    EXPECT_FALSE(manager_->isRefreshing());
    EXPECT_EQ(listener_.ends, 1);
    EXPECT_EQ(log_.count("[KXMusicRefreshManager] Cancel"), 1u);
    ASSERT_TRUE(library_.settle());

    // Again, with a watch reload held until the cancel.
    library_.addM3U("Bigger", 2000);
    holdWatchReloads();
    bind(makeDevice());
    manager_->refreshWithType(KXMusicRefreshTypeFull);
    waitForDeviceListRequest();
    waitForTrackLoads();
    manager_->canceRefresh();
    EXPECT_TRUE(manager_->isRefreshing());  // the reload ends on the main loop later
    ASSERT_TRUE(runUntil([&] { return listener_.ends == 2; }));
    EXPECT_EQ(listener_.begins, 2);
    EXPECT_EQ(log_.count("[KXRemotePlaylistsLoader] Result: CANCELLED"), 1u);
}

// A loader serves one reload: a refresh asked for while the scan still loads
// but the watch reload has ended reloads the watch again.
TEST_F(KXMusicRefreshManagerTest, ARefreshAfterTheWatchReloadEndedReloadsTheWatchAgain) {
    // Long enough that its loads go on well after the watch side ends, also
    // on a machine slowed by a race checker and other work.
    library_.addM3U("Big", 20000);
    library_.useMusicFolder();
    holdWatchReloads();
    const auto device = makeDevice();
    bind(device);
    manager_->refreshWithType(KXMusicRefreshTypeFull);
    waitForDeviceListRequest();
    waitForTrackLoads();
    device->getRefreshService()->cancel();  // the watch side ends, the loads go on
    ASSERT_TRUE(runUntil([&] {
        const auto loader = manager_->remotePlaylistsLoader();
        return !loader || !loader->isInProgress();
    }));
    ASSERT_TRUE(manager_->isRefreshing()) << "the loads ended with the watch side: the list is too short here";
    const auto ended = manager_->remotePlaylistsLoader();

    manager_->refreshWithType(KXMusicRefreshTypeFull);
    ASSERT_NE(manager_->remotePlaylistsLoader(), ended);
    EXPECT_TRUE(manager_->remotePlaylistsLoader()->isInProgress());
    ASSERT_TRUE(runUntil([&] { return listener_.ends == 1; }));
    EXPECT_EQ(listener_.begins, 1);
    EXPECT_EQ(log_.count("[KXRemotePlaylistsLoader] Result: SUCCESS"), 1u);
}

// A refresh asked for while the watch is being read reads it again once
// that read ends: the read under way may have begun before the change the
// refresh is for.
TEST_F(KXMusicRefreshManagerTest, ARefreshAskedDuringAWatchReadReadsTheWatchAgain) {
    holdWatchReloads();
    const auto device = makeDevice();
    bind(device);
    manager_->refreshWithType(KXMusicRefreshTypeFull);
    waitForDeviceListRequest();
    const auto first = manager_->remotePlaylistsLoader();
    putWatch();
    manager_->refreshWithType(KXMusicRefreshTypeFull);
    EXPECT_EQ(manager_->remotePlaylistsLoader(), first) << "one read at a time";
    ASSERT_NO_FATAL_FAILURE(expectOneMoreReadOnceTheReadUnderWayEnds(*device));
    EXPECT_EQ(listener_.begins, 1);
}

// The same for a read the manager did not start (the device reads the watch
// as it connects): a refresh that finds it under way reads again after it.
TEST_F(KXMusicRefreshManagerTest, ARefreshThatFindsAReadUnderWayReadsTheWatchAgain) {
    holdWatchReloads();
    const auto device = makeDevice();
    bind(device);
    ASSERT_TRUE(device->getRefreshService()->reloadPlaylists());
    waitForDeviceListRequest();
    putWatch();
    manager_->refreshWithType(KXMusicRefreshTypeFull);
    ASSERT_NE(manager_->remotePlaylistsLoader(), nullptr);
    EXPECT_TRUE(manager_->remotePlaylistsLoader()->joinedAReadUnderWay());
    ASSERT_NO_FATAL_FAILURE(expectOneMoreReadOnceTheReadUnderWayEnds(*device));
}

TEST_F(KXMusicRefreshManagerTest, ADeviceTornDownDuringAReloadEndsItCancelled) {
    holdWatchReloads();
    const auto device = makeDevice();
    bind(device);
    manager_->refreshWithType(KXMusicRefreshTypeFull);  // no local settings: the watch side alone
    ASSERT_TRUE(manager_->isRefreshing());
    waitForDeviceListRequest();
    device->terminate();
    ASSERT_TRUE(runUntil([&] { return listener_.ends == 1; }));
    EXPECT_EQ(log_.count("[KXRemotePlaylistsLoader] Result: CANCELLED"), 1u);
    EXPECT_EQ(manager_->remotePlaylistsLoader(), nullptr);

    // The loader on its own: one start, one cancelled result, then it is done
    // with that service.
    LoaderDelegate delegate;
    const auto loader = KXRemotePlaylistsLoader::create(device->getRefreshService());
    loader->setDelegate(&delegate);
    EXPECT_FALSE(loader->start());  // the service refuses: it is invalid
    EXPECT_EQ(log_.count("[KXRemotePlaylistsLoader] Failed to start"), 1u);
    EXPECT_EQ(delegate.starts, 0);
}

TEST_F(KXMusicRefreshManagerTest, TheLoaderReportsOneStartAndOneResult) {
    holdWatchReloads();
    const auto device = makeDevice();
    LoaderDelegate delegate;
    const auto loader = KXRemotePlaylistsLoader::create(device->getRefreshService());
    loader->setDelegate(&delegate);
    ASSERT_TRUE(loader->start());
    EXPECT_EQ(delegate.starts, 1);
    EXPECT_TRUE(loader->start());
    EXPECT_EQ(log_.count("[KXRemotePlaylistsLoader] Already started"), 1u);
    ASSERT_TRUE(runUntil([&] { return loader->state() == KXRemotePlaylistsLoader::STATE_RUNNING; }));
    waitForDeviceListRequest();
    device->terminate();
    ASSERT_TRUE(runUntil([&] { return !delegate.results.empty(); }));
    ASSERT_NE(delegate.results[0], nullptr);
    EXPECT_EQ(delegate.results[0]->getType(), Music::ServiceResult::CANCELLED);
    EXPECT_FALSE(loader->start());  // no longer listening to any service
    EXPECT_EQ(log_.count("[KXRemotePlaylistsLoader] Invalid service"), 1u);
    platform::EventLoop::main().drain();
    EXPECT_EQ(delegate.starts, 1);
    EXPECT_EQ(delegate.results.size(), 1u);
}

// Started while the service already runs a reload: the loader runs at once,
// with no report of the service left to tell it so.
TEST_F(KXMusicRefreshManagerTest, ALoaderStartedWhileTheServiceRunsIsRunning) {
    holdWatchReloads();
    const auto device = makeDevice();
    ASSERT_TRUE(device->getRefreshService()->reloadPlaylists());
    waitForDeviceListRequest();
    ASSERT_EQ(device->getRefreshService()->getState(), Music::Service::STATE_RUNNING);
    platform::EventLoop::main().drain();  // the service's reports are all delivered

    LoaderDelegate delegate;
    const auto loader = KXRemotePlaylistsLoader::create(device->getRefreshService());
    loader->setDelegate(&delegate);
    ASSERT_TRUE(loader->start());
    EXPECT_EQ(loader->state(), KXRemotePlaylistsLoader::STATE_RUNNING);
    EXPECT_EQ(delegate.starts, 1);
    device->terminate();
    ASSERT_TRUE(runUntil([&] { return !delegate.results.empty(); }));
    EXPECT_EQ(delegate.results[0]->getType(), Music::ServiceResult::CANCELLED);
}

TEST_F(KXMusicRefreshManagerTest, UnbindingDuringAReloadEndsTheRefreshWhenTheLocalSideIsDone) {
    holdWatchReloads();
    const auto device = makeDevice();
    bind(device);
    manager_->refreshWithType(KXMusicRefreshTypeFull);
    ASSERT_NE(manager_->remotePlaylistsLoader(), nullptr);
    manager_->bindToDevice(nullptr);
    EXPECT_EQ(manager_->remotePlaylistsLoader(), nullptr);
    EXPECT_FALSE(manager_->isRefreshing());
    EXPECT_EQ(listener_.ends, 1);
    EXPECT_EQ(log_.count("[KXMusicRefreshManager] Unbound from " + server().httpsURL()), 1u);
    device->getRefreshService()->cancel();
}

TEST_F(KXMusicRefreshManagerTest, ActivationFollowsAScanAlreadySearching) {
    library_.addM3U("Local", 3);
    library_.useMusicFolder();
    manager_->setIsActive(false);
    library_.manager()->scan();
    ASSERT_EQ(library_.manager()->scanState(), ScanState::SearchingPlaylists);
    manager_->setIsActive(true);
    EXPECT_TRUE(manager_->isRefreshing());
    EXPECT_EQ(listener_.begins, 1);
    manager_->setIsActive(false);  // ends the refresh and its scan at once
    EXPECT_FALSE(manager_->isRefreshing());
    EXPECT_EQ(listener_.ends, 1);
    EXPECT_FALSE(library_.manager()->scanState() == ScanState::SearchingPlaylists);
}

}  // namespace
