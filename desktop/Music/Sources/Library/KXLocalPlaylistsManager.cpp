/*
 * Keeps one collection of playlists, those found in iTunes libraries and music folders and those
 * the user built, in step with the sources through scans. scan starts a search for each source
 * that is switched on; the batches found become loads, one per playlist id, and the loads' results
 * go into playlists_. User-made playlists are copied from the internal manager, which reloads
 * alongside. searches_, loads_ and scanParams_ together tell what a scan still waits for, and
 * finishScanIfNeeded closes it when nothing is left. Settings must be set before the first scan,
 * which otherwise only logs.
 */
#include "desktop/Music/Sources/Library/KXLocalPlaylistsManager.h"

#include <algorithm>

#include "common/Logging/KXLog.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/base/MainThreadRelease.h"

namespace {

constexpr const char* kTag = "KXLocalPlaylistsManager";

const char* sourceText(Music::SourceType type) {
    switch (type) {
        case Music::ITUNES_SOURCE: return "iTunes";
        case Music::FILE_SOURCE: return "File";
        default: return "Unknown";
    }
}

const char* stateText(KXLocalPlaylistsScanState state) {
    switch (state) {
        case KXLocalPlaylistsScanState::NotStarted: return "NotStarted";
        case KXLocalPlaylistsScanState::SearchingPlaylists: return "SearchingPlaylists";
        case KXLocalPlaylistsScanState::LoadingTracks: return "LoadingTracks";
    }
    return "Unknown";
}

// Works on its own copy and drops repeats, so that isEqual compares paths as sets: {b, a, a}
// equals {a, b}.
std::vector<std::string> sorted(std::vector<std::string> items) {
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
    return items;
}

}  // namespace

// Takes just the settings that decide where to look. useReplayGain stays out, so switching it does
// not make scan treat a running search as one for other settings.
KXLocalPlaylistsManagerScanParams KXLocalPlaylistsManagerScanParams::fromSettings(
    const KXLocalPlaylistsSettings& settings) {
    VELMORA_ASSERT_MAIN_THREAD("KXLocalPlaylistsManagerScanParams");
    KXLocalPlaylistsManagerScanParams params;
    params.searchITunes = settings.searchITunes;
    params.musicFolders = settings.musicFolders;
    params.libraryXmlPaths = settings.libraryXmlPaths;
    return params;
}

bool KXLocalPlaylistsManagerScanParams::isEqual(const KXLocalPlaylistsManagerScanParams& other) const {
    VELMORA_ASSERT_MAIN_THREAD("KXLocalPlaylistsManagerScanParams");
    return searchITunes == other.searchITunes && sorted(musicFolders) == sorted(other.musicFolders) &&
           sorted(libraryXmlPaths) == sorted(other.libraryXmlPaths);
}

std::shared_ptr<KXLocalPlaylistsManager> KXLocalPlaylistsManager::create(KXInternalPlaylistStore& store) {
    VELMORA_ASSERT_MAIN_THREAD("KXLocalPlaylistsManager");
    return platform::makeMainThreadShared(new KXLocalPlaylistsManager(store));
}

KXLocalPlaylistsManager::KXLocalPlaylistsManager(KXInternalPlaylistStore& store)
    : internal_(KXInternalPlaylistsManager::create(store)) {
    internal_->registerListener(this);
}

KXLocalPlaylistsManager::~KXLocalPlaylistsManager() {
    VELMORA_ASSERT_MAIN_THREAD("KXLocalPlaylistsManager");
    internal_->unregisterListener(this);
    // A running load is kept alive by its queue task and can outlive the manager, so it is told to
    // stop; its callbacks reach the manager through weak pointers and then find nothing.
    for (const auto& [search, type] : searches_) search->cancel();
    for (const auto& [id, load] : loads_) load->cancel();
    searchQueue_->cancel();
    loadQueue_->cancel();
    if (notificationTimer_) platform::EventLoop::main().remove(*notificationTimer_);
}

void KXLocalPlaylistsManager::setSettings(const KXLocalPlaylistsSettings& settings) {
    VELMORA_ASSERT_MAIN_THREAD("KXLocalPlaylistsManager");
    settings_ = settings;
    musicSettingsDidChangeReplayGainSetting(settings.useReplayGain);
}

