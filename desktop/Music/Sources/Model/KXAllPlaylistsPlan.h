#pragma once
// What one build of the playlists list gives: every playlist once, wrapped,
// in display order; the stable order of the active ones; the storage they
// take; the marks the screen must set or clear; and the sync request that
// follows from the marks.
//
// What the plan never does, whatever the marks: remove from the watch a file
// whose local entry merely lacks its file (local error 2: deleted, or on a
// disk that is not mounted). Such a playlist is not selected automatically,
// and when the user ticked it its upload waits (the tick stays) until the
// files are back or the entries are gone from the playlist; only the user's
// untick removes it from the watch. The wrapper counts those entries
// (KXUniversalPlaylist::missingLocalFilesCount) for the screens.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/ClientCommon/Music/Engine/SyncOperationQueue.h"
#include "common/ClientCommon/Music/Engine/SyncServiceOperation.h"
#include "common/ClientCommon/Music/Engine/TrackerStorageManager.h"
#include "desktop/Music/Sources/Model/KXAllPlaylistsSources.h"
#include "desktop/Music/Sources/Wrappers/KXUniversalPlaylist.h"

struct KXAllPlaylistsPlan {
    // One wrapper per playlist id known on either side.
    std::map<std::string, KXUniversalPlaylistPtr> playlistsMap;
    // Every wrapper, in display order.
    std::vector<KXUniversalPlaylistPtr> allPlaylists;
    // Ids of the active playlists (on the watch, or ticked for upload): those
    // that were active before keep their places, newcomers follow.
    std::vector<std::string> activePlaylistsOrder;
    // The playlists that take or will take watch storage, in active order.
    std::vector<KXUniversalPlaylistPtr> reservedPlaylists;
    // Marks the screen sets (trigger Auto), respectively clears, after this plan.
    std::vector<KXUniversalPlaylistPtr> playlistsToSelect;
    std::vector<KXUniversalPlaylistPtr> playlistsToResetSelection;
    // Ticked playlists whose upload waits because it would remove from the
    // watch files whose local entries lack their files; their ticks stay.
    std::vector<KXUniversalPlaylistPtr> playlistsHeldBack;
    Music::SyncServiceParams syncParams;
    // The watch's storage; null without device data.
    Music::StorageInfoPtr storageInfo;
    // The operation that ran when the build's data was taken, or null.
    Music::SyncServiceOperationPtr syncOperation;
    // What the plan was made from (with the previous result's wrappers and
    // order): the next build compares its own with these to see what it can
    // take over.
    KXAllPlaylistsSources sources;
};
