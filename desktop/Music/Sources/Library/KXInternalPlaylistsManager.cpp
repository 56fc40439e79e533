/*
 * Keeps the shown playlists in step with the stored ones and tells listeners about changes, on the
 * main thread. An edit goes to the editor, which saves it; the stored record is then loaded by an
 * operation on loadQueue_, whose progress and result replace the shown playlist. Tracks being
 * added come in batches from a search on searchQueue_, and each batch is saved and loaded the same
 * way. searches_ and loads_ hold the running operations, and a callback from one that is no longer
 * registered there is ignored. A reload lasts until loads_ is empty.
 */
#include "desktop/Music/Sources/Library/KXInternalPlaylistsManager.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "common/Logging/KXLog.h"
#include "desktop/Music/Sources/Library/KXMusicUtils.h"
#include "desktop/Music/Sources/Library/KXSearchLocalPlaylistsOperation.h"
#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadRelease.h"
#include "platform/base/MainThreadChecker.h"

namespace {

constexpr const char* kTag = "KXInternalPlaylistsManager";
// Changes that fall within this time of the first one reach the listeners as one call.
constexpr std::chrono::milliseconds kNotificationDelay{10};

const char* stateText(KXInternalPlaylistsManagerState state) {
    switch (state) {
        case KXInternalPlaylistsManagerState::Idle: return "Idle";
        case KXInternalPlaylistsManagerState::SearchingTracks: return "SearchingTracks";
        case KXInternalPlaylistsManagerState::LoadingTracks: return "LoadingTracks";
    }
    // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
    // when a new state is not handled.
    return "Unknown";
}

}  // namespace

std::shared_ptr<KXInternalPlaylistsManager> KXInternalPlaylistsManager::create(KXInternalPlaylistStore& store) {
    VELMORA_ASSERT_MAIN_THREAD("KXInternalPlaylistsManager");
    // The destructor asserts the main thread, so the object is handed out through
    // makeMainThreadShared(). It must be owned by a shared pointer in any case, since the
    // callbacks below are built on weak_from_this().
    return platform::makeMainThreadShared(new KXInternalPlaylistsManager(store));
}

KXInternalPlaylistsManager::KXInternalPlaylistsManager(KXInternalPlaylistStore& store)
    : store_(store), editor_(store) {}

KXInternalPlaylistsManager::~KXInternalPlaylistsManager() {
    VELMORA_ASSERT_MAIN_THREAD("KXInternalPlaylistsManager");
    // Operations are cancelled before their queues. Callbacks that still arrive hold only a weak
    // pointer to the manager and do nothing once it is gone.
    for (const auto& search : searches_) search->cancel();
    for (const auto& [id, load] : loads_) load->cancel();
    searchQueue_->cancel();
    loadQueue_->cancel();
}

void KXInternalPlaylistsManager::registerListener(KXInternalPlaylistsManagerListener* listener) {
    VELMORA_ASSERT_MAIN_THREAD("KXInternalPlaylistsManager");
    listeners_.addListener(listener);
}

void KXInternalPlaylistsManager::unregisterListener(KXInternalPlaylistsManagerListener* listener) {
    VELMORA_ASSERT_MAIN_THREAD("KXInternalPlaylistsManager");
    listeners_.removeListener(listener);
}

void KXInternalPlaylistsManager::notifyPlaylistsChanged() {
    // A notice already on its way will cover this change too, as listeners read the playlists when
    // it arrives.
    if (notificationPending_) return;
    notificationPending_ = true;
    std::weak_ptr<KXInternalPlaylistsManager> weak = weak_from_this();
    platform::EventLoop::main().postDelayed(kNotificationDelay, [weak] {
        auto self = weak.lock();
        if (!self) return;
        // Cleared before the listeners run, so a change made by a listener schedules a new notice
        // and is not swallowed.
        self->notificationPending_ = false;
        self->listeners_.notifyNow([&](auto& listener) { listener.internalPlaylistsManagerDidChangePlaylists(*self); });
    });
}

