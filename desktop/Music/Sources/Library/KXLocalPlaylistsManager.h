#pragma once
// Every playlist found on this computer, in one collection: the music
// library's playlists (its XML), the M3U playlists in the music folders and
// the user-made playlists of the KXInternalPlaylistsManager it owns. A scan
// runs the playlist searches (2 at a time) and the loads (50 at a time) on
// task queues, publishes partial and whole playlists as they come, drops the
// playlists a finished search no longer finds, and tells its listeners.
//
// Guarantees:
// - Main thread only: every public call and every listener call. What the
//   queues report comes back to the main loop; a report of a search or load
//   that is no longer the registered one is dropped.
// - Listeners (platform::Notifier, never retained) hear removals, resets and
//   scan-state changes at once; load progress is told at most once per half
//   second.
// - Settings come as plain values (setSettings): no settings, no scan. With
//   the library search off and no music folders, library and M3U playlists
//   go, but the user-made playlists still load.
// - ReplayGain: the switch reaches the reader provider of this manager and
//   that of the user-made playlists alike.
// - Nothing found is no proof of absence: a cancelled search drops nothing,
//   nor does a library XML that exists but cannot be read, nor a music
//   folder that cannot be read (a disk unplugged, a folder removed during
//   the walk) for the playlists below it. Those stay as they were shown.
// - A cancelled load publishes nothing: no stub readers, so never a track
//   that reads as a missing file. A soft-cancelled load (its playlist shown
//   but not whole) still delivers a whole playlist.
// - Rescans revalidate: playlist files, library XMLs, track readers and
//   metadata of files whose size, modification time and inode are unchanged
//   are kept (one stat() each); only changed files are opened again.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/ClientCommon/Music/Engine/Playlist.h"
#include "desktop/Music/Sources/KXLocalTrackMetadataProvider.h"
#include "desktop/Music/Sources/KXTrackReaderProvider.h"
#include "desktop/Music/Sources/Library/KXInternalPlaylistsManager.h"
#include "desktop/Music/Sources/Services/KXMusicService.h"
#include "desktop/Music/Sources/Library/KXLoadLocalPlaylistOperation.h"
#include "desktop/Music/Sources/Library/KXSearchLocalPlaylistsOperation.h"
#include "platform/base/EventLoop.h"
#include "platform/base/Notifier.h"
#include "platform/base/TaskQueue.h"
#include "platform/base/MainThreadChecker.h"

class KXLocalPlaylistsManager;

enum class KXLocalPlaylistsScanState { NotStarted = 0, SearchingPlaylists = 1, LoadingTracks = 2 };

// What the music settings give the manager.
struct KXLocalPlaylistsSettings {
    bool searchITunes = false;
    std::vector<std::string> musicFolders;
    // Library XML files to try in order; empty: the usual places in the music folder.
    std::vector<std::string> libraryXmlPaths;
    bool useReplayGain = false;
};

// What one scan looks through.
struct KXLocalPlaylistsManagerScanParams {
    bool searchITunes = false;
    std::vector<std::string> musicFolders;
    std::vector<std::string> libraryXmlPaths;

    static KXLocalPlaylistsManagerScanParams fromSettings(const KXLocalPlaylistsSettings& settings);
    // Equal flags and the same folders and library files, in any order.
    bool isEqual(const KXLocalPlaylistsManagerScanParams& other) const;
    bool isEmpty() const { return !searchITunes && musicFolders.empty(); }
};

class KXLocalPlaylistsManagerListener {
public:
    virtual ~KXLocalPlaylistsManagerListener() = default;
    virtual void localPlaylistsManagerDidChangePlaylists(KXLocalPlaylistsManager&) {}
    virtual void localPlaylistsManagerDidChangeScanStateFromTo(KXLocalPlaylistsManager&, KXLocalPlaylistsScanState,
                                                               KXLocalPlaylistsScanState) {}
};

