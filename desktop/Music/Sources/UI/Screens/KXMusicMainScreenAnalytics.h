#pragma once
// What the main music screen tells analytics about the playlists it shows:
// one "Playlist Loads" event per playlist of a finished refresh, and one
// "Errors" event per error text of a playlist's tracks for the details page.
//
// Guarantees: main thread only (the row models read the selection and the
// connection); the record functions send through KXMusicAnalytics, the
// others are pure; nothing throws beyond std::bad_alloc.

#include <cstddef>
#include <string>
#include <vector>

#include <json/value.h>

#include "desktop/Music/Sources/Wrappers/KXUniversalPlaylist.h"

class KXAllPlaylistsInfo;

struct KXMusicMainScreenAnalytics {
    // The properties of the event of the playlist at POSITION in DATA's allPlaylists.
    static Json::Value playlistLoadProperties(KXAllPlaylistsInfo& data, size_t position);
    // The untranslated error text of each track of PLAYLIST that has one, in
    // the listed order: a local error of 2 or more, else a watch error unless
    // the track still waits in the playlist's running operation.
    static std::vector<std::string> trackErrorTexts(const KXUniversalPlaylist& playlist);

    // Feature "Music", view "Playlist List View", "Playlist Loads" Viewed, for each playlist of DATA.
    static void recordPlaylistLoads(KXAllPlaylistsInfo& data, const std::string& userId);
    // Feature "Music", view "Playlist Details Page", "Errors" Viewed with the
    // property ERROR_TYPE, for each of trackErrorTexts(PLAYLIST).
    static void recordTrackErrors(const KXUniversalPlaylist& playlist, const std::string& userId);
};
