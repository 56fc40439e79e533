/*
 * Builds the in-memory picture of the watch's music folder and writes changes back to it. All
 * state sits in one InternalData, made on demand, where each playlist file path has an updater
 * holding a saved and a pending version. reloadPlaylists reads the master file, then each playlist
 * it names, then folders it does not name, and ends with saveChanges. insertPlaylist and
 * removePlaylist only edit pending state, so nothing reaches the watch until saveChanges runs. An
 * interruption error stops a pass at once, while refused playlist reads and writes let it go on.
 */
#include "common/ClientCommon/Music/Engine/PersonalMusicCache.h"

#include <set>

#include "common/ClientCommon/Music/Engine/Utils.h"

namespace Music {

namespace {

// The error when RESULT failed with an interruption error.
template <class R>
bool interrupted(const R& result) {
    return result.isError() && isInterruptionError(*result.error());
}

}  // namespace

PersonalMusicCache::InternalData::InternalData()
    : masterUpdater(MasterPlaylistUpdater::createPtr()), allTracksUpdater(AllTracksPlaylistUpdater::createPtr()) {}

// Stores the updater under PATH on first use, so later calls for the same path share its saved and
// pending state. The null check comes first so that a path that is no playlist file never gets an
// entry in the map.
RemotePlaylistUpdaterPtr PersonalMusicCache::InternalData::getPlaylistUpdater(const WebDav::Path& path) {
    if (!Utils::Personal::isPlaylistFilePath(path)) return nullptr;
    RemotePlaylistUpdaterPtr& updater = playlistUpdaters[path];
    if (!updater) updater = RemotePlaylistUpdater::createPtr(path);
    return updater;
}

std::shared_ptr<PersonalMusicCache> PersonalMusicCache::createPtr() {
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<PersonalMusicCache>(new PersonalMusicCache());
}

PersonalMusicCache::InternalData& PersonalMusicCache::getInternalData() {
    // After reset() the next access of any kind lands here and starts with empty, unloaded data.
    // References handed out earlier do not survive that reset.
    if (!data_) data_ = std::make_shared<InternalData>();
    return *data_;
}

bool PersonalMusicCache::isLoaded() { return getInternalData().loaded; }

RemotePlaylistsCollection PersonalMusicCache::getAllPlaylists(bool pending) {
    RemotePlaylistsCollection collection;
    for (const auto& [path, updater] : getInternalData().playlistUpdaters) {
        const RemotePlaylistPtr& playlist = pending ? updater->getPendingPlaylist() : updater->getSavedPlaylist();
        // Updaters with no playlist in the asked state, such as one marked for deletion when
        // pending is asked, are left out. Two files that name the same id leave one entry, that of
        // the later path.
        if (playlist) collection.items_[playlist->getId()] = playlist;
    }
    return collection;
}

RemotePlaylistsCollection PersonalMusicCache::getSavedPlaylists() { return getAllPlaylists(false); }
RemotePlaylistsCollection PersonalMusicCache::getPendingPlaylists() { return getAllPlaylists(true); }

// A linear search in path order, because the updaters are keyed by file path and not by playlist
// id.
RemotePlaylistPtr PersonalMusicCache::getPlaylist(const std::string& id, bool pending) {
    for (const auto& [path, updater] : getInternalData().playlistUpdaters) {
        const RemotePlaylistPtr& playlist = pending ? updater->getPendingPlaylist() : updater->getSavedPlaylist();
        if (playlist && playlist->getId() == id) return playlist;
    }
    return nullptr;
}

RemotePlaylistPtr PersonalMusicCache::getSavedPlaylist(const std::string& id) { return getPlaylist(id, false); }
RemotePlaylistPtr PersonalMusicCache::getPendingPlaylist(const std::string& id) { return getPlaylist(id, true); }

// With several unread playlists this is the error of the first in path order; getUnreadCount tells
// how many there are.
std::optional<WebDav::Error> PersonalMusicCache::getUnreadError() {
    for (const auto& [path, updater] : getInternalData().playlistUpdaters)
        if (updater->isUnread()) return updater->getReadError();
    return std::nullopt;
}

uint64_t PersonalMusicCache::getUnreadDataSize() {
    uint64_t bytes = 0;
    for (const auto& [path, updater] : getInternalData().playlistUpdaters)
        if (updater->isUnread()) bytes += updater->getUnreadDataSize();
    return bytes;
}

size_t PersonalMusicCache::getUnreadCount() {
    size_t count = 0;
    for (const auto& [path, updater] : getInternalData().playlistUpdaters)
        if (updater->isUnread()) ++count;
    return count;
}

// False tells saveChanges to stop and return the error, true to go on with the next file. An
// interruption leaves earlier refusals noted as they were; a success clears the one for PATH, and
// a new refusal replaces it.
template <class R>
bool PersonalMusicCache::noteWrite(const WebDav::Path& path, const R& result) {
    auto& refused = getInternalData().refusedWrites;
    if (!result.isError()) {
        refused.erase(path);
        return true;
    }
    if (isInterruptionError(*result.error())) return false;
    refused.insert_or_assign(path, *result.error());
    return true;
}

WebDav::Result<> PersonalMusicCache::reloadPlaylists(const WebDav::API& api) {
    InternalData& data = getInternalData();
    const WebDav::Path root = Utils::Personal::getRootPath();
    const auto listed = api.getFolderContent(root, false);
    if (listed.isError(WebDav::Error::NOT_FOUND)) {
        // No music folder: a watch without music. What this cache read of a
        // folder that has gone since goes with it, as in a cache made now.
        data_ = std::make_shared<InternalData>();
        // Reached through data_ and not data, which still refers to the InternalData that the
        // assignment above let go.
        data_->loaded = true;
        return {};
    }
    if (listed.isError()) return *listed.error();
    const WebDav::FolderContentPtr listing = *listed.value();

    // Any error ends the reload here, not just an interruption. The master supplies the order of
    // the playlists and the entries that unread ones keep, so nothing is read or deleted without
    // it.
    if (auto master = data.masterUpdater->reload(api); master.isError()) return master;
    const auto savedMaster = data.masterUpdater->getSavedPlaylist();
    std::set<WebDav::Path> listed_paths;
    if (savedMaster)
        for (const auto& item : savedMaster->items) listed_paths.insert(item.path);
    // Updaters the master does not name go together with their pending changes. If their folder
    // still exists, the loop over the listing makes a fresh one.
    std::erase_if(data.playlistUpdaters, [&](const auto& entry) { return !listed_paths.count(entry.first); });

    // Holds folders, not files: a master entry for the playlist file in /personal/NAME adds
    // /personal/NAME, so the listing loop below does not read that folder a second time.
    std::set<WebDav::Path> done;
    if (savedMaster) {
        for (const auto& item : savedMaster->items) {
            // A refused request moves on to the next playlist. The loop can run over savedMaster
            // while reloadPlaylist edits the master, since those edits go to the separate pending
            // list.
            if (auto reloaded = reloadPlaylist(api, item.path); interrupted(reloaded)) return reloaded;
            done.insert(item.path.getParent());
        }
    }
    for (const auto& entry : listing->children) {
        if (!entry) continue;
        if (entry->type == WebDav::ObjectInfo::FOLDER) {
            if (done.count(entry->path) || !Utils::Personal::isPlaylistFolderPath(entry->path)) continue;
            WebDav::Path file = entry->path;
            file += Utils::PLAYLIST_FILENAME;
            // A playlist the master did not know is appended to the pending master, so these
            // follow the known ones in listing order.
            if (auto reloaded = reloadPlaylist(api, file); interrupted(reloaded)) return reloaded;
            done.insert(entry->path);
            continue;
        }
        const std::string name = entry->path.getFilename();
        if (name == Utils::MASTER_PLAYLIST_FILENAME || name == Utils::ALL_TRACKS_PLAYLIST_FILENAME) continue;
        // A stray file goes only when its name is plain: /personal/NAME, the
        // same shape as a playlist folder's path.
        if (!Utils::Personal::isPlaylistFolderPath(entry->path)) continue;
        if (auto deleted = api.deleteObject(entry->path); interrupted(deleted)) return deleted;
    }
    if (auto saved = saveChanges(api); interrupted(saved)) return saved;
    // Set even when some writes were refused, but not after an interruption, which returned above.
    data.loaded = true;
    return {};
}

WebDav::Result<> PersonalMusicCache::reloadPlaylist(const WebDav::API& api, const WebDav::Path& path) {
    InternalData& data = getInternalData();
    const RemotePlaylistUpdaterPtr updater = data.getPlaylistUpdater(path);
    if (!updater) {
        // PATH has no updater here, so this can only drop a master entry, and nothing is requested
        // from the watch.
        removePlaylist(path);
        return {};
    }
    if (auto reloaded = updater->reload(api); interrupted(reloaded)) return reloaded;
    if (updater->isUnread()) {
        // Unknown content: the master keeps what it said of this playlist.
        if (const auto master = data.masterUpdater->getSavedPlaylist())
            for (const auto& item : master->items)
                if (item.path == path) data.masterUpdater->addItem(item);
        return {};
    }
    if (updater->getSavedPlaylist())
        insertPlaylist(updater->getSavedPlaylist());
    else
        removePlaylist(path);
    return {};
}

void PersonalMusicCache::insertPlaylist(const RemotePlaylistPtr& playlist) {
    if (!playlist) return;
    InternalData& data = getInternalData();
    const RemotePlaylistUpdaterPtr updater = data.getPlaylistUpdater(playlist->getPath());
    if (!updater) return;
    // This must come before addItem: the master item takes its hash from the sync status and
    // serialized data worked out here.
    updater->setPendingPlaylist(playlist);
    data.masterUpdater->addItem(updater->getMasterItemForPendingPlaylist());
}

// Marks the playlist for deletion if it was saved, or just forgets it if it was never uploaded.
// Its folder stays on the watch until saveChanges.
void PersonalMusicCache::removePlaylist(const WebDav::Path& path) {
    InternalData& data = getInternalData();
    if (const RemotePlaylistUpdaterPtr updater = data.getPlaylistUpdater(path)) updater->setPendingPlaylist(nullptr);
    data.masterUpdater->deleteItem(path);
}

WebDav::Result<> PersonalMusicCache::saveChanges(const WebDav::API& api) {
    InternalData& data = getInternalData();
    // The first master waits for every playlist, so that it keeps the
    // watch's order rather than append an unread one later.
    if (data.masterUpdater->getSavedPlaylist() || !anyUnread()) {
        const auto written = data.masterUpdater->synchronize(api);
        if (!noteWrite(Utils::Personal::getMasterPlaylistPath(), written)) return *written.error();
    }
    if (!anyUnread()) {
        // Takes the pending playlists because their files are written only afterwards, in the loop
        // below. An unread playlist would be absent from them, hence the condition.
        const auto updated = data.allTracksUpdater->update(api, getPendingPlaylists());
        if (!noteWrite(getFilePath(), updated)) return updated;
    }
    for (const auto& [path, updater] : data.playlistUpdaters) {
        const auto saved = updater->save(api);
        if (!noteWrite(path, saved)) return *saved.error();
    }
    return {};
}

}  // namespace Music
