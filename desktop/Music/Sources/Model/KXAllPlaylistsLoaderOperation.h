#pragma once
// One build of the playlists list: from a snapshot of the music context
// (KXAllPlaylistsSnapshot) to the plan (KXAllPlaylistsPlan) in a result
// (KXAllPlaylistsInfo). The snapshot is taken on the main thread when the
// operation is made; main() runs on a queue thread and reads only the
// snapshot and immutable objects.
//
// The build:
// - One wrapper per playlist id: the playlist under transfer first (with a
//   picture of its operation), then every watch playlist, then every local
//   one, each paired with its other side; the first wrapper of an id wins.
//   A wrapper of the previous result is reused when nothing about its
//   playlist changed (same local and watch objects, same verdict, not under
//   transfer), so the screens can compare rows by identity.
// - Display order: user-made playlists first (newest first), then by name
//   (as a person of the user's locale reads it, letter case ignored in every
//   script: KX::NameOrder), then by id.
// - Active playlists (on the watch, or ticked for upload) keep their places
//   from the previous result; newcomers follow in display order.
// - The plan: unticked playlists on the watch are removed, ticked uploadable
//   ones whose tracks are all read are uploaded, marks that cannot be
//   honoured are cleared, watch playlists changed on this computer are
//   selected automatically; see KXAllPlaylistsPlan.h for what is never done.
// - What did not change since the previous result is taken over, never made
//   again (the main screen reloads twice a second while a transfer runs):
//   with the same sources (KXAllPlaylistsSources) the previous result itself
//   is delivered again, or its plan less the marks it asked to set (those
//   were set by then); when only the running transfer moved, only its
//   playlist's wrapper is made anew and the rest planned from the previous
//   wrappers. Either way the result is the one a build from scratch gives
//   (with the same previous wrappers and order), but for the transferred
//   playlist's wrapper, which is kept while what a build reads of the
//   transfer stays the same.
//
// Guarantees:
// - cancel() may be called from any thread; a cancelled build stops at its
//   next check (between playlists) and leaves no result. A build also stops
//   when the queue task running it was cancelled.
// - main() runs once, on one thread; result() is read after it returned.
// - Nothing throws except std::bad_alloc.

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/Music/Sources/Model/KXAllPlaylistsInfo.h"
#include "desktop/Music/Sources/Model/KXAllPlaylistsSnapshot.h"
#include "desktop/Music/Sources/Model/KXAllPlaylistsSources.h"

class KXAllPlaylistsLoaderOperation {
public:
    using PlaylistsMap = std::map<std::string, KXUniversalPlaylistPtr>;

    // CONTEXT and ITEMENVIRONMENT (what its row models read) only travel to
    // the result.
    explicit KXAllPlaylistsLoaderOperation(KXAllPlaylistsSnapshot snapshot,
                                           std::shared_ptr<KXMusicContext> context = nullptr,
                                           std::shared_ptr<KXPlaylistItemEnvironment> itemEnvironment = nullptr);
    // The snapshot of CONTEXT and of the PREVIOUSRESULT's wrappers and order;
    // main thread. A null context gives an empty snapshot.
    static std::shared_ptr<KXAllPlaylistsLoaderOperation> initWithContextPreviousResult(
        const std::shared_ptr<KXMusicContext>& context, const KXAllPlaylistsInfoPtr& previousResult);

    const KXAllPlaylistsSnapshot& snapshot() const { return snapshot_; }
    const std::shared_ptr<KXMusicContext>& context() const { return context_; }

    // What main() took over from the previous result.
    enum class Reuse {
        Nothing,   // built from scratch
        Wrappers,  // every wrapper but the transferred playlist's; planned anew
        Plan,      // the plan, less the marks it asked to set
        Result,    // the previous result itself
    };

    // Builds the result; null when cancelled.
    void main();
    const KXAllPlaylistsInfoPtr& result() const { return result_; }
    Reuse reuse() const { return reuse_; }
    // What the snapshot's sources are, as a plan records them.
    KXAllPlaylistsSources sources() const;
    void cancel() { cancelled_ = true; }
    bool isCancelled() const;

    // The steps of main(), each usable alone. Unset or null when cancelled.
    std::optional<KXAllPlaylistsPlan> buildPlan() const;
    std::optional<PlaylistsMap> buildPlaylistsMap() const;
    KXUniversalPlaylistPtr buildUniversalPlaylistWithSyncOperationLocal(const Music::SyncServiceOperationPtr& operation,
                                                                        const Music::LocalPlaylistPtr& local) const;
    KXUniversalPlaylistPtr buildUniversalPlaylistWithRemoteLocal(const Music::RemotePlaylistPtr& remote,
                                                                 const Music::LocalPlaylistPtr& local) const;
    std::vector<std::string> buildActivePlaylistsOrderWithMapSorted(
        const PlaylistsMap& map, const std::vector<KXUniversalPlaylistPtr>& sorted) const;
    bool isPlaylistActive(const KXUniversalPlaylistPtr& playlist) const;
    bool isPlaylistVerified(const Music::MergedPlaylistPtr& merged) const;
    bool isPlaylistVerifiedWithLocalInstanceRemoteInstance(const Music::LocalPlaylistPtr& local,
                                                           const Music::RemotePlaylistPtr& remote) const;

    // The display order: whether A comes before B.
    static bool comesBefore(const KXUniversalPlaylistPtr& a, const KXUniversalPlaylistPtr& b);
    // The same order for two playlists of this computer (what a list of
    // them alone, such as music-library's scan, shows).
    static bool localComesBefore(const Music::LocalPlaylist& a, const Music::LocalPlaylist& b);

private:
    std::optional<KXAllPlaylistsPlan> buildPlanReusing(const KXAllPlaylistsSources& sources, Reuse& reuse) const;
    const KXAllPlaylistsPlan* previousPlan() const;
    std::optional<PlaylistsMap> mapWithTransferAnew(const KXAllPlaylistsPlan& previous) const;
    void planActivePlaylists(KXAllPlaylistsPlan& plan) const;
    void resetRemovalsOfPlaylistsNotOnTheWatch(KXAllPlaylistsPlan& plan) const;
    Music::RemotePlaylistPtr remotePlaylistWithId(const std::string& playlistId) const;

    const KXAllPlaylistsSnapshot snapshot_;
    const std::shared_ptr<KXMusicContext> context_;
    const std::shared_ptr<KXPlaylistItemEnvironment> itemEnvironment_;
    std::atomic<bool> cancelled_{false};
    KXAllPlaylistsInfoPtr result_;
    Reuse reuse_ = Reuse::Nothing;
};
