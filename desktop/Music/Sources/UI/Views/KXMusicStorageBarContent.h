#pragma once
// What the storage bar shows for one build of the playlists list: an item
// per other storage service that holds data, an item per playlist that is or
// will be on the watch, and the size the whole bar stands for.
//
// Guarantees: pure functions of their arguments (they read the translations),
// any thread for contentFor(); contentForData() on the main thread (it reads
// the selection). Nothing throws except std::bad_alloc.
// - Without storage info: no items and a total size of 0.
// - A service entry with 0 allocated bytes gets no item; an empty colour
//   code takes the default colour ("#2dbe59" for services, "#7340d9" for
//   playlists). Without a personal music entry no playlist gets an item.
// - Sizes are never negative; the total size is the larger of the watch's
//   total bytes and the sum of the items' sizes, so the bar is never
//   over-full.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/ClientCommon/Music/Engine/SyncServiceOperation.h"
#include "common/ClientCommon/Music/Engine/TrackerStorageManager.h"
#include "desktop/Music/Sources/UI/Views/KXMusicStorageBarItem.h"
#include "desktop/Music/Sources/Wrappers/KXUniversalPlaylist.h"

class KXAllPlaylistsInfo;
class KXPlaylistsSelection;

struct KXMusicStorageBarContent {
    using IsSelected = std::function<bool(const std::string& playlistId)>;

    std::vector<KXMusicStorageBarItemPtr> items;
    double totalSize = 0;

    static constexpr const char* kDefaultServiceColor = "#2dbe59";
    static constexpr const char* kDefaultPlaylistColor = "#7340d9";

    // RESERVEDPLAYLISTS: those on the watch and those being added, in order;
    // OPERATION: the sync operation that ran when the data was taken (or null).
    static KXMusicStorageBarContent contentFor(const Music::StorageInfoPtr& storageInfo,
                                               const std::vector<KXUniversalPlaylistPtr>& reservedPlaylists,
                                               const Music::SyncServiceOperationPtr& operation,
                                               const IsSelected& isSelected);
    // DATA may be null.
    static KXMusicStorageBarContent contentForData(const KXAllPlaylistsInfo* data,
                                                   const KXPlaylistsSelection& selection);

    // The sizes of PLAYLIST's item.
    static KXMusicStorageBarItem playlistSizes(const KXUniversalPlaylist& playlist,
                                               const Music::SyncServiceOperationPtr& operation,
                                               const IsSelected& isSelected);
};
