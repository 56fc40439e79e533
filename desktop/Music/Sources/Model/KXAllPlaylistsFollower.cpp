#include "desktop/Music/Sources/Model/KXAllPlaylistsFollower.h"

#include <utility>

#include "desktop/Music/Sources/Context/KXMusicContext.h"

KXAllPlaylistsFollower::KXAllPlaylistsFollower(std::shared_ptr<KXMusicContext> context,
                                               KXAllPlaylistsFollowerDelegate* delegate)
    : context_(std::move(context)), delegate_(delegate), loader_(KXAllPlaylistsLoader::initWithContext(context_)) {
    context_->deviceDataProvider().registerListener(this);
    context_->localPlaylistsManager().registerListener(this);
    context_->playlistsSelection().registerListener(this);
    context_->playlistsSyncManager().registerListener(this);
    loader_->setDelegate(this);
    loader_->reload();
}

KXAllPlaylistsFollower::~KXAllPlaylistsFollower() { stop(); }

void KXAllPlaylistsFollower::reload() {
    if (!stopped_) loader_->reload();
}

void KXAllPlaylistsFollower::stop() {
    if (stopped_) return;
    stopped_ = true;
    loader_->setDelegate(nullptr);
    loader_->cancel();
    context_->deviceDataProvider().unregisterListener(this);
    context_->localPlaylistsManager().unregisterListener(this);
    context_->playlistsSelection().unregisterListener(this);
    context_->playlistsSyncManager().unregisterListener(this);
}

void KXAllPlaylistsFollower::applyMarks(const KXAllPlaylistsInfo& result, KXPlaylistsSelection& selection) {
    for (const auto& playlist : result.playlistsToSelect())
        selection.selectPlaylist(playlist->playlistId(), KXPlaylistSelectionTriggerAuto);
    for (const auto& playlist : result.playlistsToResetSelection())
        selection.resetPlaylist(playlist->playlistId(), KXPlaylistSelectionTriggerAuto);
}

void KXAllPlaylistsFollower::allPlaylistsLoaderDidReload(KXAllPlaylistsLoader& loader) {
    const auto result = loader.currentResult();
    if (!result || stopped_) return;
    applyMarks(*result, context_->playlistsSelection());
    if (delegate_ && !delegate_->allPlaylistsFollowerShouldHandOnPlan(*this, *result)) return;
    const auto params = result->syncParams();
    auto& manager = context_->playlistsSyncManager();
    if (!manager.isSyncing() && params.toUpload.empty() && params.toDelete.empty()) return;
    manager.updateParams(params);
}