void KXInternalPlaylistsManager::notifyFinishedAdding(const std::string& id) {
    listeners_.notify(
        [this, id](auto& listener) { listener.internalPlaylistsManagerFinishAddingTracksPlaylistId(*this, id); });
}

void KXInternalPlaylistsManager::setState(State state) {
    if (state == state_) return;
    // The new state is stored before listeners are told, so one that asks the manager sees the new
    // state; the old one is passed along.
    const State old = std::exchange(state_, state);
    KXLogInfo("[%s] State is changed: %s -> %s", kTag, stateText(old), stateText(state));
    listeners_.notify([this, old, state](auto& listener) {
        listener.internalPlaylistsManagerDidChangeStateFromTo(*this, old, state);
    });
}

std::string KXInternalPlaylistsManager::generatePlaylistName() {
    VELMORA_ASSERT_MAIN_THREAD("KXInternalPlaylistsManager");
    // The counter goes up before it is used: after a reload that found 3 records, the first name
    // is "New Playlist #4".
    return "New Playlist #" + std::to_string(++playlistNameIncrement_);
}

Music::LocalPlaylistPtr KXInternalPlaylistsManager::createPlaylist(const std::string& name) {
    VELMORA_ASSERT_MAIN_THREAD("KXInternalPlaylistsManager");
    KXLogInfo("[%s] Creating playlist %s", kTag, name.c_str());
    // The record is saved first; when that fails the caller gets null and nothing is shown that
    // the file does not hold.
    auto record = editor_.createPlaylist(name, KXMusicUtils::currentMachineId(), std::time(nullptr));
    if (!record) {
        failed("Creating playlist", record.error());
        return nullptr;
    }
    Music::LocalPlaylist::Builder builder;
    // A new playlist has no tracks, so its description is enough to build it and no load is
    // started.
    builder.playlist().setDescription(record->description);
    Music::LocalPlaylistPtr playlist = builder.buildLocalPlaylist();
    if (playlists_.insertPlaylist(playlist)) notifyPlaylistsChanged();
    return playlist;
}

void KXInternalPlaylistsManager::deletePlaylist(const std::string& playlistId) {
    VELMORA_ASSERT_MAIN_THREAD("KXInternalPlaylistsManager");
    KXLogInfo("[%s] Deleting playlist with id %s", kTag, playlistId.c_str());
    // A playlist that is not shown is not deleted from the store either.
    if (!playlists_.removePlaylist(playlistId)) return;
    // A load still running would put the playlist back when it reports progress or ends. Once it
    // is out of loads_, its callbacks are ignored.
    if (auto load = loads_.find(playlistId); load != loads_.end()) {
        load->second->cancel();
        loads_.erase(load);
    }
    if (auto deleted = editor_.deletePlaylist(playlistId); !deleted) failed("Deleting playlist", deleted.error());
    notifyPlaylistsChanged();
    // The load cancelled above may have been the last one a reload was waiting for, and
    // loadFinished() returns early for it, so the end of the reload is checked here.
    finishReloadIfNeeded();
}

void KXInternalPlaylistsManager::renamePlaylist(const std::string& playlistId, const std::string& name) {
    VELMORA_ASSERT_MAIN_THREAD("KXInternalPlaylistsManager");
    // An empty name or an unknown playlist is dropped silently here, so neither is logged or
    // reported as a failure.
    if (name.empty() || !playlists_.getPlaylistWithId(playlistId)) return;
    KXLogInfo("[%s]Renaming playlist with id %s ; new name '%s'", kTag, playlistId.c_str(), name.c_str());
    if (auto renamed = editor_.renamePlaylist(playlistId, name); !renamed)
        return failed("Renaming playlist", renamed.error());
    loadStored(playlistId);
}

