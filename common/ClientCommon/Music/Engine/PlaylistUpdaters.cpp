/*
 * Compares what the watch holds with what it should hold, one updater per file, and sends only
 * what the comparison calls for. Each playlist updater keeps a saved and a pending version and
 * derives a sync status from them, which save() turns into an upload, a folder deletion or
 * nothing. The master updater does the same with a list of items, and the all-tracks updater with
 * a content hash alone. Reading a playlist also repairs its file and clears its folder, so
 * reload() can write and delete too.
 */
#include "common/ClientCommon/Music/Engine/PlaylistUpdaters.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "common/ClientCommon/Music/Engine/Utils.h"
#include "common/ClientCommon/Util/Assert.h"

namespace Music {

namespace {

WebDav::Bytes bytesOf(const JSPF::SerializedData& data) { return WebDav::Bytes(data.data.begin(), data.data.end()); }

std::string textOf(const WebDav::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// cleanFolder uses this to pick the paths to keep, so a track without a usable path protects no
// file.
bool hasValidPath(const RemoteTrackPtr& track) {
    return track && !track->getPath().empty() && !track->getPath().isRoot();
}

}  // namespace

// These errors end a whole pass. Others, such as NOT_FOUND or GENERAL_ERROR, concern a single
// request, and callers may carry on after them.
bool isInterruptionError(const WebDav::Error& error) {
    return error == WebDav::Error::COMMUNICATION_ERROR || error == WebDav::Error::CONNECTION_ERROR ||
           error == WebDav::Error::CANCELLED;
}

// RemotePlaylistUpdater ------------------------------------------------------

RemotePlaylistUpdater::ParserDelegate::ParserDelegate(WebDav::FolderContentPtr content)
    : contentFolder_(std::move(content)) {
    // Holds for reload(), which makes a delegate only once it has a listing.
    KX_ASSERT(contentFolder_ != nullptr, "_contentFolder");
}

std::shared_ptr<const WebDav::ObjectInfo> RemotePlaylistUpdater::ParserDelegate::getFileAtPath(
    const WebDav::Path& path) const {
    // A folder where a track file should be is no track file.
    auto item = contentFolder_->findItem(path);
    return item && item->type == WebDav::ObjectInfo::FILE ? item : nullptr;
}

std::shared_ptr<RemotePlaylistUpdater> RemotePlaylistUpdater::createPtr(const WebDav::Path& path) {
    return std::shared_ptr<RemotePlaylistUpdater>(new RemotePlaylistUpdater(path));
}

std::shared_ptr<RemotePlaylistUpdater> RemotePlaylistUpdater::createPtr(const RemotePlaylistPtr& playlist) {
    auto updater = createPtr(playlist ? playlist->getPath() : WebDav::Path());
    if (playlist) updater->setPendingPlaylist(playlist);
    return updater;
}

// The path is fixed for the life of the updater, so a playlist with another path is turned down
// and the state stays as it was. Null is accepted and means the playlist should go.
bool RemotePlaylistUpdater::setPendingPlaylist(const RemotePlaylistPtr& playlist) {
    if (playlist && playlist->getPath() != path_) return false;
    pending_ = playlist;
    determineSyncStatus();
    return true;
}

// Pending follows saved, so any pending change not yet written is dropped. The hash must be that
// of the file on the watch, as later pending versions are compared with it.
void RemotePlaylistUpdater::setSavedPlaylist(const RemotePlaylistPtr& playlist, const std::string& hash) {
    saved_ = playlist;
    savedHash_ = playlist ? hash : std::string();
    pending_ = saved_;
    determineSyncStatus();
}

void RemotePlaylistUpdater::reset() {
    saved_ = nullptr;
    pending_ = nullptr;
    savedHash_.clear();
    determineSyncStatus();
}

// Has to run after each change of saved_, pending_ or savedHash_. pendingData_ is cleared first
// and set again only for an upload or update, so it never outlives the version it was made from.
void RemotePlaylistUpdater::determineSyncStatus() {
    pendingData_ = nullptr;
    // Compares the objects, not their content, which spares serializing when nothing was replaced.
    // Both null means there is nothing on either side.
    if (saved_ == pending_) {
        status_ = saved_ ? SyncStatus::IN_SYNC : SyncStatus::NOTHING_TO_SYNC;
        return;
    }
    if (!pending_) {
        status_ = SyncStatus::TO_DELETE;
        return;
    }
    auto data = JSPF::PersonalPlaylistSerializer::serialize(pending_);
    if (!saved_) {
        status_ = SyncStatus::TO_UPLOAD;
        pendingData_ = data;
    } else if (data && data->hash == savedHash_) {
        // A different object that serializes to the hash already saved needs no upload, for
        // example the same playlist inserted again.
        status_ = SyncStatus::IN_SYNC;
    } else {
        status_ = SyncStatus::TO_UPDATE;
        pendingData_ = data;
    }
}

MasterPlaylist::Item RemotePlaylistUpdater::getMasterItemForSavedPlaylist() const {
    return MasterPlaylist::Item(saved_, savedHash_);
}

// The hash is that of the data save() will send, so the master can be written before the playlist
// file. With nothing pending the item is a default one.
MasterPlaylist::Item RemotePlaylistUpdater::getMasterItemForPendingPlaylist() const {
    switch (status_) {
        case SyncStatus::TO_UPLOAD:
        case SyncStatus::TO_UPDATE: return MasterPlaylist::Item(pending_, pendingData_ ? pendingData_->hash : "");
        case SyncStatus::IN_SYNC: return MasterPlaylist::Item(saved_, savedHash_);
        default: return MasterPlaylist::Item();
    }
}

WebDav::Result<bool> RemotePlaylistUpdater::save(const WebDav::API& api) {
    // Both branches below act on the parent folder, and deletion takes everything in it. The check
    // keeps them to playlist folders, since an updater may hold another path, such as the empty
    // one createPtr gives for a null playlist.
    const bool confined = Utils::Personal::isPlaylistFilePath(path_);
    switch (status_) {
        case SyncStatus::TO_UPLOAD:
        case SyncStatus::TO_UPDATE: {
            if (!confined || !pendingData_) return WebDav::Error(WebDav::Error::GENERAL_ERROR);
            // The folder has to exist before the file can be put in it, and this also covers an
            // update whose folder has gone.
            if (auto made = api.createFolder(path_.getParent()); made.isError()) return *made.error();
            if (auto sent = api.sendObjectData(path_, bytesOf(*pendingData_), true); sent.isError())
                return *sent.error();
            const std::string hash = pendingData_->hash;
            setSavedPlaylist(pending_, hash);
            return true;
        }
        case SyncStatus::TO_DELETE: {
            if (confined) {
                const auto deleted = api.deleteObjectRecursively(path_.getParent());
                // An interrupted deletion keeps the TO_DELETE status, so a later save() tries
                // again.
                if (deleted.isError() && isInterruptionError(*deleted.error())) return *deleted.error();
            }
            reset();
            return true;
        }
        default: return false;
    }
}

// Tells three outcomes apart. A file that is missing, empty or does not parse leaves no saved
// playlist, and its folder is deleted; one that cannot be read is noted in readError_ and its
// folder kept; an interruption returns before saved_ and pending_ are touched.
WebDav::Result<> RemotePlaylistUpdater::reload(const WebDav::API& api) {
    readError_.reset();
    unreadDataSize_ = 0;
    RemotePlaylistPtr playlist;
    std::string hash;
    WebDav::FolderContentPtr listing;
    // Answers success so that a pass continues; callers learn of the failure through isUnread().
    // Returning from here also skips cleanFolder, which would delete the folder because saved_ is
    // null.
    auto giveUp = [this, &listing](const WebDav::Error& error) {
        // Nothing is known of the file: keep the folder, claim nothing, and
        // remember why and what the folder holds.
        setSavedPlaylist(nullptr, "");
        readError_ = error;
        if (listing)
            for (const auto& child : listing->children)
                if (child && child->type == WebDav::ObjectInfo::FILE && child->path != path_ &&
                    child->contentLength > 0)
                    unreadDataSize_ += static_cast<uint64_t>(child->contentLength);
        return WebDav::Result<>();
    };
    const WebDav::Error tooLarge(WebDav::Error::GENERAL_ERROR);
    if (Utils::Personal::isPlaylistFilePath(path_)) {
        auto listed = api.getFolderContent(path_.getParent(), false);
        if (listed.isError() && isInterruptionError(*listed.error())) return *listed.error();
        // NOT_FOUND falls through with a null listing: the folder is gone, so the playlist counts
        // as missing and there is nothing to clean.
        if (listed.isError() && !listed.isError(WebDav::Error::NOT_FOUND)) return giveUp(*listed.error());
        if (!listed.isError()) listing = *listed.value();
    }
    if (listing) {
        WebDav::ObjectInfoPtr file;
        for (const auto& child : listing->children)
            if (child && child->type == WebDav::ObjectInfo::FILE && child->path == path_) {
                file = child;
                break;
            }
        if (file) {
            // Checked before the download to avoid fetching an oversized file, and again on the
            // bytes received, as the two sizes come from separate requests.
            if (file->contentLength > static_cast<int64_t>(JSPF::kMaxFileSize)) return giveUp(tooLarge);
            auto data = api.getObjectData(path_);
            if (data.isError() && isInterruptionError(*data.error())) return *data.error();
            // NOT_FOUND means the file went after the listing was taken, and it is then treated
            // like a missing one.
            if (data.isError() && !data.isError(WebDav::Error::NOT_FOUND)) return giveUp(*data.error());
            if (!data.isError() && data.value()->size() > JSPF::kMaxFileSize) return giveUp(tooLarge);
            if (!data.isError() && !data.value()->empty()) {
                JSPF::PersonalPlaylistParser parser;
                auto parsed = parser.parse(textOf(*data.value()), path_, ParserDelegate(listing));
                playlist = parsed.playlist;
                hash = parsed.hash;
            }
        }
    }
    setSavedPlaylist(playlist, hash);
    // Runs before the clean-up, which keeps only the files the saved playlist names. Any error
    // here, refusals included, ends the reload with the folder uncleaned.
    if (auto rewritten = rewriteValidated(api); rewritten.isError()) return rewritten;
    if (listing) return cleanFolder(api, listing);
    return {};
}

WebDav::Result<> RemotePlaylistUpdater::rewriteValidated(const WebDav::API& api) {
    const RemotePlaylistPtr validated = Utils::Playlists::validatePlaylist(saved_);
    // The same pointer back means validation changed nothing, so the file can stay as it is.
    if (validated == saved_) return {};
    if (!validated) {
        setSavedPlaylist(nullptr, "");
        return {};
    }
    auto data = JSPF::PersonalPlaylistSerializer::serialize(validated);
    if (auto sent = api.sendObjectData(path_, bytesOf(*data), true); sent.isError()) return *sent.error();
    // Only after the file was sent: if sending fails, saved_ and savedHash_ still describe the
    // file as it was read.
    setSavedPlaylist(validated, data->hash);
    return {};
}

WebDav::Result<> RemotePlaylistUpdater::cleanFolder(const WebDav::API& api, const WebDav::FolderContentPtr& listing) {
    // No usable playlist file means nothing names the tracks, so the whole folder goes. reload()
    // must not get here for an unread file.
    if (!saved_) {
        const auto deleted = api.deleteObjectRecursively(listing);
        if (deleted.isError() && isInterruptionError(*deleted.error())) return *deleted.error();
        return {};
    }
    // The playlist file is kept explicitly, as it is not among its own tracks.
    std::set<WebDav::Path> keep = {path_};
    for (const RemoteTrackPtr& track : saved_->getContent().getTracks())
        if (hasValidPath(track)) keep.insert(track->getPath());
    for (const auto& child : listing->children) {
        if (!child || keep.count(child->path)) continue;
        const auto deleted = child->type == WebDav::ObjectInfo::FOLDER ? api.deleteObjectRecursively(child->path)
                                                                       : api.deleteObject(child->path);
        // A refused deletion leaves that entry in place and the loop goes on with the rest.
        if (deleted.isError() && isInterruptionError(*deleted.error())) return *deleted.error();
    }
    return {};
}

// MasterPlaylistUpdater ------------------------------------------------------

std::shared_ptr<MasterPlaylistUpdater> MasterPlaylistUpdater::createPtr() {
    return std::shared_ptr<MasterPlaylistUpdater>(new MasterPlaylistUpdater());
}

// Keeps at most one item per path. A known path is replaced in place, so updating a playlist does
// not move it in the master's order; a new one goes to the end.
void MasterPlaylistUpdater::addItem(const MasterPlaylist::Item& item) {
    if (!Utils::Personal::isPlaylistFilePath(item.path)) return;
    for (size_t i = 0; i < pending_->items.size(); ++i) {
        if (pending_->items[i].path == item.path) {
            pending_->repelaceItemAtIndex(i, item);
            return;
        }
    }
    pending_->items.push_back(item);
}

void MasterPlaylistUpdater::deleteItem(const WebDav::Path& path) {
    std::erase_if(pending_->items, [&](const MasterPlaylist::Item& item) { return item.path == path; });
}

// Copies the items through addItem, which drops paths that are no playlist files and merges
// duplicates. The pending list can therefore differ from the saved one right away, and
// synchronize() then writes the corrected master.
void MasterPlaylistUpdater::setSavedPlaylist(const std::shared_ptr<const MasterPlaylist>& master) {
    saved_ = master;
    savedAsWritten_ = true;
    pending_->items.clear();
    if (master)
        for (const auto& item : master->items) addItem(item);
}

void MasterPlaylistUpdater::reset() {
    saved_ = nullptr;
    pending_->items.clear();
}

WebDav::Result<bool> MasterPlaylistUpdater::synchronize(const WebDav::API& api) {
    // Equal items are not enough to skip the write: the file on the watch must also match byte for
    // byte what the serializer would produce.
    if (saved_ && savedAsWritten_ && pending_->isEqual(saved_)) return false;
    const WebDav::Path path = Utils::Personal::getMasterPlaylistPath();
    auto data = JSPF::MasterPlaylistSerializer::serialize(pending_, path.getParent());
    if (auto sent = api.sendObjectData(path, bytesOf(*data), true); sent.isError()) return *sent.error();
    // A copy, because addItem and deleteItem go on changing pending_ in place.
    saved_ = pending_->clone();
    return true;
}

WebDav::Result<> MasterPlaylistUpdater::reload(const WebDav::API& api) {
    const WebDav::Path path = Utils::Personal::getMasterPlaylistPath();
    const auto data = WebDav::ResultHelpers::ignoreNotFoundError(api.getObjectData(path),
                                                                 WebDav::Result<WebDav::Bytes>(WebDav::Bytes()));
    // A missing file was turned into empty bytes above and reads as no master; other errors return
    // with the saved and pending lists untouched.
    if (data.isError()) return *data.error();
    MasterPlaylistPtr master;
    if (!data.value()->empty()) master = JSPF::MasterPlaylistParser::parse(textOf(*data.value()), path.getParent());
    setSavedPlaylist(master);
    // What was read is compared with the file as the watch holds it: entries
    // the parser dropped or a wrong identifier make it differ.
    const auto written = master ? JSPF::MasterPlaylistSerializer::serialize(master, path.getParent()) : nullptr;
    savedAsWritten_ = written && written->data.size() == data.value()->size() &&
                      std::equal(written->data.begin(), written->data.end(), data.value()->begin());
    return {};
}

// AllTracksPlaylistUpdater ---------------------------------------------------

WebDav::Path getFilePath() {
    WebDav::Path path = Utils::Personal::getRootPath();
    // An empty root gives an empty path rather than a bare file name.
    if (!path.empty()) path += Utils::ALL_TRACKS_PLAYLIST_FILENAME;
    return path;
}

std::shared_ptr<AllTracksPlaylistUpdater> AllTracksPlaylistUpdater::createPtr() {
    return std::shared_ptr<AllTracksPlaylistUpdater>(new AllTracksPlaylistUpdater());
}

WebDav::Result<> AllTracksPlaylistUpdater::reload(const WebDav::API& api) {
    const auto data = WebDav::ResultHelpers::ignoreNotFoundError(api.getObjectData(getFilePath()),
                                                                 WebDav::Result<WebDav::Bytes>(WebDav::Bytes()));
    if (data.isError()) return *data.error();
    // An absent or empty file still sets a hash, an empty one, so update() does not ask the watch
    // again.
    savedHash_ =
        data.value()->empty() ? std::string() : JSPF::AllTracksPlaylistParser::parseHash(textOf(*data.value()));
    return {};
}

// Gathers the present tracks of all playlists in ascending id order and uploads the list only when
// its hash differs from the one on the watch.
WebDav::Result<> AllTracksPlaylistUpdater::update(const WebDav::API& api, const RemotePlaylistsCollection& playlists) {
    std::vector<RemoteTrackPtr> tracks;
    // A track is skipped only when its hash and all four metadata values match an earlier one. The
    // same file listed with two different titles gives two entries.
    std::set<std::tuple<std::string, std::string, std::string, std::string, uint32_t>> taken;
    for (const auto& [id, playlist] : playlists) {
        for (const RemoteTrackPtr& track : playlist->getContent().getTracks()) {
            if (!track || track->getState() != RemoteTrack::PRESENT) continue;
            const TrackMetadata& m = track->getMetadata();
            if (taken.emplace(track->getHash(), m.title, m.artist, m.album, m.duration).second) tracks.push_back(track);
        }
    }
    auto data = JSPF::AllTracksPlaylistSerializer::serialize(tracks, Utils::Personal::getRootPath());
    // The watch's file is read only when its hash is not known yet; later updates compare with the
    // remembered one.
    if (!savedHash_) {
        if (auto reloaded = reload(api); reloaded.isError()) return reloaded;
    }
    if (data->hash == *savedHash_) return {};
    if (auto sent = api.sendObjectData(getFilePath(), bytesOf(*data), true); sent.isError()) return *sent.error();
    // Set after the upload succeeded, so that a failed one is tried again by the next update.
    savedHash_ = data->hash;
    return {};
}

}  // namespace Music
