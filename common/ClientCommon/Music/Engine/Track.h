#pragma once
// The records that describe a playlist and its tracks (identity, description,
// scanned track and playlist records) and the engine's two kinds of track: a
// file on this computer (LocalTrack) and a track file in the watch's music
// folder (RemoteTrack).
//
// Guarantees:
// - Tracks are made by their builders and handed out as shared pointers to
//   const; nothing changes a track afterwards, so tracks are shared between
//   threads without locks. Nothing here locks.
// - A builder holds at most one track under construction, made on the first
//   call that needs it; handing it out leaves the builder empty, so the next
//   use starts a new track. A builder is used by one thread at a time.
// - Tracks are owned through shared pointers of their concrete type: Track
//   has no virtual destructor and cannot be deleted through its base.
// - Nothing here throws except std::bad_alloc.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/ClientCommon/Music/TrackMetadata.h"
#include "common/ClientCommon/Music/TrackReader.h"
#include "common/ClientCommon/WebDAV/Path.h"

namespace Music {

enum SourceType : int {
    NO_SOURCE = 0,
    FILE_SOURCE = 1,      // an M3U file in a music folder
    ITUNES_SOURCE = 2,    // the music library
    INTERNAL_SOURCE = 4,  // a user-made playlist
};

// Where a playlist comes from, and the playlist id derived from it.
struct PlaylistIdentity {
    std::string sourceDevice_;
    std::string sourceId_;
    std::string sourceLocation_;
    // Derived: call buildUniqueIdentifier() after changing a source field.
    std::string uniqueIdentifier_;

    // DEVICE ":" ID ":" LOCATION; empty without a device, or when the id and
    // the location are both empty.
    void buildUniqueIdentifier();
    bool operator==(const PlaylistIdentity&) const = default;
};

struct PlaylistDescription {
    PlaylistIdentity identity;
    std::string name;
    int sourceType = NO_SOURCE;
    // As the source gives it; -1 when it gives none.
    int64_t creationTime = -1;
};

struct TrackSourceInfo {
    std::string filePath;
    // The track's id within its source; may be empty.
    std::string sourceId;
    bool operator==(const TrackSourceInfo&) const = default;
};

struct LocalTrackInfo {
    TrackMetadata metadata;
    TrackSourceInfo sourceInfo;
    bool operator==(const LocalTrackInfo&) const = default;
};

// One playlist as a scan found it; the same file may appear more than once.
struct LocalPlaylistInfo {
    PlaylistDescription description;
    std::vector<LocalTrackInfo> tracksInfo;
};

class Track {
public:
    template <class T>
    class Builder;

    // The content hash: 32 upper-case hex digits of the source file's MD5.
    virtual const std::string& getHash() const = 0;
    // The bytes the track takes on the watch.
    virtual uint64_t getSize() const = 0;
    virtual bool hasError() const = 0;

    const TrackMetadata& getMetadata() const { return metadata_; }

protected:
    Track() = default;
    Track(const Track&) = default;
    ~Track() = default;

    TrackMetadata metadata_;
};

// The shared part of the track builders: one track of kind T under
// construction, made by createTrack() on first use.
template <class T>
class Track::Builder {
public:
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

protected:
    Builder() = default;
    ~Builder() = default;

    // A new, empty track of the concrete kind.
    virtual std::shared_ptr<T> createTrack() const = 0;
    T& current() {
        if (!track_) track_ = createTrack();
        return *track_;
    }
    std::shared_ptr<T> release() {
        current();
        return std::exchange(track_, nullptr);
    }

    std::shared_ptr<T> track_;
};

class LocalTrack final : public Track {
public:
    class Builder;

    // 0 ready; 1 no reader yet; 2 no file path, or no such file; 3 the file
    // cannot be decoded or encoded; 4 protected content.
    enum Error : int { READY = 0, NO_READER = 1, NO_FILE = 2, UNREADABLE = 3, PROTECTED = 4 };

    const std::string& getHash() const override { return hash_; }
    uint64_t getSize() const override { return size_; }
    bool hasError() const override { return error_ != READY; }

    const TrackSourceInfo& getSourceInfo() const { return sourceInfo_; }
    const std::shared_ptr<const TrackReader>& getReader() const { return reader_; }
    int getError() const { return error_; }
    // With NO_FILE, what the path names instead of a readable file, when
    // its reader looked; nothing otherwise.
    std::optional<FileProblem> getFileProblem() const;

private:
    void updateData();
    int determineError() const;

    TrackSourceInfo sourceInfo_;
    std::shared_ptr<const TrackReader> reader_;
    std::string hash_;
    uint64_t size_ = 0;
    int error_ = READY;
};

class LocalTrack::Builder final : public Track::Builder<LocalTrack> {
public:
    Builder() = default;
    void setLocalInfo(const LocalTrackInfo& info);
    // The local loader sets the reader it made for the file.
    void setReader(std::shared_ptr<const TrackReader> reader);
    // Computes error, hash and size, then hands the track out.
    std::shared_ptr<const LocalTrack> buildLocalTrack();

private:
    std::shared_ptr<LocalTrack> createTrack() const override;
};

class RemoteTrack final : public Track {
public:
    class Builder;

    // 0 the file is on the watch; 2 missing, or no valid path was set.
    enum State : int { PRESENT = 0, MISSING = 2 };

    const std::string& getHash() const override { return hash_; }
    uint64_t getSize() const override { return size_; }
    bool hasError() const override { return state_ != PRESENT; }

    const WebDav::Path& getPath() const { return path_; }
    int getState() const { return state_; }

    // Only on a track still under construction (its builder's remoteTrack()).
    void setMetadata(const TrackMetadata& metadata) { metadata_ = metadata; }
    TrackMetadata& metadata() { return metadata_; }
    void setHash(std::string hash) { hash_ = std::move(hash); }
    void setSize(uint64_t size) { size_ = size; }

private:
    WebDav::Path path_;
    std::string hash_;
    uint64_t size_ = 0;
    int state_ = MISSING;
};

class RemoteTrack::Builder final : public Track::Builder<RemoteTrack> {
public:
    Builder() = default;
    // Starts a track with LOCAL's metadata; a null LOCAL gives an empty builder.
    explicit Builder(const std::shared_ptr<const LocalTrack>& local);

    // The track under construction, for setting its fields directly.
    RemoteTrack& remoteTrack() { return current(); }
    // State 0 when PATH is neither empty nor "/" and EXISTS; else 2.
    void setFilePath(const WebDav::Path& path, bool exists);
    std::shared_ptr<const RemoteTrack> buildRemoteTrack() { return release(); }

private:
    std::shared_ptr<RemoteTrack> createTrack() const override;
};

}  // namespace Music
