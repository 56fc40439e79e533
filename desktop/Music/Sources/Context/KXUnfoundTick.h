#pragma once
// A ticked playlist this computer no longer holds: a tick (a playlist marked
// to go to the watch) whose playlist the last whole scan did not find, as
// when its music folder or the library is no longer searched, or its file is
// gone or cannot be read. The tick is kept, for the playlist may come back (a
// folder searched again, a disk plugged in), but nothing acts on it until
// then: so it is said, never left in silence. The music context logs those
// of each scan; music-library says them at its sign-in.
//
// Guarantees:
// - Main thread (reads the selection, the local playlists and the watch's data).
// - findAll() answers none before a scan that was not cancelled finished
//   (KXLocalPlaylistsManager::isScanWhole), in the order of the ids; it
//   changes no tick.

#include <string>
#include <vector>

#include "common/ClientCommon/Music/Engine/DeviceDataProvider.h"

class KXLocalPlaylistsManager;
class KXPlaylistsSelection;

struct KXUnfoundTick {
    std::string playlistId;
    // The watch's name for it when the watch holds it, else the file's name
    // (without its extension) for a playlist file, else empty.
    std::string name;
    bool onWatch = false;

    // The ticked playlists of SELECTION that LOCAL's last whole scan did not
    // find; WATCH (may be null) names those it holds.
    static std::vector<KXUnfoundTick> findAll(const KXPlaylistsSelection& selection,
                                              const KXLocalPlaylistsManager& local, const Music::DeviceData* watch);

    // "\"NAME\" (ID)", or the id alone when there is no name.
    std::string shownName() const;
    // What becomes of it, in a sentence's second half.
    std::string fate() const;
    bool operator==(const KXUnfoundTick&) const = default;
};
