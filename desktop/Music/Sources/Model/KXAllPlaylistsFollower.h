#pragma once
// What the main music screen does with the playlists loader, without its
// widgets: every change of the watch's data, of this computer's playlists,
// of the marks or of the running sync (an operation started or finished, the
// sync's end) reloads the loader; each result sets and clears the marks its
// plan asks for (trigger Auto), then its plan goes to the sync manager unless
// it asks for nothing while no sync runs.
//
// Guarantees:
// - Main thread only, like the context's objects it listens to.
// - The first reload is asked for by the constructor. Each result is told to
//   the delegate after its marks were applied and before its plan is handed
//   on; the delegate may keep the plan back. Neither the context's objects
//   nor the delegate hear of the follower once stop() ran or it went.
// - The delegate is not retained.

#include <memory>
#include <string>

#include "desktop/Music/Sources/Library/KXLocalPlaylistsManager.h"
#include "desktop/Music/Sources/Managers/KXMusicDataProvider.h"
#include "desktop/Music/Sources/Managers/KXPlaylistsSyncManager.h"
#include "desktop/Music/Sources/Model/KXAllPlaylistsLoader.h"
#include "desktop/Music/Sources/Settings/KXPlaylistsSelection.h"

class KXMusicContext;

class KXAllPlaylistsFollower;

class KXAllPlaylistsFollowerDelegate {
public:
    virtual ~KXAllPlaylistsFollowerDelegate() = default;
    // RESULT's marks are applied; false keeps its plan from the sync manager.
    virtual bool allPlaylistsFollowerShouldHandOnPlan(KXAllPlaylistsFollower&, KXAllPlaylistsInfo&) { return true; }
};

class KXAllPlaylistsFollower final : private KXMusicDataProviderListener,
                                     private KXLocalPlaylistsManagerListener,
                                     private KXPlaylistsSelectionListener,
                                     private KXPlaylistsSyncManagerListener,
                                     private KXAllPlaylistsLoaderDelegate {
public:
    explicit KXAllPlaylistsFollower(std::shared_ptr<KXMusicContext> context,
                                    KXAllPlaylistsFollowerDelegate* delegate = nullptr);
    ~KXAllPlaylistsFollower() override;
    KXAllPlaylistsFollower(const KXAllPlaylistsFollower&) = delete;
    KXAllPlaylistsFollower& operator=(const KXAllPlaylistsFollower&) = delete;

    // Sets, then clears, the marks RESULT asks for (trigger Auto): the one
    // way a result's marks are applied (the main music screen uses it too).
    static void applyMarks(const KXAllPlaylistsInfo& result, KXPlaylistsSelection& selection);

    void reload();
    // No more reloads, results or plans.
    void stop();
    const KXAllPlaylistsLoader& loader() const { return *loader_; }

private:
    void musicDataProviderDidUpdate(KXMusicDataProvider&) override { reload(); }
    void localPlaylistsManagerDidChangePlaylists(KXLocalPlaylistsManager&) override { reload(); }
    void playlistsSelectionDidChangePlaylist(KXPlaylistsSelection&, const std::string&, KXPlaylistSelectionTrigger,
                                             KXPlaylistSelectionState, KXPlaylistSelectionState) override {
        reload();
    }
    void playlistsSyncManagerDidStartOperation(KXPlaylistsSyncManager&, const OperationPtr&) override { reload(); }
    void playlistsSyncManagerDidFinishOperation(KXPlaylistsSyncManager&, const OperationPtr&) override { reload(); }
    void playlistsSyncManagerDidFinishSyncWithResult(KXPlaylistsSyncManager&, const ResultPtr&) override { reload(); }
    void allPlaylistsLoaderDidReload(KXAllPlaylistsLoader& loader) override;

    const std::shared_ptr<KXMusicContext> context_;
    KXAllPlaylistsFollowerDelegate* delegate_;
    std::shared_ptr<KXAllPlaylistsLoader> loader_;
    bool stopped_ = false;
};
