#pragma once
// One reload of the watch's playlists by the engine's refresh service, and
// its result. A loader serves one reload: it is made on the refresh service
// of the bound device (null when none), started once, and reports when the
// service has run.
//
// Guarantees:
// - Main thread only. The service's reports come through the refresh service
//   bridge (KXMusicEngineBridges.h), on the main loop; only those of the
//   service this loader was made on count.
// - State: 0 idle, 1 started and waiting for the service, 2 the service runs.
//   start() leaves 0 (to 1, or to 2 when the service already runs) only when
//   the service takes the reload; the delegate then hears
//   remotePlaylistsLoaderDidStart inside start().
// - Every reload that started ends exactly once, with
//   remotePlaylistsLoaderDidFinishWithResult and a result that is never null:
//   the service's last result when it goes idle (a missing one counts as a
//   success), a cancelled one when the service becomes invalid (the device
//   was torn down). After that the loader is idle for good.
// - The delegate is not retained and may drop the loader inside its calls.

#include <memory>

#include "common/ClientCommon/Music/Engine/RefreshService.h"
#include "desktop/Music/Sources/Services/KXMusicEngineBridges.h"
#include "platform/base/MainThreadChecker.h"

class KXRemotePlaylistsLoader;

class KXRemotePlaylistsLoaderDelegate {
public:
    virtual ~KXRemotePlaylistsLoaderDelegate() = default;
    virtual void remotePlaylistsLoaderDidStart(KXRemotePlaylistsLoader& loader) = 0;
    virtual void remotePlaylistsLoaderDidFinishWithResult(
        KXRemotePlaylistsLoader& loader, const std::shared_ptr<const Music::RefreshServiceResult>& result) = 0;
};

class KXRemotePlaylistsLoader : public std::enable_shared_from_this<KXRemotePlaylistsLoader>,
                                private KXMusicRefreshServiceListenerDelegate {
public:
    enum State : unsigned { STATE_IDLE = 0, STATE_STARTED = 1, STATE_RUNNING = 2 };

    static std::shared_ptr<KXRemotePlaylistsLoader> create(const std::shared_ptr<Music::RefreshService>& service);
    ~KXRemotePlaylistsLoader() override;
    KXRemotePlaylistsLoader(const KXRemotePlaylistsLoader&) = delete;
    KXRemotePlaylistsLoader& operator=(const KXRemotePlaylistsLoader&) = delete;

    // Asks the service to reload; whether the loader is now in progress.
    bool start();
    // Cancels the service's run while in progress; the end comes as a report.
    void cancel();

    bool isInProgress() const { return state_ != STATE_IDLE; }
    State state() const { return state_; }
    // Whether the last start() found the service already running a read,
    // which may have begun before the change this reload is for.
    bool joinedAReadUnderWay() const { return joinedAReadUnderWay_; }
    KXRemotePlaylistsLoaderDelegate* delegate() const { return delegate_; }
    void setDelegate(KXRemotePlaylistsLoaderDelegate* delegate) {
        VELMORA_ASSERT_MAIN_THREAD("KXRemotePlaylistsLoader");
        delegate_ = delegate;
    }

private:
    explicit KXRemotePlaylistsLoader(const std::shared_ptr<Music::RefreshService>& service);

    void musicRefreshServiceDidChangeState(const std::shared_ptr<Music::RefreshService>& service,
                                           Music::Service::State from, Music::Service::State to,
                                           const Music::RefreshService::Status& status) override;
    void finishWithResult(std::shared_ptr<const Music::RefreshServiceResult> result);
    void setState(State state);

    KXRemotePlaylistsLoaderDelegate* delegate_ = nullptr;
    State state_ = STATE_IDLE;
    bool joinedAReadUnderWay_ = false;
    KXMusicRefreshServiceListener serviceListener_;
};
