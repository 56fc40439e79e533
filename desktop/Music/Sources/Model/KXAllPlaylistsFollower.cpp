/*
 * Keeps the sync manager's plan in step with the music context. The listener callbacks lead to
 * reload(), which notes the current marks and starts a build; when the loader delivers, the noted
 * marks are compared with the present ones, and only a match lets the plan and then its marks
 * through. Marks that change the selection bring another reload through its notice, so the loop
 * rests once a result changes none.
 */
#include "desktop/Music/Sources/Model/KXAllPlaylistsFollower.h"

#include <utility>

#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "platform/base/MainThreadChecker.h"

// context_ is declared before loader_, so it is filled by the time the loader is made from it; the
// parameter has been moved from by then.
KXAllPlaylistsFollower::KXAllPlaylistsFollower(std::shared_ptr<KXMusicContext> context,
                                               KXAllPlaylistsFollowerDelegate* delegate)
    : context_(std::move(context)), delegate_(delegate), loader_(KXAllPlaylistsLoader::initWithContext(context_)) {
    // Registered before the first reload, so that no change after its snapshot goes unheard.
    context_->deviceDataProvider().registerListener(this);
    context_->localPlaylistsManager().registerListener(this);
    context_->playlistsSelection().registerListener(this);
    context_->playlistsSyncManager().registerListener(this);
    context_->refreshManager().registerListener(this);
    loader_->setDelegate(this);
    reload();
}

KXAllPlaylistsFollower::~KXAllPlaylistsFollower() { stop(); }

// The build takes its snapshot inside the loader's reload, on this turn.
void KXAllPlaylistsFollower::reload() {
    VELMORA_ASSERT_MAIN_THREAD("KXAllPlaylistsFollower");
    if (stopped_) return;
    marksOfBuild_ = currentMarks();
    loader_->reload();
}

void KXAllPlaylistsFollower::stop() {
    VELMORA_ASSERT_MAIN_THREAD("KXAllPlaylistsFollower");
    // The destructor calls stop() again after an explicit one; this keeps the listeners from being
    // unregistered twice.
    if (stopped_) return;
    stopped_ = true;
    loader_->setDelegate(nullptr);
    loader_->cancel();
    context_->deviceDataProvider().unregisterListener(this);
    context_->localPlaylistsManager().unregisterListener(this);
    context_->playlistsSelection().unregisterListener(this);
    context_->playlistsSyncManager().unregisterListener(this);
    context_->refreshManager().unregisterListener(this);
}

KXAllPlaylistsFollower::Marks KXAllPlaylistsFollower::currentMarks() const {
    const auto& selection = context_->playlistsSelection();
    return {selection.selectedPlaylists(), selection.deselectedPlaylists()};
}

void KXAllPlaylistsFollower::applyMarks(const KXAllPlaylistsInfo& result, KXPlaylistsSelection& selection) {
    VELMORA_ASSERT_MAIN_THREAD("KXAllPlaylistsFollower");
    for (const auto& playlist : result.playlistsToSelect())
        selection.selectPlaylist(playlist->playlistId(), KXPlaylistSelectionTriggerAuto);
    for (const auto& playlist : result.playlistsToResetSelection())
        selection.resetPlaylist(playlist->playlistId(), KXPlaylistSelectionTriggerAuto);
}

bool KXAllPlaylistsFollower::changesMarks(const KXAllPlaylistsInfo& result, const KXPlaylistsSelection& selection) {
    VELMORA_ASSERT_MAIN_THREAD("KXAllPlaylistsFollower");
    for (const auto& playlist : result.playlistsToSelect())
        if (!selection.isPlaylistSelected(playlist->playlistId())) return true;
    // Clearing changes either kind of mark, selected or deselected, hence the test against None.
    for (const auto& playlist : result.playlistsToResetSelection())
        if (selection.stateForPlaylist(playlist->playlistId()) != KXPlaylistSelectionStateNone) return true;
    return false;
}

bool KXAllPlaylistsFollower::isSettled() const {
    VELMORA_ASSERT_MAIN_THREAD("KXAllPlaylistsFollower");
    // The marks are compared as well because their notice comes on a later turn: until then no
    // build is loading, yet the result is already out of date.
    return loader_->currentResult() && !loader_->isLoading() && marksOfBuild_ == currentMarks();
}

void KXAllPlaylistsFollower::allPlaylistsLoaderDidReload(KXAllPlaylistsLoader& loader) {
    const auto result = loader.currentResult();
    if (!result || stopped_) return;
    if (marksOfBuild_ != currentMarks()) {
        reload();  // planned for marks that are gone
        return;
    }
    if (delegate_ && !delegate_->allPlaylistsFollowerShouldHandOnPlan(*this, *result)) return;
    // The delegate may have called stop() while answering; nothing may reach the sync manager
    // after that.
    if (stopped_) return;
    // Goes before applyMarks, which may change the very marks this plan was made for.
    handOnPlan(*result);
    applyMarks(*result, context_->playlistsSelection());
    if (delegate_) delegate_->allPlaylistsFollowerDidActOnResult(*this, *result);
}

// Never while the watch is away (the plan waits for it) or a refresh runs
// (the plan would miss what the refresh brings).
void KXAllPlaylistsFollower::handOnPlan(const KXAllPlaylistsInfo& result) {
    if (context_->errorsController().hasConnectionError() || context_->refreshManager().isRefreshing()) return;
    context_->playlistsSyncManager().updateParams(result.syncParams());
}
