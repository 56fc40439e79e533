/*
 * Builds the usage events of the main music screen from its playlist models. One helper turns a
 * playlist into the properties of its load event, another collects the error texts of a playlist's
 * tracks, and the two record functions loop over these and send an event per result. No state is
 * kept between calls, so recording the same list twice sends its events twice.
 */
#include "desktop/Music/Sources/UI/Screens/KXMusicMainScreenAnalytics.h"

#include "desktop/Music/Sources/Model/KXAllPlaylistsInfo.h"
#include "desktop/Music/Sources/Model/KXPlaylistItem.h"
#include "desktop/Music/Sources/UI/Analytics/KXMusicAnalytics.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicUIHelper.h"
#include "platform/base/MainThreadChecker.h"

namespace {

// The watch copy's size when it is not 0, else this computer's.
Json::UInt64 sizeOf(const KXUniversalPlaylist& playlist) {
    // A playlist may lack a merged playlist, and that may lack either side. A watch copy of 0
    // bytes beside a local copy of 5000 gives 5000; with neither copy the size is 0.
    const auto merged = playlist.mergedPlaylist();
    const auto remote = merged ? merged->getRemotePlaylist() : nullptr;
    if (remote && remote->getDataSize() != 0) return remote->getDataSize();
    const auto local = merged ? merged->getLocalPlaylist() : nullptr;
    return local ? local->getDataSize() : 0;
}

}  // namespace

Json::Value KXMusicMainScreenAnalytics::playlistLoadProperties(KXAllPlaylistsInfo& data, size_t position) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicMainScreenAnalytics");
    // The position must be a valid index; recordPlaylistLoads keeps it below the list's size.
    const auto& playlist = data.allPlaylists().at(position);
    const auto item = data.itemForPlaylistWithId(playlist->playlistId());
    // Without a row model both statuses fall back to None, so the sync, error and space flags
    // below all come out false. At most one of synced, modified and incomplete is true, as they
    // compare the same state.
    const auto state = item ? item->determineSyncState() : KXPlaylistSyncStateNone;
    const auto extra = item ? item->determineExtraStatus() : KXPlaylistExtraStatusNone;
    Json::Value properties(Json::objectValue);
    properties["playlist_id"] = playlist->playlistId();
    properties["num_songs"] = Json::UInt64(playlist->tracks().size());
    properties["size_bytes"] = sizeOf(*playlist);
    properties["synced_bool"] = state == KXPlaylistSyncStateSynced;
    properties["position"] = Json::UInt64(position);
    properties["fits_available_space_bool"] = item && item->canUpload();
    properties["modified_status_bool"] = state == KXPlaylistSyncStateModified;
    properties["is_smart_playlist_bool"] = false;
    properties["incomplete_transfer_error_bool"] = state == KXPlaylistSyncStateIncomplete;
    properties["no_local_matching_error_bool"] = extra == KXPlaylistExtraStatusNotFound;
    return properties;
}

std::vector<std::string> KXMusicMainScreenAnalytics::trackErrorTexts(const KXUniversalPlaylist& playlist) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicMainScreenAnalytics");
    std::vector<std::string> texts;
    const auto& operation = playlist.syncOperation();
    for (const auto& track : playlist.tracks()) {
        std::optional<std::string> text;
        // A local error of 2 or more hides the track's watch error. A local error of 1 falls
        // through, so the watch error can still be reported.
        if (track->localError() >= 2)
            text = KXMusicUIHelper::errorTextForLocalTrackErrorNonLocalized(track->localError());
        else if (track->hasRemoteError() &&
                 (!playlist.isSyncing() || !operation || !operation->isTrackWaitingForSync(track->trackId())))
            text = KXMusicUIHelper::errorTextForRemoteTrackErrorNonLocalized(track->remoteError());
        // Tracks with the same error each add their text, so two such tracks give two events.
        if (text) texts.push_back(std::move(*text));
    }
    return texts;
}

void KXMusicMainScreenAnalytics::recordPlaylistLoads(KXAllPlaylistsInfo& data, const std::string& userId) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicMainScreenAnalytics");
    for (size_t i = 0; i < data.allPlaylists().size(); ++i)
        KXMusicAnalytics::record("Playlist List View", "Playlist Loads", "Viewed", userId,
                                 playlistLoadProperties(data, i));
}

void KXMusicMainScreenAnalytics::recordTrackErrors(const KXUniversalPlaylist& playlist, const std::string& userId) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicMainScreenAnalytics");
    for (const auto& text : trackErrorTexts(playlist)) {
        Json::Value properties(Json::objectValue);
        properties["ERROR_TYPE"] = text;
        KXMusicAnalytics::record("Playlist Details Page", "Errors", "Viewed", userId, properties);
    }
}
