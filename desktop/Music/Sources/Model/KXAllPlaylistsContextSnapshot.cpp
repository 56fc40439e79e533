// The music context's side of the playlists list: the snapshot a build takes
// of the context, and what the row models read of it.

#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "desktop/Music/Sources/Library/KXMusicUtils.h"
#include "desktop/Music/Sources/Model/KXAllPlaylistsLoaderOperation.h"
#include "desktop/Music/Sources/Model/KXPlaylistItemEnvironment.h"

namespace {

// What a row model reads of the context, at the time of each call.
class ContextItemEnvironment final : public KXPlaylistItemEnvironment {
public:
    // The strong pointer keeps the context alive as long as the environment, so none of the reads
    // below checks it for null; initWithContextPreviousResult makes one only for a context that
    // exists.
    explicit ContextItemEnvironment(std::shared_ptr<KXMusicContext> context) : context_(std::move(context)) {}

    KXPlaylistsSelection& playlistsSelection() override { return context_->playlistsSelection(); }
    bool isDeviceConnected() const override { return context_->deviceManager().isConnected(); }
    bool hasMusicError() const override { return context_->errorsController().hasError(); }
    bool isStorageFullError() const override {
        return context_->errorsController().currentError() == KXMusicErrorStorageFull;
    }
    bool hasConnectionError() const override { return context_->errorsController().hasConnectionError(); }
    Music::SyncServiceOperationPtr currentSyncOperation() const override {
        return context_->playlistsSyncManager().currentOperation();
    }
    void cancelUploadOfPlaylist(const std::string& playlistId) override {
        context_->playlistsSyncManager().cancelUploadOfPlaylist(playlistId);
    }

private:
    const std::shared_ptr<KXMusicContext> context_;
};

// Copies out what the build reads, so that main(), running later on the loader's queue, works from
// one moment's values and does not ask the context's managers.
KXAllPlaylistsSnapshot snapshotOf(KXMusicContext& context, const KXAllPlaylistsInfoPtr& previousResult) {
    KXAllPlaylistsSnapshot snapshot;
    auto& local = context.localPlaylistsManager();
    snapshot.localPlaylists = local.playlists();
    snapshot.localPlaylistsScanState = local.scanState();
    snapshot.isLocalPlaylistsScanned = local.isScanned();
    snapshot.currentRemoteData = context.deviceDataProvider().currentData();
    snapshot.remoteDataBeforeRefresh = context.refreshManager().remoteDataBeforeRefresh();
    snapshot.syncOperation = context.playlistsSyncManager().currentOperation();
    // Read once and kept, because the transfer goes on while the build runs: sources() and the
    // transferred playlist's wrapper must describe the same moment. Without an operation the
    // status stays as constructed and is not read.
    if (snapshot.syncOperation) snapshot.syncOperationStatus = snapshot.syncOperation->getStatus();
    // On the first build these stay empty: previousPlan() then gives null, no wrapper is taken
    // over and the active order comes from sorting alone.
    if (previousResult) {
        snapshot.oldPlaylistsMap = previousResult->playlistsMap();
        snapshot.oldActivePlaylistsOrder = previousResult->activePlaylistsOrder();
        snapshot.previousResult = previousResult;
    }
    snapshot.selectedPlaylists = context.playlistsSelection().selectedPlaylists();
    snapshot.deselectedPlaylists = context.playlistsSelection().deselectedPlaylists();
    snapshot.machineId = KXMusicUtils::currentMachineId();
    return snapshot;
}

}  // namespace

std::shared_ptr<KXAllPlaylistsLoaderOperation> KXAllPlaylistsLoaderOperation::initWithContextPreviousResult(
    const std::shared_ptr<KXMusicContext>& context, const KXAllPlaylistsInfoPtr& previousResult) {
    // The loader's factory locks a weak pointer, which may give null. The empty snapshot then
    // builds an empty plan, with no context and no environment for row models.
    if (!context) return std::make_shared<KXAllPlaylistsLoaderOperation>(KXAllPlaylistsSnapshot{});
    return std::make_shared<KXAllPlaylistsLoaderOperation>(snapshotOf(*context, previousResult), context,
                                                           std::make_shared<ContextItemEnvironment>(context));
}