void KXLocalPlaylistsManager::musicSettingsDidChangeReplayGainSetting(bool useReplayGain) {
    VELMORA_ASSERT_MAIN_THREAD("KXLocalPlaylistsManager");
    // Before the first setSettings there is no copy to update, but the switch still reaches both
    // providers.
    if (settings_) settings_->useReplayGain = useReplayGain;
    readerProvider_->setUseReplayGain(useReplayGain);
    internal_->setUseReplayGain(useReplayGain);
}

void KXLocalPlaylistsManager::scan() {
    VELMORA_ASSERT_MAIN_THREAD("KXLocalPlaylistsManager");
    KXLogInfo("[%s] Scan", kTag);
    if (!settings_) {
        KXLogInfo("[%s] Invalid settings", kTag);
        return;
    }
    const KXLocalPlaylistsManagerScanParams params = KXLocalPlaylistsManagerScanParams::fromSettings(*settings_);
    // Only a scan that is still searching for the same places is left alone. Once it has moved on
    // to loading, a further call searches again, as the sources may have changed since.
    if (scanState_ == ScanState::SearchingPlaylists && scanParams_ && scanParams_->isEqual(params)) {
        KXLogInfo("[%s] Already scanning", kTag);
        return;
    }
    // Only the searches stop here. Loads of the earlier scan go on, and one whose playlist is
    // found again is replaced in addLoadOperation.
    cancelSearches();
    scanParams_ = params;
    scanCancelled_ = false;
    passedOver_ = {};
    readerProvider_->markAllAsOutdated();
    metadataProvider_->markAllAsOutdated();
    if (params.isEmpty()) return scanNothing();

    if (params.searchITunes) {
        // An empty path list means the default libraries, not none; it is searchITunes that turns
        // this source off.
        const std::vector<std::string> paths = params.libraryXmlPaths.empty()
                                                   ? KXSearchITunesPlaylistsOperation::defaultLibraryPaths()
                                                   : params.libraryXmlPaths;
        addSearchOperation(std::make_shared<KXSearchITunesPlaylistsOperation>(paths, libraryFiles_),
                           Music::ITUNES_SOURCE);
    } else {
        // A source that is switched off counts as searched with nothing found, so its playlists
        // leave the collection at once.
        setValidPlaylistIds({}, Music::ITUNES_SOURCE);
    }
    if (!params.musicFolders.empty())
        addSearchOperation(std::make_shared<KXSearchPlaylistsInFoldersOperation>(params.musicFolders, playlistFiles_),
                           Music::FILE_SOURCE);
    else
        setValidPlaylistIds({}, Music::FILE_SOURCE);
    // Last, so that a store read at once does not end the scan before the searches start.
    internal_->reload();
}

// Library search off and no music folders: the found playlists go, the
// user-made ones still load.
void KXLocalPlaylistsManager::scanNothing() {
    KXLogInfo("[%s] Nothing to scan", kTag);
    for (const auto& [id, load] : loads_) load->cancel();
    loads_.clear();
    setValidPlaylistIds({}, Music::ITUNES_SOURCE);
    setValidPlaylistIds({}, Music::FILE_SOURCE);
    internal_->reload();
    // No search sets a state on this path, so waiting for the user-made playlists is shown as
    // loading. If the reload is already over, the next call ends the scan right away.
    if (internal_->isLoading()) setScanState(ScanState::LoadingTracks);
    finishScanIfNeeded();
}

void KXLocalPlaylistsManager::cancelSearches() {
    for (const auto& [search, type] : searches_) search->cancel();
    // Being in searches_ is what makes a search count: batches and completions that arrive after
    // this are looked up there, not found and ignored.
    searches_.clear();
}