void KXInternalPlaylistsManager::deleteTrackFromPlaylist(const std::string& playlistId, const std::string& trackId) {
    VELMORA_ASSERT_MAIN_THREAD("KXInternalPlaylistsManager");
    KXLogInfo("[%s] Deleting track with id %s from playlist with id %s", kTag, trackId.c_str(), playlistId.c_str());
    if (!playlists_.getPlaylistWithId(playlistId)) return;
    if (auto deleted = editor_.deleteTrack(playlistId, trackId); !deleted)
        return failed("Deleting track", deleted.error());
    // The shown playlist is not edited directly: it changes when the load of the saved record
    // reports back. Renaming and moving work the same way.
    loadStored(playlistId);
}

void KXInternalPlaylistsManager::moveTrackInPlaylist(const std::string& playlistId, const std::string& trackId,
                                                     std::size_t position) {
    VELMORA_ASSERT_MAIN_THREAD("KXInternalPlaylistsManager");
    KXLogInfo("[%s] Moving track with id %s to position %zu in playlist with id %s", kTag, trackId.c_str(), position,
              playlistId.c_str());
    if (!playlists_.getPlaylistWithId(playlistId)) return;
    // The index that the editor returns is not needed, as the load takes the order from the stored
    // record.
    if (auto moved = editor_.moveTrack(playlistId, trackId, position); !moved)
        return failed("Moving track", moved.error());
    loadStored(playlistId);
}

// Each failure is logged, but only a failed save is passed to listeners. Others, such as a track
// that is no longer in the stored playlist, stay in the log.
void KXInternalPlaylistsManager::failed(const char* what, const platform::Error& error) {
    KXLogWarning("[%s] %s: %s", kTag, what, error.message.c_str());
    if (error.domain != KXInternalPlaylistEditor::kErrorDomain || error.code != KXInternalPlaylistEditor::kSaveFailed)
        return;
    listeners_.notify([this, error](auto& listener) { listener.internalPlaylistsManagerDidFailToSave(*this, error); });
}

// Uses the list as the store last read or changed it, and loads the first record whose id matches
// in any letter case, as the editor does. Nothing happens when no record matches.
void KXInternalPlaylistsManager::loadStored(const std::string& playlistId) {
    for (const Music::LocalPlaylistInfo& record : store_.playlists())
        if (strcasecmp(record.description.identity.uniqueIdentifier_.c_str(), playlistId.c_str()) == 0)
            return load(record);
}

void KXInternalPlaylistsManager::addTracksToPlaylist(const std::string& playlistId,
                                                     const std::vector<std::string>& items) {
    VELMORA_ASSERT_MAIN_THREAD("KXInternalPlaylistsManager");
    auto search = std::make_shared<KXSearchTracksOperation>(items, playlistId);
    std::weak_ptr<KXInternalPlaylistsManager> weak = weak_from_this();
    // The search owns its discovering block, so a strong pointer in that block would keep the
    // search alive forever. The finish block below holds a strong one, since searchFinished()
    // needs the search.
    std::weak_ptr<KXSearchTracksOperation> weakSearch = search;
    search->setDiscoveringBlock([weak, weakSearch](std::vector<Music::LocalTrackInfo>& batch) {
        auto self = weak.lock();
        auto search = weakSearch.lock();
        if (self && search) self->tracksDiscovered(search, batch);
    });
    KXLogInfo("[%s] Start searching tracks", kTag);
    // Registered before the start, because tracksDiscovered() and searchFinished() ignore a search
    // that is not in the set.
    searches_.insert(search);
    search->start(searchQueue_, [weak, search] {
        if (auto self = weak.lock()) self->searchFinished(search);
    });
    listeners_.notify([this, playlistId](auto& listener) {
        listener.internalPlaylistsManagerStartAddingTracksPlaylistId(*this, playlistId);
    });
}

void KXInternalPlaylistsManager::tracksDiscovered(const std::shared_ptr<KXSearchTracksOperation>& search,
                                                  const std::vector<Music::LocalTrackInfo>& batch) {
    // Also drops batches that arrive after the search was taken out of searches_.
    if (!searches_.count(search) || batch.empty()) return;
    KXLogInfo("[%s] Discovered %zu track(s) for playlist ID '%s'", kTag, batch.size(), search->playlistId().c_str());
    // The editor works on the file as it is now, so a playlist deleted during the search gives an
    // error here and is not made again.
    auto added = editor_.addTracks(search->playlistId(), batch);
    if (!added) return failed("Adding tracks", added.error());
    // Each batch starts a fresh load of the whole record, and load() replaces the one that an
    // earlier batch started.
    loadStored(search->playlistId());
}

