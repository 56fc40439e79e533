#pragma once
// Refreshes of both sides of the music screen: the playlists on this
// computer (a scan of the local playlists manager) and the playlists and
// storage on the watch (one reload of the bound device's refresh service,
// KXRemotePlaylistsLoader). Knows whether a refresh runs and tells its
// listeners when one begins and ends.
//
// Guarantees:
// - Main thread only: every call and every listener call (a refresh and a
//   session's close are checked in debug builds and tests,
//   platform/base/MainThreadChecker.h).
// - A refresh runs from the moment the local scan starts searching, or the
//   watch reload starts (or, at activation, a search already runs), until
//   both sides are done: the scan no longer searches or loads (a scan that
//   still loads tracks counts as done once a cancel was asked), and no watch
//   reload is in progress. Deactivation ends it at once.
// - Listeners (never retained) hear refreshManagerDidBeginRefresh and
//   refreshManagerDidEndRefresh inside the call that changed the state, once
//   per change, in that alternation. remoteDataBeforeRefresh() holds the
//   watch data current when the refresh began, while it runs.
// - A refresh whose watch side cannot start (no device bound, the service
//   invalid or refusing) still runs its local side and ends with it.
// - Unbinding the device drops the watch reload; the refresh then ends when
//   the local side is done. A device torn down during a reload ends the
//   reload as cancelled.
// - The result of the watch reload is not interpreted here: readers take the
//   new watch data from the data provider.

#include <memory>

#include "common/ClientCommon/Music/Engine/DeviceDataProvider.h"
#include "common/ClientCommon/Music/Engine/RefreshService.h"
#include "desktop/Music/Sources/Library/KXLocalPlaylistsManager.h"
#include "desktop/Music/Sources/Managers/KXMusicDataProvider.h"
#include "desktop/Music/Sources/Managers/KXRemotePlaylistsLoader.h"
#include "desktop/Music/Sources/Services/KXMusicService.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/base/Notifier.h"

class KXMusicRefreshManager;

// What a refresh looks at.
enum KXMusicRefreshType : unsigned {
    KXMusicRefreshTypeNone = 0,
    KXMusicRefreshTypeFull = 1,   // local scan and watch reload; so is every value other than 0 and 2
    KXMusicRefreshTypeLocal = 2,  // local scan only
};

class KXMusicRefreshManagerListener {
public:
    virtual ~KXMusicRefreshManagerListener() = default;
    virtual void refreshManagerDidBeginRefresh(KXMusicRefreshManager& manager) = 0;
    virtual void refreshManagerDidEndRefresh(KXMusicRefreshManager& manager) = 0;
};

class KXMusicRefreshManager : public KXMusicDeviceService,
                              private KXLocalPlaylistsManagerListener,
                              private KXRemotePlaylistsLoaderDelegate {
public:
    KXMusicRefreshManager(std::shared_ptr<KXMusicDataProvider> dataProvider,
                          std::shared_ptr<KXLocalPlaylistsManager> localPlaylistsManager);
    ~KXMusicRefreshManager() override;
    KXMusicRefreshManager(const KXMusicRefreshManager&) = delete;
    KXMusicRefreshManager& operator=(const KXMusicRefreshManager&) = delete;

    // Does nothing for KXMusicRefreshTypeNone and while inactive. Asked while
    // the watch is being read, the watch is read again once that read ends
    // (it may have begun before the change the caller wants to see).
    void refreshWithType(unsigned type);
    // While refreshing: cancels the scan and the watch reload. The refresh
    // ends at once when the watch side is already done and the scan only
    // loads tracks (or has stopped); else when the watch side ends.
    void canceRefresh();
    // Has the bound device's worker send the close request of its session;
    // returns at once (the main loop never waits on the network).
    void closeSession();

    bool isRefreshing() const { return isRefreshing_; }
    Music::DeviceDataPtr remoteDataBeforeRefresh() const { return remoteDataBeforeRefresh_; }
    const std::shared_ptr<KXLocalPlaylistsManager>& localPlaylistsManager() const { return localPlaylistsManager_; }
    const std::shared_ptr<KXMusicDataProvider>& dataProvider() const { return dataProvider_; }
    const std::shared_ptr<KXRemotePlaylistsLoader>& remotePlaylistsLoader() const { return remotePlaylistsLoader_; }

    // Null ignored.
    void registerListener(KXMusicRefreshManagerListener* listener) {
        VELMORA_ASSERT_MAIN_THREAD("KXMusicRefreshManager");
        listeners_.addListener(listener);
    }
    void unregisterListener(KXMusicRefreshManagerListener* listener) {
        VELMORA_ASSERT_MAIN_THREAD("KXMusicRefreshManager");
        listeners_.removeListener(listener);
    }

protected:
    void onActivated() override;
    void onDeactivated() override;
    void onBoundToDevice(const Device& device) override;
    void onUnboundFromDevice(const Device& device) override;

private:
    void localPlaylistsManagerDidChangeScanStateFromTo(KXLocalPlaylistsManager& manager, KXLocalPlaylistsScanState from,
                                                       KXLocalPlaylistsScanState to) override;
    void remotePlaylistsLoaderDidStart(KXRemotePlaylistsLoader& loader) override;
    void remotePlaylistsLoaderDidFinishWithResult(
        KXRemotePlaylistsLoader& loader, const std::shared_ptr<const Music::RefreshServiceResult>& result) override;

    void refreshRemotePlaylistsIfNeeded();
    void setRemotePlaylistsLoader(std::shared_ptr<KXRemotePlaylistsLoader> loader);
    void setIsRefreshing(bool refreshing);
    void finishRefreshIfNeeded();
    bool canFinishRefresh() const;

    std::shared_ptr<Music::RefreshService> refreshService_;
    bool cancelling_ = false;
    bool remoteReadAgain_ = false;
    Device device_;
    bool isRefreshing_ = false;
    std::shared_ptr<KXMusicDataProvider> dataProvider_;
    platform::Notifier<KXMusicRefreshManagerListener> listeners_;
    std::shared_ptr<KXLocalPlaylistsManager> localPlaylistsManager_;
    std::shared_ptr<KXRemotePlaylistsLoader> remotePlaylistsLoader_;
    Music::DeviceDataPtr remoteDataBeforeRefresh_;
};
