#pragma once
// Playlists of the engine: a description plus an ordered list of entries,
// each entry naming its track by a stable key (TrackIdentity) and holding the
// track when there is one; the two concrete kinds (LocalPlaylist of local
// tracks, RemotePlaylist of watch tracks) and the id-keyed collections.
//
// Guarantees:
// - Playlists are made by their builders and handed out as shared pointers
//   (to const, where they are shared); nothing changes them afterwards and
//   nothing here locks. A builder holds at most one playlist under
//   construction and forgets it when it hands it out.
// - Playlists are owned through shared pointers of their concrete type:
//   Playlist has no virtual destructor.
// - A watch playlist whose file names no identity has an empty unique
//   identifier; its id (getId) is then its file's path, so that two such
//   playlists never take each other's place in a collection.
// - Nothing here throws except std::bad_alloc.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/ClientCommon/Music/Engine/Track.h"
#include "common/ClientCommon/WebDAV/Path.h"

namespace Music {

// The key of one playlist entry: INDEX ":" SOURCEID, INDEX counting the
// earlier entries with the same source id.
class TrackIdentity {
public:
    TrackIdentity() { rebuildKey(); }
    TrackIdentity(std::string sourceId, uint64_t index);

    void setSourceId(std::string sourceId);
    void setIndex(uint64_t index);
    const std::string& getSourceId() const { return sourceId_; }
    uint64_t getIndex() const { return index_; }
    const std::string& getKey() const { return key_; }
    bool operator==(const TrackIdentity&) const = default;

private:
    void rebuildKey();
    std::string sourceId_;
    uint64_t index_ = 0;
    std::string key_;
};

template <class TrackPtr>
struct PlaylistItem {
    TrackIdentity identity;
    // Null for an entry whose track is missing.
    TrackPtr track;
};

template <class TrackPtr, class ItemPtr = std::shared_ptr<PlaylistItem<TrackPtr>>>
class PlaylistContent {
public:
    // The existing item when TRACK (not null) was added before; else a new
    // entry with the next identity for SOURCEID.
    ItemPtr add(const std::string& sourceId, const TrackPtr& track) {
        if (track) {
            if (auto found = trackIndex_.find(track); found != trackIndex_.end()) return items_[found->second];
        }
        auto item = std::make_shared<PlaylistItem<TrackPtr>>();
        item->identity = makeIdentityForNewTrack(sourceId);
        item->track = track;
        const size_t position = items_.size();
        items_.push_back(item);
        keyIndex_[item->identity.getKey()] = position;
        ++nextIndex_[sourceId];
        if (track) {
            tracks_.push_back(track);
            trackIndex_[track] = position;
        }
        return item;
    }

    // The identity the next entry of SOURCEID gets: its index counts the
    // entries of SOURCEID added before (a key names its index before the
    // first ':', so no other source's key can take it). Constant time.
    TrackIdentity makeIdentityForNewTrack(const std::string& sourceId) const {
        const auto found = nextIndex_.find(sourceId);
        return TrackIdentity(sourceId, found == nextIndex_.end() ? 0 : found->second);
    }

    ItemPtr getItem(const std::string& key) const {
        auto found = keyIndex_.find(key);
        return found == keyIndex_.end() ? nullptr : items_[found->second];
    }
    ItemPtr getItem(const TrackPtr& track) const {
        auto found = trackIndex_.find(track);
        return found == trackIndex_.end() ? nullptr : items_[found->second];
    }

    void clear() {
        items_.clear();
        tracks_.clear();
        keyIndex_.clear();
        trackIndex_.clear();
        nextIndex_.clear();
    }

    const std::vector<ItemPtr>& getItems() const { return items_; }
    // Every non-null track, each object once, in order of first addition.
    const std::vector<TrackPtr>& getTracks() const { return tracks_; }

private:
    std::vector<ItemPtr> items_;
    std::vector<TrackPtr> tracks_;
    std::unordered_map<std::string, size_t> keyIndex_;
    std::unordered_map<TrackPtr, size_t> trackIndex_;
    // The index of the next entry of each source id.
    std::unordered_map<std::string, uint64_t> nextIndex_;
};

class Playlist {
public:
    template <class T>
    class Builder;

    const PlaylistDescription& getDescription() const { return description_; }
    const PlaylistIdentity& getIdentity() const { return description_.identity; }
    const std::string& getName() const { return description_.name; }
    int getSourceType() const { return description_.sourceType; }
    int64_t getCreationTime() const { return description_.creationTime; }
    // The identity's unique identifier.
    const std::string& getId() const { return description_.identity.uniqueIdentifier_; }
    uint32_t getDuration() const { return duration_; }
    uint64_t getDataSize() const { return dataSize_; }

    // Setters for a playlist still under construction.
    void setDescription(const PlaylistDescription& description) { description_ = description; }
    PlaylistDescription& description() { return description_; }

    virtual uint32_t calculateDuration() const = 0;
    virtual uint64_t calculateDataSize() const = 0;

protected:
    Playlist() = default;
    Playlist(const Playlist&) = default;
    ~Playlist() = default;