void KXInternalPlaylistsManager::searchFinished(const std::shared_ptr<KXSearchTracksOperation>& search) {
    if (!searches_.erase(search)) return;
    const std::string& id = search->playlistId();
    KXLogInfo("[%s] Finished searching tracks for playlist ID '%s'", kTag, id.c_str());
    // A running load means the last tracks are not shown yet. Without this check listeners would
    // be told of the end now and once more from loadFinished().
    for (const auto& [loadId, load] : loads_)
        if (strcasecmp(loadId.c_str(), id.c_str()) == 0) return;  // its load's end tells the listeners
    notifyFinishedAdding(id);
}

// Answers 1 while tracks are being searched for the playlist, 2 while it is loading and 0
// otherwise. When both are running, the search wins.
int KXInternalPlaylistsManager::statusForPlaylist(const std::string& playlistId) const {
    VELMORA_ASSERT_MAIN_THREAD("KXInternalPlaylistsManager");
    for (const auto& search : searches_)
        if (strcasecmp(search->playlistId().c_str(), playlistId.c_str()) == 0) return 1;
    return loads_.count(playlistId) ? 2 : 0;
}

void KXInternalPlaylistsManager::reload() {
    VELMORA_ASSERT_MAIN_THREAD("KXInternalPlaylistsManager");
    KXLogInfo("[%s] Reload", kTag);
    // A second call during a reload is dropped, not queued, so the file is not read again for it.
    if (state_ == State::LoadingTracks) {
        KXLogInfo("[%s] Already reloading", kTag);
        return;
    }
    setState(State::LoadingTracks);
    readerProvider_->markAllAsOutdated();
    store_.readPlaylists();
    const std::vector<Music::LocalPlaylistInfo> records = store_.playlists();
    // Done before the check for an empty list, so that playlists still shown disappear when the
    // store has become empty.
    dropPlaylistsNotIn(records);
    if (records.empty()) {
        // With no records no load is started, so no loadFinished() would come to end the reload.
        setState(State::Idle);
        return;
    }
    // Made anew for each reload that finds records; the loads started after it, also those that
    // follow an edit, share it until the next one.
    metadataProvider_ = KXLocalTrackMetadataProvider::createPtr();
    playlistNameIncrement_ = static_cast<unsigned>(records.size());
    for (const Music::LocalPlaylistInfo& record : records) load(record);
}

void KXInternalPlaylistsManager::dropPlaylistsNotIn(const std::vector<Music::LocalPlaylistInfo>& records) {
    std::set<std::string> stored;
    for (const Music::LocalPlaylistInfo& record : records) stored.insert(record.description.identity.uniqueIdentifier_);
    // The ids are collected first and removed afterwards, as removing from playlists_ while
    // looping over it could break the loop.
    std::vector<std::string> gone;
    for (const auto& [id, playlist] : playlists_)
        if (!stored.count(id)) gone.push_back(id);
    for (const std::string& id : gone) {
        KXLogInfo("[%s] Playlist with ID '%s' is no longer stored", kTag, id.c_str());
        playlists_.removePlaylist(id);
        // Without this, a load of the vanished playlist could insert it again when it ends.
        if (auto running = loads_.find(id); running != loads_.end()) {
            running->second->cancel();
            loads_.erase(running);
        }
    }
    if (!gone.empty()) notifyPlaylistsChanged();
}