void KXLocalPlaylistsManager::addSearchOperation(const SearchPtr& search, Music::SourceType type) {
    if (!search || searches_.count(search)) return;
    std::weak_ptr<KXLocalPlaylistsManager> weak = weak_from_this();
    // The search holds this block, so a shared pointer to the search inside it would be a cycle
    // that keeps both alive.
    std::weak_ptr<KXSearchLocalPlaylistsOperation> weakSearch = search;
    search->setDiscoveringBlock([weak, weakSearch, type](std::vector<Music::LocalPlaylistInfo>& batch) {
        auto self = weak.lock();
        auto search = weakSearch.lock();
        if (!self || !search || !self->searches_.count(search) || batch.empty()) return;
        KXLogInfo("[%s] found playlists: %zu (%s)", kTag, batch.size(), sourceText(type));
        for (const Music::LocalPlaylistInfo& info : batch) self->addLoadOperation(info);
    });
    // Registered before the start, since the discovering block and searchFinished both ignore a
    // search they do not find here.
    searches_[search] = type;
    search->start(searchQueue_, [weak, search] {
        if (auto self = weak.lock()) self->searchFinished(search);
    });
    KXLogInfo("[%s] Start searching: %s", kTag, sourceText(type));
    setScanState(ScanState::SearchingPlaylists);
}

void KXLocalPlaylistsManager::searchFinished(const SearchPtr& search) {
    auto registered = searches_.find(search);
    if (registered == searches_.end()) return;
    const Music::SourceType type = registered->second;
    searches_.erase(registered);
    // A cancelled search may not have reached every playlist, so its findings must not be used to
    // remove the ones it missed.
    if (!search->isCancelled()) {
        setValidPlaylistIds(validIdsAfter(*search, type), type);
        const auto passed = search->passedOver();
        passedOver_.notes.insert(passedOver_.notes.end(), passed.notes.begin(), passed.notes.end());
        passedOver_.unread = passedOver_.unread || passed.unread;
    }
    // The last search to end moves the scan on to loading; while another one runs, the state stays
    // at searching.
    if (searches_.empty() && !loads_.empty()) setScanState(ScanState::LoadingTracks);
    finishScanIfNeeded();
}

// Widens what the search found by the shown playlists it could not rule out. With A, B and C shown
// for this source, A found and mayStillHold true for B alone, the answer is A and B, and
// setValidPlaylistIds then removes C.
std::set<std::string> KXLocalPlaylistsManager::validIdsAfter(const KXSearchLocalPlaylistsOperation& search,
                                                             Music::SourceType type) const {
    std::set<std::string> ids = search.foundPlaylistIds();
    for (const auto& [id, playlist] : playlists_) {
        if (playlist->getDescription().sourceType != type || ids.count(id)) continue;
        if (search.mayStillHold(playlist->getDescription().identity)) {
            KXLogWarning("[%s] Playlist '%s' could not be looked at; kept as it was", kTag, id.c_str());
            ids.insert(id);
        }
    }
    return ids;
}

// Removes the playlists of one source that are not in ids; the other sources are not touched, so
// each search can report its end by itself. The ids are gathered first because removing while
// iterating over playlists_ could break the loop. An empty set clears the source.
void KXLocalPlaylistsManager::setValidPlaylistIds(const std::set<std::string>& ids, Music::SourceType type) {
    std::vector<std::string> gone;
    for (const auto& [id, playlist] : playlists_)
        if (playlist->getDescription().sourceType == type && !ids.count(id)) gone.push_back(id);
    for (const std::string& id : gone) {
        playlists_.removePlaylist(id);
        cancelLoad(id);
    }
    if (!gone.empty()) notifyPlaylistsChanged(true);
}

void KXLocalPlaylistsManager::cancelLoad(const std::string& playlistId) {
    auto registered = loads_.find(playlistId);
    if (registered == loads_.end()) return;
    registered->second->cancel();
    loads_.erase(registered);
}

