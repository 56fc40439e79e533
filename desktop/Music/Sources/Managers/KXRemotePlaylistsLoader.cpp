/*
 * Drives a single reload through the refresh service and reports its start and end to the
 * delegate. start() asks the service and leaves idle if the reload is taken; later state reports
 * move the loader on until finishWithResult returns it to idle. state_ guards the whole path:
 * reports that arrive while it is idle reach no delegate.
 */
#include "desktop/Music/Sources/Managers/KXRemotePlaylistsLoader.h"

#include "common/Logging/KXLog.h"
#include "desktop/Music/Sources/Managers/KXServiceResultText.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/base/MainThreadRelease.h"

namespace {

const char* const kTag = "KXRemotePlaylistsLoader";

}  // namespace

// start() and the report handler call shared_from_this(), which needs a shared owner, hence the
// private constructor.
std::shared_ptr<KXRemotePlaylistsLoader> KXRemotePlaylistsLoader::create(
    const std::shared_ptr<Music::RefreshService>& service) {
    VELMORA_ASSERT_MAIN_THREAD("KXRemotePlaylistsLoader");
    return platform::makeMainThreadShared(new KXRemotePlaylistsLoader(service));
}

KXRemotePlaylistsLoader::KXRemotePlaylistsLoader(const std::shared_ptr<Music::RefreshService>& service) {
    serviceListener_.registerForService(service, this);
}

KXRemotePlaylistsLoader::~KXRemotePlaylistsLoader() {
    VELMORA_ASSERT_MAIN_THREAD("KXRemotePlaylistsLoader");
    serviceListener_.unregister();
}

bool KXRemotePlaylistsLoader::start() {
    VELMORA_ASSERT_MAIN_THREAD("KXRemotePlaylistsLoader");
    KXLogInfo("[%s] Start", kTag);
    if (isInProgress()) {
        KXLogInfo("[%s] Already started", kTag);
        return true;
    }
    const auto service = serviceListener_.service();
    if (!service) {
        KXLogInfo("[%s] Invalid service", kTag);
        return false;
    }
    const auto keep = shared_from_this();  // the delegate may drop this loader when it starts
    // Read before asking for the reload, since afterwards a running state could also come from
    // this very request.
    joinedAReadUnderWay_ = service->getState() == Music::Service::STATE_RUNNING;
    if (service->reloadPlaylists())
        setState(service->getState() == Music::Service::STATE_RUNNING ? STATE_RUNNING : STATE_STARTED);
    else
        KXLogInfo("[%s] Failed to start", kTag);
    // Checked anew instead of assuming success, as the reload may already have ended inside the
    // delegate's call.
    return isInProgress();
}

void KXRemotePlaylistsLoader::cancel() {
    VELMORA_ASSERT_MAIN_THREAD("KXRemotePlaylistsLoader");
    if (!isInProgress()) return;
    KXLogInfo("[%s] Cancel", kTag);
    // The state stays as it is here, so isInProgress() holds until the service reports its end.
    if (const auto service = serviceListener_.service()) service->cancel();
}

void KXRemotePlaylistsLoader::musicRefreshServiceDidChangeState(const std::shared_ptr<Music::RefreshService>& service,
                                                                Music::Service::State, Music::Service::State to,
                                                                const Music::RefreshService::Status& status) {
    if (!service || service != serviceListener_.service()) return;
    const auto keep = shared_from_this();  // the delegate may drop this loader when it ends
    if (to == Music::Service::STATE_INVALID) {
        // Happens even when no reload is in progress; finishWithResult then returns without
        // telling anyone.
        serviceListener_.unregister();
        finishWithResult(std::make_shared<const Music::RefreshServiceResult>(WebDav::Error(WebDav::Error::CANCELLED)));
        return;
    }
    if (!isInProgress()) return;
    if (to == Music::Service::STATE_RUNNING)
        setState(STATE_RUNNING);
    else if (to == Music::Service::STATE_IDLE)
        finishWithResult(status.lastResult);
}

void KXRemotePlaylistsLoader::finishWithResult(std::shared_ptr<const Music::RefreshServiceResult> result) {
    if (!isInProgress()) return;
    // Idle is set before the delegate is told, so a second end report is stopped by the check
    // above.
    setState(STATE_IDLE);
    if (!result) {
        KXLogWarning("[%s] Invalid result", kTag);
        result = std::make_shared<const Music::RefreshServiceResult>(std::nullopt);
    }
    KXLogInfo("[%s] Result: %s", kTag, KXServiceResultText(result.get()));
    if (delegate_) delegate_->remotePlaylistsLoaderDidFinishWithResult(*this, result);
}

void KXRemotePlaylistsLoader::setState(State state) {
    if (state == state_) return;
    const State old = state_;
    state_ = state;
    KXLogInfo("[%s] State changed: %u -> %u", kTag, static_cast<unsigned>(old), static_cast<unsigned>(state));
    // Only leaving idle counts as a start: going from 0 to 1 or 2 is told, a later 1 to 2 is not.
    if (old == STATE_IDLE && delegate_) delegate_->remotePlaylistsLoaderDidStart(*this);
}
