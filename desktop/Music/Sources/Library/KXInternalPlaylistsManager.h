#pragma once
// The playlists a person builds in the application: made, renamed, deleted,
// filled with dropped files and folders, their tracks removed and reordered;
// every change goes to the store (KXInternalPlaylistStore, through
// KXInternalPlaylistEditor) and each stored playlist is loaded into a
// Music::LocalPlaylist (KXLoadLocalPlaylistOperation).
//
// Guarantees:
// - Main thread only: every public call, every listener call. Track searches
//   (3 at a time) and loads (50 at a time) run on task queues and come back
//   to the main loop.
// - Listeners are not retained; unregister before a listener dies. They hear
//   through platform::Notifier: on a later pass of the main loop, in the
//   order the notices were given. Playlist changes are told once per burst
//   (coalesced over 10 ms).
// - The ReplayGain switch of the music settings reaches this manager's
//   reader provider too (setUseReplayGain), so user-made playlists are
//   measured like the others.
// - A cancelled load publishes nothing: a cancel never turns into tracks read
//   as missing. Destroying the manager cancels its searches and loads.
// - An edit of a playlist or track that is not there does nothing but log.
// - An edit the store could not save (a full disk) is not made: it is logged
//   and told to the listeners (internalPlaylistsManagerDidFailToSave), with
//   the store's path and why.
// - A reload shows the store as it is: playlists another program deleted go.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/ClientCommon/Music/Engine/Playlist.h"
#include "desktop/Music/Sources/KXLocalTrackMetadataProvider.h"
#include "desktop/Music/Sources/KXTrackReaderProvider.h"
#include "desktop/Music/Sources/Library/KXInternalPlaylistEditor.h"
#include "desktop/Music/Sources/Library/KXInternalPlaylistStore.h"
#include "desktop/Music/Sources/Library/KXLoadLocalPlaylistOperation.h"
#include "desktop/Music/Sources/Library/KXSearchTracksOperation.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/base/Notifier.h"
#include "platform/base/TaskQueue.h"

class KXInternalPlaylistsManager;

enum class KXInternalPlaylistsManagerState { Idle = 0, SearchingTracks = 1, LoadingTracks = 2 };

class KXInternalPlaylistsManagerListener {
public:
    virtual ~KXInternalPlaylistsManagerListener() = default;
    virtual void internalPlaylistsManagerDidChangeStateFromTo(KXInternalPlaylistsManager&,
                                                              KXInternalPlaylistsManagerState,
                                                              KXInternalPlaylistsManagerState) {}
    virtual void internalPlaylistsManagerDidChangePlaylists(KXInternalPlaylistsManager&) {}
    virtual void internalPlaylistsManagerStartAddingTracksPlaylistId(KXInternalPlaylistsManager&, const std::string&) {}
    virtual void internalPlaylistsManagerFinishAddingTracksPlaylistId(KXInternalPlaylistsManager&, const std::string&) {
    }
    // An edit could not be saved (ERROR says what, where and why): it was not made.
    virtual void internalPlaylistsManagerDidFailToSave(KXInternalPlaylistsManager&, const platform::Error&) {}
};

class KXInternalPlaylistsManager : public std::enable_shared_from_this<KXInternalPlaylistsManager> {
public:
    using State = KXInternalPlaylistsManagerState;

    static std::shared_ptr<KXInternalPlaylistsManager> create(
        KXInternalPlaylistStore& store = KXInternalPlaylistStore::instance());
    explicit KXInternalPlaylistsManager(KXInternalPlaylistStore& store);
    ~KXInternalPlaylistsManager();

    const Music::LocalPlaylistsCollection& playlists() const { return playlists_; }
    Music::LocalPlaylistPtr createPlaylist(const std::string& name);
    void deletePlaylist(const std::string& playlistId);
    void renamePlaylist(const std::string& playlistId, const std::string& name);
    void addTracksToPlaylist(const std::string& playlistId, const std::vector<std::string>& items);
    void deleteTrackFromPlaylist(const std::string& playlistId, const std::string& trackId);
    void moveTrackInPlaylist(const std::string& playlistId, const std::string& trackId, std::size_t position);
    // 1 while a track search for the playlist runs, else 2 while it loads, else 0.
    int statusForPlaylist(const std::string& playlistId) const;
    // "New Playlist #N", N counting on from the number of stored playlists.
    std::string generatePlaylistName();

    void reload();
    void cancelReload();
    bool isLoading() const { return state_ != State::Idle; }
    State state() const { return state_; }
    void setUseReplayGain(bool use) {
        VELMORA_ASSERT_MAIN_THREAD("KXInternalPlaylistsManager");
        readerProvider_->setUseReplayGain(use);
    }
    // The switch the readers made here follow.
    bool useReplayGain() const { return readerProvider_->useReplayGain(); }

    void registerListener(KXInternalPlaylistsManagerListener* listener);
    void unregisterListener(KXInternalPlaylistsManagerListener* listener);

private:
    void load(const Music::LocalPlaylistInfo& record);
    // Drops the playlists (and their loads) that no record of RECORDS holds.
    void dropPlaylistsNotIn(const std::vector<Music::LocalPlaylistInfo>& records);
    void loadStored(const std::string& playlistId);
    void loadFinished(const std::shared_ptr<KXLoadLocalPlaylistOperation>& operation);
    void searchFinished(const std::shared_ptr<KXSearchTracksOperation>& operation);
    void tracksDiscovered(const std::shared_ptr<KXSearchTracksOperation>& operation,
                          const std::vector<Music::LocalTrackInfo>& batch);
    void finishReloadIfNeeded();
    void setState(State state);
    void notifyPlaylistsChanged();
    // Logs WHAT's failure; one the store could not save is told to the listeners too.
    void failed(const char* what, const platform::Error& error);
    void notifyFinishedAdding(const std::string& playlistId);

    KXInternalPlaylistStore& store_;
    KXInternalPlaylistEditor editor_;
    Music::LocalPlaylistsCollection playlists_;
    std::shared_ptr<KXTrackReaderProvider> readerProvider_ = KXTrackReaderProvider::createPtr();
    std::shared_ptr<KXLocalTrackMetadataProvider> metadataProvider_ = KXLocalTrackMetadataProvider::createPtr();
    std::shared_ptr<platform::TaskQueue> searchQueue_ =
        platform::TaskQueue::create("KXInternalPlaylistsManager.search", 3);
    std::shared_ptr<platform::TaskQueue> loadQueue_ =
        platform::TaskQueue::create("KXInternalPlaylistsManager.load", 50);
    std::set<std::shared_ptr<KXSearchTracksOperation>> searches_;
    std::map<std::string, std::shared_ptr<KXLoadLocalPlaylistOperation>> loads_;
    platform::Notifier<KXInternalPlaylistsManagerListener> listeners_;
    unsigned playlistNameIncrement_ = 0;
    bool notificationPending_ = false;
    State state_ = State::Idle;
};