    PlaylistDescription description_;
    uint32_t duration_ = 0;
    uint64_t dataSize_ = 0;
};

// The shared part of the playlist builders: one playlist of kind T under
// construction; buildPlaylist() computes its duration and data size.
template <class T>
class Playlist::Builder {
public:
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    // The playlist under construction (made on first use).
    T& playlist() {
        if (!playlist_) playlist_ = createPlaylist();
        return *playlist_;
    }
    std::shared_ptr<T> buildPlaylist() {
        T& made = playlist();
        made.duration_ = made.calculateDuration();
        made.dataSize_ = made.calculateDataSize();
        return std::exchange(playlist_, nullptr);
    }
    // Copies SOURCE's description and content (sharing its items and tracks);
    // not its duration, data size or path. A null SOURCE changes nothing.
    void setFromPlaylist(const std::shared_ptr<const T>& source) {
        if (!source) return;
        T& made = playlist();
        made.description_ = source->description_;
        made.content_ = source->content_;
    }

protected:
    Builder() = default;
    ~Builder() = default;
    virtual std::shared_ptr<T> createPlaylist() const = 0;

    std::shared_ptr<T> playlist_;
};

template <class TrackT>
class PlaylistWithContent : public Playlist {
public:
    using TrackPtr = std::shared_ptr<const TrackT>;
    using Item = PlaylistItem<TrackPtr>;
    using ItemPtr = std::shared_ptr<Item>;
    using Content = PlaylistContent<TrackPtr, ItemPtr>;

    const Content& getContent() const { return content_; }
    Content& content() { return content_; }

    // The sum of the durations of the tracks without error (32-bit, wrapping).
    uint32_t calculateDuration() const override {
        uint32_t total = 0;
        for (const TrackPtr& track : content_.getTracks())
            if (track && !track->hasError()) total += track->getMetadata().duration;
        return total;
    }

protected:
    PlaylistWithContent() = default;
    PlaylistWithContent(const PlaylistWithContent&) = default;
    ~PlaylistWithContent() = default;

    Content content_;
};

class LocalPlaylist final : public PlaylistWithContent<LocalTrack> {
public:
    class Builder;

    // No track still lacks its reader (none has error 1).
    bool isInitialized() const { return initialized_; }
    // Each file (by hash) once, tracks without error only.
    uint64_t calculateDataSize() const override;

private:
    template <class T>
    friend class Playlist::Builder;
    void updateData();
    bool initialized_ = false;
};

class LocalPlaylist::Builder final : public Playlist::Builder<LocalPlaylist> {
public:
    Builder() = default;
    std::shared_ptr<const LocalPlaylist> buildLocalPlaylist();

private:
    std::shared_ptr<LocalPlaylist> createPlaylist() const override { return std::make_shared<LocalPlaylist>(); }
};

class RemotePlaylist final : public PlaylistWithContent<RemoteTrack> {
public:
    class Builder;

    const WebDav::Path& getPath() const { return path_; }
    void setPath(const WebDav::Path& path) { path_ = path; }
    // The unique identifier; the file's path when that is empty.
    const std::string& getId() const { return Playlist::getId().empty() ? path_.toString() : Playlist::getId(); }
    // Each file (by path) once, present files only.
    uint64_t calculateDataSize() const override;

private:
    template <class T>
    friend class Playlist::Builder;
    WebDav::Path path_;
};

class RemotePlaylist::Builder final : public Playlist::Builder<RemotePlaylist> {
public:
    Builder() = default;
    std::shared_ptr<const RemotePlaylist> buildRemotePlaylist() { return buildPlaylist(); }

private:
    std::shared_ptr<RemotePlaylist> createPlaylist() const override { return std::make_shared<RemotePlaylist>(); }
};

// Playlists by id, visited in ascending id order (bytes compared).
template <class PlaylistPtr>
class PlaylistsCollection {
public:
    using Map = std::map<std::string, PlaylistPtr>;

    // False for null and when that very object is already stored; otherwise
    // stores it under its id, replacing any other, and answers true.
    bool insertPlaylist(const PlaylistPtr& playlist) {
        if (!playlist) return false;
        PlaylistPtr& slot = items_[playlist->getId()];
        if (slot == playlist) return false;
        slot = playlist;
        return true;
    }
    bool removePlaylist(const std::string& id) { return items_.erase(id) > 0; }
    PlaylistPtr getPlaylistWithId(const std::string& id) const {
        auto found = items_.find(id);
        return found == items_.end() ? nullptr : found->second;
    }
    uint64_t calculateTotalDataSize() const {
        uint64_t total = 0;
        for (const auto& [id, playlist] : items_) total += playlist->getDataSize();
        return total;
    }

    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    typename Map::const_iterator begin() const { return items_.begin(); }
    typename Map::const_iterator end() const { return items_.end(); }
    const Map& items() const { return items_; }

    Map items_;
};

using LocalPlaylistPtr = std::shared_ptr<const LocalPlaylist>;
using RemotePlaylistPtr = std::shared_ptr<const RemotePlaylist>;
using LocalPlaylistsCollection = PlaylistsCollection<LocalPlaylistPtr>;
using RemotePlaylistsCollection = PlaylistsCollection<RemotePlaylistPtr>;
using RemoteTrackPtr = std::shared_ptr<const RemoteTrack>;
using LocalTrackPtr = std::shared_ptr<const LocalTrack>;

}  // namespace Music