class KXLocalPlaylistsManager : public std::enable_shared_from_this<KXLocalPlaylistsManager>,
                                public KXMusicService,
                                private KXInternalPlaylistsManagerListener {
public:
    using ScanState = KXLocalPlaylistsScanState;
    static constexpr std::chrono::milliseconds kNotificationDelay{500};

    static std::shared_ptr<KXLocalPlaylistsManager> create(
        KXInternalPlaylistStore& store = KXInternalPlaylistStore::instance());
    explicit KXLocalPlaylistsManager(KXInternalPlaylistStore& store);
    ~KXLocalPlaylistsManager() override;

    // The settings the next scan uses; the ReplayGain switch applies at once.
    void setSettings(const KXLocalPlaylistsSettings& settings);
    const std::optional<KXLocalPlaylistsSettings>& settings() const { return settings_; }
    void musicSettingsDidChangeReplayGainSetting(bool useReplayGain);

    void scan();
    void cancelScan();
    void reset();

    const Music::LocalPlaylistsCollection& playlists() const { return playlists_; }
    ScanState scanState() const { return scanState_; }
    bool isScanning() const { return scanState_ != ScanState::NotStarted; }
    bool isScanned() const { return isScanned_; }
    // Whether a scan finished since the last reset and the last one was not
    // cancelled: the playlists of the places searched are all in playlists()
    // (those of a folder or library that could not be read stay as shown).
    bool isScanWhole() const { return isScanned_ && !scanCancelled_; }
    // What the searches of the scan under way or last finished passed over.
    const KXSearchLocalPlaylistsOperation::PassedOver& passedOver() const { return passedOver_; }
    KXInternalPlaylistsManager& internalPlaylistsManager() { return *internal_; }
    // The switch the readers made for this manager's loads follow.
    bool useReplayGain() const { return readerProvider_->useReplayGain(); }

    void registerListener(KXLocalPlaylistsManagerListener* listener) {
        VELMORA_ASSERT_MAIN_THREAD("KXLocalPlaylistsManager");
        listeners_.addListener(listener);
    }
    void unregisterListener(KXLocalPlaylistsManagerListener* listener) {
        VELMORA_ASSERT_MAIN_THREAD("KXLocalPlaylistsManager");
        listeners_.removeListener(listener);
    }

protected:
    // Logging in or out starts from nothing.
    void onActivated() override { reset(); }
    void onDeactivated() override { reset(); }

private:
    using SearchPtr = std::shared_ptr<KXSearchLocalPlaylistsOperation>;

    void internalPlaylistsManagerDidChangeStateFromTo(KXInternalPlaylistsManager&, KXInternalPlaylistsManagerState,
                                                      KXInternalPlaylistsManagerState) override;
    void internalPlaylistsManagerDidChangePlaylists(KXInternalPlaylistsManager&) override;

    // Merges the user-made playlists in and drops those that are gone.
    void takeInternalPlaylists();
    void copyInternalPlaylists();
    void scanNothing();
    void cancelSearches();
    void addSearchOperation(const SearchPtr& search, Music::SourceType type);
    void searchFinished(const SearchPtr& search);
    void setValidPlaylistIds(const std::set<std::string>& ids, Music::SourceType type);
    // The ids of SEARCH's type to keep: what it found, and what it could not look at.
    std::set<std::string> validIdsAfter(const KXSearchLocalPlaylistsOperation& search, Music::SourceType type) const;
    void addLoadOperation(const Music::LocalPlaylistInfo& info);
    void loadFinished(const std::shared_ptr<KXLoadLocalPlaylistOperation>& load);
    void cancelLoad(const std::string& playlistId);
    void cancelLoadingOperations();
    void abortLoadingOperations();
    void finishScanIfNeeded();
    void setScanState(ScanState state);
    void notifyPlaylistsChanged(bool immediately);

    std::shared_ptr<KXInternalPlaylistsManager> internal_;
    std::optional<KXLocalPlaylistsSettings> settings_;
    std::optional<KXLocalPlaylistsManagerScanParams> scanParams_;
    Music::LocalPlaylistsCollection playlists_;
    const std::shared_ptr<KXTrackReaderProvider> readerProvider_ = KXTrackReaderProvider::createPtr();
    // One for the manager's life, revalidated at each scan.
    const std::shared_ptr<KXLocalTrackMetadataProvider> metadataProvider_ = KXLocalTrackMetadataProvider::createPtr();
    // Playlist files and library XMLs as last read, kept while unchanged.
    const std::shared_ptr<KXSearchPlaylistsInFoldersOperation::Cache> playlistFiles_ =
        std::make_shared<KXSearchPlaylistsInFoldersOperation::Cache>();
    const std::shared_ptr<KXSearchITunesPlaylistsOperation::Cache> libraryFiles_ =
        std::make_shared<KXSearchITunesPlaylistsOperation::Cache>();
    std::shared_ptr<platform::TaskQueue> searchQueue_ =
        platform::TaskQueue::create("KXLocalPlaylistsManager.search", 2);
    std::shared_ptr<platform::TaskQueue> loadQueue_ = platform::TaskQueue::create("KXLocalPlaylistsManager.load", 50);
    std::map<SearchPtr, Music::SourceType> searches_;
    std::map<std::string, std::shared_ptr<KXLoadLocalPlaylistOperation>> loads_;
    platform::Notifier<KXLocalPlaylistsManagerListener> listeners_;
    std::optional<platform::EventLoop::SourceId> notificationTimer_;
    KXSearchLocalPlaylistsOperation::PassedOver passedOver_;
    ScanState scanState_ = ScanState::NotStarted;
    bool isScanned_ = false;
    bool scanCancelled_ = false;  // the last scan was cancelled
};