void KXLocalPlaylistsManager::addLoadOperation(const Music::LocalPlaylistInfo& info) {
    if (!isScanning() || !KXSearchLocalPlaylistsOperation::isUsable(info.description.identity)) return;
    const std::string id = info.description.identity.uniqueIdentifier_;
    // One load per id: a newer record replaces the load still running for an older one.
    cancelLoad(id);
    std::shared_ptr<Music::LocalTrackMetadataProvider> metadata;
    // Playlists from iTunes are loaded with a null metadata provider, those from folders with the
    // shared one.
    if (info.description.sourceType != Music::ITUNES_SOURCE && scanParams_) metadata = metadataProvider_;
    // A playlist already in the collection is passed on as the existing one; the operation then
    // skips its shallow load, so what is shown stays until the deep load ends.
    auto load = std::make_shared<KXLoadLocalPlaylistOperation>(info, playlists_.getPlaylistWithId(id), metadata,
                                                               readerProvider_);
    std::weak_ptr<KXLocalPlaylistsManager> weak = weak_from_this();
    std::weak_ptr<KXLoadLocalPlaylistOperation> weakLoad = load;
    load->setProgressBlock([weak, weakLoad](const Music::LocalPlaylistPtr& playlist) {
        auto self = weak.lock();
        auto load = weakLoad.lock();
        if (!self || !load || !playlist) return;
        auto registered = self->loads_.find(load->playlistId());
        // The id alone is not enough: a notice posted by a replaced load may still arrive and must
        // not overwrite what the newer load brings.
        if (registered == self->loads_.end() || registered->second != load) return;
        if (self->playlists_.insertPlaylist(playlist)) self->notifyPlaylistsChanged(false);
    });
    loads_[id] = load;
    load->start(loadQueue_, [weak, load] {
        if (auto self = weak.lock()) self->loadFinished(load);
    });
}

void KXLocalPlaylistsManager::loadFinished(const std::shared_ptr<KXLoadLocalPlaylistOperation>& load) {
    const std::string id = load->playlistId();
    auto registered = loads_.find(id);
    if (registered == loads_.end() || registered->second != load) return;
    loads_.erase(registered);
    const Music::LocalPlaylistPtr result = load->result();
    // Loads dropped by a cancel have left loads_ and returned above, so a null result here means
    // that the playlist could not be loaded, and it is taken out. Changes are announced with a
    // delay because many loads may end close together.
    if (result ? playlists_.insertPlaylist(result) : playlists_.removePlaylist(id)) notifyPlaylistsChanged(false);
    finishScanIfNeeded();
}

// The scan need not be over on return: loads that were only softly cancelled remain in loads_, and
// the last of them ends it through loadFinished.
void KXLocalPlaylistsManager::cancelScan() {
    VELMORA_ASSERT_MAIN_THREAD("KXLocalPlaylistsManager");
    if (!isScanning()) return;
    KXLogInfo("[%s] Cancelling..", kTag);
    scanCancelled_ = true;
    cancelSearches();
    cancelLoadingOperations();
    finishScanIfNeeded();
}

// Decides for each load whether its result is still needed. Say A is not shown, B is shown and
// initialized, and C is shown but not yet initialized: A and B are cancelled and dropped, which
// leaves B as it was, while C is asked to finish early so that it does not stay half loaded.
void KXLocalPlaylistsManager::cancelLoadingOperations() {
    for (auto it = loads_.begin(); it != loads_.end();) {
        const Music::LocalPlaylistPtr shown = playlists_.getPlaylistWithId(it->first);
        if (!shown || shown->isInitialized()) {
            it->second->cancel();
            it = loads_.erase(it);
        } else {
            it->second->softCancel();  // its completion still brings a whole playlist
            ++it;
        }
    }
    internal_->cancelReload();
}

// Unlike cancelLoadingOperations it spares no load, because reset has emptied the collection and
// there is no half-loaded playlist left to complete.
void KXLocalPlaylistsManager::abortLoadingOperations() {
    for (const auto& [id, load] : loads_) load->cancel();
    loads_.clear();
    internal_->cancelReload();
}

void KXLocalPlaylistsManager::reset() {
    VELMORA_ASSERT_MAIN_THREAD("KXLocalPlaylistsManager");
    KXLogInfo("[%s] Reset", kTag);
    isScanned_ = false;
    if (!playlists_.empty()) {
        playlists_ = {};
        notifyPlaylistsChanged(true);
    }
    if (isScanning()) {
        // Cleared first, so that a notice from the internal manager during or after the abort
        // cannot make finishScanIfNeeded mark the collection as scanned.
        scanParams_.reset();
        cancelSearches();
        abortLoadingOperations();
        setScanState(ScanState::NotStarted);
    }
}

