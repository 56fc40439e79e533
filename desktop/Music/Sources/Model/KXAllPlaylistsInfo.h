#pragma once
// One delivered build of the playlists list: the plan (KXAllPlaylistsPlan)
// and the music context it was made for, with the row models of its
// playlists made on first request.
//
// Guarantees:
// - The plan never changes after creation; readers on any thread may read it.
// - The row models (itemForPlaylistWithId) are made and kept on the main
//   thread only; one id always gives the same item for the life of the result.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/Music/Sources/Model/KXAllPlaylistsPlan.h"

class KXMusicContext;
class KXPlaylistItem;
class KXPlaylistItemEnvironment;

class KXAllPlaylistsInfo {
public:
    // ITEMENVIRONMENT: what the row models read of CONTEXT; without one no
    // row model is made.
    KXAllPlaylistsInfo(std::shared_ptr<KXMusicContext> context, KXAllPlaylistsPlan plan,
                       std::shared_ptr<KXPlaylistItemEnvironment> itemEnvironment = nullptr);

    const std::shared_ptr<KXMusicContext>& context() const { return context_; }
    const KXAllPlaylistsPlan& plan() const { return plan_; }
    const std::map<std::string, KXUniversalPlaylistPtr>& playlistsMap() const { return plan_.playlistsMap; }
    const std::vector<KXUniversalPlaylistPtr>& allPlaylists() const { return plan_.allPlaylists; }
    const std::vector<std::string>& activePlaylistsOrder() const { return plan_.activePlaylistsOrder; }
    const std::vector<KXUniversalPlaylistPtr>& reservedPlaylists() const { return plan_.reservedPlaylists; }
    const std::vector<KXUniversalPlaylistPtr>& playlistsToSelect() const { return plan_.playlistsToSelect; }
    const std::vector<KXUniversalPlaylistPtr>& playlistsToResetSelection() const {
        return plan_.playlistsToResetSelection;
    }
    const std::vector<KXUniversalPlaylistPtr>& playlistsHeldBack() const { return plan_.playlistsHeldBack; }
    Music::SyncServiceParams syncParams() const { return plan_.syncParams; }
    const Music::StorageInfoPtr& storageInfo() const { return plan_.storageInfo; }
    const Music::SyncServiceOperationPtr& syncOperation() const { return plan_.syncOperation; }

    // Null for an empty id or an id not in the map.
    KXUniversalPlaylistPtr playlistWithId(const std::string& playlistId) const;
    // The id of the operation that ran when the data was taken; unset when none.
    std::optional<std::string> syncingPlaylistId() const;
    // The row model of the playlist, made on first request and kept: null for
    // an id not in the map (nothing is stored then). Only on the main thread
    // (checked in debug builds and tests).
    std::shared_ptr<KXPlaylistItem> itemForPlaylistWithId(const std::string& playlistId);

private:
    const std::shared_ptr<KXMusicContext> context_;
    const KXAllPlaylistsPlan plan_;
    const std::shared_ptr<KXPlaylistItemEnvironment> itemEnvironment_;
    std::map<std::string, std::shared_ptr<KXPlaylistItem>> playlistsItemMap_;
};

using KXAllPlaylistsInfoPtr = std::shared_ptr<KXAllPlaylistsInfo>;