void KXInternalPlaylistsManager::load(const Music::LocalPlaylistInfo& record) {
    const Music::PlaylistIdentity& identity = record.description.identity;
    if (!KXSearchLocalPlaylistsOperation::isUsable(identity)) return;
    const std::string id = identity.uniqueIdentifier_;
    if (auto running = loads_.find(id); running != loads_.end()) {
        // Only the newest record of a playlist may be shown, so an older load is cancelled and
        // taken out before the new one takes its place.
        running->second->cancel();
        loads_.erase(running);
    }
    KXLogInfo("[%s] Start loading tracks info of playlist with ID '%s'", kTag, id.c_str());
    // The loader keeps an existing playlist's description: a renamed one loads afresh.
    Music::LocalPlaylistPtr existing = playlists_.getPlaylistWithId(id);
    if (existing && existing->getDescription().name != record.description.name) existing = nullptr;
    auto operation =
        std::make_shared<KXLoadLocalPlaylistOperation>(record, existing, metadataProvider_, readerProvider_);
    std::weak_ptr<KXInternalPlaylistsManager> weak = weak_from_this();
    std::weak_ptr<KXLoadLocalPlaylistOperation> weakOperation = operation;
    operation->setProgressBlock([weak, weakOperation](const Music::LocalPlaylistPtr& playlist) {
        auto self = weak.lock();
        auto operation = weakOperation.lock();
        if (!self || !operation) return;
        auto registered = self->loads_.find(operation->playlistId());
        // Comparing the pointer, and not only the id, keeps late progress of a replaced load from
        // overwriting what the newer one shows.
        if (registered == self->loads_.end() || registered->second != operation) return;
        if (self->playlists_.insertPlaylist(playlist)) self->notifyPlaylistsChanged();
    });
    // Registered before the start, because both callbacks look the operation up in loads_ and
    // ignore it when it is not there.
    loads_[id] = operation;
    operation->start(loadQueue_, [weak, operation] {
        if (auto self = weak.lock()) self->loadFinished(operation);
    });
}

void KXInternalPlaylistsManager::loadFinished(const std::shared_ptr<KXLoadLocalPlaylistOperation>& operation) {
    const std::string id = operation->playlistId();
    KXLogInfo("[%s] Load operation of playlist with ID '%s' finished", kTag, id.c_str());
    auto registered = loads_.find(id);
    // If load A was replaced by load B for the same id, the end of A finds B here and returns, and
    // B stays registered.
    if (registered == loads_.end() || registered->second != operation) return;
    // Taken out before the listeners are told and the reload is checked, so that this load no
    // longer counts as running in either place.
    loads_.erase(registered);
    const Music::LocalPlaylistPtr result = operation->result();
    // A load that ends without a result removes the playlist from view. "changed" tells whether
    // the shown list really differs, so listeners are not called for nothing.
    const bool changed = result ? playlists_.insertPlaylist(result) : playlists_.removePlaylist(id);
    notifyFinishedAdding(id);
    if (changed) notifyPlaylistsChanged();
    finishReloadIfNeeded();
}

void KXInternalPlaylistsManager::cancelReload() {
    VELMORA_ASSERT_MAIN_THREAD("KXInternalPlaylistsManager");
    if (state_ == State::Idle) return;
    KXLogInfo("[%s] Cancelling..", kTag);
    // The loop header has no increment, since erase() already returns the next entry; only the
    // other branch steps on by itself.
    for (auto it = loads_.begin(); it != loads_.end();) {
        const Music::LocalPlaylistPtr shown = playlists_.getPlaylistWithId(it->first);
        if (!shown || shown->isInitialized()) {
            it->second->cancel();
            it = loads_.erase(it);
        } else {
            // A playlist that is shown but not yet initialized keeps its load registered, so
            // loadFinished() still handles its end. The state becomes Idle only after the last
            // such load has ended.
            it->second->softCancel();
            ++it;
        }
    }
    finishReloadIfNeeded();
}

// Called after loads_ has lost an entry for good: in deletePlaylist(), loadFinished() and
// cancelReload(). Outside a reload it does nothing, so the load that follows a single edit does
// not touch the state.
void KXInternalPlaylistsManager::finishReloadIfNeeded() {
    if (state_ == State::LoadingTracks && loads_.empty()) setState(State::Idle);
}
