#pragma once
// The one loop from the playlists loader to the watch: every change of the
// watch's data, of this computer's playlists, of the marks, of the running
// sync (an operation started or finished, the sync's end) or the end of a
// refresh reloads the loader; each result's plan goes to the sync manager,
// then the marks it asks for are set and cleared (trigger Auto). The main
// music screen, music-library sync and the benchmarks all run it.
//
// Guarantees:
// - Main thread only, like the context's objects it listens to.
// - The first reload is asked for by the constructor.
// - A result whose marks (selected and deselected ids) are no longer the
//   marks of the moment its build took them is dropped unseen: neither its
//   plan nor its marks are acted on, and a new reload is asked for. Notices
//   of the marks come on a later turn of the main loop, so this is what keeps
//   a plan made before a change of the marks (a failed sync dropping them)
//   from reaching the sync manager.
// - For every other result: the delegate hears it first and may keep it
//   back; then its plan goes to the sync manager, except while a connection
//   error shows or a refresh runs (the manager passes over a plan equal to
//   the one it holds); then its marks are applied; then the delegate hears
//   that the result was acted on.
// - Neither the context's objects nor the delegate hear of the follower once
//   stop() ran or it went. The delegate is not retained.

#include <memory>
#include <set>
#include <string>

#include "desktop/Music/Sources/Library/KXLocalPlaylistsManager.h"
#include "desktop/Music/Sources/Managers/KXMusicDataProvider.h"
#include "desktop/Music/Sources/Managers/KXMusicRefreshManager.h"
#include "desktop/Music/Sources/Managers/KXPlaylistsSyncManager.h"
#include "desktop/Music/Sources/Model/KXAllPlaylistsLoader.h"
#include "desktop/Music/Sources/Settings/KXPlaylistsSelection.h"

class KXMusicContext;

class KXAllPlaylistsFollower;

class KXAllPlaylistsFollowerDelegate {
public:
    virtual ~KXAllPlaylistsFollowerDelegate() = default;
    // RESULT is the loader's current one, nothing of it acted on yet; false
    // keeps its plan from the sync manager and its marks from the selection.
    virtual bool allPlaylistsFollowerShouldHandOnPlan(KXAllPlaylistsFollower&, KXAllPlaylistsInfo&) { return true; }
    // RESULT's plan went on (where it could) and its marks were applied.
    virtual void allPlaylistsFollowerDidActOnResult(KXAllPlaylistsFollower&, KXAllPlaylistsInfo&) {}
};

class KXAllPlaylistsFollower final : private KXMusicDataProviderListener,
                                     private KXLocalPlaylistsManagerListener,
                                     private KXPlaylistsSelectionListener,
                                     private KXPlaylistsSyncManagerListener,
                                     private KXMusicRefreshManagerListener,
                                     private KXAllPlaylistsLoaderDelegate {
public:
    explicit KXAllPlaylistsFollower(std::shared_ptr<KXMusicContext> context,
                                    KXAllPlaylistsFollowerDelegate* delegate = nullptr);
    ~KXAllPlaylistsFollower() override;
    KXAllPlaylistsFollower(const KXAllPlaylistsFollower&) = delete;
    KXAllPlaylistsFollower& operator=(const KXAllPlaylistsFollower&) = delete;

    // Sets, then clears, the marks RESULT asks for (trigger Auto): the one
    // way a result's marks are applied.
    static void applyMarks(const KXAllPlaylistsInfo& result, KXPlaylistsSelection& selection);
    // Whether applying RESULT's marks would change SELECTION: a mark set that
    // is not set yet, or one cleared that is set. Such a result's plan is not
    // the last: the marks' notice brings the next one (a playlist on the
    // watch edited on this computer is ticked by one plan, sent by the next).
    static bool changesMarks(const KXAllPlaylistsInfo& result, const KXPlaylistsSelection& selection);

    void reload();
    // The loader's current result is the plan of this moment's marks and no
    // build is on its way: false from the moment a result's marks changed
    // the selection until the plan for the new marks arrives.
    bool isSettled() const;
    // No more reloads, results or plans.
    void stop();
    const KXAllPlaylistsLoader& loader() const { return *loader_; }

private:
    struct Marks {
        std::set<std::string> selected, deselected;
        bool operator==(const Marks&) const = default;
    };
    Marks currentMarks() const;

    void musicDataProviderDidUpdate(KXMusicDataProvider&) override { reload(); }
    void localPlaylistsManagerDidChangePlaylists(KXLocalPlaylistsManager&) override { reload(); }
    void playlistsSelectionDidChangePlaylist(KXPlaylistsSelection&, const std::string&, KXPlaylistSelectionTrigger,
                                             KXPlaylistSelectionState, KXPlaylistSelectionState) override {
        reload();
    }
    void playlistsSyncManagerDidStartOperation(KXPlaylistsSyncManager&, const OperationPtr&) override { reload(); }
    void playlistsSyncManagerDidFinishOperation(KXPlaylistsSyncManager&, const OperationPtr&) override { reload(); }
    void playlistsSyncManagerDidFinishSyncWithResult(KXPlaylistsSyncManager&, const ResultPtr&) override { reload(); }
    void refreshManagerDidBeginRefresh(KXMusicRefreshManager&) override {}
    void refreshManagerDidEndRefresh(KXMusicRefreshManager&) override { reload(); }
    void allPlaylistsLoaderDidReload(KXAllPlaylistsLoader& loader) override;
    void handOnPlan(const KXAllPlaylistsInfo& result);

    const std::shared_ptr<KXMusicContext> context_;
    KXAllPlaylistsFollowerDelegate* delegate_;
    std::shared_ptr<KXAllPlaylistsLoader> loader_;
    // The marks when the build of the pending result took its snapshot.
    Marks marksOfBuild_;
    bool stopped_ = false;
};