// A reload that ends brings its playlists in; the scan's end takes them too,
// as the notice may arrive after it, so a finished scan always holds the
// user-made playlists.
void KXLocalPlaylistsManager::internalPlaylistsManagerDidChangeStateFromTo(KXInternalPlaylistsManager& manager,
                                                                           KXInternalPlaylistsManagerState,
                                                                           KXInternalPlaylistsManagerState to) {
    if (&manager != internal_.get()) return;
    if (to == KXInternalPlaylistsManagerState::Idle) return takeInternalPlaylists();
    finishScanIfNeeded();
}

void KXLocalPlaylistsManager::internalPlaylistsManagerDidChangePlaylists(KXInternalPlaylistsManager& manager) {
    if (&manager != internal_.get()) return;
    KXLogInfo("[%s] Internal playlist(s) has(have) changed", kTag);
    takeInternalPlaylists();
}

void KXLocalPlaylistsManager::takeInternalPlaylists() {
    copyInternalPlaylists();
    finishScanIfNeeded();
}

void KXLocalPlaylistsManager::copyInternalPlaylists() {
    const KXInternalPlaylistsManager& manager = *internal_;
    bool changed = false;
    std::set<std::string> ids;
    for (const auto& [id, playlist] : manager.playlists()) {
        // Noted before the check for a change: an unchanged playlist is valid too, and
        // setValidPlaylistIds below would remove it if its id were absent.
        ids.insert(id);
        if (!playlists_.insertPlaylist(playlist)) continue;
        changed = true;
        KXLogInfo("[%s] Internal playlist with id '%s' has changed(%zu tracks)", kTag, id.c_str(),
                  playlist->getContent().getItems().size());
    }
    setValidPlaylistIds(ids, Music::INTERNAL_SOURCE);
    if (changed) notifyPlaylistsChanged(true);
}

// Can be called after any step, since it does nothing while work is pending or when no scan is
// open. scanParams_ marks the open scan, and clearing it lets each scan end once.
void KXLocalPlaylistsManager::finishScanIfNeeded() {
    if (!loads_.empty() || !searches_.empty() || internal_->isLoading() || !scanParams_) return;
    copyInternalPlaylists();  // the internal manager's notice of its end may still be on its way
    scanParams_.reset();
    isScanned_ = true;
    // Comes last because listeners are called at once and may start a new scan from the notice;
    // clearing scanParams_ after that would wipe the new scan's parameters.
    setScanState(ScanState::NotStarted);
}

void KXLocalPlaylistsManager::setScanState(ScanState state) {
    if (state == scanState_) return;
    // The new state is stored before the listeners hear of it, so a listener that asks the manager
    // sees the state it was told.
    const ScanState old = std::exchange(scanState_, state);
    KXLogInfo("[%s] Scan state is changed: %s -> %s", kTag, stateText(old), stateText(state));
    listeners_.notifyNow([&](KXLocalPlaylistsManagerListener& listener) {
        listener.localPlaylistsManagerDidChangeScanStateFromTo(*this, old, state);
    });
}

// A delayed request starts a timer and those that follow join it, so 30 loads ending within
// kNotificationDelay give one notice. An immediate request takes the place of a waiting timer,
// which spares the listeners a second notice for the same changes.
void KXLocalPlaylistsManager::notifyPlaylistsChanged(bool immediately) {
    platform::EventLoop& loop = platform::EventLoop::main();
    if (!immediately) {
        if (notificationTimer_) return;
        std::weak_ptr<KXLocalPlaylistsManager> weak = weak_from_this();
        notificationTimer_ = loop.postDelayed(kNotificationDelay, [weak] {
            if (auto self = weak.lock()) {
                // The timer has fired, so its handle is dropped first; otherwise the immediate
                // call would try to remove it from the loop.
                self->notificationTimer_.reset();
                self->notifyPlaylistsChanged(true);
            }
        });
        return;
    }
    if (notificationTimer_) loop.remove(*std::exchange(notificationTimer_, std::nullopt));
    listeners_.notifyNow(
        [&](KXLocalPlaylistsManagerListener& listener) { listener.localPlaylistsManagerDidChangePlaylists(*this); });
}
