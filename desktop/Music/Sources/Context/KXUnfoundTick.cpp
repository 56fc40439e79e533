#include "desktop/Music/Sources/Context/KXUnfoundTick.h"

#include "desktop/Music/Sources/Library/KXLocalPlaylistsManager.h"
#include "desktop/Music/Sources/Settings/KXPlaylistsSelection.h"

namespace {

// The name of the playlist file an id of a playlist file names (machine "::"
// path), without its folder and extension; empty for any other id.
std::string fileNameOfId(const std::string& playlistId) {
    const size_t separator = playlistId.find("::");
    if (separator == std::string::npos) return {};
    std::string name = playlistId.substr(separator + 2);
    name = name.substr(name.rfind('/') + 1);  // npos + 1 is 0: no folder
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

std::vector<KXUnfoundTick> KXUnfoundTick::findAll(const KXPlaylistsSelection& selection,
                                                  const KXLocalPlaylistsManager& local,
                                                  const Music::DeviceData* watch) {
    std::vector<KXUnfoundTick> unfound;
    if (!local.isScanWhole()) return unfound;
    for (const std::string& id : selection.selectedPlaylists()) {
        if (local.playlists().getPlaylistWithId(id)) continue;
        KXUnfoundTick tick{id, fileNameOfId(id), false};
        if (watch)
            if (const auto held = watch->getPlaylists().getPlaylistWithId(id)) {
                tick.onWatch = true;
                tick.name = held->getName();
            }
        unfound.push_back(std::move(tick));
    }
    return unfound;
}

std::string KXUnfoundTick::shownName() const {
    return name.empty() ? playlistId : "\"" + name + "\" (" + playlistId + ")";
}

std::string KXUnfoundTick::fate() const {
    // The sync planning drops the tick of a playlist the watch holds and this
    // computer does not: the watch's copy stays as it is.
    if (onWatch) return "the watch keeps its copy as it is, and its tick goes";
    return "its tick is kept, and it goes to the watch once it is found again";
}
